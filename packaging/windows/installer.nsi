; The player's installer: per user, no administrator rights. The launcher goes to
; %LOCALAPPDATA%\Programs\Quarnvale Launcher, where it can write beside itself and so keeps its
; settings, the game and its log there, as the portable ZIP does; quarnvale:// links open it. The uninstaller removes what the
; installer brought and leaves the game and the player's data unless asked (its "Game and settings"
; part, or /REMOVEDATA when silent).
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder of the files> -DOUTFILE=<setup.exe> installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Quarnvale Launcher"
!define EXE "quarnvale-launcher.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QuarnvaleLauncher"
; quarnvale:// invite links open the launcher, the link one quoted argument after a fixed option.
!define LINK_KEY "Software\Classes\quarnvale"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "Quarnvale"

!define MUI_ICON "${STAGE}/branding/QV_Icon.ico"
!define MUI_UNICON "${STAGE}/branding/QV_Icon.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_COMPONENTSPAGE_TEXT_TOP "The game and your settings stay unless you tick them."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Launcher"
  SetOutPath "$INSTDIR"
  File "${STAGE}/${EXE}"
  SetOutPath "$INSTDIR\branding"
  File "${STAGE}/branding/QV_Icon.ico"
  File "${STAGE}/branding/QV_Icon.png"
  File "${STAGE}/branding/QV_Background.png"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Quarnvale"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${LINK_KEY}" "" "URL:Quarnvale invite link"
  WriteRegStr HKCU "${LINK_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${LINK_KEY}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${LINK_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" --open-link "%1"'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "un.Launcher" UN_LAUNCHER
  SectionIn RO
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\branding\QV_Icon.ico"
  Delete "$INSTDIR\branding\QV_Icon.png"
  Delete "$INSTDIR\branding\QV_Background.png"
  RMDir "$INSTDIR\branding"
  Delete "$INSTDIR\uninstall.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${LINK_KEY}"
SectionEnd

; Unticked unless asked: the game, the settings, the log and everything else the launcher wrote,
; beside itself or, where it could not write there, in the player's data folder.
Section /o "un.Game and settings" UN_DATA
  RMDir /r "$INSTDIR"
  RMDir /r "$LOCALAPPDATA\${PRODUCT}"
SectionEnd

Section "-un.Folder"
  ; Gone only once empty: what the launcher wrote stays where the player left it.
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UN_DATA} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that Windows itself does not bring: everything else
# (zlib1.dll, libstdc++-6.dll, Qt6Core.dll, ...) would be missing on a player's machine, though Wine
# or a developer's machine may find it.
#   scripts/check-windows-imports.sh PROGRAM.exe...
set -euo pipefail
# Windows' own DLLs, in lower case (Qt 6 needs Windows 10, which has the api-ms-win API sets).
SYSTEM_DLLS=(
  api-ms-win-core-synch-l1-2-0.dll api-ms-win-core-winrt-l1-1-0.dll api-ms-win-core-winrt-string-l1-1-0.dll
  advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d11.dll d3d9.dll dwmapi.dll dwrite.dll
  dxgi.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll netapi32.dll normaliz.dll ole32.dll oleaut32.dll setupapi.dll
  shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winhttp.dll winmm.dll ws2_32.dll wtsapi32.dll
)
status=0
for program in "$@"; do
  if [[ ! -f $program ]]; then
    echo "check-windows-imports: no program $program" >&2
    exit 1
  fi
  while read -r dll; do
    lower=${dll,,}
    if [[ " ${SYSTEM_DLLS[*]} " != *" $lower "* ]]; then
      echo "check-windows-imports: $program imports $dll, which Windows does not bring" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p')
done
exit $status

# The application manifest (packaging/windows/quarnvale-launcher.manifest) embedded in a Windows
# program: it declares the program long-path aware. MSVC merges a .manifest source itself; MinGW's
# resource compiler takes it as the program's manifest resource (type 24, id 1).
set(QV_WINDOWS_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/quarnvale-launcher.manifest)
if(WIN32 AND NOT MSVC)
  enable_language(RC)
  set(QV_WINDOWS_MANIFEST_RC ${CMAKE_BINARY_DIR}/windows_manifest.rc)
  file(REAL_PATH ${QV_WINDOWS_MANIFEST} qv_manifest_path)
  file(WRITE ${QV_WINDOWS_MANIFEST_RC} "1 24 \"${qv_manifest_path}\"\n")
endif()

function(qv_windows_manifest target)
  if(NOT WIN32)
    return()
  endif()
  if(MSVC)
    target_sources(${target} PRIVATE ${QV_WINDOWS_MANIFEST})
  else()
    target_sources(${target} PRIVATE ${QV_WINDOWS_MANIFEST_RC})
  endif()
endfunction()

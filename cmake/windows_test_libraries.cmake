# What the test programs need in a cross build for Windows (cmake/mingw-w64.cmake), built with the
# cross compiler from what Debian ships: GoogleTest from the sources of libgtest-dev, and, for the
# whole launcher's tests, cpp-httplib's header. ctest runs each test program through Wine.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# ctest runs each test program through Wine; the caller chooses its prefix (WINEPREFIX).
find_program(QV_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE64})
# Wine sees the host's file system as drive Z:, where the tests find the programs they start.
set(QV_TEST_PROGRAM_DRIVE "Z:")

if(NOT QV_QT_FREE_ONLY)
  # Debian's libcpp-httplib-dev ships the declarations alone, its code compiled into a Linux
  # library; the whole header comes from Debian's cpp-httplib source package
  # (scripts/windows-deps.sh puts it among the cross-built libraries).
  find_path(QV_HTTPLIB_INCLUDE_DIR httplib.h NO_DEFAULT_PATH PATHS ${QV_WINDOWS_PREFIXES} PATH_SUFFIXES include
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(STRINGS ${QV_HTTPLIB_INCLUDE_DIR}/httplib.h qv_httplib_code REGEX "^inline Server::Server\\(\\)" LIMIT_COUNT 1)
  if(NOT qv_httplib_code)
    message(FATAL_ERROR "${QV_HTTPLIB_INCLUDE_DIR}/httplib.h holds no code: the whole header is needed")
  endif()
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  # Winsock 2 and, for the calls it makes, Windows 10's API (MinGW-w64's default, stated here).
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QV_HTTPLIB_INCLUDE_DIR}
                        INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0A00 INTERFACE_LINK_LIBRARIES ws2_32)
endif()

# core, launch and the install's local parts with their tests, and nothing that needs Qt, libcurl or
# libarchive. Cross-built for Windows, they need none of scripts/windows-deps.sh's libraries, and
# their tests run under Wine as ctest's emulated tests.

include(cmake/host_headers.cmake)

find_package(Threads REQUIRED)
# SHA-256 comes from OpenSSL's libcrypto, on Windows from the system (bcrypt).
if(NOT WIN32)
  find_package(OpenSSL REQUIRED)
endif()
if(CMAKE_CROSSCOMPILING AND WIN32)
  include(cmake/windows_test_libraries.cmake)
else()
  # GoogleTest from the sources that Debian's libgtest-dev ships, built with the same compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

include(cmake/windows_manifest.cmake)

add_subdirectory(src/core)
add_subdirectory(src/install)
add_subdirectory(src/launch)

enable_testing()
add_subdirectory(tests)

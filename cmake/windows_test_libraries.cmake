# What the test programs of a cross build for Windows (cmake/mingw-w64.cmake) need besides the
# launcher's libraries: GoogleTest, built with the cross compiler from the sources that Debian's
# libgtest-dev ships, and Wine, through which ctest runs each test program.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The caller chooses the Wine prefix (WINEPREFIX).
find_program(QV_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QV_WINE64})
# Wine sees the host's file system as drive Z:, where the tests find the programs they start.
set(QV_TEST_PROGRAM_DRIVE "Z:")

# The libraries of the Windows cross build (cmake/mingw-w64.cmake), all static, so the programs
# import nothing but Windows' own DLLs: Qt, libcurl, libarchive, bzip2, liblzma and OpenSSL from
# scripts/windows-deps.sh (their folders in QV_WINDOWS_PREFIXES), cpp-httplib's header from there
# too, zlib from Debian's libz-mingw-w64-dev, nlohmann::json from the host, GoogleTest from its
# sources.
if(NOT QV_WINDOWS_PREFIXES)
  message(FATAL_ERROR "The Windows build needs the libraries of scripts/windows-deps.sh: configure with "
                      "-DQV_WINDOWS_PREFIXES=\"<key>/deps;<key>/qt\" (scripts/package-windows.sh does).")
endif()
include(cmake/host_headers.cmake)
find_path(QV_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
# Winsock 2, and Windows 10's API for the calls it makes (MinGW-w64's default, stated here); a lean
# windows.h, which would otherwise bring the old winsock.h that clashes with Winsock 2's header.
set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QV_HTTPLIB_INCLUDE_DIR}
                      INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00;WIN32_LEAN_AND_MEAN"
                      INTERFACE_LINK_LIBRARIES ws2_32)

# The find modules would take an import library (libz.dll.a) where the static one stands beside it,
# and the program would then need zlib1.dll.
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "")
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL 7.85 REQUIRED CONFIG)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(LibArchive REQUIRED)
# A static libarchive declares no import of its own and brings none of its compressors along.
set_target_properties(LibArchive::LibArchive PROPERTIES INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
target_link_libraries(LibArchive::LibArchive INTERFACE BZip2::BZip2 LibLZMA::LibLZMA ZLIB::ZLIB)
set_target_properties(LibLZMA::LibLZMA PROPERTIES INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
find_package(Threads REQUIRED)
if(QV_PROGRAMS_ONLY)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
else()
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  include(cmake/windows_test_libraries.cmake)
endif()

// The game client that the Windows test builds publish (the shell script of the POSIX ones): it
// notes its arguments and the session file it finds beside it, writes a line to each of its output
// streams (which must never reach the launcher's), then stays up like a game would.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "core/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  namespace fs = std::filesystem;
  std::wstring own(MAX_PATH, L'\0');
  own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  const fs::path here = fs::path(own).parent_path();
  std::error_code ignored;
  fs::copy_file(here / "kx_session.json", here / "session_seen.txt", fs::copy_options::overwrite_existing, ignored);
  {
    std::ofstream arguments(here / "argv.tmp", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) arguments << qv::wide_to_utf8(argv[i]) << '\n';
  }
  fs::rename(here / "argv.tmp", here / "argv.txt", ignored);
  std::cout << "game says hello" << std::endl;
  std::cerr << "game complains" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

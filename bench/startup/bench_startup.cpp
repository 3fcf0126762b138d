// usage: qv-bench-startup FOLDER [--disk-work-first]
// Starts the launcher window on the data folder FOLDER (its config.json, Game and what lies beside
// Game), shows it, and prints on standard output, as "name nanoseconds" lines of the realtime clock:
//   shown      the window is exposed (mapped on the platform in use)
//   disk_done  the start-up's work on the game folder has ended
// With --disk-work-first that work is done on this thread before the window is made, as the
// launcher did before it moved to a background thread: the reference for the figures.

#include <QApplication>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include "core/json_text.h"
#include "install/install.h"
#include "install/manifest.h"
#include "launch/discovery.h"
#include "ui/launcher_app.h"

namespace {

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER [--disk-work-first]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const bool disk_work_first = argc > 2 && std::string(argv[2]) == "--disk-work-first";

  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  if (disk_work_first) {
    const std::filesystem::path game = folder / "Game";
    qv::recover_interrupted_install(game);
    const qv::Json record = qv::read_local_version(game);
    qv::discover_client(folder, "", qv::member_text(record, "exe_relative"));
  }
  qv::LauncherApp launcher(folder / "config.json", folder);
  launcher.window()->show();
  QWindow* handle = launcher.window()->windowHandle();
  while (handle == nullptr || !handle->isExposed()) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    handle = launcher.window()->windowHandle();
  }
  std::cout << "shown " << now_ns() << std::endl;
  while (launcher.tasks().starting_up()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  std::cout << "disk_done " << now_ns() << std::endl;
  return 0;
}

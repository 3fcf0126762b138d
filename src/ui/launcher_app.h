#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json_text.h"
#include "core/paths.h"

namespace qv {

// The application: the window, the configuration record, the form model, the login state and the
// user actions. Everything else is plain functions that it calls.
class LauncherApp {
 public:
  // Builds the window; the event loop has not started yet. `app_dir` is the folder the launcher owns
  // (tests point it at a temporary folder).
  explicit LauncherApp(std::filesystem::path config_path, std::filesystem::path app_dir = APP_DIR);
  ~LauncherApp();

  // Runs the event loop until the window is closed.
  void run();

  std::filesystem::path config_path;
  Json config;
  std::unique_ptr<QWidget> root;

 private:
  void _show_start_notices();

  std::filesystem::path _app_dir;
  std::vector<std::string> _start_notices;
};

}  // namespace qv

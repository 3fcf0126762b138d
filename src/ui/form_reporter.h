#pragma once

#include "app/reporter.h"

namespace qv {

class LauncherApp;

// The window's side of the flows' reports: each becomes a post to the UI thread, in the order the
// flow made them. Status and progress go to the status line and the bar, dialogs to message boxes,
// value writes to the form, refreshes to the window's own methods.
class FormReporter : public Reporter {
 public:
  explicit FormReporter(LauncherApp& app) : app_(app) {}

  void status(const std::string& text) override;
  void progress(double fraction) override;
  void dialog(DialogKind kind, const std::string& text) override;
  void write_value(std::string_view name, const std::string& text) override;
  void refresh(Refresh what) override;
  void download_progress(const DownloadReport& report) override;
  // Posts the question to the UI thread and waits there for the player's answer.
  std::optional<bool> ask(const Question& question) override;

 private:
  LauncherApp& app_;
};

}  // namespace qv

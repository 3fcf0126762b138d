#pragma once

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "ui/launcher_app.h"

namespace qv::testing_support {

struct ShownDialog {
  DialogKind kind;
  QString title;
  QString text;
};

// The exit status of a test program that a task still running at the window's close ends.
inline constexpr int LINGERING_TASK_EXIT_STATUS = 70;

// A launcher in a fresh temporary folder whose dialogs and questions are recorded instead of shown
// (a question answered with `answer_yes`), and whose "Browse…" asks `choose_file` (no answer:
// cancelled).
class LauncherFixture : public WindowHooks {
 public:
  // `config_text`, when given, is the configuration file the launcher starts with.
  // Returns once the start-up's work on the game folder has ended and its refreshes have arrived.
  // No timer runs meanwhile: the test starts from the window as the constructor left it.
  explicit LauncherFixture(std::string_view config_text = {}) : LauncherFixture(config_text, {}, {}) {
    app->tasks().wait_for_start_up([] {});
    QCoreApplication::sendPostedEvents();
  }

  // `prepare` fills the folder before the launcher starts; `hold_disk_work` runs on the start-up's
  // thread before its work on the game folder (WindowHooks::before_disk_work). Returns at once.
  LauncherFixture(std::string_view config_text, const std::function<void(const std::filesystem::path&)>& prepare,
                  std::function<void()> hold_disk_work)
      : hold_disk_work_(std::move(hold_disk_work)) {
    if (!config_text.empty()) write_file(config_path(), config_text);
    if (prepare) prepare(dir.path());
    app = std::make_unique<LauncherApp>(config_path(), dir.path(), this);
  }
  ~LauncherFixture() override { app.reset(); }
  LauncherFixture(const LauncherFixture&) = delete;
  LauncherFixture& operator=(const LauncherFixture&) = delete;

  void show_dialog(QWidget*, DialogKind kind, const QString& title, const QString& text) override {
    dialogs.push_back({kind, title, text});
  }
  bool ask(QWidget*, const Question& question) override {
    questions.push_back(question);
    return answer_yes;
  }
  QString choose_file(QWidget*, const QString& title, const QString& folder, const QString& filters) override {
    return answer_file ? answer_file(title, folder, filters) : QString();
  }
  QString choose_save_file(QWidget*, const QString& title, const QString& path, const QString& filters) override {
    return answer_save_file ? answer_save_file(title, path, filters) : QString();
  }
  QString choose_folder(QWidget*, const QString& title, const QString& folder) override {
    return answer_folder ? answer_folder(title, folder) : QString();
  }
  void before_disk_work() override {
    if (hold_disk_work_) hold_disk_work_();
  }
  int lingering_task_exit_status() const override { return LINGERING_TASK_EXIT_STATUS; }

  std::filesystem::path config_path() const { return dir / "config.json"; }

  QWidget* window() const { return app->window(); }

  // The window's widget of kind `T` with the object name `name`: "canvas", "top_bar", "left_panel",
  // "right_panel", "footer", "advanced_settings", or an entry's form value.
  template <typename T = QWidget>
  T* named(const char* name) const {
    auto* found = window()->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::logic_error(std::string("no widget named ") + name);
    return found;
  }

  QLineEdit* entry(const char* form_value) const { return named<QLineEdit>(form_value); }

  QPushButton* button(const QString& caption) const {
    for (auto* candidate : window()->findChildren<QPushButton*>()) {
      if (candidate->text() == caption) return candidate;
    }
    throw std::logic_error("no button " + caption.toStdString());
  }

  // The button that shows or hides the advanced settings, whichever its caption.
  QPushButton* advanced_toggle() const {
    for (auto* candidate : window()->findChildren<QPushButton*>()) {
      if (candidate->text().endsWith(QStringLiteral("advanced settings…")) ||
          candidate->text().endsWith(QStringLiteral("advanced settings"))) {
        return candidate;
      }
    }
    throw std::logic_error("no advanced settings toggle");
  }

  QString status_line() const { return QString::fromStdString(app->form().text("status_var")); }

 private:
  std::function<void()> hold_disk_work_;

 public:
  TempDir dir;
  std::vector<ShownDialog> dialogs;
  // The questions put to the player, answered with `answer_yes`.
  std::vector<Question> questions;
  bool answer_yes = false;
  // What "Browse…" is answered: title, initial folder and filters in, the chosen file out.
  std::function<QString(const QString& title, const QString& folder, const QString& filters)> answer_file;
  // Where a file is saved: title, suggested path and filters in, the chosen file out.
  std::function<QString(const QString& title, const QString& path, const QString& filters)> answer_save_file;
  // "Move game files…" asks it for the folder; no answer: cancelled.
  std::function<QString(const QString& title, const QString& folder)> answer_folder;
  std::unique_ptr<LauncherApp> app;  // last: goes before the folder and the record of dialogs
};

}  // namespace qv::testing_support

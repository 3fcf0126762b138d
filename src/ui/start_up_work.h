#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/reporter.h"
#include "ui/form_model.h"
#include "ui/task_runner.h"
#include "ui/ui_queue.h"

class QObject;

namespace qv {

// The start-up's work on Game (AppState::settle_game_folder: putting right an interrupted install,
// which may remove a whole set-aside build, then the version record and the client search) as the
// window's first background work, and the wait for it of the tasks that touch Game. The status line
// says what is going on when the work lasts.
class StartUpWork {
 public:
  // Everything given outlives this object.
  StartUpWork(AppState& state, FormModel& form, TaskRunner& tasks, UiQueue& ui, Reporter& reporter)
      : state_(state), form_(form), tasks_(tasks), ui_(ui), reporter_(reporter) {}

  // UI thread, once the window stands: starts the work on a thread of its own. `hold` runs on that
  // thread first; `ended` is posted to the UI thread when the work has ended, after the status line
  // has got its text back. `timers` carries the timer of the status note and lives as long as the
  // window.
  void start(QObject* timers, std::function<void()> hold, std::function<void()> ended);
  // A task's thread: returns once the work has ended, saying so on the status line when it has to
  // wait at all.
  void await();

 private:
  AppState& state_;
  FormModel& form_;
  TaskRunner& tasks_;
  UiQueue& ui_;
  Reporter& reporter_;
  // UI thread: the status line's text when the note on the work replaced it; put back after.
  std::optional<std::string> status_before_;
};

}  // namespace qv

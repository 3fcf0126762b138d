#include "ui/start_up_work.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <string_view>

#include "app/form_values.h"

namespace qv {
namespace {

// What the status line says while the work goes on, once it has lasted this long or a task waits
// for it.
constexpr std::string_view DISK_WORK_STATUS = "Checking the game folder…";
constexpr auto DISK_WORK_NOTICE_AFTER = std::chrono::milliseconds(500);

}  // namespace

// The hints and the top bar start from the record as loaded and are refreshed when the work ends
// (`ended`).
void StartUpWork::start(QObject* timers, std::function<void()> hold, std::function<void()> ended) {
  const std::string configured_client = form_.text(form_value::CLIENT_EXE);
  tasks_.start_up([this, configured_client, hold = std::move(hold), ended = std::move(ended)] {
    if (hold) hold();
    const std::string found = state_.settle_game_folder();
    // "Browse…" may have chosen a client meanwhile; that choice stands.
    if (!found.empty() && form_.text(form_value::CLIENT_EXE) == configured_client) {
      form_.set_text(form_value::CLIENT_EXE, found);
    }
    ui_.post([this, ended] {
      // The note goes when the work ends, unless a task has said something since.
      if (status_before_ && form_.text(form_value::STATUS) == DISK_WORK_STATUS) {
        form_.set_text(form_value::STATUS, *status_before_);
      }
      if (ended) ended();
    });
  });
  QTimer::singleShot(DISK_WORK_NOTICE_AFTER, timers, [this] {
    if (!tasks_.starting_up() || tasks_.busy()) return;
    status_before_ = form_.text(form_value::STATUS);
    form_.set_text(form_value::STATUS, std::string(DISK_WORK_STATUS));
  });
}

void StartUpWork::await() {
  tasks_.wait_for_start_up([this] { reporter_.status(std::string(DISK_WORK_STATUS)); });
}

}  // namespace qv

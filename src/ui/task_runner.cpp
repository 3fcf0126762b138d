// The window's task runner: one background task at a time, its failures worded and reported.

#include "ui/task_runner.h"

#include <system_error>

#include "net/failure_wording.h"

namespace qv {
namespace {

// Releases the busy flag on every way out of a task.
class BusyRelease {
 public:
  explicit BusyRelease(std::atomic<bool>& busy) : _busy(busy) {}
  ~BusyRelease() { _busy.store(false); }
  BusyRelease(const BusyRelease&) = delete;
  BusyRelease& operator=(const BusyRelease&) = delete;

 private:
  std::atomic<bool>& _busy;
};

}  // namespace

TaskRunner::~TaskRunner() {
  if (task_thread_.joinable()) task_thread_.join();
  if (start_up_thread_.joinable()) start_up_thread_.join();
}

void TaskRunner::start_task(std::function<void()> fn) {
  bool idle = false;
  if (!_busy.compare_exchange_strong(idle, true)) {
    reporter_.status("Please wait…");
    return;
  }
  // The previous task released the flag as its last step, so its thread is ending or has ended.
  if (task_thread_.joinable()) task_thread_.join();
  cancel_.store(false);
  if (on_running_) on_running_(true);
  try {
    task_thread_ = std::thread([this, fn = std::move(fn)] { _safe(fn); });
  } catch (const std::system_error& failure) {
    if (on_running_) on_running_(false);
    _busy.store(false);
    _report_failure(friendly_http_error(failure));
  }
}

void TaskRunner::_safe(const std::function<void()>& fn) {
  const BusyRelease release(_busy);
  try {
    fn();
  } catch (const Cancelled& cancelled) {
    reporter_.status(cancelled.what());  // what the player asked for: no dialog
  } catch (const std::exception& failure) {
    _report_failure(friendly_http_error(failure));
  } catch (...) {
    _report_failure("Unexpected failure.");
  }
  if (on_running_) on_running_(false);
}

void TaskRunner::_report_failure(const std::string& worded) {
  reporter_.status(worded);
  reporter_.dialog(DialogKind::error, worded);
}

void TaskRunner::start_up(std::function<void()> fn) {
  {
    const std::lock_guard lock(start_up_mutex_);
    starting_up_ = true;
  }
  const auto work = [this, fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& failure) {
      _report_failure(friendly_http_error(failure));
    } catch (...) {
      _report_failure("Unexpected failure.");
    }
    const std::lock_guard lock(start_up_mutex_);
    starting_up_ = false;
    start_up_ended_.notify_all();
  };
  try {
    start_up_thread_ = std::thread(work);
  } catch (const std::system_error&) {
    work();  // no thread to be had: the work is done here, as before the window showed
  }
}

bool TaskRunner::starting_up() const {
  const std::lock_guard lock(start_up_mutex_);
  return starting_up_;
}

void TaskRunner::wait_for_start_up(const std::function<void()>& on_wait) {
  std::unique_lock lock(start_up_mutex_);
  if (!starting_up_) return;
  lock.unlock();
  on_wait();
  lock.lock();
  start_up_ended_.wait(lock, [this] { return !starting_up_; });
}

bool TaskRunner::wait_until_idle(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while ((_busy.load() || starting_up()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (_busy.load() || starting_up()) return false;
  // Each has marked its end as its last step; its thread is at its very end.
  if (task_thread_.joinable()) task_thread_.join();
  if (start_up_thread_.joinable()) start_up_thread_.join();
  return true;
}

}  // namespace qv

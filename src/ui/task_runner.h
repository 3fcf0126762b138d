#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/reporter.h"
#include "core/cancel.h"

namespace qv {

// Runs the window's user actions as background tasks: at most one at a time, each on a thread of
// its own. A task that fails is reported in the player's words (friendly_http_error) through the
// reporter: in the status line and in an error dialog. A task that succeeds gets no report.
class TaskRunner {
 public:
  // `reporter` turns the runner's reports into posts to the UI thread; it outlives the runner, as
  // does `cancel`, the flag the tasks' flows watch.
  TaskRunner(Reporter& reporter, CancelFlag& cancel) : reporter_(reporter), cancel_(cancel) {}
  // Joins the threads of the last task and of the start-up's work. The owner makes sure first that
  // neither runs any more (wait_until_idle), because a running one would be waited for here.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // UI thread. Claims the busy flag atomically and runs `fn` on a new thread through `_safe`; when
  // a task is already running, reports "Please wait…" and drops `fn`: it is not queued and never runs.
  // The window's `_bg` hands its tasks here.
  void start_task(std::function<void()> fn);

  // Any thread: true from the moment `start_task` accepts a task until that task has returned or failed.
  bool busy() const { return _busy.load(); }

  // UI thread: tells the running task to stop, as closing the window does. The flows stop within a
  // fraction of a second, keeping what a next run can go on from; the task ends with "Cancelled."
  // in the status line and no dialog. The flag is cleared when the next task starts.
  void cancel() {
    if (busy()) cancel_.store(true);
  }
  // Told that a task has started (true, on the UI thread in `start_task`) and that it has ended (false, on
  // the task's thread, its last step before the busy flag goes).
  void set_running_observer(std::function<void(bool running)> observer) { on_running_ = std::move(observer); }

  // UI thread, once, before any task: runs the start-up's work `fn` on a thread of its own. It
  // claims no busy flag, so the tasks that need no disk (sign-in, the connection check) run beside
  // it; those that do wait for it first (wait_for_start_up). A failure is reported as a task's is.
  void start_up(std::function<void()> fn);
  // Any thread: true until the start-up's work has ended (false when there is none).
  bool starting_up() const;
  // Returns once the start-up's work has ended, calling `on_wait` first when it has to wait at all.
  // Called on a task's thread; never on the UI thread while the event loop runs.
  void wait_for_start_up(const std::function<void()>& on_wait);

  // UI thread: waits up to `limit` for a running task and the start-up's work to end. True when
  // neither runs any more; their threads have then been joined.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  // The task's thread: runs `fn`, reports its failure, and releases the busy flag last.
  void _safe(const std::function<void()>& fn);
  void _report_failure(const std::string& worded);

  Reporter& reporter_;
  CancelFlag& cancel_;
  std::function<void(bool)> on_running_;
  std::atomic<bool> _busy{false};
  std::thread task_thread_;

  mutable std::mutex start_up_mutex_;
  std::condition_variable start_up_ended_;
  bool starting_up_ = false;
  std::thread start_up_thread_;
};

}  // namespace qv

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/reporter.h"

namespace qv {

// Runs the window's user actions as background tasks: at most one at a time, each on a thread of
// its own. A task that fails is reported in the player's words (friendly_http_error) through the
// reporter: in the status line and in an error dialog. A task that succeeds gets no report.
class TaskRunner {
 public:
  // `reporter` turns the runner's reports into posts to the UI thread; it outlives the runner.
  explicit TaskRunner(Reporter& reporter) : _reporter(reporter) {}
  // Joins the thread of the last task. The owner makes sure first that no task runs any more
  // (wait_until_idle), because a running task would be waited for here.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // UI thread. Claims the busy flag atomically and runs `fn` on a new thread through `_safe`; when
  // a task is already running, reports "Please wait…" and drops `fn`: it is not queued and never runs.
  void _bg(std::function<void()> fn);

  // Any thread: true from the moment `_bg` accepts a task until that task has returned or failed.
  bool busy() const { return _busy.load(); }

  // UI thread: waits up to `limit` for a running task to end. True when no task runs any more; its
  // thread has then been joined.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  // The task's thread: runs `fn`, reports its failure, and releases the busy flag last.
  void _safe(const std::function<void()>& fn);
  void _report_failure(const std::string& worded);

  Reporter& _reporter;
  std::atomic<bool> _busy{false};
  std::thread _task_thread;
};

}  // namespace qv

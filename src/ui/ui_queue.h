#pragma once

#include <functional>
#include <memory>

class QObject;

namespace qv {

// The UI thread's queue of work posted from any thread: each work runs on the UI thread (the
// thread that made the queue), in posting order, without the poster waiting. Work still queued
// when the queue goes is dropped, never run.
//
// The hand-over is one the thread sanitizer sees: the work waits in a list under a lock, and Qt's
// queue carries only a wake-up that captures nothing, so the UI thread reads nothing the poster
// wrote before it takes the lock (Qt's own locking is invisible to the sanitizer).
class UiQueue {
 public:
  // On the thread that becomes the UI thread.
  UiQueue();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Any thread: appends `work` to the queue.
  void post(std::function<void()> work);
  // Any thread: whether the caller runs on the UI thread.
  bool on_ui_thread() const;

 private:
  // Receives the wake-ups; deleting it drops those not yet delivered.
  std::unique_ptr<QObject> wake_target_;
};

}  // namespace qv

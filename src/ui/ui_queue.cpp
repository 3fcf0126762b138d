#include "ui/ui_queue.h"

#include <QObject>
#include <QThread>
#include <deque>
#include <mutex>

namespace qv {
namespace {

// Every queue's work in one list, in posting order, each with the queue it was posted to. A wake-up
// runs the front of the list: wake-ups and works are delivered in the same order, and a queue that
// goes removes its works together with its wake-ups.
struct PostedWork {
  const UiQueue* queue;
  std::function<void()> work;
};

std::mutex& post_lock() {
  static std::mutex lock;
  return lock;
}

std::deque<PostedWork>& posted_work() {
  static std::deque<PostedWork> list;
  return list;
}

}  // namespace

UiQueue::UiQueue() : wake_target_(std::make_unique<QObject>()) {}

UiQueue::~UiQueue() {
  wake_target_.reset();
  const std::lock_guard lock(post_lock());
  std::erase_if(posted_work(), [this](const PostedWork& posted) { return posted.queue == this; });
}

void UiQueue::post(std::function<void()> work) {
  const std::lock_guard lock(post_lock());
  posted_work().push_back({this, std::move(work)});
  QMetaObject::invokeMethod(
      wake_target_.get(),
      [] {
        std::function<void()> next;
        {
          const std::lock_guard taken(post_lock());
          next = std::move(posted_work().front().work);
          posted_work().pop_front();
        }
        next();
      },
      Qt::QueuedConnection);
}

bool UiQueue::on_ui_thread() const { return QThread::currentThread() == wake_target_->thread(); }

}  // namespace qv

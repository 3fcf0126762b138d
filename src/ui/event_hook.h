#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

namespace qv {

// Watches the events of one object and hands each to `on_event`, which never consumes them. The
// hook is a child of the watched object and goes with it.
class EventHook : public QObject {
 public:
  using Handler = std::function<void(QEvent&)>;

  static void attach(QObject* watched, Handler on_event) { new EventHook(watched, std::move(on_event)); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent()) on_event_(*event);
    return false;
  }

 private:
  EventHook(QObject* watched, Handler on_event) : QObject(watched), on_event_(std::move(on_event)) {
    watched->installEventFilter(this);
  }

  Handler on_event_;
};

}  // namespace qv

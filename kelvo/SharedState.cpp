#include "kelvo/SharedState.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvo {

void SharedState::finishLocked(PendingCall &call, bool ok, const QJsonValue &result) {
  if (call.done)
    return;
  call.done = true;
  call.ok = ok;
  call.result = result;
  answered.notify_all();
}

void SharedState::finish(PendingCall &call, bool ok, const QJsonValue &result) {
  std::lock_guard lock(mutex);
  finishLocked(call, ok, result);
}

void SharedState::setHandler(ChangeHandler handler) {
  std::lock_guard lock(mutex);
  handler_ = std::move(handler);
}

void SharedState::queueChange(int id, const QByteArray &value) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app)
    return;
  std::lock_guard lock(mutex);
  if (!handler_)
    return; // nobody to tell; waking the main thread would be wasted
  changes_.emplace_back(id, value);
  if (deliveryScheduled_)
    return;
  deliveryScheduled_ = true;
  // A queued call on the application object runs only when the main thread's
  // event loop dispatches, never while that thread waits inside one of our
  // blocking calls. One scheduled delivery drains the whole queue in order.
  QMetaObject::invokeMethod(
      app,
      [weak = weak_from_this()] {
        if (auto self = weak.lock())
          self->deliverChanges();
      },
      Qt::QueuedConnection);
}

void SharedState::deliverChanges() {
  for (;;) {
    std::unique_lock lock(mutex);
    if (changes_.empty()) {
      deliveryScheduled_ = false;
      return;
    }
    auto [id, value] = std::move(changes_.front());
    changes_.pop_front();
    // Copied so the handler runs unlocked: it may well call back into us.
    ChangeHandler handler = handler_;
    lock.unlock();
    if (handler)
      handler(id, value);
  }
}

} // namespace kelvo

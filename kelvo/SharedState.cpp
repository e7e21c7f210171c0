#include "kelvo/SharedState.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace kelvo {

void SharedState::finishLocked(PendingCall &call, bool ok, const Json &result) {
  if (call.done)
    return;
  call.done = true;
  call.ok = ok;
  call.result = result;
  answered.notify_all();
}

void SharedState::finish(PendingCall &call, bool ok, const Json &result) {
  std::lock_guard lock(mutex);
  finishLocked(call, ok, result);
}

void SharedState::setHandler(ChangeHandler handler) {
  std::lock_guard lock(mutex);
  handler_ = std::move(handler);
}

bool SharedState::queueChange(int id, const QByteArray &value) {
  if (!QCoreApplication::instance())
    return true;
  std::lock_guard lock(mutex);
  if (!handler_)
    return true; // nobody to tell; waking the main thread would be wasted
  if (!changes_.put(id, value)) {
    changes_.clear();
    return false;
  }
  if (!deliveryScheduled_)
    scheduleDeliveryLocked();
  return true;
}

// A queued call on the application object runs only when the main thread's
// event loop dispatches, never while that thread waits inside one of our
// blocking calls. Calls queued while one runs wait for the next round of the
// event loop, so input and timers have their turn between two slices.
void SharedState::scheduleDeliveryLocked() {
  deliveryScheduled_ = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak = weak_from_this()] {
        if (auto self = weak.lock())
          self->deliverSlice();
      },
      Qt::QueuedConnection);
}

void SharedState::deliverSlice() {
  const auto end = std::chrono::steady_clock::now() + DeliverySlice;
  do {
    std::unique_lock lock(mutex);
    auto change = changes_.take();
    if (!change) {
      deliveryScheduled_ = false;
      return;
    }
    // Copied so the handler runs unlocked: it may well call back into us.
    ChangeHandler handler = handler_;
    lock.unlock();
    if (handler)
      handler(change->first, change->second);
  } while (std::chrono::steady_clock::now() < end);
  std::lock_guard lock(mutex);
  if (changes_.empty() || !QCoreApplication::instance())
    deliveryScheduled_ = false;
  else
    scheduleDeliveryLocked();
}

} // namespace kelvo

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

SharedState::Queued SharedState::queueChange(int id, const QByteArray &value) {
  if (!QCoreApplication::instance())
    return Queued::Dropped;
  std::lock_guard lock(mutex);
  if (!handler_)
    return Queued::Dropped; // nobody to tell; waking the main thread would be wasted
  return queueLocked(id, value, ValueKind::Changed) ? Queued::Yes : Queued::Full;
}

void SharedState::readAsked() {
  std::lock_guard lock(mutex);
  ++readsOut_;
}

bool SharedState::queueAnswer(int id, ValueKind kind, const QByteArray &value) {
  std::lock_guard lock(mutex);
  --readsOut_;
  answered.notify_all();
  if (!answerHandler_ || !QCoreApplication::instance())
    return true;
  return queueLocked(id, value, kind);
}

void SharedState::readEnded() {
  std::lock_guard lock(mutex);
  --readsOut_;
  answered.notify_all();
}

void SharedState::setAnswerHandler(AnswerHandler handler) {
  std::lock_guard lock(mutex);
  answerHandler_ = std::move(handler);
}

void SharedState::setTrying(bool value) {
  std::lock_guard lock(mutex);
  trying = value;
  answered.notify_all();
}

void SharedState::wentOnlineLocked() {
  online = true;
  trying = false;
  answered.notify_all();
  if (!onlineHandler_ || !QCoreApplication::instance())
    return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
          return;
        OnlineHandler handler;
        {
          std::lock_guard lock(self->mutex);
          handler = self->onlineHandler_;
        }
        if (handler && self->online)
          handler();
      },
      Qt::QueuedConnection);
}

void SharedState::setOnlineHandler(OnlineHandler handler) {
  std::lock_guard lock(mutex);
  onlineHandler_ = std::move(handler);
}

bool SharedState::awaitOnline(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return answered.wait_for(lock, timeout, [this] { return online || !trying; }) && online;
}

bool SharedState::awaitReads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  return answered.wait_for(lock, timeout, [this] { return readsOut_ <= 0; });
}

bool SharedState::queueLocked(int id, const QByteArray &value, ValueKind kind) {
  // A read that failed says nothing new about a value that came before it.
  if (kind == ValueKind::ReadFailed && changes_.holdsValue(id))
    return true;
  if (!changes_.put(id, value, kind)) {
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

bool SharedState::deliverOne() {
  std::unique_lock lock(mutex);
  auto waiting = changes_.take();
  if (!waiting)
    return false;
  // Copied so the handler runs unlocked: it may well call back into us.
  if (waiting->kind == ValueKind::Changed) {
    ChangeHandler handler = handler_;
    lock.unlock();
    if (handler)
      handler(waiting->id, waiting->value);
  } else {
    AnswerHandler handler = answerHandler_;
    lock.unlock();
    if (handler)
      handler(waiting->id, waiting->kind, waiting->value);
  }
  return true;
}

void SharedState::deliverSlice() {
  const auto end = std::chrono::steady_clock::now() + DeliverySlice;
  do {
    if (!deliverOne()) {
      std::lock_guard lock(mutex);
      // Something may have come between the empty take and this lock.
      if (changes_.empty()) {
        deliveryScheduled_ = false;
        return;
      }
    }
  } while (std::chrono::steady_clock::now() < end);
  std::lock_guard lock(mutex);
  if (changes_.empty() || !QCoreApplication::instance())
    deliveryScheduled_ = false;
  else
    scheduleDeliveryLocked();
}

// What waits now, not what a flood adds meanwhile. A slice already
// scheduled finds the rest, or an empty queue, and ends there.
void SharedState::deliverWaiting() {
  qsizetype count = 0;
  {
    std::lock_guard lock(mutex);
    count = changes_.size();
  }
  for (; count > 0 && deliverOne(); --count) {
  }
}

} // namespace kelvo

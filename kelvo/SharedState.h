#pragma once
// State shared between the thread that makes the blocking calls and the worker
// thread that owns the socket. Everything here is guarded by `mutex`, except
// `online`, which is read often and only ever flips as a whole.

#include <QByteArray>
#include <QJsonValue>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvo {

using ChangeHandler = std::function<void(int id, const QByteArray &value)>;

// One blocking call in flight. The worker fills it in; the caller waits for it
// with a deadline and marks it abandoned if the deadline passes first, so that
// a late answer does not bring a given-up connection back.
struct PendingCall {
  bool done = false;
  bool ok = false;
  bool abandoned = false;
  QJsonValue result;
};

class SharedState : public std::enable_shared_from_this<SharedState> {
public:
  std::mutex mutex;
  std::condition_variable answered;
  std::atomic<bool> online{false};

  // Called by the worker with `mutex` held.
  void finishLocked(PendingCall &call, bool ok, const QJsonValue &result = {});
  void finish(PendingCall &call, bool ok, const QJsonValue &result = {});

  // Worker side: queues a change for the application's main thread. Without a
  // QCoreApplication there is no thread to deliver to, so the change is dropped.
  void queueChange(int id, const QByteArray &value);
  void setHandler(ChangeHandler handler);

private:
  void deliverChanges();

  std::deque<std::pair<int, QByteArray>> changes_;
  bool deliveryScheduled_ = false;
  ChangeHandler handler_;
};

} // namespace kelvo

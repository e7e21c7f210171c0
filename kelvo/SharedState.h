#pragma once
// State shared between the thread that makes the blocking calls and the worker
// thread that owns the socket. Everything here is guarded by `mutex`, except
// `online` and `seeking`, which are read often and only ever flip as a whole.

#include "kelvo/ChangeQueue.h"
#include "kelvo/JsonReader.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
  Json result;
};

class SharedState : public std::enable_shared_from_this<SharedState> {
public:
  std::mutex mutex;
  std::condition_variable answered;
  std::atomic<bool> online{false};
  // The worker is seeking a server that stopped answering (KelvoConnection::seek).
  std::atomic<bool> seeking{false};

  // Called by the worker with `mutex` held.
  void finishLocked(PendingCall &call, bool ok, const Json &result = {});
  void finish(PendingCall &call, bool ok, const Json &result = {});

  // Worker side: queues a change for the application's main thread, where
  // it is delivered in slices of at most DeliverySlice with the main thread's
  // other events in between. False when the waiting changes are at their
  // bound: they are all given up, and the caller drops the connection, so the
  // values are read afresh once it is made again. Without a QCoreApplication
  // there is no thread to deliver to, so the change is dropped.
  bool queueChange(int id, const QByteArray &value);
  void setHandler(ChangeHandler handler);

  static constexpr std::chrono::milliseconds DeliverySlice{10};

private:
  void scheduleDeliveryLocked();
  void deliverSlice();

  ChangeQueue changes_;
  bool deliveryScheduled_ = false;
  ChangeHandler handler_;
};

} // namespace kelvo

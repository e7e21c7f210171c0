#pragma once
// State shared between the thread that makes the calls and the worker thread
// that owns the socket. Everything here is guarded by `mutex`, except
// `online`, `seeking` and `trying`, which are read often and only ever flip
// as a whole (those who wait on them are woken under `mutex`).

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
// How a read that was asked for ended: kind is Read (with the value),
// NotFound or ReadFailed.
using AnswerHandler = std::function<void(int id, ValueKind kind, const QByteArray &value)>;
using OnlineHandler = std::function<void()>;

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
  // A try to reach the server is under way: set when one is asked for,
  // cleared when it ends, found or not (setTrying).
  std::atomic<bool> trying{false};

  // Called by the worker with `mutex` held.
  void finishLocked(PendingCall &call, bool ok, const Json &result = {});
  void finish(PendingCall &call, bool ok, const Json &result = {});

  // Worker side: queues a change for the application's main thread, where
  // it is delivered in slices of at most DeliverySlice with the main thread's
  // other events in between. Full when the waiting values are at their
  // bound: they are all given up, and the caller drops the connection, so the
  // values are read afresh once it is made again. Without a QCoreApplication
  // there is no thread to deliver to, and without a change handler nobody to
  // deliver to: the change is dropped.
  enum class Queued { Yes, Dropped, Full };
  Queued queueChange(int id, const QByteArray &value);
  void setHandler(ChangeHandler handler);

  // Reads asked for and not ended yet. The caller counts one up before it
  // hands the read to the worker; the worker counts it down when the read
  // ends, with its answer queued (queueAnswer, the same bound as changes) or
  // with nothing to deliver (readEnded: another read answers for it, or a
  // change the server pushed meanwhile is newer than its answer).
  void readAsked();
  bool queueAnswer(int id, ValueKind kind, const QByteArray &value);
  void readEnded();
  void setAnswerHandler(AnswerHandler handler);

  void setTrying(bool value);
  // Worker side, with `mutex` held: the connection is usable from now on.
  // The online handler hears of it on the main thread, from its event loop.
  void wentOnlineLocked();
  void setOnlineHandler(OnlineHandler handler);
  // Block the calling thread at most `timeout`: until the server is online
  // or the try under way ended; until no read is out. True when so.
  bool awaitOnline(std::chrono::milliseconds timeout);
  bool awaitReads(std::chrono::milliseconds timeout);
  // Delivers every waiting value on the calling thread, now. Only for the
  // thread deliveries go to, outside a delivery.
  void deliverWaiting();

  static constexpr std::chrono::milliseconds DeliverySlice{10};

private:
  bool queueLocked(int id, const QByteArray &value, ValueKind kind);
  void scheduleDeliveryLocked();
  void deliverSlice();
  // Takes the next waiting value and hands it to its handler, unlocked;
  // false when nothing waits.
  bool deliverOne();

  ChangeQueue changes_;
  bool deliveryScheduled_ = false;
  ChangeHandler handler_;
  AnswerHandler answerHandler_;
  OnlineHandler onlineHandler_;
  int readsOut_ = 0;
};

} // namespace kelvo

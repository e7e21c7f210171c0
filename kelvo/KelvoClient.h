#pragma once
// One connection to an Orvotron server, usable from any single thread through
// blocking calls with a deadline. A worker thread owns the socket; changes the
// server pushes are delivered on the thread of QCoreApplication::instance()
// from its event loop, never from inside one of these calls. Without a
// QCoreApplication the client stays offline: Qt delivers no socket events then.

#include "kelvo/SharedState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QThread;

namespace kelvo {

class KelvoConnection;

class KelvoClient {
public:
  // How long a call may keep the calling thread waiting. The caller is a
  // screen that shows a new frame every second, so less than that.
  static constexpr std::chrono::milliseconds ConnectTimeout{900};
  static constexpr std::chrono::milliseconds RequestTimeout{900};

  KelvoClient();
  ~KelvoClient();
  KelvoClient(const KelvoClient &) = delete;
  KelvoClient &operator=(const KelvoClient &) = delete;

  bool isOnline() const;
  // Keeps a working connection to the same address; otherwise drops the old
  // one and waits until the new one is up, fails, or the deadline passes.
  // Once a connect or a call to an address has timed out, the connection
  // counts as lost and the address is sought in the background until it
  // answers again; meanwhile connecting to it returns at once, offline.
  void connectTo(const QByteArray &host, int port);
  // The same without waiting: the address is sought in the background from
  // now on (first try at once) until it answers. While it is being sought,
  // the next try comes at once unless one is under way; the pauses after
  // failed tries go on growing.
  void connectInBackground(const QByteArray &host, int port);
  // nullopt: the call failed (offline, timed out, dropped, refused by the server).
  std::optional<bool> variableExists(int id);
  std::optional<QByteArray> readString(int id);
  bool setValue(int id, const QByteArray &value);
  // Replaces the handler; an empty one stops delivery.
  void setChangeHandler(ChangeHandler handler);

  // Asks for the value without waiting; false, and nothing asked, when
  // offline. The answer goes to the answer handler, in arrival order with
  // the changes (KelvoConnection::requestRead).
  bool requestRead(int id);
  void setAnswerHandler(AnswerHandler handler);
  // Called from the event loop each time the connection has become usable.
  void setOnlineHandler(OnlineHandler handler);
  // Wait at most `timeout`: until online or the try to get there ended (true
  // when online); until no read asked for is out (true when none is).
  bool awaitOnline(std::chrono::milliseconds timeout);
  bool awaitReads(std::chrono::milliseconds timeout);
  // Delivers the changes and answers that arrived, now, on this thread.
  void deliverWaiting();

private:
  std::optional<Json> call(const QString &method, const QJsonObject &params);
  bool startWorker();
  bool waitFor(PendingCall &call, std::chrono::milliseconds timeout);
  void dropConnection();
  void seekInBackground(bool firstTryNow = false);

  std::shared_ptr<SharedState> state_;
  QThread *thread_;
  KelvoConnection *connection_;
  QUrl address_;
};

} // namespace kelvo

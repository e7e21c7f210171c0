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
  static constexpr std::chrono::milliseconds ConnectTimeout{2000};
  static constexpr std::chrono::milliseconds RequestTimeout{2000};
  // After a server let a call time out, connecting to it again fails at once
  // for this long: a screen loading twenty widgets from a hung server must
  // not wait twenty times two seconds before it can show itself.
  static constexpr std::chrono::milliseconds StalledHoldOff{2000};

  KelvoClient();
  ~KelvoClient();
  KelvoClient(const KelvoClient &) = delete;
  KelvoClient &operator=(const KelvoClient &) = delete;

  bool isOnline() const;
  // Keeps a working connection to the same address; otherwise drops the old
  // one and waits until the new one is up, fails, or the deadline passes.
  void connectTo(const QByteArray &host, int port);
  // nullopt: the call failed (offline, timed out, dropped, refused by the server).
  std::optional<bool> variableExists(int id);
  std::optional<QByteArray> readString(int id);
  bool setValue(int id, const QByteArray &value);
  // Replaces the handler; an empty one stops delivery.
  void setChangeHandler(ChangeHandler handler);

private:
  std::optional<QJsonValue> call(const QString &method, const QJsonObject &params);
  bool startWorker();
  bool waitFor(PendingCall &call, std::chrono::milliseconds timeout);
  void dropConnection();
  void holdOff(const QUrl &url);
  bool heldOff(const QUrl &url) const;

  std::shared_ptr<SharedState> state_;
  QThread *thread_;
  KelvoConnection *connection_;
  QUrl address_;
  QUrl stalledAddress_;
  std::chrono::steady_clock::time_point stalledUntil_;
};

} // namespace kelvo

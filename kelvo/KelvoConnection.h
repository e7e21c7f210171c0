#pragma once
// The worker-thread side of the client: owns the WebSocket, matches answers to
// the calls waiting for them and hands notifications on. Every method runs on
// the worker thread; the blocking side reaches it only through queued calls.

#include "kelvo/SharedState.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <memory>

class QWebSocket;

namespace kelvo {

class KelvoConnection : public QObject {
  Q_OBJECT
public:
  explicit KelvoConnection(std::shared_ptr<SharedState> state);

  void open(const QUrl &url, std::shared_ptr<PendingCall> call);
  void send(const QString &method, const QJsonObject &params, std::shared_ptr<PendingCall> call);
  // Forgets the socket and fails whatever still waits on it.
  void drop();

private:
  void onConnected();
  void onText(const QString &text);
  void onResponse(const QJsonObject &message);
  void onNotification(const QJsonObject &message);

  std::shared_ptr<SharedState> state_;
  QWebSocket *socket_ = nullptr;
  bool connected_ = false;
  std::shared_ptr<PendingCall> opening_;
  QHash<qint64, std::shared_ptr<PendingCall>> waiting_;
  qint64 nextId_ = 1;
};

} // namespace kelvo

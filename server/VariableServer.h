#pragma once
// The variables and the clients of the reference server: answers the JSON-RPC
// requests of docs/protocol.md and pushes every change to every client, within
// the limits below, so that no client can starve the server or make it grow
// without bound.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <optional>
#include <utility>

class QSocketNotifier;
class QTcpSocket;
class QWebSocket;

namespace kelvo {
struct Json;
}

struct ServerLimits {
  // Open connections, WebSocket or not yet; more are closed at once.
  int maxClients = 1000;
  // A connection that has not finished its WebSocket handshake by then is closed.
  int handshakeTimeoutMs = 10000;
  // Bytes waiting to go out to all clients together; past it the clients with
  // the most waiting are dropped.
  qint64 maxUnsentTotal = 128 * 1024 * 1024;
  // UTF-8 bytes of all values, plus VariableCost for each variable.
  qint64 maxValuesTotal = 256 * 1024 * 1024;
};

class VariableServer : public QObject {
  Q_OBJECT
public:
  // What a variable costs in the store on top of its value's UTF-8 bytes.
  static constexpr qint64 VariableCost = 64;

  explicit VariableServer(const ServerLimits &limits = {}, QObject *parent = nullptr);
  ~VariableServer() override;

  bool listen(const QHostAddress &address, quint16 port);
  QString errorString() const { return tcp_.errorString(); }
  quint16 port() const { return tcp_.serverPort(); }

  // False, with nothing stored past that point, when the store is full.
  bool setValues(const QMap<int, QString> &values);
  std::optional<QString> value(int id) const;
  // From now on a client's SetValue must carry `"token"` equal to `token`;
  // an empty token refuses them all. Nothing: clients write freely.
  void requireToken(const std::optional<QByteArray> &token) { token_ = token; }
  // Stores the value and, if it differs from the old one, tells every client.
  // False when it does not fit in the store; the old value stays then.
  bool setValue(int id, const QString &value);

private:
  using Peer = std::pair<QHostAddress, quint16>;
  struct Handshake {
    QTcpSocket *socket;
    QDeadlineTimer deadline;
  };

  bool storeValue(int id, const QByteArray &utf8);
  void acceptTcp();
  void admit(int descriptor);
  void refuseOne();
  void pauseAccepting();
  void watchHandshake(QTcpSocket *socket);
  void forgetHandshake(quint64 order, const Peer &peer);
  bool dropOldestHandshake();
  void expireHandshakes();
  void acceptWebSockets();
  void onText(QWebSocket *client, const QString &text);
  void onBinary(QWebSocket *client);
  // Read with kelvo's JSON reader and written as text: for a value of
  // megabytes QJsonDocument and QJsonObject take seconds.
  std::optional<QString> answer(const QString &text);
  QString call(const QJsonValue &id, const QString &method, const kelvo::Json *params);
  std::optional<QString> refuseWrite(const QJsonValue &id, const kelvo::Json &params) const;
  void send(QWebSocket *client, const QString &text);
  void broadcast(const QString &text);
  qint64 unsentTotal() const;
  qint64 dropSlowest(qint64 total, qint64 more);

  ServerLimits limits_;
  QTcpServer tcp_;
  QSocketNotifier *acceptor_ = nullptr;
  int spareFile_ = -1;
  int connections_ = 0;
  QMap<quint64, Handshake> handshakes_; // in order of arrival
  QHash<Peer, quint64> handshakeByPeer_;
  quint64 handshakesSeen_ = 0;
  QTimer handshakeTimer_;
  QWebSocketServer webSockets_;
  QSet<QWebSocket *> clients_;
  QHash<int, QByteArray> values_; // UTF-8
  qint64 valuesTotal_ = 0;
  std::optional<QByteArray> token_;
};

#pragma once
// The variables and the clients of the reference server: answers the JSON-RPC
// requests of docs/protocol.md and pushes every change to every client.

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QWebSocketServer>

#include <optional>

class QWebSocket;

class VariableServer : public QObject {
  Q_OBJECT
public:
  explicit VariableServer(QObject *parent = nullptr);

  bool listen(const QHostAddress &address, quint16 port);
  QString errorString() const { return tcp_.errorString(); }
  quint16 port() const { return tcp_.serverPort(); }

  void setValues(const QMap<int, QString> &values);
  std::optional<QString> value(int id) const;
  // Stores the value and, if it differs from the old one, tells every client.
  void setValue(int id, const QString &value);

private:
  void acceptTcp();
  void acceptWebSockets();
  void onText(QWebSocket *client, const QString &text);
  void onBinary(QWebSocket *client);
  std::optional<QJsonObject> answer(const QString &text);
  QJsonObject call(const QJsonValue &id, const QString &method, const QJsonObject &params);
  void send(QWebSocket *client, const QJsonObject &message);
  void broadcast(const QJsonObject &message);

  QTcpServer tcp_;
  QWebSocketServer webSockets_;
  QSet<QWebSocket *> clients_;
  QHash<int, QString> values_;
};

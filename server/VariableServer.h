#pragma once
// The variables and the clients of the reference server: answers the JSON-RPC
// requests of docs/protocol.md and pushes every change to every client.

#include <QHash>
#include <QHostAddress>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QWebSocketServer>

#include <optional>

class QWebSocket;

namespace kelvo {
struct Json;
}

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
  // Read with kelvo's JSON reader and written as text: for a value of
  // megabytes QJsonDocument and QJsonObject take seconds.
  std::optional<QString> answer(const QString &text);
  QString call(const QJsonValue &id, const QString &method, const kelvo::Json *params);
  void send(QWebSocket *client, const QString &text);
  void broadcast(const QString &text);

  QTcpServer tcp_;
  QWebSocketServer webSockets_;
  QSet<QWebSocket *> clients_;
  QHash<int, QString> values_;
};

#include "server/VariableServer.h"

#include "kelvo/RpcProtocol.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace rpc = kelvo::rpc;

namespace {
// A client that stops reading would make us buffer every change for it
// forever; past this much unsent data it is dropped instead.
constexpr qint64 MaxUnsentPerClient = 32 * 1024 * 1024;
constexpr int ListenBacklog = 512;
} // namespace

VariableServer::VariableServer(QObject *parent)
    : QObject(parent), webSockets_("orvotron-sim", QWebSocketServer::NonSecureMode) {
  tcp_.setListenBacklogSize(ListenBacklog);
  webSockets_.setMaxPendingConnections(ListenBacklog);
  connect(&tcp_, &QTcpServer::newConnection, this, &VariableServer::acceptTcp);
  connect(&webSockets_, &QWebSocketServer::newConnection, this, &VariableServer::acceptWebSockets);
}

bool VariableServer::listen(const QHostAddress &address, quint16 port) {
  return tcp_.listen(address, port);
}

void VariableServer::setValues(const QMap<int, QString> &values) {
  for (auto it = values.begin(); it != values.end(); ++it)
    setValue(it.key(), it.value());
}

std::optional<QString> VariableServer::value(int id) const {
  const auto it = values_.constFind(id);
  if (it == values_.cend())
    return std::nullopt;
  return *it;
}

void VariableServer::setValue(int id, const QString &value) {
  const auto it = values_.find(id);
  if (it != values_.end() && *it == value)
    return;
  values_[id] = value;
  broadcast(rpc::variableChanged(id, value));
}

void VariableServer::acceptTcp() {
  // Our own TCP server rather than the WebSocket server's, for its larger
  // listen backlog: hundreds of clients may connect at once.
  while (QTcpSocket *socket = tcp_.nextPendingConnection())
    webSockets_.handleConnection(socket);
}

void VariableServer::acceptWebSockets() {
  while (QWebSocket *client = webSockets_.nextPendingConnection()) {
    client->setParent(this);
    // Larger messages close the connection (close code 1009).
    client->setMaxAllowedIncomingMessageSize(rpc::MaxIncomingMessage);
    client->setMaxAllowedIncomingFrameSize(rpc::MaxIncomingMessage);
    connect(client, &QWebSocket::textMessageReceived, this,
            [this, client](const QString &text) { onText(client, text); });
    connect(client, &QWebSocket::binaryMessageReceived, this, [this, client] { onBinary(client); });
    connect(client, &QWebSocket::disconnected, this, [this, client] {
      clients_.remove(client);
      client->deleteLater();
    });
    clients_.insert(client);
  }
}

void VariableServer::onText(QWebSocket *client, const QString &text) {
  if (const auto reply = answer(text))
    send(client, *reply);
}

void VariableServer::onBinary(QWebSocket *client) {
  send(client, rpc::error(QJsonValue::Null, rpc::InvalidRequest, "Messages must be text frames"));
}

std::optional<QJsonObject> VariableServer::answer(const QString &text) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError)
    return rpc::error(QJsonValue::Null, rpc::ParseError, "Parse error");
  if (!document.isObject())
    return rpc::error(QJsonValue::Null, rpc::InvalidRequest, "Invalid Request");
  const QJsonObject message = document.object();
  const QJsonValue id = message.value("id");
  const bool validId = id.isUndefined() || id.isDouble() || id.isString() || id.isNull();
  if (!validId || message.value("jsonrpc") != QLatin1String("2.0") ||
      !message.value("method").isString())
    return rpc::error(validId && !id.isUndefined() ? id : QJsonValue::Null, rpc::InvalidRequest,
                      "Invalid Request");
  // Missing or non-object params fail the id check below as invalid params.
  const QJsonObject reply =
      call(id, message.value("method").toString(), message.value("params").toObject());
  if (id.isUndefined())
    return std::nullopt; // a notification gets no answer, not even an error
  return reply;
}

QJsonObject VariableServer::call(const QJsonValue &id, const QString &method,
                                 const QJsonObject &params) {
  const bool known = method == QLatin1String("VariableExists") ||
                     method == QLatin1String("ReadString") || method == QLatin1String("SetValue");
  if (!known)
    return rpc::error(id, rpc::MethodNotFound, "Method not found: " + method);
  const auto varId = rpc::toVariableId(params.value("id"));
  if (!varId)
    return rpc::error(id, rpc::InvalidParams, "id must be a 32-bit integer");
  if (method == QLatin1String("VariableExists"))
    return rpc::result(id, values_.contains(*varId));
  if (method == QLatin1String("ReadString")) {
    const auto current = value(*varId);
    if (!current)
      return rpc::error(id, rpc::VariableNotFound, "Variable not found");
    return rpc::result(id, *current);
  }
  const QJsonValue newValue = params.value("value");
  if (!newValue.isString())
    return rpc::error(id, rpc::InvalidParams, "value must be a string");
  setValue(*varId, newValue.toString());
  return rpc::result(id, true);
}

void VariableServer::send(QWebSocket *client, const QJsonObject &message) {
  client->sendTextMessage(rpc::toText(message));
}

void VariableServer::broadcast(const QJsonObject &message) {
  const QString text = rpc::toText(message);
  const auto clients = clients_; // aborting a client removes it from clients_
  for (QWebSocket *client : clients) {
    if (client->bytesToWrite() > MaxUnsentPerClient)
      client->abort();
    else
      client->sendTextMessage(text);
  }
}

#include "server/VariableServer.h"

#include "kelvo/JsonReader.h"
#include "kelvo/RpcProtocol.h"

#include <QWebSocket>

namespace rpc = kelvo::rpc;
using kelvo::Json;

namespace {
// A client that stops reading would make us buffer every change for it
// forever; past this much unsent data it is dropped instead. Two of the
// largest messages, so that a client still reading one is not dropped for the
// next change.
constexpr qint64 MaxUnsentPerClient = 2 * rpc::MaxMessage;
constexpr int ListenBacklog = 512;

QString errorText(const QJsonValue &id, int code, const QString &message) {
  return rpc::toText(rpc::error(id, code, message));
}

QString resultText(const QJsonValue &id, const QJsonValue &value) {
  return rpc::toText(rpc::result(id, value));
}

// A request's id as the answer repeats it; only numbers, strings and null get this far.
QJsonValue idValue(const Json &id) {
  if (id.type == Json::Type::Number)
    return id.number;
  if (id.type == Json::Type::String)
    return QString::fromUtf8(id.string);
  return QJsonValue::Null;
}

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
  broadcast(rpc::variableChangedText(id, value));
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
    rpc::setMessageLimits(*client);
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
  send(client, errorText(QJsonValue::Null, rpc::InvalidRequest, "Messages must be text frames"));
}

std::optional<QString> VariableServer::answer(const QString &text) {
  const auto message = kelvo::readJson(text);
  if (!message)
    return errorText(QJsonValue::Null, rpc::ParseError, "Parse error");
  if (message->type != Json::Type::Object)
    return errorText(QJsonValue::Null, rpc::InvalidRequest, "Invalid Request");
  const Json *id = message->member("id");
  const bool validId = !id || id->type == Json::Type::Number || id->type == Json::Type::String ||
                       id->type == Json::Type::Null;
  const Json *version = message->member("jsonrpc");
  const Json *method = message->member("method");
  if (!validId || !version || version->type != Json::Type::String || version->string != "2.0" || !method ||
      method->type != Json::Type::String)
    return errorText(validId && id ? idValue(*id) : QJsonValue::Null, rpc::InvalidRequest, "Invalid Request");
  // Missing or non-object params fail the id check below as invalid params.
  const QString reply = call(id ? idValue(*id) : QJsonValue::Null, QString::fromUtf8(method->string),
                             message->member("params"));
  if (!id)
    return std::nullopt; // a notification gets no answer, not even an error
  return reply;
}

QString VariableServer::call(const QJsonValue &id, const QString &method, const Json *params) {
  const bool known = method == QLatin1String("VariableExists") ||
                     method == QLatin1String("ReadString") || method == QLatin1String("SetValue");
  if (!known)
    return errorText(id, rpc::MethodNotFound, "Method not found: " + method);
  const Json *idParam = params ? params->member("id") : nullptr;
  const auto varId =
      idParam && idParam->type == Json::Type::Number ? rpc::toVariableId(idParam->number) : std::nullopt;
  if (!varId)
    return errorText(id, rpc::InvalidParams, "id must be a 32-bit integer");
  if (method == QLatin1String("VariableExists"))
    return resultText(id, values_.contains(*varId));
  if (method == QLatin1String("ReadString")) {
    const auto current = value(*varId);
    if (!current)
      return errorText(id, rpc::VariableNotFound, "Variable not found");
    return rpc::stringResultText(id, *current);
  }
  const Json *newValue = params->member("value");
  if (!newValue || newValue->type != Json::Type::String)
    return errorText(id, rpc::InvalidParams, "value must be a string");
  if (newValue->string.size() > rpc::MaxValueBytes)
    return errorText(id, rpc::InvalidParams, "value longer than 16 MiB");
  setValue(*varId, QString::fromUtf8(newValue->string));
  return resultText(id, true);
}

void VariableServer::send(QWebSocket *client, const QString &text) {
  client->sendTextMessage(text);
}

void VariableServer::broadcast(const QString &text) {
  const auto clients = clients_; // aborting a client removes it from clients_
  for (QWebSocket *client : clients) {
    if (client->bytesToWrite() > MaxUnsentPerClient)
      client->abort();
    else
      client->sendTextMessage(text);
  }
}

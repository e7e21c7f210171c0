#include "server/VariableServer.h"

#include "kelvo/JsonReader.h"
#include "kelvo/RpcProtocol.h"
#include "kelvo/RpcSocketLimits.h"
#include "server/SecretFile.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rpc = kelvo::rpc;
using kelvo::Json;

namespace {
// A client that stops reading would make us buffer every change for it
// forever; past this much unsent data it is dropped instead. Two of the
// largest messages, so that a client still reading one is not dropped for the
// next change. The total over all clients (ServerLimits) is checked as well.
constexpr qint64 MaxUnsentPerClient = 2 * rpc::MaxMessage;
constexpr int ListenBacklog = 512;
// Connections taken per wake-up, so that the clients get their turn in a flood.
constexpr int AcceptBatch = 64;
// How long accepting rests when the system has no room for another socket.
constexpr int AcceptRetryMs = 100;
// Answers shorter than this skip the check of the total unsent, which walks all clients.
constexpr qint64 SmallAnswer = 64 * 1024;
// SetValue over ServerLimits::maxValuesTotal.
constexpr int StoreFull = -32002;
// SetValue without the token, or with another one.
constexpr int TokenRefused = -32003;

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

// The UTF-8 size of `text`, without encoding it.
qint64 utf8Size(QStringView text) {
  qint64 size = 0;
  for (QChar c : text)
    size += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
  return size;
}

} // namespace

VariableServer::VariableServer(const ServerLimits &limits, QObject *parent)
    : QObject(parent), limits_(limits), webSockets_("orvotron-sim", QWebSocketServer::NonSecureMode) {
  tcp_.setListenBacklogSize(ListenBacklog);
  webSockets_.setMaxPendingConnections(ListenBacklog);
  handshakeTimer_.setSingleShot(true);
  connect(&handshakeTimer_, &QTimer::timeout, this, &VariableServer::expireHandshakes);
  connect(&webSockets_, &QWebSocketServer::newConnection, this, &VariableServer::acceptWebSockets);
}

VariableServer::~VariableServer() {
  if (spareFile_ >= 0)
    ::close(spareFile_);
}

bool VariableServer::listen(const QHostAddress &address, quint16 port) {
  if (!tcp_.listen(address, port))
    return false;
  // Connections are accepted here rather than by QTcpServer: when the process
  // is out of file descriptors, QTcpServer leaves the connection queued and
  // its notifier firing, a busy loop. A spare descriptor lets us take such a
  // connection and close it.
  tcp_.pauseAccepting();
  acceptor_ = new QSocketNotifier(tcp_.socketDescriptor(), QSocketNotifier::Read, this);
  connect(acceptor_, &QSocketNotifier::activated, this, &VariableServer::acceptTcp);
  spareFile_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

bool VariableServer::setValues(const QMap<int, QString> &values) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (!setValue(it.key(), it.value()))
      return false;
  return true;
}

std::optional<QString> VariableServer::value(int id) const {
  const auto it = values_.constFind(id);
  if (it == values_.cend())
    return std::nullopt;
  return QString::fromUtf8(*it);
}

bool VariableServer::setValue(int id, const QString &value) {
  return storeValue(id, value.toUtf8());
}

bool VariableServer::storeValue(int id, const QByteArray &utf8) {
  const auto it = values_.find(id);
  const qint64 oldCost = it == values_.end() ? 0 : VariableCost + it->size();
  if (it != values_.end() && *it == utf8)
    return true;
  const qint64 total = valuesTotal_ - oldCost + VariableCost + utf8.size();
  if (total > limits_.maxValuesTotal && total > valuesTotal_)
    return false;
  valuesTotal_ = total;
  values_[id] = utf8;
  broadcast(rpc::variableChangedText(id, QString::fromUtf8(utf8)));
  return true;
}

void VariableServer::acceptTcp() {
  const int listener = int(tcp_.socketDescriptor());
  for (int taken = 0; taken < AcceptBatch; ++taken) {
    const int descriptor = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (descriptor >= 0) {
      admit(descriptor);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED)
      continue;
    if ((errno == EMFILE || errno == ENFILE) && dropOldestHandshake())
      continue; // its descriptor is free again
    if (errno == EMFILE || errno == ENFILE)
      refuseOne();
    else if (errno != EAGAIN && errno != EWOULDBLOCK)
      pauseAccepting();
    return;
  }
}

void VariableServer::admit(int descriptor) {
  if (connections_ >= limits_.maxClients && !dropOldestHandshake()) {
    ::close(descriptor);
    return;
  }
  auto *socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    ::close(descriptor);
    delete socket;
    return;
  }
  ++connections_;
  watchHandshake(socket);
  webSockets_.handleConnection(socket);
}

// Out of descriptors: the spare one makes room to take the waiting connection
// and close it, so that it does not wake us again and again.
void VariableServer::refuseOne() {
  if (spareFile_ < 0)
    return pauseAccepting();
  ::close(spareFile_);
  const int descriptor = ::accept4(int(tcp_.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
  if (descriptor >= 0)
    ::close(descriptor);
  spareFile_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void VariableServer::pauseAccepting() {
  acceptor_->setEnabled(false);
  QTimer::singleShot(AcceptRetryMs, acceptor_, [notifier = acceptor_] { notifier->setEnabled(true); });
}

void VariableServer::watchHandshake(QTcpSocket *socket) {
  const quint64 order = ++handshakesSeen_;
  const Peer peer{socket->peerAddress(), socket->peerPort()};
  handshakes_.insert(order, {socket, QDeadlineTimer(limits_.handshakeTimeoutMs)});
  handshakeByPeer_.insert(peer, order);
  // Counted off through a child of the socket: QWebSocket cuts the socket's
  // own connections when it takes it over.
  connect(new QObject(socket), &QObject::destroyed, this, [this, order, peer] {
    --connections_;
    forgetHandshake(order, peer);
  });
  if (!handshakeTimer_.isActive())
    handshakeTimer_.start(limits_.handshakeTimeoutMs);
}

void VariableServer::forgetHandshake(quint64 order, const Peer &peer) {
  handshakes_.remove(order);
  const auto it = handshakeByPeer_.constFind(peer);
  if (it != handshakeByPeer_.cend() && *it == order)
    handshakeByPeer_.erase(it);
}

// At the cap, a connection still in its handshake makes way for a new one:
// otherwise connections that never send a thing would keep every client out
// until they time out.
bool VariableServer::dropOldestHandshake() {
  if (handshakes_.isEmpty())
    return false;
  QTcpSocket *socket = handshakes_.first().socket;
  handshakes_.erase(handshakes_.begin());
  socket->abort();
  socket->deleteLater();
  return true;
}

void VariableServer::expireHandshakes() {
  while (!handshakes_.isEmpty()) {
    const qint64 left = handshakes_.first().deadline.remainingTime();
    if (left > 0) {
      handshakeTimer_.start(int(left));
      return;
    }
    dropOldestHandshake();
  }
}

void VariableServer::acceptWebSockets() {
  while (QWebSocket *client = webSockets_.nextPendingConnection()) {
    client->setParent(this);
    // The TCP socket goes with the client; Qt would leave it behind, its
    // descriptor closed but its place among the connections taken.
    const Peer peer{client->peerAddress(), client->peerPort()};
    if (const quint64 order = handshakeByPeer_.value(peer)) {
      QPointer<QTcpSocket> socket = handshakes_.value(order).socket;
      connect(client, &QObject::destroyed, this, [socket] { delete socket.data(); });
      forgetHandshake(order, peer);
    }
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
  if (auto refusal = refuseWrite(id, *params))
    return *refusal;
  const Json *newValue = params->member("value");
  if (!newValue || newValue->type != Json::Type::String)
    return errorText(id, rpc::InvalidParams, "value must be a string");
  if (newValue->string.size() > rpc::MaxValueBytes)
    return errorText(id, rpc::InvalidParams, "value longer than 16 MiB");
  if (!storeValue(*varId, newValue->string))
    return errorText(id, StoreFull, "Variable store full");
  return resultText(id, true);
}

std::optional<QString> VariableServer::refuseWrite(const QJsonValue &id, const Json &params) const {
  if (!token_)
    return std::nullopt;
  const Json *token = params.member("token");
  if (!token || token->type != Json::Type::String)
    return errorText(id, TokenRefused, "Token required");
  if (!sameToken(token->string, *token_))
    return errorText(id, TokenRefused, "Wrong token");
  return std::nullopt;
}

void VariableServer::send(QWebSocket *client, const QString &text) {
  if (client->bytesToWrite() > MaxUnsentPerClient)
    return client->abort();
  const qint64 size = utf8Size(text);
  if (size >= SmallAnswer)
    dropSlowest(unsentTotal(), size);
  if (clients_.contains(client))
    client->sendTextMessage(text);
}

// QWebSocket takes a message as a QString and keeps a UTF-8 copy of its own
// for each client until sent, so the unsent total grows by the whole message
// per client.
void VariableServer::broadcast(const QString &text) {
  const qint64 size = utf8Size(text);
  qint64 total = unsentTotal();
  const auto clients = clients_; // aborting a client removes it from clients_
  for (QWebSocket *client : clients) {
    if (!clients_.contains(client))
      continue;
    if (client->bytesToWrite() > MaxUnsentPerClient) {
      total -= client->bytesToWrite();
      client->abort();
      continue;
    }
    total = dropSlowest(total, size);
    if (!clients_.contains(client))
      continue;
    client->sendTextMessage(text);
    total += size;
  }
}

qint64 VariableServer::unsentTotal() const {
  qint64 total = 0;
  for (const QWebSocket *client : clients_)
    total += client->bytesToWrite();
  return total;
}

// Drops the clients with the most unsent data until `more` bytes fit under
// the cap; returns the new total. A message larger than the cap still goes
// out to a client when nothing else is waiting.
qint64 VariableServer::dropSlowest(qint64 total, qint64 more) {
  if (total + more <= limits_.maxUnsentTotal)
    return total;
  QList<QWebSocket *> slowest = clients_.values();
  std::sort(slowest.begin(), slowest.end(),
            [](QWebSocket *a, QWebSocket *b) { return a->bytesToWrite() > b->bytesToWrite(); });
  for (QWebSocket *client : slowest) {
    const qint64 unsent = client->bytesToWrite();
    if (total + more <= limits_.maxUnsentTotal || unsent == 0)
      break;
    total -= unsent;
    client->abort();
  }
  return total;
}

#include "kelvo/KelvoConnection.h"

#include "kelvo/RpcProtocol.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace kelvo {

namespace {
// Values are whole feeds or long texts, so allow far more than the server
// accepts from a client, but not so much that a broken server can exhaust us.
constexpr qint64 MaxIncomingFromServer = 64 * 1024 * 1024;
} // namespace

KelvoConnection::KelvoConnection(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}

void KelvoConnection::open(const QUrl &url, std::shared_ptr<PendingCall> call) {
  drop();
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  socket_->setMaxAllowedIncomingMessageSize(MaxIncomingFromServer);
  socket_->setMaxAllowedIncomingFrameSize(MaxIncomingFromServer);
  opening_ = std::move(call);
  connect(socket_, &QWebSocket::connected, this, &KelvoConnection::onConnected);
  connect(socket_, &QWebSocket::disconnected, this, &KelvoConnection::drop);
  connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &KelvoConnection::drop);
  connect(socket_, &QWebSocket::textMessageReceived, this, &KelvoConnection::onText);
  socket_->open(url);
}

void KelvoConnection::onConnected() {
  std::unique_lock lock(state_->mutex);
  if (!opening_ || opening_->abandoned) {
    // The caller stopped waiting; a connection nobody asked for any more
    // must not make the client look online.
    lock.unlock();
    drop();
    return;
  }
  connected_ = true;
  state_->online = true;
  state_->finishLocked(*opening_, true);
  opening_.reset();
}

void KelvoConnection::drop() {
  std::lock_guard lock(state_->mutex);
  state_->online = false;
  connected_ = false;
  if (opening_)
    state_->finishLocked(*opening_, false);
  opening_.reset();
  for (const auto &call : std::as_const(waiting_))
    state_->finishLocked(*call, false);
  waiting_.clear();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    // May be inside one of the socket's own signals, so not deleted at once.
    socket_->deleteLater();
    socket_ = nullptr;
  }
}

void KelvoConnection::send(const QString &method, const QJsonObject &params,
                           std::shared_ptr<PendingCall> call) {
  if (!connected_) {
    state_->finish(*call, false);
    return;
  }
  const qint64 id = nextId_++;
  waiting_.insert(id, std::move(call));
  socket_->sendTextMessage(rpc::toText(rpc::request(id, method, params)));
}

void KelvoConnection::onText(const QString &text) {
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (!document.isObject())
    return;
  const QJsonObject message = document.object();
  if (message.contains("id"))
    onResponse(message);
  else if (message.contains("method"))
    onNotification(message);
}

void KelvoConnection::onResponse(const QJsonObject &message) {
  const qint64 id = message.value("id").toInteger(-1);
  auto call = waiting_.take(id);
  if (!call)
    return; // an answer to a call given up on, or one we never made
  if (message.contains("result"))
    state_->finish(*call, true, message.value("result"));
  else
    state_->finish(*call, false);
}

void KelvoConnection::onNotification(const QJsonObject &message) {
  if (message.value("method").toString() != QLatin1String("VariableChanged"))
    return;
  const QJsonObject params = message.value("params").toObject();
  const auto id = rpc::toVariableId(params.value("id"));
  const QJsonValue value = params.value("value");
  if (!id || !value.isString())
    return;
  state_->queueChange(*id, value.toString().toUtf8());
}

} // namespace kelvo

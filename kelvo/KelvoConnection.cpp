#include "kelvo/KelvoConnection.h"

#include "kelvo/RpcProtocol.h"
#include "kelvo/WebSocketClient.h"

namespace kelvo {

KelvoConnection::KelvoConnection(std::shared_ptr<SharedState> state)
    : state_(std::move(state)), seekTimer_(this), seekTryTimer_(this) {
  seekTimer_.setSingleShot(true);
  seekTryTimer_.setSingleShot(true);
  connect(&seekTimer_, &QTimer::timeout, this, &KelvoConnection::trySeeking);
  connect(&seekTryTimer_, &QTimer::timeout, this, &KelvoConnection::seekFailed);
}

void KelvoConnection::open(const QUrl &url, std::shared_ptr<PendingCall> call) {
  stopSeeking();
  drop();
  // Set first: a socket that fails at once must find the call to fail.
  opening_ = std::move(call);
  openSocket(url);
}

void KelvoConnection::openSocket(const QUrl &url) {
  // Its limits on incoming messages are those of the protocol, rpc::MaxMessage:
  // room for the largest value however it is escaped, but no more, so that a
  // broken server cannot exhaust us.
  socket_ = new WebSocketClient(this);
  connect(socket_, &WebSocketClient::connected, this, &KelvoConnection::onConnected);
  connect(socket_, &WebSocketClient::disconnected, this, &KelvoConnection::onLost);
  connect(socket_, &WebSocketClient::errorOccurred, this, &KelvoConnection::onLost);
  connect(socket_, &WebSocketClient::textMessageReceived, this, &KelvoConnection::onText);
  socket_->open(url);
}

void KelvoConnection::abandon() {
  stopSeeking();
  drop();
}

void KelvoConnection::onLost() {
  drop();
  if (seeking())
    seekFailed();
}

void KelvoConnection::onConnected() {
  if (seeking()) {
    // Connected is not answering: a server that takes connections but then
    // says nothing, or nothing that makes sense, is not back yet.
    probeId_ = nextId_++;
    socket_->sendTextMessage(rpc::toText(rpc::request(probeId_, "VariableExists", {{"id", 0}})));
    return;
  }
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
  const auto message = readJson(text);
  if (!message || message->type != Json::Type::Object)
    return;
  if (message->member("id"))
    onResponse(*message);
  else if (message->member("method"))
    onNotification(*message);
}

void KelvoConnection::onResponse(const Json &message) {
  const qint64 id = message.member("id")->integer().value_or(-1);
  if (seeking() && id == probeId_) {
    seekAnswered();
    return;
  }
  auto call = waiting_.take(id);
  if (!call)
    return; // an answer to a call given up on, or one we never made
  if (const Json *result = message.member("result"))
    state_->finish(*call, true, *result);
  else
    state_->finish(*call, false);
}

void KelvoConnection::onNotification(const Json &message) {
  const Json *method = message.member("method");
  if (method->type != Json::Type::String || method->string != "VariableChanged")
    return;
  const Json *params = message.member("params");
  const Json *id = params ? params->member("id") : nullptr;
  const Json *value = params ? params->member("value") : nullptr;
  if (!id || id->type != Json::Type::Number || !value || value->type != Json::Type::String)
    return;
  const auto varId = rpc::toVariableId(id->number);
  if (!varId)
    return;
  // A server that sends changes faster than the screen takes them, to more
  // variables than the queue holds, is let go like a stalled one.
  if (!state_->queueChange(*varId, value->string))
    drop();
}

void KelvoConnection::seek(const QUrl &url, bool firstTryNow) {
  seekTimer_.stop();
  seekTryTimer_.stop();
  drop();
  state_->seeking = true;
  seekUrl_ = url;
  seekDelay_ = FirstSeekDelay;
  seekTimer_.start(firstTryNow ? std::chrono::milliseconds(0) : seekDelay_);
}

void KelvoConnection::seekNow() {
  if (!seeking() || !seekTimer_.isActive())
    return;
  seekTimer_.stop();
  trySeeking();
}

void KelvoConnection::trySeeking() {
  drop();
  // Started first: a socket that fails at once stops it again.
  seekTryTimer_.start(SeekTryTimeout);
  openSocket(seekUrl_);
}

void KelvoConnection::seekFailed() {
  seekTryTimer_.stop();
  drop();
  seekDelay_ = std::min(seekDelay_ * 2, MaxSeekDelay);
  seekTimer_.start(seekDelay_);
}

void KelvoConnection::seekAnswered() {
  {
    std::lock_guard lock(state_->mutex);
    connected_ = true;
    // Online before no longer seeking: a caller must never see neither and
    // connect anew, throwing away the connection just found.
    state_->online = true;
  }
  stopSeeking();
}

void KelvoConnection::stopSeeking() {
  seekUrl_.clear();
  seekTimer_.stop();
  seekTryTimer_.stop();
  state_->seeking = false;
}

} // namespace kelvo

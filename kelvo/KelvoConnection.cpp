#include "kelvo/KelvoConnection.h"

#include "kelvo/RpcProtocol.h"
#include "kelvo/WebSocketClient.h"

namespace kelvo {

KelvoConnection::KelvoConnection(std::shared_ptr<SharedState> state)
    : state_(std::move(state)), readTimer_(this), seekTimer_(this), seekTryTimer_(this) {
  seekTimer_.setSingleShot(true);
  seekTryTimer_.setSingleShot(true);
  readTimer_.setSingleShot(true);
  connect(&readTimer_, &QTimer::timeout, this, &KelvoConnection::checkReads);
  connect(&seekTimer_, &QTimer::timeout, this, &KelvoConnection::trySeeking);
  connect(&seekTryTimer_, &QTimer::timeout, this, &KelvoConnection::seekFailed);
}

void KelvoConnection::open(const QUrl &url, std::shared_ptr<PendingCall> call) {
  stopSeeking();
  drop();
  url_ = url;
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
  state_->wentOnlineLocked();
  state_->finishLocked(*opening_, true);
  opening_.reset();
}

void KelvoConnection::drop() {
  failReads();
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

void KelvoConnection::requestRead(int varId) {
  if (!connected_) {
    if (!state_->queueAnswer(varId, ValueKind::ReadFailed, {}))
      drop();
    return;
  }
  if (readOf_.contains(varId)) {
    state_->readEnded();
    return;
  }
  const qint64 id = nextId_++;
  reads_.emplace(id, Read{varId, false, std::chrono::steady_clock::now()});
  readOf_.insert(varId, id);
  socket_->sendTextMessage(rpc::toText(rpc::request(id, "ReadString", {{"id", varId}})));
  if (!readTimer_.isActive())
    readTimer_.start(ReadTimeout);
}

void KelvoConnection::answerRead(qint64 requestId, const Json &message) {
  const Read read = reads_.extract(requestId).mapped();
  if (read.superseded) {
    state_->readEnded();
    return;
  }
  readOf_.remove(read.varId);
  ValueKind kind = ValueKind::ReadFailed;
  QByteArray value;
  const Json *result = message.member("result");
  const Json *error = message.member("error");
  const Json *code = error ? error->member("code") : nullptr;
  if (result && result->type == Json::Type::String) {
    kind = ValueKind::Read;
    value = result->string;
  } else if (code && code->type == Json::Type::Number && code->number == rpc::VariableNotFound) {
    kind = ValueKind::NotFound;
  }
  if (!state_->queueAnswer(read.varId, kind, value))
    drop();
}

// Every read out ends when the connection does; those a change has made
// stale end with nothing to tell.
void KelvoConnection::failReads() {
  readTimer_.stop();
  const auto reads = std::exchange(reads_, {});
  readOf_.clear();
  for (const auto &[requestId, read] : reads) {
    if (read.superseded)
      state_->readEnded();
    else
      state_->queueAnswer(read.varId, ValueKind::ReadFailed, {});
  }
}

void KelvoConnection::checkReads() {
  if (reads_.empty())
    return;
  const auto due = std::max(reads_.begin()->second.sent, lastAnswer_) + ReadTimeout;
  const auto now = std::chrono::steady_clock::now();
  if (now < due) {
    readTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
    return;
  }
  seek(url_);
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
  lastAnswer_ = std::chrono::steady_clock::now();
  const qint64 id = message.member("id")->integer().value_or(-1);
  if (seeking() && id == probeId_) {
    seekAnswered();
    return;
  }
  if (reads_.count(id)) {
    answerRead(id, message);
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
  const SharedState::Queued queued = state_->queueChange(*varId, value->string);
  if (queued == SharedState::Queued::Full) {
    drop();
    return;
  }
  // Only a change that will be delivered is newer than the read's answer;
  // one nobody takes leaves the answer as the latest word.
  if (const auto read = readOf_.find(*varId); queued == SharedState::Queued::Yes && read != readOf_.end()) {
    reads_.at(*read).superseded = true;
    readOf_.erase(read);
  }
}

void KelvoConnection::seek(const QUrl &url, bool firstTryNow) {
  seekTimer_.stop();
  seekTryTimer_.stop();
  drop();
  state_->seeking = true;
  state_->setTrying(firstTryNow);
  url_ = url;
  seekUrl_ = url;
  seekDelay_ = FirstSeekDelay;
  seekTimer_.start(firstTryNow ? std::chrono::milliseconds(0) : seekDelay_);
}

void KelvoConnection::seekNow() {
  if (!seeking()) {
    state_->setTrying(false); // found meanwhile, or given up: no try to wait for
    return;
  }
  if (!seekTimer_.isActive())
    return; // a try is under way
  seekTimer_.stop();
  trySeeking();
}

void KelvoConnection::trySeeking() {
  drop();
  state_->setTrying(true);
  // Started first: a socket that fails at once stops it again.
  seekTryTimer_.start(SeekTryTimeout);
  openSocket(seekUrl_);
}

void KelvoConnection::seekFailed() {
  seekTryTimer_.stop();
  drop();
  state_->setTrying(false);
  seekDelay_ = std::min(seekDelay_ * 2, MaxSeekDelay);
  seekTimer_.start(seekDelay_);
}

void KelvoConnection::seekAnswered() {
  {
    std::lock_guard lock(state_->mutex);
    connected_ = true;
    // Online before no longer seeking: a caller must never see neither and
    // connect anew, throwing away the connection just found.
    state_->wentOnlineLocked();
  }
  stopSeeking();
}

void KelvoConnection::stopSeeking() {
  seekUrl_.clear();
  seekTimer_.stop();
  seekTryTimer_.stop();
  state_->seeking = false;
  state_->setTrying(false);
}

} // namespace kelvo

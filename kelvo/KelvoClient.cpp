/*
 * Turns blocking calls on the caller's thread into work queued to a connection object that lives
 * on a worker thread. Each blocking call makes a PendingCall, queues it with a lambda and sleeps
 * on the shared state until the worker finishes it or the deadline passes. A missed deadline marks
 * the client offline and starts a background search for the same address. The online and seeking
 * flags in the shared state, together with the last address, decide whether a new connect does
 * anything.
 */
#include "kelvo/KelvoClient.h"

#include "kelvo/KelvoConnection.h"

#include <QCoreApplication>
#include <QThread>

namespace kelvo {

namespace {
// Gives an empty, invalid QUrl for unusable input, which both connect methods take as a request to
// drop the connection. Port 65535 passes, 0 and 65536 do not.
QUrl serverUrl(const QByteArray &host, int port) {
  if (host.isEmpty() || port < 1 || port > 65535)
    return {};
  QUrl url;
  url.setScheme("ws");
  url.setHost(QString::fromUtf8(host));
  url.setPort(port);
  url.setPath("/");
  return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}
} // namespace

KelvoClient::KelvoClient()
    : state_(std::make_shared<SharedState>()), thread_(new QThread),
      connection_(new KelvoConnection(state_)) {
  thread_->setObjectName("kelvo");
  // Deleted on its own thread as the thread finishes, together with its socket.
  QObject::connect(thread_, &QThread::finished, connection_, &QObject::deleteLater);
}

KelvoClient::~KelvoClient() {
  state_->setHandler(nullptr);
  if (thread_->isRunning()) {
    thread_->quit();
    thread_->wait();
  } else {
    // A thread that never ran never emits finished, so the deleteLater hooked to it would not
    // happen.
    delete connection_;
  }
  delete thread_;
}

bool KelvoClient::startWorker() {
  // Qt delivers no events at all, in any thread, while no QCoreApplication
  // exists, so the socket could never work; stay offline instead.
  if (!QCoreApplication::instance())
    return false;
  if (!thread_->isRunning()) {
    // Must come before start() and only once: an object can be moved only from the thread it lives
    // in. Its timers are its children and move along.
    connection_->moveToThread(thread_);
    thread_->start();
  }
  return true;
}

bool KelvoClient::isOnline() const { return state_->online; }

void KelvoClient::connectTo(const QByteArray &host, int port) {
  const QUrl url = serverUrl(host, port);
  if (url.isValid() && url == address_ && (isOnline() || state_->seeking))
    return;
  address_ = url;
  if (!url.isValid() || !startWorker()) {
    dropConnection();
    return;
  }
  auto pending = std::make_shared<PendingCall>();
  QMetaObject::invokeMethod(
      connection_, [connection = connection_, url, pending] { connection->open(url, pending); },
      Qt::QueuedConnection);
  // A connect that fails within the deadline also ends the wait, but starts no search, so the next
  // connectTo() tries afresh.
  if (!waitFor(*pending, ConnectTimeout))
    seekInBackground();
}

void KelvoClient::connectInBackground(const QByteArray &host, int port) {
  const QUrl url = serverUrl(host, port);
  if (url.isValid() && url == address_ && isOnline())
    return;
  if (url.isValid() && url == address_ && state_->seeking) {
    // Set here rather than left to the worker, so that an awaitOnline() right after this call
    // finds a try to wait for.
    state_->setTrying(true);
    QMetaObject::invokeMethod(connection_, [connection = connection_] { connection->seekNow(); },
                              Qt::QueuedConnection);
    return;
  }
  address_ = url;
  if (!url.isValid() || !startWorker()) {
    dropConnection();
    return;
  }
  state_->setTrying(true);
  seekInBackground(true);
}

std::optional<bool> KelvoClient::variableExists(int id) {
  const auto answer = call("VariableExists", {{"id", id}});
  if (!answer || answer->type != Json::Type::Bool)
    return std::nullopt;
  return answer->boolean;
}

std::optional<QByteArray> KelvoClient::readString(int id) {
  const auto answer = call("ReadString", {{"id", id}});
  if (!answer || answer->type != Json::Type::String)
    return std::nullopt;
  return answer->string;
}

bool KelvoClient::setValue(int id, const QByteArray &value) {
  // Any result counts as success; its value is not looked at.
  return call("SetValue", {{"id", id}, {"value", QString::fromUtf8(value)}}).has_value();
}

void KelvoClient::setChangeHandler(ChangeHandler handler) { state_->setHandler(std::move(handler)); }

bool KelvoClient::requestRead(int id) {
  if (!isOnline())
    return false;
  // Counted before the request is queued, so the worker cannot end a read that awaitReads() has
  // not yet seen.
  state_->readAsked();
  QMetaObject::invokeMethod(
      connection_, [connection = connection_, id] { connection->requestRead(id); }, Qt::QueuedConnection);
  return true;
}

void KelvoClient::setAnswerHandler(AnswerHandler handler) { state_->setAnswerHandler(std::move(handler)); }

void KelvoClient::setOnlineHandler(OnlineHandler handler) { state_->setOnlineHandler(std::move(handler)); }

bool KelvoClient::awaitOnline(std::chrono::milliseconds timeout) { return state_->awaitOnline(timeout); }

bool KelvoClient::awaitReads(std::chrono::milliseconds timeout) { return state_->awaitReads(timeout); }

void KelvoClient::deliverWaiting() { state_->deliverWaiting(); }

std::optional<Json> KelvoClient::call(const QString &method, const QJsonObject &params) {
  if (!isOnline())
    return std::nullopt;
  auto pending = std::make_shared<PendingCall>();
  QMetaObject::invokeMethod(
      connection_,
      [connection = connection_, method, params, pending] {
        connection->send(method, params, pending);
      },
      Qt::QueuedConnection);
  if (!waitFor(*pending, RequestTimeout)) {
    seekInBackground();
    return std::nullopt;
  }
  if (!pending->ok)
    return std::nullopt;
  return pending->result;
}

bool KelvoClient::waitFor(PendingCall &call, std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // The flag is set under the same lock that guards done, so a connection completed just after the
  // deadline finds its caller gone.
  const bool done = state_->answered.wait_for(lock, timeout, [&] { return call.done; });
  if (!done)
    call.abandoned = true;
  return done;
}

void KelvoClient::dropConnection() {
  state_->online = false;
  state_->seeking = false;
  state_->setTrying(false);
  if (!thread_->isRunning())
    return;
  QMetaObject::invokeMethod(
      connection_, [connection = connection_] { connection->abandon(); }, Qt::QueuedConnection);
}

// A server that let a call time out would stall the caller again on every
// later call, so it counts as gone, and is looked for off this thread.
void KelvoClient::seekInBackground(bool firstTryNow) {
  // Both flags change before the worker acts, so the caller's next connectTo() to this address
  // returns at once. Without firstTryNow the tries follow pauses of 2, 4, 8, 16, 32 and then 60
  // seconds.
  state_->online = false;
  state_->seeking = true;
  QMetaObject::invokeMethod(
      connection_, [connection = connection_, url = address_, firstTryNow] { connection->seek(url, firstTryNow); },
      Qt::QueuedConnection);
}

} // namespace kelvo

// The C calls of the library, over one process-wide client. The client is
// created on first use and shut down before the application object goes away
// (or at library unload when there never was one), so its thread never
// outlives the Qt state it depends on.

#include "kelvo/kelvo.h"

#include "kelvo/KelvoClient.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// Held only while instance is created or deleted; client() lets go of it before the caller uses
// the reference, so a long blocking call does not hold it.
std::mutex instanceMutex;
kelvo::KelvoClient *instance = nullptr;
// The callbacks are kept outside the client so that one created after shutDown() gets them again.
TVarChangeCallback routine = nullptr;
TReadAnswerCallback answerRoutine = nullptr;
TOnlineCallback onlineRoutine = nullptr;
// Owns the bytes behind ReadString's pointer, which therefore lasts until a later ReadString finds
// a value.
QByteArray lastText; // what the last ReadString handed out

kelvo::ChangeHandler handlerFor(TVarChangeCallback callback) {
  // An empty handler, not a lambda around null: SharedState tests a handler for emptiness before
  // calling it.
  if (!callback)
    return {};
  return [callback](int id, const QByteArray &value) { callback(id, 0, 0, value.constData()); };
}

kelvo::AnswerHandler answerHandlerFor(TReadAnswerCallback callback) {
  if (!callback)
    return {};
  return [callback](int id, kelvo::ValueKind kind, const QByteArray &value) {
    const int status = kind == kelvo::ValueKind::Read       ? KELVO_READ_VALUE
                       : kind == kelvo::ValueKind::NotFound ? KELVO_READ_NOT_FOUND
                                                            : KELVO_READ_FAILED;
    callback(id, status, value.constData());
  };
}

// A negative timeout counts as zero: -5 becomes 0 ms.
std::chrono::milliseconds millisecondsOf(int timeoutMs) { return std::chrono::milliseconds(qMax(0, timeoutMs)); }

// May run more than once, as a Qt post routine and again at unload; a later run finds null, and
// deleting null does nothing.
void shutDown() {
  std::lock_guard lock(instanceMutex);
  delete instance;
  instance = nullptr;
}

kelvo::KelvoClient &client() {
  std::lock_guard lock(instanceMutex);
  if (!instance) {
    instance = new kelvo::KelvoClient;
    instance->setChangeHandler(handlerFor(routine));
    instance->setAnswerHandler(answerHandlerFor(answerRoutine));
    instance->setOnlineHandler(onlineRoutine);
    qAddPostRoutine(shutDown);
  }
  return *instance;
}

} // namespace

Q_DESTRUCTOR_FUNCTION(shutDown)

extern "C" {

int IsOnline(void) { return client().isOnline() ? 1 : 0; }

void Connect(const char *host, int port) { client().connectTo(QByteArray(host), port); }
void ConnectInBackground(const char *host, int port) { client().connectInBackground(QByteArray(host), port); }

// Three results: 1 exists, 0 does not, -1 when the client has no answer.
int VariableExists(int varId) {
  const auto exists = client().variableExists(varId);
  if (!exists)
    return -1;
  return *exists ? 1 : 0;
}

const char *ReadString(int varId) {
  const auto text = client().readString(varId);
  // Null means no value, while an empty text gives a pointer to "". lastText stays untouched here,
  // so an earlier pointer remains good.
  if (!text)
    return nullptr;
  lastText = *text;
  return lastText.constData();
}

void SetVarChangeCallback(TVarChangeCallback callback) {
  // Stored before client() runs, since that call may create the client and installs whatever
  // routine holds.
  routine = callback;
  client().setChangeHandler(handlerFor(callback));
}

void SetReadAnswerCallback(TReadAnswerCallback callback) {
  answerRoutine = callback;
  client().setAnswerHandler(answerHandlerFor(callback));
}

void SetOnlineCallback(TOnlineCallback callback) {
  onlineRoutine = callback;
  client().setOnlineHandler(callback ? kelvo::OnlineHandler(callback) : kelvo::OnlineHandler());
}

int RequestRead(int varId) { return client().requestRead(varId) ? 1 : 0; }
int AwaitOnline(int timeoutMs) { return client().awaitOnline(millisecondsOf(timeoutMs)) ? 1 : 0; }
int AwaitReads(int timeoutMs) { return client().awaitReads(millisecondsOf(timeoutMs)) ? 1 : 0; }
void DeliverWaiting(void) { client().deliverWaiting(); }

} // extern "C"

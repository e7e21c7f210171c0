// The C calls of the library, over one process-wide client. The client is
// created on first use and shut down before the application object goes away
// (or at library unload when there never was one), so its thread never
// outlives the Qt state it depends on.

#include "kelvo/kelvo.h"

#include "kelvo/KelvoClient.h"

#include <QCoreApplication>

#include <mutex>

namespace {

std::mutex instanceMutex;
kelvo::KelvoClient *instance = nullptr;
TVarChangeCallback routine = nullptr;
QByteArray lastText; // what the last ReadString handed out

kelvo::ChangeHandler handlerFor(TVarChangeCallback callback) {
  if (!callback)
    return {};
  return [callback](int id, const QByteArray &value) { callback(id, 0, 0, value.constData()); };
}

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

int VariableExists(int varId) {
  const auto exists = client().variableExists(varId);
  if (!exists)
    return -1;
  return *exists ? 1 : 0;
}

const char *ReadString(int varId) {
  const auto text = client().readString(varId);
  if (!text)
    return nullptr;
  lastText = *text;
  return lastText.constData();
}

void SetVarChangeCallback(TVarChangeCallback callback) {
  routine = callback;
  client().setChangeHandler(handlerFor(callback));
}

} // extern "C"

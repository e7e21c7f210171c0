#include "widgets/ServerAccess.h"

#include "kelvo/kelvo.h"
#include "widgets/Widgets.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
enum class TLastAnswer { None, Online, Offline };
TLastAnswer LastAnswer = TLastAnswer::None;
bool SeenOffline = false;
bool BackOnline = false;
} // namespace

// Called with every IsOnline answer, the one before a Connect included: a
// connection lost and re-made between two reads or ticks shows only there.
// "Offline" as the very first answer merely means nothing was connected yet;
// any later one (a lost connection, a failed Connect) may leave stale values
// or error texts on the screen.
void NoteOnlineState(bool online) {
  if (!online) {
    if (LastAnswer != TLastAnswer::None) SeenOffline = true;
  } else if (SeenOffline) {
    SeenOffline = false;
    BackOnline = true;
  }
  LastAnswer = online ? TLastAnswer::Online : TLastAnswer::Offline;
}

bool TakeReconnected() {
  const bool back = BackOnline;
  BackOnline = false;
  return back;
}

void ReachServer(const QByteArray &host, int port, std::chrono::milliseconds wait) {
  ConnectInBackground(host.constData(), port);
  QElapsedTimer waited;
  waited.start();
  while (!IsOnline() && waited.elapsed() < wait.count()) QThread::msleep(2);
}

// Never waits for a connection: without one the widget shows the offline
// text, and once the server looked for at the start and at each tick of the
// connection timer answers, every widget reads again. Waiting here would hold
// the screen up for as long as a silent or garbling server lets it; looking
// here would send a try per widget.
QString TWidget::ReadVariable(quint16 varId) const {
  if (varId == 0) return ErrVarIdInvalid;
  const bool online = IsOnline();
  NoteOnlineState(online);
  if (!online) {
    SeenOffline = true; // the text shown stands for a value to read again
    return ErrOffline;
  }
  // The library answers -1 for a request that failed on the way, and NULL
  // for a value it could not read: both are failures to talk to the server.
  const int exists = VariableExists(varId);
  if (exists < 0) return ErrReading;
  if (exists == 0) return ErrNotFound;
  const char *text = ReadString(varId);
  if (!text) return ErrReading;
  return QString::fromUtf8(text);
}

void OnVarChange(int varId, int, int, const char *value) {
  const QString text = QString::fromUtf8(value ? value : "");
  // A widget may not change the list while it is being walked; index-based so
  // that is at least not undefined behaviour if one ever does.
  for (int i = 0; i < WidgetList.Count(); ++i) {
    TWidget *w = WidgetList.Item(i);
    RunGuarded(*w, [&] { w->VariableChanged(varId, text); });
  }
}

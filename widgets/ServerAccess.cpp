#include "widgets/ServerAccess.h"

#include "kelvo/kelvo.h"
#include "widgets/Widgets.h"

#include <QHash>
#include <QSet>

namespace {
enum class TLastAnswer { None, Online, Offline };
TLastAnswer LastAnswer = TLastAnswer::None;
bool SeenOffline = false;
bool BackOnline = false;

// The last text delivered for each variable a widget has read: a null text
// until its first answer. A widget that reads again shows it until the new
// answer comes, so a re-read never blanks what is on the screen.
QHash<quint16, QString> Known;
QByteArray KnownHost;
int KnownPort = 0;
// The variables read since the widgets were last loaded: once they are,
// the texts of variables no widget reads any more are let go.
QSet<quint16> ReadSinceLoad;
// The variables asked of the server now configured: what still comes for
// reads asked of another one (failures, as its connection is dropped) is
// none of the widgets' business.
QSet<quint16> AskedOfServer;

// Hands one text to every widget of the list, in list order. A widget may
// not change the list while it is being walked; index-based so that is at
// least not undefined behaviour if one ever does.
TValueFollower *Follower = nullptr;

void HandToWidgets(int varId, const QString &text) {
  for (int i = 0; i < WidgetList.Count(); ++i) {
    TWidget *w = WidgetList.Item(i);
    RunGuarded(*w, [&] { w->VariableChanged(varId, text); });
  }
  if (Follower) Follower->ValueChanged(varId, text);
}

QString AnswerText(int status, const char *value) {
  if (status == KELVO_READ_VALUE) return QString::fromUtf8(value ? value : "");
  return status == KELVO_READ_NOT_FOUND ? ErrNotFound : ErrReading;
}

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

void ReachServer(const QByteArray &host, int port, TDeadline deadline) {
  if (host != KnownHost || port != KnownPort) {
    Known.clear();
    AskedOfServer.clear();
  }
  KnownHost = host;
  KnownPort = port;
  ReadSinceLoad.clear();
  SetVarChangeCallback(OnVarChange);
  SetReadAnswerCallback(OnReadAnswer);
  ConnectInBackground(host.constData(), port);
  AwaitOnline(MillisecondsUntil(deadline));
}

void AwaitFirstAnswers(TDeadline deadline) {
  AwaitReads(MillisecondsUntil(deadline));
  DeliverWaiting();
  Known.removeIf([](QHash<quint16, QString>::iterator it) { return !ReadSinceLoad.contains(it.key()); });
}

int MillisecondsUntil(TDeadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return int(qMax<qint64>(0, left.count()));
}

// Never waits: the read goes to the library's thread and its answer comes
// back through OnReadAnswer, from the event loop. Meanwhile the widget shows
// the last answer for the variable, or the offline text before the first.
// Without a connection nothing is asked; once the server looked for at the
// start and at each tick of the connection timer answers, every widget reads
// again.
QString TWidget::ReadVariable(quint16 varId) const { return ReadValue(varId); }

void SetValueFollower(TValueFollower *follower) { Follower = follower; }

void ReadFollowedAgain() {
  if (Follower) Follower->ReadAgain();
}

bool IsErrorText(const QString &text) {
  return text == ErrVarIdInvalid || text == ErrOffline || text == ErrNotFound || text == ErrReading;
}

QString ReadValue(quint16 varId) {
  if (varId == 0) return ErrVarIdInvalid;
  ReadSinceLoad.insert(varId);
  const bool online = IsOnline();
  NoteOnlineState(online);
  if (!online || !RequestRead(varId)) {
    SeenOffline = true; // the text shown stands for a value to read again
    // ... and what was known of it is no longer what the widgets show.
    if (const auto known = Known.find(varId); known != Known.end()) *known = QString();
    return ErrOffline;
  }
  AskedOfServer.insert(varId);
  const QString known = Known.value(varId);
  if (known.isNull()) {
    Known.insert(varId, QString());
    return ErrOffline;
  }
  return known;
}

void OnVarChange(int varId, int, int, const char *value) {
  const QString text = QString::fromUtf8(value ? value : "");
  if (const auto known = Known.find(quint16(varId)); varId > 0 && varId <= 0xFFFF && known != Known.end())
    *known = text;
  HandToWidgets(varId, text);
}

// What a read would have returned, to every widget: each takes what it
// reads. An answer equal to the text the widgets already show changes
// nothing, so it draws nothing.
void OnReadAnswer(int varId, int status, const char *value) {
  NoteOnlineState(IsOnline());
  if (varId <= 0 || varId > 0xFFFF || !AskedOfServer.contains(quint16(varId))) return;
  const QString text = AnswerText(status, value);
  QString &known = Known[quint16(varId)];
  if (!known.isNull() && known == text) return;
  known = text;
  HandToWidgets(varId, text);
}

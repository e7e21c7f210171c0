#pragma once
// The program's side of the server connection: reading values (TWidget::ReadVariable),
// handing the answers and the pushed changes to every widget, and the start's
// bounded wait for the first values.

#include <QByteArray>
#include <QString>
#include <chrono>

// Hand one change, or the answer to one read, to every widget of the list,
// in list order.
void OnVarChange(int varId, int reserved1, int reserved2, const char *value);
void OnReadAnswer(int varId, int status, const char *value);

// What a widget's ReadVariable gives: the last text known for the variable,
// an error text, while the read goes out.
QString ReadValue(quint16 varId);

// Something besides the widgets that follows variables (the screen's own
// switches): told every text the widgets are told, and asked to read again
// whenever every widget reads again (at load, after a reconnect).
class TValueFollower {
public:
  virtual ~TValueFollower() = default;
  virtual void ValueChanged(int varId, const QString &text) = 0;
  virtual void ReadAgain() = 0;
};
// One at most; nullptr for none.
void SetValueFollower(TValueFollower *follower);
void ReadFollowedAgain();

// The error texts that stand in place of a value.
inline const QString ErrVarIdInvalid = QStringLiteral("### VarID invalid.");
inline const QString ErrOffline = QStringLiteral("### Orvo seems to be offline.");
inline const QString ErrNotFound = QStringLiteral("### Variable not found.");
inline const QString ErrReading = QStringLiteral("### Error reading SOAP Interface.");
// Whether a text is one of those, not a value.
bool IsErrorText(const QString &text);

// True once a read or a connection tick found the server offline; cleared by
// TakeReconnected() when the server is back, so the caller can refresh every
// widget whose value may have changed during the outage.
bool TakeReconnected();
void NoteOnlineState(bool online);

using TDeadline = std::chrono::steady_clock::time_point;
int MillisecondsUntil(TDeadline deadline);

// Starts looking for the server in the background and waits for it until
// the deadline at most, and not at all once the try has failed: a server at
// hand gives the first frame its values, one that is not there costs nothing.
void ReachServer(const QByteArray &host, int port, TDeadline deadline);
// Waits until the deadline at most for the answers to the reads asked so
// far, and hands every answer that came to the widgets.
void AwaitFirstAnswers(TDeadline deadline);
inline constexpr std::chrono::milliseconds StartWait{150};

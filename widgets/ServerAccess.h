#pragma once
// The program's side of the server connection: reading values (TWidget::ReadVariable)
// and handing pushed changes to every widget.

#include <QByteArray>
#include <QString>
#include <chrono>

// Hands one change to every widget of the list, in list order.
void OnVarChange(int varId, int reserved1, int reserved2, const char *value);

// The error texts that stand in place of a value.
inline const QString ErrVarIdInvalid = QStringLiteral("### VarID invalid.");
inline const QString ErrOffline = QStringLiteral("### Orvo seems to be offline.");
inline const QString ErrNotFound = QStringLiteral("### Variable not found.");
inline const QString ErrReading = QStringLiteral("### Error reading SOAP Interface.");

// True once a read or a connection tick found the server offline; cleared by
// TakeReconnected() when the server is back, so the caller can refresh every
// widget whose value may have changed during the outage.
bool TakeReconnected();
void NoteOnlineState(bool online);

// Starts looking for the server in the background and waits at most `wait`
// for it to answer, so a server at hand gives the first frame its values
// while one that does not answer holds nothing up for longer.
void ReachServer(const QByteArray &host, int port, std::chrono::milliseconds wait);
inline constexpr std::chrono::milliseconds StartWait{150};

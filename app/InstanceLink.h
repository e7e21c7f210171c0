#pragma once
// The single-instance handshake. A running instance listens on a per-user
// local endpoint (a unix socket in a private folder on Linux, a named pipe on
// Windows); a newcomer asks it, synchronously, whether to go on. The reply is
// 1 (the running instance stays, the newcomer ends) or 0 (the running
// instance ends, the newcomer goes on). Both ends check that the peer runs as
// the same user, so another account can neither stop our screensaver nor
// keep it away. How the endpoint is found and the peer checked is in
// InstanceLinkUnix.cpp and InstanceLinkWin.cpp; the running instance's side
// is the same on both (QLocalServer).

#include <QLocalServer>
#include <QObject>
#include <functional>

class QLocalSocket;

// Where a running instance listens. Empty when there is nowhere (then there
// is no single-instance check).
QString InstanceSocketPath();
// True, and said on standard error, when our endpoint's name is taken by
// something else in a way that an instance started then could neither be
// found nor find another, so it must not start at all.
bool InstanceSocketBlocked();

// -1 when no instance answers, else its reply (0 or 1). Needs no Qt event loop
// nor application object: it runs before either exists, and every step of it
// ends within a bound of its own, InstanceAnswerMs. `ours`, when given, tells
// whether the listener is this program (it may be busy and answer later)
// rather than some other that holds the name; where that cannot be told, no.
int AskRunningInstance(bool *ours = nullptr);
inline constexpr int InstanceAnswerMs = 2000;

// Whether the program at the other end of an accepted connection runs as the
// same user as we do.
bool PeerIsSameUser(const QLocalSocket &socket);

class TInstanceServer : public QObject {
  Q_OBJECT
public:
  // answer runs for each query from the same user and returns the reply; if the
  // reply is 0 the server stops listening before the reply goes out, so the
  // newcomer can take over the name at once.
  explicit TInstanceServer(std::function<int()> answer);
  bool Listen();
  // After a Listen that failed: whether a live instance holds the name (it
  // can be asked), rather than there being nowhere to listen at all.
  bool NameHeld() const { return Held; }
  void Close();

private:
  void OnNewConnection();
  void Answer(QLocalSocket *socket);

  QLocalServer Server;
  std::function<int()> AnswerQuery;
  bool Held = false;
};

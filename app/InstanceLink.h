#pragma once
// The single-instance handshake. A running instance listens on a per-user local
// socket; a newcomer asks it, synchronously, whether to go on. The reply is 1
// (the running instance stays, the newcomer ends) or 0 (the running instance
// ends, the newcomer goes on). Both ends check that the peer runs as the same
// user, so another account can neither stop our screensaver nor keep it away.

#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <functional>

// A folder only this user can enter: $XDG_RUNTIME_DIR where it is set, else
// a folder of our own in the temporary folder, made with mode 0700. Its owner
// and mode are checked before each use; empty (and said on standard error)
// when it belongs to someone else, is no folder, or others may enter it.
QString PrivateFolder();
// The names the socket may take in PrivateFolder(), in the order they are
// tried; empty when there is no such folder.
QStringList InstanceSocketCandidates();
// Where a running instance listens: the first candidate where nothing is or a
// socket is (never following a link). Empty when there is no private folder
// (then there is no single-instance check) or when every candidate is taken by
// something else (see InstanceSocketBlocked()).
QString InstanceSocketPath();
// True, and said on standard error, when the private folder is ours but every
// candidate is taken by something that is no socket: an instance started then
// could neither be found nor find another, so it must not start at all.
bool InstanceSocketBlocked();

// -1 when no instance answers, else its reply (0 or 1). Needs no Qt event loop
// nor application object: it runs before either exists, and every step of it
// ends within a bound of its own.
int AskRunningInstance();

class TInstanceServer : public QObject {
  Q_OBJECT
public:
  // answer runs for each query from the same user and returns the reply; if the
  // reply is 0 the server stops listening before the reply goes out, so the
  // newcomer can take over the name at once.
  explicit TInstanceServer(std::function<int()> answer);
  bool Listen();
  void Close();

private:
  void OnNewConnection();
  void Answer(QLocalSocket *socket);

  QLocalServer Server;
  std::function<int()> AnswerQuery;
};

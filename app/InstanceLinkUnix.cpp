#include "app/InstanceLink.h"
#include "app/InstanceLinkUnix.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = InstanceAnswerMs;
constexpr int FallbackNames = 3;
constexpr char Query = 'Q';

using TClock = std::chrono::steady_clock;

// Who the process at the other end of a connected socket is.
std::optional<ucred> PeerOf(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

bool SocketPeerIsSameUser(int fd) {
  const auto peer = PeerOf(fd);
  return peer && peer->uid == getuid();
}

// The socket address of `path`; none where the path is empty or too long.
std::optional<sockaddr_un> AddressOf(const QByteArray &path) {
  sockaddr_un address{};
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  return address;
}

// The program at the other end has our process name (what the kernel keeps
// of the file name it was started from).
QByteArray ProcessName(pid_t pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

bool PeerIsThisProgram(int fd) {
  const auto cred = PeerOf(fd);
  if (!cred || cred->pid <= 0) return false;
  const QByteArray peer = ProcessName(cred->pid);
  return !peer.isEmpty() && peer == ProcessName(getpid());
}

// $XDG_RUNTIME_DIR, or our folder in the temporary folder (made on first use).
QString FolderForSocket() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) {
    dir = QDir::tempPath() + QStringLiteral("/orvotron-screensaver-%1").arg(getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700); // fails harmlessly when it is there
  }
  return dir;
}

bool IsPrivate(const QString &dir) {
  struct stat st {};
  return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

QStringList CandidatesIn(const QString &dir) {
  const QString base = dir + QStringLiteral("/orvotron-screensaver-%1").arg(getuid());
  QStringList names{base + QStringLiteral(".sock")};
  for (int i = 1; i <= FallbackNames; ++i) names << base + QStringLiteral(".%1.sock").arg(i);
  return names;
}

enum class TPlace { Free, Socket, Taken };

// lstat, so that a link is taken whatever it points to: following it could
// lead a newcomer to a socket that is not ours to ask.
TPlace PlaceAt(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return errno == ENOENT ? TPlace::Free : TPlace::Taken;
  return S_ISSOCK(st.st_mode) ? TPlace::Socket : TPlace::Taken;
}

QString FirstUsable(const QStringList &names) {
  for (const QString &name : names)
    if (PlaceAt(name) != TPlace::Taken) return name;
  return {};
}

// The first candidate that is a socket is where a running instance listens:
// what blocked an earlier name when it started may be gone since, and then
// the first usable name is a free one it does not listen on.
QString RunningInstancePath() {
  for (const QString &name : InstanceSocketCandidates())
    if (PlaceAt(name) == TPlace::Socket) return name;
  return {};
}

class TFd {
public:
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return Fd; }

private:
  int Fd;
};

TClock::time_point StepDeadline() { return TClock::now() + std::chrono::milliseconds(WaitMs); }

int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// False when the deadline passes first; a hang-up or an error counts as ready,
// and the call that follows finds out which.
bool WaitUntilReady(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool ConnectWithin(int fd, const sockaddr_un &address, TClock::time_point deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return true;
    // The connection is then made in the background; it has until the deadline.
    if (errno == EINPROGRESS || errno == EINTR) {
      int error = 0;
      socklen_t len = sizeof error;
      return WaitUntilReady(fd, POLLOUT, deadline) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
             error == 0;
    }
    // A full backlog: Linux neither queues the attempt nor tells when room
    // frees up, so the attempt is made again until the deadline.
    if (errno != EAGAIN) return false;
    if (MsLeft(deadline) == 0) return false;
    ::poll(nullptr, 0, std::min(20, MsLeft(deadline)));
  }
}

bool SendQuery(int fd) {
  if (!WaitUntilReady(fd, POLLOUT, StepDeadline())) return false;
  // MSG_NOSIGNAL: a peer that has hung up must not end us with SIGPIPE.
  return ::send(fd, &Query, 1, MSG_NOSIGNAL) == 1;
}

int ReadReply(int fd) {
  const TClock::time_point deadline = StepDeadline();
  char reply = 0;
  for (;;) {
    if (!WaitUntilReady(fd, POLLIN, deadline)) return -1;
    const ssize_t got = ::recv(fd, &reply, 1, 0);
    if (got == 1) break;
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
  }
  if (reply == '1') return 1;
  return reply == '0' ? 0 : -1;
}

// Said by an instance that listens on a fallback name, so that whoever looks
// for its socket at the usual name learns why it is not there.
void ReportFallback(const QString &path) {
  const QStringList names = InstanceSocketCandidates();
  if (names.isEmpty() || path == names.first()) return;
  std::fprintf(stderr, "orvotron-screensaver: %s is no socket; the single-instance check uses %s instead\n",
               qPrintable(names.first()), qPrintable(path));
}

} // namespace

QString PrivateFolder() {
  const QString dir = FolderForSocket();
  if (IsPrivate(dir)) return dir;
  std::fprintf(stderr,
               "orvotron-screensaver: %s belongs to another user or others may enter it; running without the "
               "single-instance check\n",
               qPrintable(dir));
  return {};
}

QStringList InstanceSocketCandidates() {
  const QString dir = PrivateFolder();
  return dir.isEmpty() ? QStringList() : CandidatesIn(dir);
}

QString InstanceSocketPath() { return FirstUsable(InstanceSocketCandidates()); }

bool InstanceSocketBlocked() {
  // Another's folder is said and let through by PrivateFolder(); only our own
  // folder with every name taken is refused here.
  const QString dir = FolderForSocket();
  if (!IsPrivate(dir) || !FirstUsable(CandidatesIn(dir)).isEmpty()) return false;
  std::fprintf(stderr,
               "orvotron-screensaver: every name for the single-instance socket in %s is taken by something that "
               "is no socket; not starting without the check\n",
               qPrintable(dir));
  return true;
}

// Plain sockets rather than QLocalSocket: this runs before the application
// object exists, where Qt's socket notifiers and timers do not work, and the
// deadline of a wait would never fire.
int AskRunningInstance(bool *ours) {
  if (ours) *ours = false;
  const auto address = AddressOf(QFile::encodeName(RunningInstancePath()));
  if (!address) return -1;

  const TFd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (conn.Get() < 0) return -1;
  if (!ConnectWithin(conn.Get(), *address, StepDeadline()) || !SocketPeerIsSameUser(conn.Get())) return -1;
  if (ours) *ours = PeerIsThisProgram(conn.Get());
  if (!SendQuery(conn.Get())) return -1;
  return ReadReply(conn.Get());
}

namespace {

// Held while an instance takes the name: newcomers started together take
// turns, so none removes a socket another has just made.
class TNameLock {
public:
  explicit TNameLock(const QString &socketPath)
      : Fd(::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (Fd >= 0) ::flock(Fd, LOCK_EX);
  }
  ~TNameLock() {
    if (Fd >= 0) ::close(Fd); // and the lock with it
  }
  TNameLock(const TNameLock &) = delete;
  TNameLock &operator=(const TNameLock &) = delete;

private:
  int Fd;
};

// Whether a socket listens at `path`, as the kernel lists its sockets; none
// when it cannot tell.
std::optional<bool> ListedAsListening(const QByteArray &path) {
  QFile table(QStringLiteral("/proc/net/unix"));
  if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
  constexpr unsigned Accepting = 0x10000; // the flag of a listening socket
  table.readLine();                       // the heading
  for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 8 || parts.mid(7).join(' ') != path) continue;
    if (parts[3].toUInt(nullptr, 16) & Accepting) return true;
  }
  return false;
}

// Only a socket nobody listens on was left by an instance that crashed. One
// that listens belongs to a live instance, however slow: one that has not
// accepted yet (busy starting, its queue full of newcomers' questions), and
// taking its name then would leave two instances running. Asked of the
// kernel's list first: a trial connection would wait in that queue too, and
// fill it for the questions that matter.
bool SomeoneListensAt(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  if (const auto listed = ListedAsListening(name); listed && *listed) return true;
  // Not listed: the kernel's list is read while sockets come and go (a
  // crowd of newcomers connecting) and may miss one that listens, whose name
  // must not be taken; a trial connection settles it.
  const auto address = AddressOf(name);
  if (!address) return false;
  const TFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (probe.Get() < 0) return true; // cannot tell: leave the name alone
  if (::connect(probe.Get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) == 0) return true;
  return errno != ECONNREFUSED && errno != ENOENT;
}

// A listening socket at exactly `path`, or -1. bind() fails where the name
// exists, so an instance that listens there is never replaced (Qt's own
// listen() makes its socket elsewhere and renames it over the name).
int ListeningSocketAt(const QString &path) {
  const auto address = AddressOf(QFile::encodeName(path));
  if (!address) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Room for the questions of many newcomers started at once while this
  // instance is still starting and accepts none.
  if (::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) == 0 &&
      ::listen(fd, SOMAXCONN) == 0)
    return fd;
  ::close(fd);
  return -1;
}

} // namespace

bool TInstanceServer::Listen() {
  Held = false;
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  ReportFallback(path);
  const TNameLock turn(path);
  int fd = ListeningSocketAt(path);
  if (fd < 0) {
    if (SomeoneListensAt(path)) {
      Held = true;
      return false;
    }
    QLocalServer::removeServer(path);
    fd = ListeningSocketAt(path);
  }
  if (fd < 0) return false;
  if (Server.listen(qintptr(fd))) return true;
  ::close(fd);
  return false;
}

bool PeerIsSameUser(const QLocalSocket &socket) {
  return SocketPeerIsSameUser(static_cast<int>(socket.socketDescriptor()));
}

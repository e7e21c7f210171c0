#pragma once
// A program of the same user that holds the instance socket's name and never
// answers, in the ways a stuck or hostile one can: for the unit and the
// end-to-end tests of the single-instance link.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace socket_squatter {

inline int UnixSocket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

inline sockaddr_un AddressOf(const QString &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
  return address;
}

inline int BoundSocket(const QString &path) {
  const int fd = UnixSocket();
  const sockaddr_un address = AddressOf(path);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Holds the socket's name as a stuck or hostile program would.
enum class TSquat {
  NeverAccepts, // the kernel still completes a connect into the backlog
  FullBacklog,  // no connect gets through at all
  NeverAnswers, // accepts, reads nothing, writes nothing
};

class TSquatter {
public:
  TSquatter(const QString &path, TSquat kind) : Path(QFile::encodeName(path)) {
    Listener = BoundSocket(path);
    if (Listener < 0 || listen(Listener, kind == TSquat::FullBacklog ? 0 : 8) != 0) return;
    if (kind == TSquat::FullBacklog) FillBacklog(path);
    if (kind == TSquat::NeverAnswers) Acceptor = std::thread([this] { AcceptUntilStopped(); });
    Up = true;
  }
  ~TSquatter() {
    Stop = true;
    if (Acceptor.joinable()) Acceptor.join();
    for (int fd : Held) close(fd);
    if (Listener >= 0) close(Listener);
    unlink(Path.constData());
  }
  bool IsUp() const { return Up; }

private:
  void FillBacklog(const QString &path) {
    const sockaddr_un address = AddressOf(path);
    for (int i = 0; i < 64; ++i) {
      const int fd = UnixSocket();
      if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return;
      }
      Held.push_back(fd);
    }
  }
  void AcceptUntilStopped() {
    std::vector<int> accepted;
    while (!Stop) {
      pollfd entry{Listener, POLLIN, 0};
      if (poll(&entry, 1, 50) > 0) {
        const int fd = accept(Listener, nullptr, nullptr);
        if (fd >= 0) accepted.push_back(fd);
      }
    }
    for (int fd : accepted) close(fd);
  }

  QByteArray Path;
  int Listener = -1;
  bool Up = false;
  std::vector<int> Held;
  std::thread Acceptor;
  std::atomic<bool> Stop{false};
};

} // namespace socket_squatter

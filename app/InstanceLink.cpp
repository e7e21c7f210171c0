#include "app/InstanceLink.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WaitMs = 2000;
constexpr char Query = 'Q';

bool PeerIsSameUser(const QLocalSocket &socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == getuid();
}

} // namespace

QString PrivateFolder() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) {
    dir = QDir::tempPath() + QStringLiteral("/orvotron-screensaver-%1").arg(getuid());
    ::mkdir(QFile::encodeName(dir).constData(), 0700); // fails harmlessly when it is there
  }
  struct stat st {};
  const bool ours = ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                    st.st_uid == getuid() && (st.st_mode & 077) == 0;
  if (ours) return dir;
  std::fprintf(stderr,
               "orvotron-screensaver: %s belongs to another user or others may enter it; running without the "
               "single-instance check\n",
               qPrintable(dir));
  return {};
}

QString InstanceSocketPath() {
  const QString dir = PrivateFolder();
  return dir.isEmpty() ? QString() : dir + QStringLiteral("/orvotron-screensaver-%1.sock").arg(getuid());
}

int AskRunningInstance() {
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return -1;
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(WaitMs) || !PeerIsSameUser(socket)) return -1;
  socket.write(&Query, 1);
  socket.flush();
  if (!socket.waitForReadyRead(WaitMs)) return -1;
  const QByteArray reply = socket.read(1);
  return reply == "1" ? 1 : 0;
}

TInstanceServer::TInstanceServer(std::function<int()> answer) : AnswerQuery(std::move(answer)) {
  Server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&Server, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
}

bool TInstanceServer::Listen() {
  const QString path = InstanceSocketPath();
  if (path.isEmpty()) return false;
  if (Server.listen(path)) return true;
  // Only a socket nobody listens on was left by an instance that crashed; one
  // that accepts belongs to a live instance, however slow it is to answer.
  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(WaitMs)) return false;
  QLocalServer::removeServer(path);
  return Server.listen(path);
}

void TInstanceServer::Close() { Server.close(); }

void TInstanceServer::OnNewConnection() {
  while (QLocalSocket *socket = Server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Answer(socket); });
    if (socket->bytesAvailable() > 0) Answer(socket);
  }
}

void TInstanceServer::Answer(QLocalSocket *socket) {
  if (socket->read(1) != QByteArray(1, Query)) return;
  const int reply = AnswerQuery();
  if (reply == 0) Server.close();
  socket->write(reply == 1 ? "1" : "0", 1);
  socket->flush();
  socket->waitForBytesWritten(WaitMs);
  socket->disconnectFromServer();
}

/*
 * Serves the running instance's end of the handshake: a connection from the same user that sends
 * the query byte gets one byte back and is then closed.
 */
#include "app/InstanceLink.h"

#include <QLocalSocket>

namespace {

constexpr int WaitMs = InstanceAnswerMs;
constexpr char Query = 'Q';

} // namespace

TInstanceServer::TInstanceServer(std::function<int()> answer) : AnswerQuery(std::move(answer)) {
  Server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&Server, &QLocalServer::newConnection, this, &TInstanceServer::OnNewConnection);
}

void TInstanceServer::Close() { Server.close(); }

void TInstanceServer::OnNewConnection() {
  while (QLocalSocket *socket = Server.nextPendingConnection()) {
    // Connected before the peer check, so that a refused socket is freed too.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Answer(socket); });
    // The query may have arrived before readyRead was connected; no signal would then announce it.
    if (socket->bytesAvailable() > 0) Answer(socket);
  }
}

void TInstanceServer::Answer(QLocalSocket *socket) {
  if (socket->read(1) != QByteArray(1, Query)) return;
  const int reply = AnswerQuery();
  if (reply == 0) Server.close();
  socket->write(reply == 1 ? "1" : "0", 1);
  socket->flush();
  // Waits here, up to 2000 ms, because a reply of 0 comes with a queued exit in
  // TMainForm::InstanceQuery(), which could end the event loop before the byte is out.
  socket->waitForBytesWritten(WaitMs);
  socket->disconnectFromServer();
}

#include "server/IconServer.h"

#include <QTcpSocket>

namespace {

// Browsers send a few hundred bytes of headers; a client that sends far more
// without ending them is cut off.
constexpr qsizetype MaxRequest = 16 * 1024;

QByteArray response(const QByteArray &status, const QByteArray &contentType, const QByteArray &body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

IconServer::IconServer(const QByteArray &icon, const QByteArray &contentType, QObject *parent)
    : QObject(parent), icon_(icon), contentType_(contentType) {
  connect(&tcp_, &QTcpServer::newConnection, this, &IconServer::accept);
}

bool IconServer::listen() { return tcp_.listen(QHostAddress::LocalHost, 0); }

void IconServer::accept() {
  while (QTcpSocket *socket = tcp_.nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket, request = QByteArray()]() mutable { onData(socket, request); });
  }
}

// Answers once the headers are in: closing with a request still unread would
// make the system reset the connection, and the answer could be lost.
void IconServer::onData(QTcpSocket *socket, QByteArray &request) {
  request += socket->readAll();
  if (!request.contains("\r\n\r\n")) {
    if (request.size() > MaxRequest) {
      socket->abort();
      socket->deleteLater();
    }
    return;
  }
  const QByteArray requestLine = request.left(request.indexOf("\r\n"));
  socket->disconnect(this); // one request per connection; later data is ignored
  answer(socket, requestLine);
}

void IconServer::answer(QTcpSocket *socket, const QByteArray &requestLine) {
  // "GET /favicon.ico HTTP/1.1"; a query string does not change the answer.
  const QList<QByteArray> parts = requestLine.split(' ');
  const QByteArray path = parts.value(1).split('?').value(0);
  if (parts.value(0) == "GET" && path == "/favicon.ico")
    socket->write(response("200 OK", contentType_, icon_));
  else
    socket->write(response("404 Not Found", "text/plain", "Not found\n"));
  socket->disconnectFromHost(); // after the answer has been written
}

#pragma once
// A small web server on loopback for tests that fetch over the network: it
// answers each request with what the test's handler says, or never answers,
// over plain TCP or over TLS with a certificate the test made.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>

namespace http_test {

// A whole response: status line, headers and body.
inline QByteArray Response(int status, const QByteArray &body, const QByteArray &extraHeaders = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

class TServer : public QObject {
public:
  // The answer to a request's raw head (request line and headers); an empty
  // answer means the connection is kept open and never answered.
  using THandler = std::function<QByteArray(const QByteArray &head)>;

  explicit TServer(THandler handler) : Handler(std::move(handler)) {}

  bool Listen() { return Start(std::make_unique<QTcpServer>()); }
  bool ListenTls(const QSslCertificate &certificate, const QSslKey &key) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    server->setSslConfiguration(configuration);
    return Start(std::move(server));
  }

  quint16 Port() const { return Server->serverPort(); }
  QList<QByteArray> Heads;  // every request head received, in order
  int Open = 0;             // connections open now
  int MostOpen = 0;         // the most that were open at once

private:
  bool Start(std::unique_ptr<QTcpServer> server) {
    Server = std::move(server);
    connect(Server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] { Accept(); });
    return Server->listen(QHostAddress::LocalHost, 0);
  }

  void Accept() {
    while (QTcpSocket *socket = Server->nextPendingConnection()) {
      MostOpen = qMax(MostOpen, ++Open);
      auto head = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        --Open;
        socket->deleteLater();
      });
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
        *head += socket->readAll();
        const qsizetype end = head->indexOf("\r\n\r\n");
        if (end < 0) return;
        Heads << head->left(end);
        const QByteArray answer = Handler(head->left(end));
        head->clear();
        if (answer.isEmpty()) return;
        socket->write(answer);
        socket->disconnectFromHost();
      });
    }
  }

  THandler Handler;
  std::unique_ptr<QTcpServer> Server;
};

} // namespace http_test

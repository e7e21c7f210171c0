#pragma once
// A tiny web site for the demo feed: answers `GET /favicon.ico` with one icon
// and anything else with 404, one request per connection, closed after the
// answer. Listens on 127.0.0.1 only, on a port the system picks.

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class IconServer : public QObject {
  Q_OBJECT
public:
  // `contentType` goes with `icon` in the answer, e.g. "image/x-icon".
  IconServer(const QByteArray &icon, const QByteArray &contentType, QObject *parent = nullptr);

  bool listen();
  QString errorString() const { return tcp_.errorString(); }
  quint16 port() const { return tcp_.serverPort(); }

private:
  void accept();
  void onData(QTcpSocket *socket, QByteArray &request);
  void answer(QTcpSocket *socket, const QByteArray &requestLine);

  QTcpServer tcp_;
  QByteArray icon_;
  QByteArray contentType_;
};

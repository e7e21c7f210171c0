#pragma once
// The client side of a plain ws:// WebSocket (RFC 6455) over a QTcpSocket.
// Written here instead of using QWebSocket, whose constructor asks for Qt's
// default TLS configuration and so loads and initialises OpenSSL in every
// process that links us, although we never speak wss://.
//
// Messages go out as one masked text frame each. Incoming text messages may
// come in any number of frames; binary messages are read and dropped, pings
// answered. A peer that breaks the protocol is sent a close frame with the
// code that says why (1002, 1007 or 1009) and dropped. Everything runs on the
// thread the object lives on, driven by the socket's signals: nothing blocks.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpSocket;

namespace kelvo {

class WebSocketClient : public QObject {
  Q_OBJECT
public:
  // Close codes of RFC 6455 that we send.
  static constexpr quint16 CloseProtocolError = 1002;
  static constexpr quint16 CloseInvalidText = 1007;
  static constexpr quint16 CloseTooBig = 1009;
  // The server's answer to the upgrade request may be no longer than this.
  static constexpr qsizetype MaxHandshake = 16 * 1024;

  explicit WebSocketClient(QObject *parent = nullptr);
  ~WebSocketClient() override;

  // Connects to a ws:// URL. Any other URL fails with errorOccurred(), which
  // may then come before open() returns.
  void open(const QUrl &url);
  // Sends one text message as one frame; does nothing unless connected.
  void sendTextMessage(const QString &text);
  // Closes the connection at once; no signal comes after it.
  void abort();
  bool isConnected() const { return state_ == State::Open; }
  // Incoming frames and messages larger than this are refused (close 1009).
  // The default is rpc::MaxMessage.
  void setMaxMessageSize(qint64 bytes) { maxMessage_ = bytes; }

signals:
  void connected();
  void textMessageReceived(const QString &text);
  // The end of a connection, one of the two, once: disconnected() when the
  // peer ended it, errorOccurred() when it could not be made or broke down.
  void disconnected();
  void errorOccurred();

private:
  enum class State { Idle, Connecting, Handshake, Open, Closed };

  void onTcpConnected();
  void onTcpEnded();
  void readInput();
  bool readHandshake();
  bool acceptHandshake(const QByteArray &header) const;
  bool readFrame();
  bool readHeader();
  bool checkStart();
  quint64 frameLength() const;
  bool beginFrame();
  bool readPayload();
  void endFrame();
  void endMessage();
  void onClose();
  qint64 take(char *to, qint64 max);
  qint64 skip(qint64 max);
  qsizetype fromInput(qint64 max);
  void dropUsedInput();
  void sendFrame(int opcode, QByteArray payload);
  void sendClose(quint16 code);
  void fail(quint16 closeCode);
  void end(bool error);
  void reset();

  QTcpSocket *socket_;
  State state_ = State::Idle;
  qint64 maxMessage_;
  QByteArray key_;  // Sec-WebSocket-Key of the running handshake
  QByteArray host_; // Host header and path of the upgrade request
  QByteArray path_;

  // The upgrade answer, then the bytes read with it that already belong to
  // the first frames: used up before the socket is read again.
  QByteArray input_;
  qsizetype inputAt_ = 0;

  // The frame being read.
  unsigned char header_[10] = {};
  int headerSize_ = 0;
  bool inHeader_ = true;
  bool fin_ = false;
  int opcode_ = 0;
  qint64 payloadLeft_ = 0;
  QByteArray *payload_ = nullptr; // where the payload goes; null: dropped
  qsizetype payloadAt_ = 0;

  int messageOpcode_ = 0; // opcode of the message being assembled; 0: none
  qint64 messageSize_ = 0; // its size so far, counting the frame being read
  QByteArray message_;
  QByteArray control_;
};

} // namespace kelvo

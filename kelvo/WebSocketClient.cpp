#include "kelvo/WebSocketClient.h"

#include "kelvo/RpcProtocol.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvo {

namespace {

enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

constexpr unsigned char FinBit = 0x80;
constexpr unsigned char ReservedBits = 0x70;
constexpr unsigned char MaskBit = 0x80;
constexpr int MaxControlPayload = 125;

bool isControl(int opcode) { return opcode >= Close; }

bool isKnown(int opcode) { return opcode <= Binary || (opcode >= Close && opcode <= Pong); }

QByteArray acceptFor(const QByteArray &key) {
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
      .toBase64();
}

// XORs `data` with the 4-byte `key` repeated, eight bytes at a time: a
// message may run to many megabytes.
void applyMask(char *data, qsizetype size, const unsigned char key[4]) {
  unsigned char doubled[8];
  std::memcpy(doubled, key, 4);
  std::memcpy(doubled + 4, key, 4);
  quint64 wide;
  std::memcpy(&wide, doubled, 8);
  qsizetype at = 0;
  for (; at + 8 <= size; at += 8) {
    quint64 word;
    std::memcpy(&word, data + at, 8);
    word ^= wide;
    std::memcpy(data + at, &word, 8);
  }
  for (; at < size; ++at)
    data[at] ^= char(key[at % 4]);
}

// The comma-separated tokens of a header value, in lower case.
QList<QByteArray> tokens(const QByteArray &value) {
  QList<QByteArray> result;
  for (const QByteArray &token : value.split(','))
    result << token.trimmed().toLower();
  return result;
}

} // namespace

WebSocketClient::WebSocketClient(QObject *parent)
    : QObject(parent), socket_(new QTcpSocket(this)), maxMessage_(rpc::MaxMessage) {
  connect(socket_, &QTcpSocket::connected, this, &WebSocketClient::onTcpConnected);
  connect(socket_, &QTcpSocket::readyRead, this, &WebSocketClient::readInput);
  connect(socket_, &QTcpSocket::disconnected, this, &WebSocketClient::onTcpEnded);
  connect(socket_, &QTcpSocket::errorOccurred, this, &WebSocketClient::onTcpEnded);
}

WebSocketClient::~WebSocketClient() {
  // The socket is deleted after us, as a child, and aborts as it goes.
  state_ = State::Closed;
  socket_->disconnect(this);
}

void WebSocketClient::open(const QUrl &url) {
  abort();
  state_ = State::Connecting;
  if (url.scheme() != "ws" || url.host().isEmpty()) {
    end(true);
    return;
  }
  const quint16 port = quint16(url.port(80));
  const QString host = url.host(QUrl::FullyEncoded);
  host_ = (host.contains(':') ? '[' + host + ']' : host).toUtf8() + ':' + QByteArray::number(port);
  path_ = url.path(QUrl::FullyEncoded).toUtf8();
  if (path_.isEmpty())
    path_ = "/";
  if (url.hasQuery())
    path_ += '?' + url.query(QUrl::FullyEncoded).toUtf8();
  socket_->connectToHost(url.host(), port);
}

void WebSocketClient::onTcpConnected() {
  if (state_ != State::Connecting)
    return;
  // Calls are small messages that wait for their answer: no Nagle delay.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  quint32 nonce[4];
  QRandomGenerator::system()->fillRange(nonce);
  key_ = QByteArray(reinterpret_cast<const char *>(nonce), sizeof nonce).toBase64();
  state_ = State::Handshake;
  socket_->write("GET " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                 "\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

void WebSocketClient::onTcpEnded() {
  if (state_ == State::Idle || state_ == State::Closed)
    return;
  // What the peer sent before it went is still read: its close frame, say.
  readInput();
  if (state_ == State::Closed)
    return;
  // The peer ending an open connection is a disconnection; anything before
  // that means the connection never came about.
  end(state_ != State::Open);
}

void WebSocketClient::readInput() {
  bool more = true;
  while (more && (state_ == State::Handshake || state_ == State::Open))
    more = state_ == State::Handshake ? readHandshake() : readFrame();
}

bool WebSocketClient::readHandshake() {
  // Never more than one byte past the limit: enough to tell an answer that is
  // too long. Whatever follows the answer stays in the socket or in input_.
  const qsizetype searchFrom = std::max<qsizetype>(0, input_.size() - 3);
  const QByteArray more = socket_->read(MaxHandshake + 1 - input_.size());
  input_ += more;
  const qsizetype blankLine = input_.indexOf("\r\n\r\n", searchFrom);
  const qsizetype headerSize = blankLine < 0 ? input_.size() : blankLine + 4;
  if (headerSize > MaxHandshake) {
    end(true);
    return false;
  }
  if (blankLine < 0)
    return false;
  if (!acceptHandshake(input_.left(headerSize))) {
    end(true);
    return false;
  }
  input_.remove(0, headerSize);
  inputAt_ = 0;
  state_ = State::Open;
  emit connected();
  return true;
}

bool WebSocketClient::acceptHandshake(const QByteArray &header) const {
  const QList<QByteArray> lines = header.split('\n');
  const QList<QByteArray> status = lines.first().trimmed().split(' ');
  if (status.size() < 2 || status[0] != "HTTP/1.1" || status[1] != "101")
    return false;
  bool upgrade = false;
  bool connection = false;
  bool accept = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0)
      continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "upgrade")
      upgrade = value.toLower() == "websocket";
    else if (name == "connection")
      connection = tokens(value).contains("upgrade");
    else if (name == "sec-websocket-accept")
      accept = value == acceptFor(key_);
    else if ((name == "sec-websocket-extensions" || name == "sec-websocket-protocol") && !value.isEmpty())
      return false; // we asked for none, and could not speak what it chose
  }
  return upgrade && connection && accept;
}

bool WebSocketClient::readFrame() {
  if (inHeader_) {
    if (!readHeader() || !beginFrame())
      return false;
    inHeader_ = false;
  }
  if (!readPayload())
    return false;
  inHeader_ = true;
  headerSize_ = 0;
  endFrame();
  return true;
}

bool WebSocketClient::readHeader() {
  auto needed = [this] {
    if (headerSize_ < 2)
      return 2;
    const int length = header_[1] & 0x7F;
    return length == 127 ? 10 : length == 126 ? 4 : 2;
  };
  while (headerSize_ < needed()) {
    const qint64 got = take(reinterpret_cast<char *>(header_) + headerSize_, needed() - headerSize_);
    if (got <= 0)
      return false;
    headerSize_ += int(got);
    if (headerSize_ == 2 && !checkStart())
      return false;
  }
  return true;
}

// The first two bytes of a frame, before its length is known.
bool WebSocketClient::checkStart() {
  fin_ = header_[0] & FinBit;
  opcode_ = header_[0] & 0x0F;
  const int length = header_[1] & 0x7F;
  bool valid = !(header_[0] & ReservedBits) && isKnown(opcode_) && !(header_[1] & MaskBit);
  if (isControl(opcode_))
    valid = valid && fin_ && length <= MaxControlPayload;
  else if (opcode_ == Continuation)
    valid = valid && messageOpcode_ != 0;
  else
    valid = valid && messageOpcode_ == 0;
  if (!valid)
    fail(CloseProtocolError);
  return valid;
}

quint64 WebSocketClient::frameLength() const {
  const int length = header_[1] & 0x7F;
  if (length == 126)
    return qFromBigEndian<quint16>(header_ + 2);
  if (length == 127)
    return qFromBigEndian<quint64>(header_ + 2);
  return quint64(length);
}

// The whole header is in: checks the length against the limits before any
// room is made for the payload, so that no claim of the peer alone makes us
// allocate more than a message may hold.
bool WebSocketClient::beginFrame() {
  const quint64 length = frameLength();
  const bool control = isControl(opcode_);
  const qint64 room = std::max<qint64>(0, maxMessage_ - messageSize_);
  if (!control && length > quint64(room)) {
    fail(CloseTooBig);
    return false;
  }
  payloadLeft_ = qint64(length);
  payloadAt_ = 0;
  if (control) {
    control_.resize(payloadLeft_);
    payload_ = &control_;
    return true;
  }
  if (opcode_ != Continuation)
    messageOpcode_ = opcode_;
  // A binary message is read past, but counts against the limit all the same.
  payload_ = messageOpcode_ == Text ? &message_ : nullptr;
  payloadAt_ = messageSize_;
  messageSize_ += payloadLeft_;
  if (payload_)
    message_.resize(messageSize_);
  return true;
}

bool WebSocketClient::readPayload() {
  while (payloadLeft_ > 0) {
    const qint64 got = payload_ ? take(payload_->data() + payloadAt_, payloadLeft_) : skip(payloadLeft_);
    if (got <= 0)
      return false;
    payloadAt_ += got;
    payloadLeft_ -= got;
  }
  return true;
}

void WebSocketClient::endFrame() {
  switch (opcode_) {
  case Ping:
    sendFrame(Pong, control_);
    break;
  case Pong:
    break;
  case Close:
    onClose();
    break;
  default:
    if (fin_)
      endMessage();
  }
}

void WebSocketClient::endMessage() {
  const int opcode = std::exchange(messageOpcode_, 0);
  messageSize_ = 0;
  const QByteArray bytes = std::exchange(message_, QByteArray());
  if (opcode != Text)
    return;
  // The text as sent, a leading byte order mark included; any malformed
  // UTF-8, a character cut off at the end too, is an error.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    fail(CloseInvalidText);
    return;
  }
  emit textMessageReceived(text);
}

void WebSocketClient::onClose() {
  // A close body is empty or starts with a two-byte code, which we echo.
  if (control_.size() == 1) {
    fail(CloseProtocolError);
    return;
  }
  sendFrame(Close, control_.left(2));
  end(false);
}

// Bytes come first from input_, what was read with the upgrade answer, then
// from the socket.
qint64 WebSocketClient::take(char *to, qint64 max) {
  const qsizetype count = fromInput(max);
  if (count == 0)
    return socket_->read(to, max);
  std::memcpy(to, input_.constData() + inputAt_ - count, count);
  dropUsedInput();
  return count;
}

qint64 WebSocketClient::skip(qint64 max) {
  const qsizetype count = fromInput(max);
  if (count == 0)
    return socket_->skip(max);
  dropUsedInput();
  return count;
}

// Counts up to max bytes of input_ as used; how many there were.
qsizetype WebSocketClient::fromInput(qint64 max) {
  const qsizetype count = std::min<qint64>(max, input_.size() - inputAt_);
  inputAt_ += count;
  return count;
}

void WebSocketClient::dropUsedInput() {
  if (inputAt_ < input_.size())
    return;
  input_.clear();
  inputAt_ = 0;
}

void WebSocketClient::sendTextMessage(const QString &text) {
  if (state_ == State::Open)
    sendFrame(Text, text.toUtf8());
}

// One final frame, masked with a fresh key as RFC 6455 asks of clients. The
// payload is masked in place (it is our own copy) and handed to the socket
// without another copy.
void WebSocketClient::sendFrame(int opcode, QByteArray payload) {
  unsigned char header[14];
  int size = 0;
  header[size++] = FinBit | opcode;
  const quint64 length = quint64(payload.size());
  if (length <= 125) {
    header[size++] = MaskBit | length;
  } else if (length <= 0xFFFF) {
    header[size++] = MaskBit | 126;
    qToBigEndian<quint16>(quint16(length), header + size);
    size += 2;
  } else {
    header[size++] = MaskBit | 127;
    qToBigEndian<quint64>(length, header + size);
    size += 8;
  }
  const quint32 key = QRandomGenerator::system()->generate();
  std::memcpy(header + size, &key, 4);
  applyMask(payload.data(), payload.size(), header + size);
  size += 4;
  socket_->write(reinterpret_cast<const char *>(header), size);
  socket_->write(payload);
}

void WebSocketClient::sendClose(quint16 code) {
  QByteArray body(2, '\0');
  qToBigEndian<quint16>(code, body.data());
  sendFrame(Close, body);
}

void WebSocketClient::fail(quint16 closeCode) {
  sendClose(closeCode);
  end(true);
}

// Emits the one signal that ends a connection. The close frame, if one was
// written, is pushed out first: the receiver may well abort() the socket.
void WebSocketClient::end(bool error) {
  state_ = State::Closed;
  reset();
  socket_->flush();
  socket_->disconnectFromHost();
  if (error)
    emit errorOccurred();
  else
    emit disconnected();
}

void WebSocketClient::abort() {
  state_ = State::Closed;
  reset();
  socket_->abort();
}

void WebSocketClient::reset() {
  key_.clear();
  input_.clear();
  inputAt_ = 0;
  headerSize_ = 0;
  inHeader_ = true;
  payloadLeft_ = 0;
  payload_ = nullptr;
  messageOpcode_ = 0;
  messageSize_ = 0;
  message_ = QByteArray();
  control_ = QByteArray();
}

} // namespace kelvo

// The library's WebSocket client against a peer that writes raw bytes: the
// handshakes and frames a well-behaved server never sends. The client against
// the real server is covered by the KelvoClient, large-value and C API tests.

#include "kelvo/RpcProtocol.h"
#include "kelvo/WebSocketClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
using kelvo::WebSocketClient;

namespace {

// Values of the low four bits of a frame's first byte. From 8 up they are control frames, which
// may be neither split nor longer than 125 bytes.
enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
// Bits that can be combined, each one a departure from the plain server frame, so that 0 stands
// for an ordinary final frame.
enum FrameFlag : unsigned { NotFinal = 1, Masked = 2, Reserved = 4 };

QByteArray bigEndian16(quint16 value) {
  QByteArray bytes(2, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

QByteArray bigEndian64(quint64 value) {
  QByteArray bytes(8, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

// A frame as a server would write it: final and unmasked unless `flags` say
// otherwise.
QByteArray frame(int opcode, const QByteArray &payload, unsigned flags = 0) {
  // A final text frame starts with 0x81, one with NotFinal with 0x01, and one with Reserved with
  // 0xC1.
  QByteArray out(1, char(((flags & NotFinal) ? 0 : 0x80) | ((flags & Reserved) ? 0x40 : 0) | opcode));
  const char maskBit = (flags & Masked) ? char(0x80) : 0;
  // The second byte holds lengths up to 125 itself; 126 there announces two length bytes and 127
  // eight. So 125 bytes give 7D, 126 bytes give 7E 00 7E, and 70000 bytes take the eight-byte
  // form.
  if (payload.size() < 126)
    out += char(maskBit | payload.size());
  else if (payload.size() <= 0xFFFF)
    out += char(maskBit | 126) + bigEndian16(quint16(payload.size()));
  else
    out += char(maskBit | 127) + bigEndian64(quint64(payload.size()));
  if (!(flags & Masked))
    return out + payload;
  // A client must refuse masked frames from a server, but the payload is masked properly all the
  // same, so that the mask bit is the only thing wrong with the frame.
  const QByteArray key = "\x11\x22\x33\x44";
  QByteArray masked = payload;
  for (qsizetype i = 0; i < masked.size(); ++i)
    masked[i] = char(masked[i] ^ key[i % 4]);
  return out + key + masked;
}

// Only the header of a final text frame that says it holds `length` bytes.
QByteArray claimedText(quint64 length) { return "\x81\x7F" + bigEndian64(length); }

QByteArray acceptFor(const QByteArray &key) {
  // The key goes in as the Base64 text of the header, not decoded, followed by the fixed GUID of
  // the WebSocket standard. The client works out the same value and compares.
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
      .toBase64();
}

QByteArray switching(const QByteArray &accept) {
  // Some handshake cases cut this answer up: they take the 32 characters of the status line off
  // the front, or the two of the closing blank line off the end. A change of wording here has to
  // be carried over to them.
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
}

// A frame the client sent, unmasked again.
struct SentFrame {
  bool fin = false;
  int opcode = 0;
  bool masked = false;
  QByteArray key;
  QByteArray payload;
};

// Takes the first whole frame off `in`, if there is one.
std::optional<SentFrame> takeFrame(QByteArray &in) {
  // Until the frame is whole, `in` is left as it is, so the caller can append more bytes and try
  // again.
  if (in.size() < 2)
    return std::nullopt;
  const auto *bytes = reinterpret_cast<const uchar *>(in.constData());
  // The reserved bits are not kept, so a test cannot see them in the result. A first byte of 0x81
  // gives fin and opcode 1.
  SentFrame frame{bool(bytes[0] & 0x80), bytes[0] & 0x0F, bool(bytes[1] & 0x80), {}, {}};
  quint64 length = bytes[1] & 0x7F;
  qsizetype at = 2;
  if (length >= 126) {
    // The header without the key ends at byte 4 with a two-byte length and at byte 10 with an
    // eight-byte one. Those bytes must be there before the length can be read.
    at = length == 126 ? 4 : 10;
    if (in.size() < at)
      return std::nullopt;
    length = length == 126 ? qFromBigEndian<quint16>(bytes + 2) : qFromBigEndian<quint64>(bytes + 2);
  }
  const qsizetype keySize = frame.masked ? 4 : 0;
  if (quint64(in.size()) < at + keySize + length)
    return std::nullopt;
  // Empty for an unmasked frame, in which case the loop below does not run and never indexes it.
  frame.key = in.mid(at, keySize);
  frame.payload = in.mid(at + keySize, qsizetype(length));
  for (qsizetype i = 0; frame.masked && i < frame.payload.size(); ++i)
    frame.payload[i] = char(frame.payload[i] ^ frame.key[i % 4]);
  // Whatever follows belongs to the next frame. A masked frame with 5 bytes of payload takes 2 + 4
  // + 5 = 11 bytes off.
  in.remove(0, at + keySize + qsizetype(length));
  return frame;
}

// The other end of the client's connection: takes it, reads the upgrade
// request, and from then on writes whatever a test gives it and unpacks the
// frames the client sends.
class RawPeer {
public:
  RawPeer() { server_.listen(QHostAddress::LocalHost, 0); }
  QUrl url(const QString &path = "/") const {
    return QUrl(QString("ws://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  quint16 port() const { return server_.serverPort(); }

  // Has to succeed before anything is written, read or awaited on the connection, since socket_ is
  // null until then.
  bool readRequest() {
    if (!waitUntil([this] { return server_.hasPendingConnections(); }))
      return false;
    socket_ = server_.nextPendingConnection();
    // Each look adds what has arrived to in_, so a request that comes in pieces is still
    // recognised by its closing blank line.
    if (!waitUntil([this] { return (in_ += socket_->readAll()).contains("\r\n\r\n"); }))
      return false;
    const qsizetype end = in_.indexOf("\r\n\r\n") + 4;
    request_ = in_.left(end);
    // Bytes behind the request stay in in_, where frames() looks for frames.
    in_.remove(0, end);
    return true;
  }
  const QByteArray &request() const { return request_; }
  QByteArray requestHeader(const QByteArray &name) const {
    for (const QByteArray &line : request_.split('\n')) {
      // Only the first colon separates name and value, so a Host value keeps its port. Names match
      // in any case, the first match wins, trimming drops the line's \r, and a missing header
      // gives an empty array.
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
        return line.mid(colon + 1).trimmed();
    }
    return {};
  }
  QByteArray accept() const { return acceptFor(requestHeader("Sec-WebSocket-Key")); }

  // One byte at a time lets the client read each byte on its own.
  void write(const QByteArray &bytes, bool byteByByte = false) {
    if (!byteByByte) {
      socket_->write(bytes);
      // Hands the bytes to the system now instead of when the event loop next runs.
      socket_->flush();
      return;
    }
    for (char c : bytes) {
      socket_->write(&c, 1);
      socket_->flush();
      // The client runs in this same thread and reads only while events are processed; without
      // these calls the bytes would pile up and be read together.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
  }

  // Waits for `count` frames from the client; all of them, however many.
  std::vector<SentFrame> frames(size_t count) {
    // The result of the wait is not looked at: after a timeout the caller gets the frames that did
    // come and finds the count wrong. With a count of 0 the first look is enough, so frames(0)
    // takes what is already there without waiting.
    waitUntil([&] {
      in_ += socket_->readAll();
      // Takes every whole frame that is there; a partial one stays in in_ for the next round.
      while (auto frame = takeFrame(in_))
        frames_.push_back(*frame);
      return frames_.size() >= count;
    });
    return frames_;
  }
  bool waitClosed() {
    return waitUntil([this] { return socket_->state() == QAbstractSocket::UnconnectedState; });
  }
  void close() { socket_->disconnectFromHost(); }

private:
  QTcpServer server_;
  QTcpSocket *socket_ = nullptr; // the server's child
  // Bytes read from the client and not used yet: the request at first, frames later.
  QByteArray in_;
  QByteArray request_;
  // Grows over all calls of frames(), so each call returns the earlier frames too.
  std::vector<SentFrame> frames_;
};

// What the client signals.
struct Events {
  // Signals are counted rather than flagged, so that a test notices one that comes twice.
  explicit Events(WebSocketClient &client) {
    QObject::connect(&client, &WebSocketClient::connected, [this] { ++connected; });
    QObject::connect(&client, &WebSocketClient::disconnected, [this] { ++disconnected; });
    QObject::connect(&client, &WebSocketClient::errorOccurred, [this] { ++errors; });
    QObject::connect(&client, &WebSocketClient::textMessageReceived,
                     [this](const QString &text) { messages.push_back(text.toStdString()); });
  }
  // Tests wait for this sum, so that a connection ending the wrong way fails its check at once
  // instead of running into the timeout.
  int endings() const { return disconnected + errors; }
  int connected = 0;
  int disconnected = 0;
  int errors = 0;
  std::vector<std::string> messages;
};

// Lets a little more happen, for signals that must not come.
void settle() { waitUntil([] { return false; }, std::chrono::milliseconds(50)); }

struct HandshakeCase {
  const char *name;
  // A function, because the right accept value depends on the key the client sends, which is known
  // only once the request has been read.
  std::function<QByteArray(const QByteArray &accept)> answer;
  bool accepted;
  bool byteByByte = false;
};

// GoogleTest finds this through the argument's type and prints the name; it would otherwise show
// the case as raw bytes.
void PrintTo(const HandshakeCase &c, std::ostream *out) { *out << c.name; }

class WebSocketHandshake : public ::testing::TestWithParam<HandshakeCase> {};

// The refused answers each start from a good one and spoil one thing. WrongAccept is a well-formed
// value for another key, so only comparing it with the client's own key reveals it.
// HeaderThatNeverEnds lacks the closing blank line, so the client has to give up by size while it
// is still waiting for the end.
const HandshakeCase HandshakeCases[] = {
    {"RightAnswer", switching, true},
    {"RightAnswerByteByByte", switching, true, true},
    {"HeadersInAnyCaseAndConnectionList",
     [](const QByteArray &accept) {
       // The reason phrase differs as well, and "UPGRADE" is one item of a list, so comparing the
       // whole Connection value would wrongly refuse this answer.
       return "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n"
              "sec-websocket-accept: " + accept + "\r\n\r\n";
     },
     true},
    {"WrongAccept", [](const QByteArray &) { return switching(acceptFor("dGhlIHNhbXBsZSBub25jZQ==")); }, false},
    {"Status200",
     [](const QByteArray &accept) { return "HTTP/1.1 200 OK" + switching(accept).mid(32); }, false},
    {"NoUpgradeHeader",
     [](const QByteArray &accept) { return "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
                                           "Sec-WebSocket-Accept: " + accept + "\r\n\r\n"; },
     false},
    {"ExtensionNotAskedFor",
     [](const QByteArray &accept) {
       // Without its last two bytes the answer has no closing blank line yet, so the added header
       // still belongs to it.
       return switching(accept).chopped(2) + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
     },
     false},
    {"HeaderOver16KiB",
     [](const QByteArray &accept) {
       // The padding alone is 16384 bytes, which puts the header over 16 KiB whatever the other
       // lines take. It does end properly, so its size is the only reason to refuse it.
       return switching(accept).chopped(2) + "X-Padding: " + QByteArray(16 * 1024, 'a') + "\r\n\r\n";
     },
     false},
    {"HeaderThatNeverEnds",
     [](const QByteArray &accept) { return switching(accept).chopped(2) + QByteArray(64 * 1024, 'a'); }, false},
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, WebSocketHandshake, ::testing::ValuesIn(HandshakeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(WebSocketHandshake, ConnectsOnlyOnAValidUpgrade) {
  const HandshakeCase &c = GetParam();
  RawPeer peer;
  WebSocketClient client;
  Events events(client);
  client.open(peer.url());
  ASSERT_TRUE(peer.readRequest());
  // The answer can be made only now, as accept() takes the key from the request just read.
  peer.write(c.answer(peer.accept()), c.byteByByte);
  ASSERT_TRUE(waitUntil([&] { return events.connected + events.endings() > 0; }));
  if (c.accepted) {
    EXPECT_EQ(events.connected, 1);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(events.endings(), 0);
    return;
  }
  // Refused: the client hangs up, having said exactly once that it failed.
  EXPECT_TRUE(peer.waitClosed());
  // A second error, or a disconnected signal after the error, would come only now that the
  // connection has closed.
  settle();
  EXPECT_EQ(events.connected, 0);
  EXPECT_EQ(events.errors, 1);
  EXPECT_EQ(events.disconnected, 0);
  // A failed handshake leaves no WebSocket connection, so not even a close frame may follow the
  // request.
  EXPECT_TRUE(peer.frames(0).empty());
}

TEST(WebSocketClient, SendsAProperUpgradeRequestWithAFreshKeyEachTime) {
  QByteArray keys[2];
  for (QByteArray &key : keys) {
    RawPeer peer;
    WebSocketClient client;
    client.open(peer.url("/some/path?q=1"));
    ASSERT_TRUE(peer.readRequest());
    EXPECT_TRUE(peer.request().startsWith("GET /some/path?q=1 HTTP/1.1\r\n")) << peer.request().constData();
    // The port has to be named because it is not 80, the default for ws.
    EXPECT_EQ(peer.requestHeader("Host"), "127.0.0.1:" + QByteArray::number(peer.port()));
    EXPECT_EQ(peer.requestHeader("Upgrade").toLower(), "websocket");
    EXPECT_EQ(peer.requestHeader("Connection").toLower(), "upgrade");
    EXPECT_EQ(peer.requestHeader("Sec-WebSocket-Version"), "13");
    key = peer.requestHeader("Sec-WebSocket-Key");
    // The standard asks for 16 bytes in Base64; the decoded size shows that both hold.
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16) << key.constData();
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST(WebSocketClient, FailsOnceForAddressesItCannotUse) {
  // The first three are unusable as they stand: a TLS scheme, a scheme that is not WebSocket, and
  // no host. The last is a proper address and fails only when the connection is refused.
  for (const QString &address : {QString("wss://127.0.0.1:1/"), QString("http://127.0.0.1:1/"),
                                 QString("ws:///nohost"), QString("ws://127.0.0.1:%1/").arg(freePort())}) {
    SCOPED_TRACE(address.toStdString());
    WebSocketClient client;
    Events events(client);
    client.open(QUrl(address));
    EXPECT_TRUE(waitUntil([&] { return events.errors > 0; }));
    settle();
    EXPECT_EQ(events.errors, 1);
    EXPECT_EQ(events.disconnected + events.connected, 0);
  }
}

// Frames sent to a connected client, and what it must make of them.
enum class Ending { None, Error, Disconnected };

// Holds what differs from case to case. The test asks of every reply that it is final and masked,
// and leaves out the key, which the client chooses.
struct Reply {
  int opcode;
  QByteArray payload;
};

struct FrameCase {
  const char *name;
  QByteArray frames;
  std::vector<std::string> messages; // text messages delivered, in order
  std::vector<Reply> replies;        // frames the client sends back
  Ending ending = Ending::None;
  bool byteByByte = false;
  bool withHandshake = false; // written in one go with the upgrade answer
  qint64 maxMessage = 0;      // 0: the client's default limit
};

// The code alone, in network byte order, so 1002 becomes 03 EA. Payloads are compared whole, so a
// reply that adds a reason text does not match.
Reply closeWith(quint16 code) { return {Close, bigEndian16(code)}; }

void PrintTo(const FrameCase &c, std::ostream *out) { *out << c.name; }

class WebSocketFrames : public ::testing::TestWithParam<FrameCase> {};

// The cases depend on where its bytes lie: the first three end between the two bytes of "ü", and
// dropping the last one leaves "✓" incomplete. It must also stay above the table, which uses it
// while being initialised.
const QByteArray Greeting = "Grüße, wörld ✓"; // several characters of two and three bytes

// Sizes sit right at the borders: 125 and 126 bytes on either side of the short length form, 600 +
// 400 bytes exactly at a limit of 1000, and 600 + 401 one over it although neither frame is too
// long alone. Where a good message comes before a bad frame, as in MaskedFrame, it must still be
// delivered. Replies are listed in the order the client has to send them, so the pings inside a
// split message are answered without disturbing it.
const FrameCase FrameCases[] = {
    {"TextInTheSameWriteAsTheHandshake", frame(Text, "first") + frame(Text, "second"), {"first", "second"}, {},
     Ending::None, false, true},
    // Cut inside the characters: they are whole only in the message.
    {"TextInThreeFramesByteByByte",
     frame(Text, Greeting.left(3), NotFinal) + frame(Continuation, Greeting.mid(3, 6), NotFinal) +
         frame(Continuation, Greeting.mid(9)),
     {Greeting.toStdString()}, {}, Ending::None, true},
    {"PingsAnsweredInsideAFragmentedMessage",
     frame(Text, "a", NotFinal) + frame(Ping, QByteArray("p\0\xff", 3)) + frame(Continuation, "b") +
         frame(Ping, QByteArray(125, 'x')),
     {"ab"}, {{Pong, QByteArray("p\0\xff", 3)}, {Pong, QByteArray(125, 'x')}}},
    {"PongAndBinaryIgnored",
     frame(Pong, "unasked") + frame(Binary, QByteArray(70000, '\xff'), NotFinal) +
         frame(Continuation, "\xfe") + frame(Text, "after"),
     {"after"}, {}},
    {"LengthsOfEveryForm",
     frame(Text, QByteArray(125, 'a')) + frame(Text, QByteArray(126, 'b')) + frame(Text, QByteArray(70000, 'c')),
     {std::string(125, 'a'), std::string(126, 'b'), std::string(70000, 'c')}, {}},
    {"MessageAtTheLimit", frame(Text, QByteArray(600, 'a'), NotFinal) + frame(Continuation, QByteArray(400, 'a')),
     {std::string(1000, 'a')}, {}, Ending::None, false, false, 1000},
    {"CloseEchoed", frame(Close, bigEndian16(4001) + "bye"), {}, {closeWith(4001)}, Ending::Disconnected},
    {"EmptyCloseEchoed", frame(Close, ""), {}, {{Close, ""}}, Ending::Disconnected},
    {"MaskedFrame", frame(Text, "first") + frame(Text, "masked", Masked), {"first"},
     {closeWith(WebSocketClient::CloseProtocolError)}, Ending::Error},
    {"ReservedBit", frame(Text, "x", Reserved), {}, {closeWith(1002)}, Ending::Error},
    {"UnknownOpcode", frame(3, "x"), {}, {closeWith(1002)}, Ending::Error},
    {"FragmentedPing", frame(Ping, "x", NotFinal) + frame(Continuation, "y"), {}, {closeWith(1002)},
     Ending::Error},
    {"PingOver125Bytes", frame(Ping, QByteArray(126, 'x')), {}, {closeWith(1002)}, Ending::Error},
    {"OneByteCloseBody", frame(Close, "x"), {}, {closeWith(1002)}, Ending::Error},
    {"ContinuationWithoutStart", frame(Continuation, "x"), {}, {closeWith(1002)}, Ending::Error},
    {"NewMessageInsideAFragmentedOne", frame(Text, "a", NotFinal) + frame(Text, "b"), {}, {closeWith(1002)},
     Ending::Error},
    {"InvalidUtf8", frame(Text, "ok \xff\xfe"), {}, {closeWith(WebSocketClient::CloseInvalidText)},
     Ending::Error},
    {"Utf8CutOffAtTheEnd", frame(Text, Greeting.chopped(1)), {}, {closeWith(1007)}, Ending::Error},
    {"Utf8Surrogate", frame(Text, "\xed\xa0\x80"), {}, {closeWith(1007)}, Ending::Error},
    {"Utf8Overlong", frame(Text, "\xc0\xaf"), {}, {closeWith(1007)}, Ending::Error},
    // Refused from the header alone: making room for it would abort the process.
    {"FrameClaiming2To62Bytes", claimedText(quint64(1) << 62), {}, {closeWith(WebSocketClient::CloseTooBig)},
     Ending::Error},
    {"FrameClaiming2To64Minus1Bytes", claimedText(~quint64(0)), {}, {closeWith(1009)}, Ending::Error},
    {"FrameOverTheDefaultLimit", claimedText(kelvo::rpc::MaxMessage + 1), {}, {closeWith(1009)},
     Ending::Error},
    {"MessageOverTheLimitAcrossFrames",
     frame(Text, QByteArray(600, 'a'), NotFinal) + frame(Continuation, QByteArray(401, 'a')), {},
     {closeWith(1009)}, Ending::Error, false, false, 1000},
    {"BinaryMessageOverTheLimit", frame(Binary, QByteArray(1001, 'a')), {}, {closeWith(1009)}, Ending::Error,
     false, false, 1000},
};

INSTANTIATE_TEST_SUITE_P(Frames, WebSocketFrames, ::testing::ValuesIn(FrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_P(WebSocketFrames, ReadsAndAnswersAsTheProtocolAsks) {
  const FrameCase &c = GetParam();
  RawPeer peer;
  WebSocketClient client;
  if (c.maxMessage)
    client.setMaxMessageSize(c.maxMessage);
  Events events(client);
  client.open(peer.url());
  ASSERT_TRUE(peer.readRequest());
  // A connection that goes on ends with a marker message: once it is in,
  // everything before it has been read.
  const QByteArray frames = c.ending == Ending::None ? c.frames + frame(Text, "end") : c.frames;
  // With withHandshake set, the client may find frames behind the headers in a single read and
  // must not lose them. Otherwise the frames wait until it has reported the connection.
  peer.write(switching(peer.accept()) + (c.withHandshake ? frames : QByteArray()), c.byteByByte);
  ASSERT_TRUE(waitUntil([&] { return events.connected == 1; }));
  if (!c.withHandshake)
    peer.write(frames, c.byteByByte);

  std::vector<std::string> messages = c.messages;
  if (c.ending == Ending::None) {
    messages.push_back("end");
    // Asking for at least as many lets a surplus message through to the comparison below, which
    // shows it, instead of ending in a timeout.
    ASSERT_TRUE(waitUntil([&] { return events.messages.size() >= messages.size(); }));
  } else {
    ASSERT_TRUE(waitUntil([&] { return events.endings() > 0; }));
    EXPECT_TRUE(peer.waitClosed());
    // The connection is closed by now; this leaves time for a second ending signal, which the
    // counts below would show.
    settle();
  }
  EXPECT_EQ(events.messages, messages);
  EXPECT_EQ(events.errors, c.ending == Ending::Error ? 1 : 0);
  EXPECT_EQ(events.disconnected, c.ending == Ending::Disconnected ? 1 : 0);
  EXPECT_EQ(client.isConnected(), c.ending == Ending::None);

  const std::vector<SentFrame> sent = peer.frames(c.replies.size());
  // frames() returns surplus frames too, so an answer nobody asked for fails here. The loop relies
  // on equal sizes, as it uses one index for both lists.
  ASSERT_EQ(sent.size(), c.replies.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(sent[i].fin);
    // The protocol wants every frame from a client masked, pongs and closes included.
    EXPECT_TRUE(sent[i].masked);
    EXPECT_EQ(sent[i].opcode, c.replies[i].opcode);
    EXPECT_EQ(sent[i].payload, c.replies[i].payload);
  }
}

TEST(WebSocketClient, SendsEachMessageAsOneMaskedFrameWithItsOwnKey) {
  RawPeer peer;
  WebSocketClient client;
  Events events(client);
  client.open(peer.url());
  ASSERT_TRUE(peer.readRequest());
  peer.write(switching(peer.accept()));
  ASSERT_TRUE(waitUntil([&] { return events.connected == 1; }));

  // Every length form, and lengths that leave the eight-byte masking steps a
  // remainder; text of several bytes per character.
  std::vector<QString> texts;
  // 125 is the last length in the short form, 126 and 65535 are the ends of the two-byte form, and
  // 65536 is the first in the eight-byte form. 1024 * 1024 + 3 leaves 3 bytes over after steps of
  // eight.
  for (qsizetype size : {0, 1, 7, 125, 126, 127, 65535, 65536, 1024 * 1024 + 3})
    texts.push_back(QString::fromUtf8(QByteArray(size, 'x')));
  // 14 characters in 19 bytes, 5000 times: 70000 characters but 95000 bytes, so a header that
  // counted characters would be wrong.
  texts.push_back(QString::fromUtf8(Greeting).repeated(5000));
  // Nothing is read in between, so frames can arrive back to back and takeFrame has to find where
  // each one ends.
  for (const QString &text : texts)
    client.sendTextMessage(text);

  const std::vector<SentFrame> sent = peer.frames(texts.size());
  ASSERT_EQ(sent.size(), texts.size());
  QSet<QByteArray> keys;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(texts[i].size());
    EXPECT_TRUE(sent[i].fin);
    EXPECT_EQ(sent[i].opcode, Text);
    EXPECT_TRUE(sent[i].masked);
    // Compared inside EXPECT_TRUE, so that a failure does not print a megabyte of text.
    EXPECT_TRUE(sent[i].payload == texts[i].toUtf8());
    keys << sent[i].key;
  }
  // Shows that the key is not a fixed one. Random keys may in principle repeat, so ten different
  // ones are not demanded.
  EXPECT_GT(keys.size(), 1);
}

// As KelvoConnection does: it aborts from inside the client's own signals,
// with more input already read and waiting behind.
TEST(WebSocketClient, SaysNothingMoreOnceAborted) {
  for (const bool atConnected : {true, false}) {
    SCOPED_TRACE(atConnected ? "aborted when connected" : "aborted at the first message");
    RawPeer peer;
    WebSocketClient client;
    Events events(client);
    // Qt calls handlers in the order they were connected, so Events has counted the signal, or
    // stored the message, before the abort here and below.
    QObject::connect(&client, &WebSocketClient::connected, [&] {
      if (atConnected)
        client.abort();
    });
    QObject::connect(&client, &WebSocketClient::textMessageReceived, [&] { client.abort(); });
    client.open(peer.url());
    ASSERT_TRUE(peer.readRequest());
    // Sent in one write, so that the second message and the close can already be waiting in the
    // client when it aborts.
    peer.write(switching(peer.accept()) + frame(Text, "one") + frame(Text, "two") + frame(Close, ""));
    EXPECT_TRUE(peer.waitClosed());
    settle();
    EXPECT_EQ(events.connected, 1);
    // Aborted when connected, it must drop even the first message; aborted at the first, it must
    // drop the second.
    EXPECT_EQ(events.messages, atConnected ? std::vector<std::string>{} : std::vector<std::string>{"one"});
    // Aborting is the caller's own doing, so it is reported neither as an error nor as a
    // disconnection.
    EXPECT_EQ(events.endings(), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(peer.frames(0).empty()); // no answer to the close it never read
    client.sendTextMessage("late");      // does nothing, and is no crash
  }
}

} // namespace

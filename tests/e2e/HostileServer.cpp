// orvo-hostile-server: a server that treats its clients badly on purpose, so
// the end-to-end tests can watch how the screensaver holds up.
//   --mode flood   answers every read, then buries each client in changes
//   --mode garble  completes the WebSocket handshake, then answers garbage
//   --mode hang    accepts connections and never reads or writes
//   --mode slow    answers every request, each after --delay-ms; with
//                  --serial one after another, each --delay-ms after the last
//   --mode sparse  answers only every tenth request (the first, the 11th, ...)
//   --mode reverse holds its answers until no request came for 100 ms, then
//                  sends them last first
// The last three have every variable, and read "Value ID"; each answer to
// a ReadString is reported on stderr as "answered ID".
// Listens on 127.0.0.1 and, once ready, prints "listening on 127.0.0.1:PORT"
// to stdout like orvotron-sim, so the same helpers can start either.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// FloodOptions() overwrites each of these, so on the command line the defaults in AddOptions() are
// the ones that count.
struct TFloodOptions {
  int AfterMs = 2000;
  int Rate = 10000;
  int Seconds = 10;
  int Size = 3000;
  QList<int> Ids{104};
};

// One change notification per id, written out in full once; only the counter
// at the front of the value is rewritten for each message.
struct TPayload {
  QString Text;
  // Index in Text of the first counter digit. It stays valid because WriteCounter() replaces
  // characters without changing the length.
  qsizetype CounterAt = 0;
};

constexpr int CounterDigits = 10;

// The size counts the characters of the value, not of the whole message. For 3000 the loop grows
// the value from 11 to 3005 characters and left() cuts it to 3000. A size below CounterDigits is
// raised to it, so the counter always fits.
TPayload MakePayload(int id, int size) {
  TPayload p;
  p.Text =
      QStringLiteral(R"({"jsonrpc":"2.0","method":"VariableChanged","params":{"id":%1,"value":")").arg(id);
  p.CounterAt = p.Text.size();
  QString value = QString(CounterDigits, QLatin1Char('0')) + QLatin1Char(' ');
  while (value.size() < size)
    value += QStringLiteral("flood ");
  p.Text += value.left(qMax(size, CounterDigits)) + QStringLiteral(R"("}})");
  return p;
}

// Fills the digits from the right and pads with zeros: 1234 becomes 0000001234. A longer number
// keeps only its last ten digits. n must not be negative, or the remainders would give characters
// that are not digits.
void WriteCounter(TPayload &p, qint64 n) {
  QChar *digits = p.Text.data() + p.CounterAt;
  for (int i = CounterDigits - 1; i >= 0; --i, n /= 10)
    digits[i] = QLatin1Char(char('0' + n % 10));
}

QString Compact(const QJsonObject &object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The id goes back exactly as it came, number or string, so the client can match the answer to its
// request.
QString Answer(const QJsonObject &request, const QJsonValue &result) {
  return Compact({{"jsonrpc", "2.0"}, {"id", request.value("id")}, {"result", result}});
}

QString UnknownMethod(const QJsonObject &request) {
  const QJsonObject error{{"code", -32601}, {"message", "Method not found"}};
  return Compact({{"jsonrpc", "2.0"}, {"id", request.value("id")}, {"error", error}});
}

// Every variable exists and reads "start"; the flood starts AfterMs after the
// first client connected and goes to every client connected at the time.
class TFlood : public QObject {
public:
  // Keeps a reference to the server, which must outlive this object, but its own copy of the
  // options. The payloads are built here so that Tick() only has to patch digits. The 1 ms
  // interval sets how finely the load is spread, not the rate: at 10000 changes per second a
  // punctual tick sends about ten.
  TFlood(QWebSocketServer &server, const TFloodOptions &options) : Server(server), Options(options) {
    for (int id : Options.Ids)
      Payloads.append(MakePayload(id, Options.Size));
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(1);
    connect(&Timer, &QTimer::timeout, this, &TFlood::Tick);
    connect(&Server, &QWebSocketServer::newConnection, this, &TFlood::Accept);
  }

private:
  void Accept() {
    while (QWebSocket *socket = Server.nextPendingConnection()) {
      Clients.append(socket);
      connect(socket, &QWebSocket::textMessageReceived, this,
              [socket](const QString &text) { Reply(*socket, text); });
      // The socket leaves Clients before it is deleted, so Tick() does not send through a dangling
      // pointer. deleteLater() is needed because the socket is still emitting this signal.
      connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        Clients.removeAll(socket);
        socket->deleteLater();
      });
      // Scheduled is never reset, so there is one flood per process; later clients neither restart
      // nor delay it.
      if (!Scheduled) QTimer::singleShot(Options.AfterMs, this, &TFlood::Begin);
      Scheduled = true;
    }
  }

  // Text that is not a JSON object parses to an empty one, has no id and is dropped without an
  // answer, just like a notification.
  static void Reply(QWebSocket &socket, const QString &text) {
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!request.contains("id")) return;
    const QString method = request.value("method").toString();
    if (method == QLatin1String("VariableExists"))
      socket.sendTextMessage(Answer(request, true));
    else if (method == QLatin1String("ReadString"))
      socket.sendTextMessage(Answer(request, "start"));
    else
      socket.sendTextMessage(UnknownMethod(request));
  }

  void Begin() {
    // Widened before multiplying, so a large rate times a long duration does not overflow int. The
    // defaults give 100000 changes.
    Total = qint64(Options.Rate) * Options.Seconds;
    std::fprintf(stderr, "flood started\n");
    std::fflush(stderr);
    Clock.start();
    Timer.start();
  }

  // Sends what is due by now, so a late tick catches up instead of slowing down.
  void Tick() {
    // Multiplies before dividing to keep fractions of a second: at rate 10000, 250 ms make 2500
    // due. The cap at Total lets the test for the end below use equality.
    const qint64 due = qMin(Total, Options.Rate * Clock.nsecsElapsed() / 1000000000);
    for (; Sent < due; ++Sent) {
      // Ids take turns while the counter runs across all of them: with ids 104 and 105, 104 gets
      // 0, 2, 4 and 105 gets 1, 3, 5. The list must not be empty, which FloodOptions() ensures.
      TPayload &p = Payloads[Sent % Payloads.size()];
      WriteCounter(p, Sent);
      for (QWebSocket *socket : std::as_const(Clients))
        socket->sendTextMessage(p.Text);
      // Counts one frame per client, so 100 changes sent to two clients add 200. With no client
      // connected, Sent still advances and Frames does not.
      Frames += Clients.size();
    }
    if (Sent == Total) Finish();
  }

  void Finish() {
    Timer.stop();
    std::fprintf(stderr, "flood over: %lld changes, %lld frames in %lld ms\n", Sent, Frames,
                 qint64(Clock.elapsed()));
    std::fflush(stderr);
  }

  QWebSocketServer &Server;
  TFloodOptions Options;
  QList<TPayload> Payloads;
  QList<QWebSocket *> Clients;
  QTimer Timer;
  QElapsedTimer Clock;
  bool Scheduled = false;
  qint64 Total = 0, Sent = 0, Frames = 0;
};

// Speaks WebSocket but never JSON: every message gets a broken answer back.
class TGarble : public QObject {
public:
  explicit TGarble(QWebSocketServer &server) : Server(server) {
    connect(&Server, &QWebSocketServer::newConnection, this, &TGarble::Accept);
  }

private:
  void Accept() {
    while (QWebSocket *socket = Server.nextPendingConnection()) {
      connect(socket, &QWebSocket::textMessageReceived, this, [socket](const QString &) {
        // The frame itself is valid WebSocket text; only its content fails to parse, so the error
        // surfaces in the client's JSON handling.
        socket->sendTextMessage(QStringLiteral(R"(}{ not json "jsonrpc":"2.0","id": ][)"));
      });
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  QWebSocketServer &Server;
};

enum class TSlowMode { Slow, Serial, Sparse, Reverse };

// A server that answers what it answers right, but late, seldom or out of order.
class TSlow : public QObject {
public:
  TSlow(QWebSocketServer &server, TSlowMode mode, int delayMs) : Server(server), Mode(mode), DelayMs(delayMs) {
    Quiet.setSingleShot(true);
    Quiet.setInterval(Mode == TSlowMode::Serial ? DelayMs : 100);
    connect(&Quiet, &QTimer::timeout, this, &TSlow::SendHeld);
    connect(&Server, &QWebSocketServer::newConnection, this, &TSlow::Accept);
  }

private:
  struct THeld {
    QPointer<QWebSocket> Socket;
    QString Text;
    int ReadId;
  };

  void Accept() {
    while (QWebSocket *socket = Server.nextPendingConnection()) {
      connect(socket, &QWebSocket::textMessageReceived, this,
              [this, socket](const QString &text) { Take(socket, text); });
      connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Take(QWebSocket *socket, const QString &text) {
    const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!request.contains("id")) return;
    ++Requests;
    const QString method = request.value("method").toString();
    const int id = request.value("params").toObject().value("id").toInt();
    const bool read = method == QLatin1String("ReadString");
    const QString answer = method == QLatin1String("VariableExists") ? Answer(request, true)
                           : read ? Answer(request, QStringLiteral("Value %1").arg(id))
                                  : UnknownMethod(request);
    const THeld held{socket, answer, read ? id : 0};
    if (Mode == TSlowMode::Sparse) {
      if (Requests % 10 == 1) Send(held);
    } else if (Mode == TSlowMode::Slow) {
      QTimer::singleShot(DelayMs, this, [held] { Send(held); });
    } else if (Mode == TSlowMode::Serial) {
      Held.append(held);
      if (!Quiet.isActive()) Quiet.start();
    } else {
      Held.append(held);
      Quiet.start();
    }
  }

  void SendHeld() {
    if (Mode == TSlowMode::Serial) {
      if (!Held.isEmpty()) Send(Held.takeFirst());
      if (!Held.isEmpty()) Quiet.start();
      return;
    }
    for (auto it = Held.crbegin(); it != Held.crend(); ++it) Send(*it);
    Held.clear();
  }

  static void Send(const THeld &held) {
    if (!held.Socket) return;
    held.Socket->sendTextMessage(held.Text);
    if (held.ReadId == 0) return;
    std::fprintf(stderr, "answered %d\n", held.ReadId);
    std::fflush(stderr);
  }

  QWebSocketServer &Server;
  const TSlowMode Mode;
  const int DelayMs;
  qint64 Requests = 0;
  QList<THeld> Held;
  QTimer Quiet;
};

// Takes every connection and then does nothing with it, keeping it open.
class THang : public QObject {
public:
  // Works on plain TCP, so a WebSocket client gets its connection but no reply to its handshake.
  explicit THang(QTcpServer &server) : Server(server) {
    connect(&Server, &QTcpServer::newConnection, this, &THang::Accept);
  }

private:
  void Accept() {
    while (QTcpSocket *socket = Server.nextPendingConnection())
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }

  QTcpServer &Server;
};

// Returns the exit code, so callers can report and leave in one statement. The message goes to
// stderr, apart from the "listening on" line on stdout.
int Fail(const QString &message) {
  std::fprintf(stderr, "orvo-hostile-server: %s\n", qPrintable(message));
  return 2;
}

void AddOptions(QCommandLineParser &parser) {
  parser.addHelpOption();
  parser.addOption({"port", "Port to listen on; 0 picks a free one.", "port", "0"});
  parser.addOption({"mode", "flood, garble, hang, slow, sparse or reverse.", "mode", "flood"});
  parser.addOption({"after-ms", "flood: wait after the first client connected.", "ms", "2000"});
  parser.addOption({"rate", "flood: changes per second.", "count", "10000"});
  parser.addOption({"seconds", "flood: how long it lasts.", "seconds", "10"});
  parser.addOption({"size", "flood: characters per value.", "count", "3000"});
  parser.addOption({"ids", "flood: comma-separated ids to change in turn.", "ids", "104"});
  parser.addOption({"delay-ms", "slow: how long each answer takes.", "ms", "700"});
  parser.addOption({"serial", "slow: one answer after another."});
}

// Returns nullopt if a number does not parse, no id is left or the rate is not positive. Spaces
// and empty entries in the id list are tolerated: "104, ,105" fails on the blank entry, but
// "104,,105" gives two ids.
std::optional<TFloodOptions> FloodOptions(const QCommandLineParser &parser) {
  TFloodOptions options;
  bool ok[4] = {};
  options.AfterMs = parser.value("after-ms").toInt(&ok[0]);
  options.Rate = parser.value("rate").toInt(&ok[1]);
  options.Seconds = parser.value("seconds").toInt(&ok[2]);
  options.Size = parser.value("size").toInt(&ok[3]);
  options.Ids.clear();
  for (const QString &id : parser.value("ids").split(',', Qt::SkipEmptyParts)) {
    bool idOk = false;
    options.Ids.append(id.trimmed().toInt(&idOk));
    if (!idOk) return std::nullopt;
  }
  if (!(ok[0] && ok[1] && ok[2] && ok[3]) || options.Ids.isEmpty() || options.Rate <= 0) return std::nullopt;
  return options;
}

void SayListening(quint16 port) {
  std::printf("listening on 127.0.0.1:%u\n", unsigned(port));
  // Output to a pipe is usually buffered, so without the flush a helper waiting for this line
  // could wait indefinitely.
  std::fflush(stdout);
}

int ServeHang(QCoreApplication &app, quint16 port) {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, port)) return Fail("cannot listen: " + server.errorString());
  THang hang(server);
  // Reports the port actually bound, which differs from the requested one when that was 0.
  SayListening(server.serverPort());
  return app.exec();
}

int ServeWebSocket(QCoreApplication &app, quint16 port, const QString &mode, const TFloodOptions &flood,
                   int delayMs, bool serial) {
  QWebSocketServer server(QStringLiteral("orvo-hostile-server"), QWebSocketServer::NonSecureMode);
  if (!server.listen(QHostAddress::LocalHost, port)) return Fail("cannot listen: " + server.errorString());
  std::unique_ptr<QObject> behaviour;
  if (mode == QLatin1String("flood"))
    behaviour = std::make_unique<TFlood>(server, flood);
  else if (mode == QLatin1String("slow"))
    behaviour = std::make_unique<TSlow>(server, serial ? TSlowMode::Serial : TSlowMode::Slow, delayMs);
  else if (mode == QLatin1String("sparse"))
    behaviour = std::make_unique<TSlow>(server, TSlowMode::Sparse, 0);
  else if (mode == QLatin1String("reverse"))
    behaviour = std::make_unique<TSlow>(server, TSlowMode::Reverse, 0);
  else
    behaviour = std::make_unique<TGarble>(server);
  SayListening(server.serverPort());
  return app.exec();
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  AddOptions(parser);
  parser.process(app);
  bool portOk = false;
  const uint port = parser.value("port").toUInt(&portOk);
  if (!portOk || port > 65535) return Fail("not a port: " + parser.value("port"));
  const QString mode = parser.value("mode");
  const auto flood = FloodOptions(parser);
  if (!flood) return Fail("bad flood options");
  bool delayOk = false;
  const int delayMs = parser.value("delay-ms").toInt(&delayOk);
  if (!delayOk || delayMs < 0) return Fail("not a delay: " + parser.value("delay-ms"));
  if (mode == QLatin1String("hang")) return ServeHang(app, quint16(port));
  if (!QStringList{"flood", "garble", "slow", "sparse", "reverse"}.contains(mode)) return Fail("unknown mode: " + mode);
  return ServeWebSocket(app, quint16(port), mode, *flood, delayMs, parser.isSet("serial"));
}

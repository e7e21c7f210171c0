// orvotron-sim under abuse from a program on the same machine: more
// connections than it has file descriptors, connections that never finish
// the handshake, clients that never read, and a store filled with values.

#include "TestSupport.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Written out: long values need no escapes, and QJsonDocument is slow.
QString setValue(int requestId, int id, const QString &value) {
  return QString("{\"jsonrpc\":\"2.0\",\"id\":%1,\"method\":\"SetValue\",\"params\":{\"id\":%2,\"value\":\"")
             .arg(requestId)
             .arg(id) +
         value + "\"}}";
}

// The next message that is not a push.
QJsonObject nextAnswer(RawClient &client, std::chrono::milliseconds timeout = 10s) {
  for (;;) {
    const QJsonObject message = client.next(timeout);
    if (message.isEmpty() || message.contains("id"))
      return message;
  }
}

// Whether a new client gets an answer to a ReadString of variable 1; false
// at once when the server closes the connection.
bool answersNewClient(quint16 port) {
  RawClient fresh(port);
  waitUntil([&] { return fresh.socket().state() != QAbstractSocket::ConnectingState; }, 10s);
  if (!fresh.isConnected())
    return false;
  fresh.send(rpcRequest(1, "ReadString", {{"id", 1}}));
  return nextAnswer(fresh).value("result").toString() == "one";
}

// Adds a client to `clients` if the server lets it in.
bool joined(std::vector<std::unique_ptr<RawClient>> &clients, quint16 port) {
  auto client = std::make_unique<RawClient>(port);
  waitUntil([&] { return client->socket().state() != QAbstractSocket::ConnectingState; }, 10s);
  if (!client->isConnected())
    return false;
  clients.push_back(std::move(client));
  return true;
}

QString varsFile() { return writeTempFile("limits/vars.txt", "1=one\n"); }

// orvotron-sim with a hard limit of `files` open files, so that it cannot
// raise its way out of it.
class LimitedSim {
public:
  bool start(int files, const QStringList &arguments) {
    process_.setChildProcessModifier([files] {
      const rlimit limit{rlim_t(files), rlim_t(files)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    process_.start(simBinary(), QStringList{"--port", "0", "--vars", varsFile()} + arguments);
    port_ = waitForListening(process_);
    return port_ != 0;
  }
  ~LimitedSim() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  quint16 port() const { return port_; }

private:
  QProcess process_;
  quint16 port_ = 0;
};

// Plain TCP connections, handshake or not.
std::vector<std::unique_ptr<QTcpSocket>> openSockets(quint16 port, int count) {
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  for (int i = 0; i < count; ++i) {
    sockets.push_back(std::make_unique<QTcpSocket>());
    sockets.back()->connectToHost(QHostAddress::LocalHost, port);
  }
  return sockets;
}

bool allClosed(const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
  return std::all_of(sockets.begin(), sockets.end(),
                     [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
}

// A WebSocket client that completes the handshake and then reads no more than
// a few bytes: what the server sends it piles up.
class StalledClient {
public:
  explicit StalledClient(quint16 port) {
    socket_.setReadBufferSize(4096);
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  }
  bool waitUpgraded() {
    QByteArray response;
    const bool done = waitUntil([&] {
      response += socket_.readAll();
      return response.contains("\r\n\r\n");
    });
    return done && response.startsWith("HTTP/1.1 101");
  }
  // Reads everything now, to find out whether the server hung up.
  bool waitDropped() {
    socket_.setReadBufferSize(0);
    return waitUntil(
        [&] {
          socket_.readAll();
          return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        20s);
  }

private:
  QTcpSocket socket_;
};

} // namespace

TEST(ServerLimits, StaysResponsiveWithMoreConnectionsThanFileDescriptors) {
  // The test opens several hundred sockets itself.
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = own.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &own);

  LimitedSim sim;
  ASSERT_TRUE(sim.start(256, {}));
  auto sockets = openSockets(sim.port(), 400);
  waitUntil([&] {
    return std::all_of(sockets.begin(), sockets.end(),
                       [](const auto &s) { return s->state() != QAbstractSocket::ConnectingState; });
  });
  EXPECT_TRUE(answersNewClient(sim.port())) << "a client must get in while 400 connections are open";
  sockets.clear();
  EXPECT_TRUE(answersNewClient(sim.port()));
}

TEST(ServerLimits, MaxClientsRefusesTheRestAndFreesPlacesAsClientsLeave) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", varsFile(), "--max-clients", "3", "--handshake-timeout-ms", "60000"}));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<RawClient>(sim.port()));
    ASSERT_TRUE(clients.back()->waitConnected());
  }
  auto silent = openSockets(sim.port(), 1);
  ASSERT_TRUE(waitUntil([&] { return silent[0]->state() == QAbstractSocket::ConnectedState; }));

  // At the cap, a connection that has not finished its handshake makes way.
  EXPECT_TRUE(answersNewClient(sim.port()));
  EXPECT_TRUE(waitUntil([&] { return allClosed(silent); }));

  // The place of the client just gone is free once the server has seen it go.
  ASSERT_TRUE(waitUntil([&] { return joined(clients, sim.port()); }, 15s));
  RawClient extra(sim.port());
  ASSERT_EQ(extra.socket().state(), QAbstractSocket::ConnectingState);
  EXPECT_TRUE(extra.waitClosed(10s)) << "a fourth client is one too many";

  clients.erase(clients.begin());
  EXPECT_TRUE(waitUntil([&] { return answersNewClient(sim.port()); }, 15s))
      << "a client that leaves makes room for another";
  for (const auto &client : clients)
    EXPECT_TRUE(client->isConnected());
}

TEST(ServerLimits, ConnectionsThatNeverFinishTheHandshakeAreClosed) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", varsFile(), "--handshake-timeout-ms", "300"}));
  auto idle = openSockets(sim.port(), 2);
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(idle.begin(), idle.end(), [](auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
  }));
  idle[1]->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // and never the rest
  RawClient client(sim.port());
  ASSERT_TRUE(client.waitConnected());

  EXPECT_TRUE(waitUntil([&] { return allClosed(idle); }, 10s)) << "sending nothing or half a handshake";
  client.send(rpcRequest(1, "ReadString", {{"id", 1}}));
  EXPECT_EQ(nextAnswer(client).value("result").toString(), "one") << "a finished handshake is kept";
  EXPECT_TRUE(client.isConnected());
}

TEST(ServerLimits, ClientsThatNeverReadAreDroppedOverTheUnsentCap) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", varsFile(), "--max-unsent-mb", "16"}));
  RawClient reader(sim.port());
  ASSERT_TRUE(reader.waitConnected());
  std::vector<std::unique_ptr<StalledClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(std::make_unique<StalledClient>(sim.port()));
    ASSERT_TRUE(stalled.back()->waitUpgraded());
  }
  // 40 MiB to each client: more than loopback buffers hold, and over the cap.
  constexpr int Changes = 40;
  for (int i = 0; i < Changes; ++i) {
    reader.send(setValue(i, 2, QString(1024 * 1024, QChar('a' + i % 26))));
    ASSERT_EQ(nextAnswer(reader).value("result"), QJsonValue(true)) << "change " << i;
  }
  for (auto &client : stalled)
    EXPECT_TRUE(client->waitDropped());
  EXPECT_TRUE(reader.isConnected()) << "a client that reads keeps its place";
  const auto pushes = std::count_if(reader.received().begin(), reader.received().end(), [](const QJsonObject &m) {
    return m.value("method") == QLatin1String("VariableChanged");
  });
  EXPECT_EQ(pushes, Changes);
}

TEST(ServerLimits, SetValueOverTheStoreCapIsAnErrorAndReplacingCountsTheDifference) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--max-total-mb", "1"}));
  RawClient client(sim.port());
  ASSERT_TRUE(client.waitConnected());
  struct Case {
    const char *what;
    int id;
    int bytes;
    bool fits;
  };
  constexpr int K = 1000;
  const std::vector<Case> cases = {
      {"a first value", 1, 600 * K, true},
      {"a second one that does not fit", 2, 600 * K, false},
      {"replacing the first with a larger one", 1, 900 * K, true},
      {"a small one beside it", 2, 100 * K, true},
      {"one more", 3, 100 * K, false},
      {"replacing with a smaller one", 1, 800 * K, true},
      {"now there is room", 3, 100 * K, true},
  };
  int requestId = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ++requestId;
    client.send(setValue(requestId, c.id, QString(c.bytes, QChar('a' + requestId))));
    const QJsonObject reply = nextAnswer(client);
    EXPECT_EQ(reply.contains("result"), c.fits);
    EXPECT_EQ(reply.value("error").toObject().value("code").toInt(), c.fits ? 0 : -32002);
    if (!c.fits) {
      EXPECT_TRUE(reply.value("error").toObject().value("message").toString().contains("full"));
    }
  }
  client.send(rpcRequest(++requestId, "ReadString", {{"id", 1}}));
  EXPECT_EQ(nextAnswer(client).value("result").toString().size(), 800 * K) << "a refused value changes nothing";

  // Each variable costs something even when empty, so their number is bounded too.
  constexpr int Empty = 4000;
  for (int i = 0; i < Empty; ++i)
    client.send(setValue(++requestId, 100 + i, ""));
  int refused = 0;
  for (int i = 0; i < Empty; ++i)
    refused += nextAnswer(client).contains("error");
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, Empty);
}

TEST(ServerLimits, BadLimitOptionsAndOversizedVarsFilesStopTheServer) {
  const QString big = writeTempFile("limits/big.txt", QByteArray(2 * 1024 * 1024, 'x'));
  const QString vars = writeTempFile("limits/big-vars.txt", "1=@" + big.toUtf8() + "\n");
  const std::vector<QStringList> cases = {
      {"--max-clients", "0"},
      {"--handshake-timeout-ms", "soon"},
      {"--max-unsent-mb", "-1"},
      {"--max-total-mb", "1", "--vars", vars},
  };
  for (const QStringList &arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    QProcess process;
    process.start(simBinary(), QStringList{"--port", "0"} + arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_FALSE(process.readAllStandardError().isEmpty());
  }
}

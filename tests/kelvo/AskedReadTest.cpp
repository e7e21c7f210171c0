// Reads that are asked for and answered later: against orvotron-sim for the
// answers themselves, and against a scripted server on loopback for the
// timing the sim never shows (answers held back, changes pushed between).

#include "kelvo/KelvoClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace testing_support;
using kelvo::KelvoClient;
using kelvo::ValueKind;
using namespace std::chrono_literals;

namespace {

// One delivery to the main thread: a change (kind Changed) or an answer.
struct Delivered {
  int id;
  ValueKind kind;
  QByteArray value;
  bool operator==(const Delivered &) const = default;
};

void PrintTo(const Delivered &d, std::ostream *os) {
  static const char *const kinds[] = {"changed", "read", "not found", "failed"};
  *os << d.id << " " << kinds[int(d.kind)] << " \"" << d.value.toStdString() << '"';
}

struct Deliveries {
  std::vector<Delivered> got;
  void attach(KelvoClient &client) {
    client.setChangeHandler([this](int id, const QByteArray &value) {
      got.push_back({id, ValueKind::Changed, value});
    });
    client.setAnswerHandler([this](int id, ValueKind kind, const QByteArray &value) {
      got.push_back({id, kind, value});
    });
  }
};

void settle() { waitUntil([] { return false; }, 200ms); }

// A server whose answers the test writes: each request goes to `script`,
// which answers it (or not) through the helpers below.
class TScriptedServer {
public:
  using TScript = std::function<void(TScriptedServer &, const QJsonObject &request)>;
  explicit TScriptedServer(TScript script) : Script(std::move(script)) {
    Server.listen(QHostAddress::LocalHost);
    QObject::connect(&Server, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket *socket = Server.nextPendingConnection()) {
        Sockets.emplace_back(socket); // ours to delete
        Client = socket;
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
          const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
          Requests.append(request);
          Script(*this, request);
        });
      }
    });
  }
  quint16 port() const { return Server.serverPort(); }
  void answer(const QJsonObject &request, const QJsonValue &result) {
    send({{"jsonrpc", "2.0"}, {"id", request.value("id")}, {"result", result}});
  }
  void answerNotFound(const QJsonObject &request) {
    send({{"jsonrpc", "2.0"},
          {"id", request.value("id")},
          {"error", QJsonObject{{"code", -32001}, {"message", "Variable not found"}}}});
  }
  void push(int id, const QString &value) {
    send({{"jsonrpc", "2.0"}, {"method", "VariableChanged"}, {"params", QJsonObject{{"id", id}, {"value", value}}}});
  }
  void later(int ms, std::function<void()> work) { QTimer::singleShot(ms, Client, std::move(work)); }
  static bool isProbe(const QJsonObject &request) { return request.value("method") == "VariableExists"; }
  static int idOf(const QJsonObject &request) { return request.value("params").toObject().value("id").toInt(); }

  QList<QJsonObject> Requests;

private:
  void send(const QJsonObject &message) {
    if (Client) Client->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  TScript Script;
  QWebSocketServer Server{QStringLiteral("scripted"), QWebSocketServer::NonSecureMode};
  std::vector<std::unique_ptr<QWebSocket>> Sockets;
  QWebSocket *Client = nullptr;
};

void connectInBackground(KelvoClient &client, quint16 port) {
  client.connectInBackground("127.0.0.1", port);
  ASSERT_TRUE(waitUntil([&] { return client.isOnline(); }, 3s)) << "never online";
}

TEST(AskedRead, AnswersComeFromTheEventLoopWithWhatAReadWouldHaveSaid) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", writeTempFile("asked/vars.txt", "1=one\n2=\n3=Grüße °C\n")}));
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  connectInBackground(client, sim.port());
  for (int id : {1, 2, 3, 4}) ASSERT_TRUE(client.requestRead(id));
  EXPECT_TRUE(deliveries.got.empty()) << "an answer came inside the call";
  ASSERT_TRUE(client.awaitReads(3s));
  EXPECT_TRUE(deliveries.got.empty()) << "waiting delivered";
  client.deliverWaiting();
  const std::vector<Delivered> expected = {{1, ValueKind::Read, "one"},
                                           {2, ValueKind::Read, ""},
                                           {3, ValueKind::Read, "Grüße °C"},
                                           {4, ValueKind::NotFound, ""}};
  EXPECT_EQ(deliveries.got, expected);
  settle();
  EXPECT_EQ(deliveries.got, expected) << "the scheduled delivery gave some twice";
  EXPECT_TRUE(client.isOnline()) << "an unknown id cost the connection";
}

TEST(AskedRead, OfflineNothingIsAskedAndTheWaitIsOverAtOnce) {
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  EXPECT_FALSE(client.requestRead(1));
  EXPECT_TRUE(client.awaitReads(0ms));
  const quint16 refusing = freePort();
  client.connectInBackground("127.0.0.1", refusing);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.awaitOnline(2s));
  EXPECT_LT(clock.elapsed(), 1000) << "ms waited on a port that refuses at once";
  settle();
  EXPECT_TRUE(deliveries.got.empty());
}

// The order of what the server sent holds: a change pushed while a read of
// the same variable is out is newer than that read's answer, however late
// the answer comes; a change pushed after the answer came follows it.
TEST(AskedRead, APushWhileTheReadIsOutWinsOverItsAnswer) {
  const struct {
    const char *name;
    int pushAfterMs;   // after the read came in; -1: no push
    int answerAfterMs; // after the read came in
    std::vector<Delivered> delivered;
  } cases[] = {
      {"pushed before the late answer", 0, 300, {{7, ValueKind::Changed, "newer"}}},
      {"pushed after the answer", 300, 0, {{7, ValueKind::Read, "older"}, {7, ValueKind::Changed, "newer"}}},
      {"no push", -1, 100, {{7, ValueKind::Read, "older"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server([&c](TScriptedServer &s, const QJsonObject &request) {
      if (TScriptedServer::isProbe(request)) return s.answer(request, true);
      if (c.pushAfterMs >= 0) s.later(c.pushAfterMs, [&s] { s.push(7, "newer"); });
      s.later(c.answerAfterMs, [&s, request] { s.answer(request, "older"); });
    });
    KelvoClient client;
    Deliveries deliveries;
    deliveries.attach(client);
    ASSERT_NO_FATAL_FAILURE(connectInBackground(client, server.port()));
    ASSERT_TRUE(client.requestRead(7));
    ASSERT_TRUE(waitUntil([&] { return client.awaitReads(0ms) && deliveries.got.size() >= c.delivered.size(); }));
    settle();
    EXPECT_EQ(deliveries.got, c.delivered);
  }
}

// A change nobody takes does not stand in for the answer: without a change
// routine the read's answer is still the latest word.
TEST(AskedRead, APushThatNobodyTakesLeavesTheAnswer) {
  TScriptedServer server([](TScriptedServer &s, const QJsonObject &request) {
    if (TScriptedServer::isProbe(request)) return s.answer(request, true);
    s.push(7, "newer");
    s.later(100, [&s, request] { s.answer(request, "older"); });
  });
  KelvoClient client;
  std::vector<Delivered> got;
  client.setAnswerHandler([&got](int id, ValueKind kind, const QByteArray &value) { got.push_back({id, kind, value}); });
  ASSERT_NO_FATAL_FAILURE(connectInBackground(client, server.port()));
  ASSERT_TRUE(client.requestRead(7));
  ASSERT_TRUE(waitUntil([&] { return !got.empty(); })) << "the answer was swallowed";
  EXPECT_EQ(got, (std::vector<Delivered>{{7, ValueKind::Read, "older"}}));
}

// A change waits for delivery, then a read of the same variable fails as the
// connection ends: the failure says nothing newer than the change, which is
// what the main thread gets. The main thread takes nothing in between.
TEST(AskedRead, AFailedReadDoesNotReplaceAChangeStillWaiting) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", writeTempFile("waiting/vars.txt", "7=start\n")}));
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  ASSERT_NO_FATAL_FAILURE(connectInBackground(client, sim.port()));
  ASSERT_EQ(QProcess::execute(simBinary(), {"set", "--port", QString::number(sim.port()), "7", "pushed"}), 0);
  // The change reaches the queue; the main thread must not take it, so there
  // is nothing to wait on but time, given generously for a loaded machine.
  QThread::msleep(1500);
  sim.pause();
  ASSERT_TRUE(client.requestRead(7));
  QThread::msleep(100);
  sim.kill(); // the connection ends with the read out
  ASSERT_TRUE(client.awaitReads(3s));
  client.deliverWaiting();
  EXPECT_EQ(deliveries.got, (std::vector<Delivered>{{7, ValueKind::Changed, "pushed"}}));
}

// A server that answers one request after another, slowly, is answering: a
// read that waits longer than a read may wait while nothing is answered
// still gets its value, and the server stays online.
TEST(AskedRead, AServerAnsweringOneRequestAfterAnotherIsNotLost) {
  constexpr int Count = 16, EachMs = 400; // 6.4 s for the last
  QList<QJsonObject> queue;
  QTimer next;
  next.setInterval(EachMs);
  TScriptedServer server([&](TScriptedServer &s, const QJsonObject &request) {
    if (TScriptedServer::isProbe(request)) return s.answer(request, true);
    queue.append(request);
    if (!next.isActive()) {
      QObject::connect(&next, &QTimer::timeout, [&] {
        if (queue.isEmpty()) return;
        const QJsonObject first = queue.takeFirst();
        s.answer(first, QStringLiteral("v%1").arg(TScriptedServer::idOf(first)));
      });
      next.start();
    }
  });
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  ASSERT_NO_FATAL_FAILURE(connectInBackground(client, server.port()));
  for (int id = 1; id <= Count; ++id) ASSERT_TRUE(client.requestRead(id));
  ASSERT_TRUE(waitUntil([&] { return deliveries.got.size() >= size_t(Count); }, 12s));
  for (const Delivered &d : deliveries.got)
    EXPECT_EQ(d.kind, ValueKind::Read) << "variable " << d.id;
  EXPECT_TRUE(client.isOnline());
}

// The reads of one moment go out together: this server answers none until
// all fifty have come, which reads one after the other would never reach.
// The answers come back in reverse order and still reach the right ids.
TEST(AskedRead, ReadsAskedTogetherGoOutTogether) {
  constexpr int Count = 50;
  QList<QJsonObject> held;
  TScriptedServer server([&held](TScriptedServer &s, const QJsonObject &request) {
    if (TScriptedServer::isProbe(request)) return s.answer(request, true);
    held.append(request);
    if (held.size() < Count) return;
    for (auto it = held.crbegin(); it != held.crend(); ++it)
      s.answer(*it, QStringLiteral("value %1").arg(TScriptedServer::idOf(*it)));
  });
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  ASSERT_NO_FATAL_FAILURE(connectInBackground(client, server.port()));
  for (int id = 1; id <= Count; ++id) ASSERT_TRUE(client.requestRead(id));
  ASSERT_TRUE(client.requestRead(1)) << "a second read of a variable while one is out";
  ASSERT_TRUE(waitUntil([&] { return deliveries.got.size() >= size_t(Count); }))
      << held.size() << " reads reached the server";
  settle();
  ASSERT_EQ(deliveries.got.size(), size_t(Count)) << "one answer per variable";
  for (const Delivered &d : deliveries.got)
    EXPECT_EQ(d.value, QStringLiteral("value %1").arg(d.id).toUtf8());
  EXPECT_EQ(held.size(), Count) << "the second read of variable 1 went out too";
  EXPECT_TRUE(client.awaitReads(0ms));
}

// A server that takes a read and never answers it: the read fails after its
// time, the server counts as lost, and it is sought again in the background.
TEST(AskedRead, AReadNeverAnsweredFailsAndTheServerCountsAsLost) {
  int probes = 0;
  TScriptedServer server([&probes](TScriptedServer &s, const QJsonObject &request) {
    if (TScriptedServer::isProbe(request)) {
      ++probes;
      s.answer(request, true);
    }
  });
  KelvoClient client;
  Deliveries deliveries;
  deliveries.attach(client);
  ASSERT_NO_FATAL_FAILURE(connectInBackground(client, server.port()));
  ASSERT_TRUE(client.requestRead(5));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(waitUntil([&] { return !deliveries.got.empty(); }, 10s));
  EXPECT_GE(clock.elapsed(), 4500);
  EXPECT_EQ(deliveries.got.front(), (Delivered{5, ValueKind::ReadFailed, ""}));
  EXPECT_FALSE(client.isOnline());
  EXPECT_TRUE(waitUntil([&] { return client.isOnline(); }, 5s)) << "not sought again";
  EXPECT_EQ(probes, 2);
}

} // namespace

// The C++ client against a real orvotron-sim on loopback; each test gets fresh
// client instances, so no state leaks between tests.

#include "kelvo/KelvoClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testing_support;
using kelvo::KelvoClient;
using namespace std::chrono_literals;

namespace {

struct Change {
  int id;
  QByteArray value;
  bool onMainThread;
};

// Collects the changes a client delivers.
struct Recorder {
  QList<Change> changes;
  kelvo::ChangeHandler handler() {
    return [this](int id, const QByteArray &value) {
      changes << Change{id, value, QThread::currentThread() == qApp->thread()};
    };
  }
  qsizetype countFor(int id) const {
    return std::count_if(changes.begin(), changes.end(), [id](const Change &c) { return c.id == id; });
  }
};

qint64 millisecondsFor(const std::function<void()> &work) {
  QElapsedTimer clock;
  clock.start();
  work();
  return clock.elapsed();
}

class KelvoClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    const QString vars = writeTempFile("client/vars.txt", "1=one\n2=two\n");
    ASSERT_TRUE(sim.start({"--vars", vars}));
  }
  void connect(KelvoClient &client) {
    client.connectTo("127.0.0.1", sim.port());
    ASSERT_TRUE(client.isOnline());
  }
  SimProcess sim;
};

} // namespace

TEST(KelvoClientNoServer, StaysOfflineAndFindsAServerStartedLater) {
  const quint16 port = freePort();
  KelvoClient client;
  // A refused connection fails fast, every time: nothing timed out, so
  // nothing is held off or left to a background search.
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", port); }), 300);
  EXPECT_FALSE(client.isOnline());
  EXPECT_EQ(client.variableExists(1), std::nullopt);
  EXPECT_EQ(client.readString(1), std::nullopt);

  // Tries again, still nothing there.
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", port); }), 300);
  EXPECT_FALSE(client.isOnline());

  SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", writeTempFile("later/vars.txt", "1=found\n")}, port));
  client.connectTo("127.0.0.1", port);
  ASSERT_TRUE(client.isOnline());
  EXPECT_EQ(client.readString(1), QByteArray("found"));
}

TEST(KelvoClientNoServer, RefusesAddressesThatCannotBeUsed) {
  KelvoClient client;
  for (const auto &[host, port] : {std::pair<QByteArray, int>{"", 3773}, {"127.0.0.1", 0},
                                   {"127.0.0.1", 70000}, {"127.0.0.1", -1}}) {
    client.connectTo(host, port);
    EXPECT_FALSE(client.isOnline()) << host.constData() << ":" << port;
  }
}

TEST_F(KelvoClientTest, ReadsKnownIdsAndReportsUnknownOnes) {
  KelvoClient client;
  connect(client);
  EXPECT_EQ(client.variableExists(1), true);
  EXPECT_EQ(client.readString(2), QByteArray("two"));
  EXPECT_EQ(client.variableExists(999), false);
  EXPECT_EQ(client.readString(999), std::nullopt);
  EXPECT_TRUE(client.isOnline()) << "an error answer must not cost the connection";
  EXPECT_EQ(client.readString(1), QByteArray("one"));
}

TEST_F(KelvoClientTest, ValuesArriveUnchangedByReadAndByNotification) {
  const QList<QByteArray> values = {
      "tab\there",   "carriage\rreturn", "line1\nline2\r\n", "Grüße °C ✓", "",
      "  padded  ",  "\\n stays as typed", "{\"looks\": [\"like json\"]}",
      QByteArray(200000, 'x'),
  };
  KelvoClient reader, writer;
  connect(reader);
  connect(writer);
  Recorder recorder;
  reader.setChangeHandler(recorder.handler());
  ASSERT_TRUE(writer.setValue(50, "start"));
  ASSERT_TRUE(waitUntil([&] { return recorder.countFor(50) == 1; }));
  for (const QByteArray &value : values) {
    SCOPED_TRACE(value.left(40).toStdString());
    recorder.changes.clear();
    ASSERT_TRUE(writer.setValue(50, value));
    ASSERT_TRUE(waitUntil([&] { return recorder.countFor(50) == 1; }));
    EXPECT_EQ(recorder.changes.first().value, value);
    EXPECT_EQ(reader.readString(50), value);
  }
}

TEST_F(KelvoClientTest, NotificationsRunOnTheMainThreadOnceEachInArrivalOrder) {
  KelvoClient reader, writer;
  connect(reader);
  connect(writer);
  Recorder recorder;
  for (int i = 0; i < 3; ++i) // replacing the handler must not duplicate delivery
    reader.setChangeHandler(recorder.handler());
  constexpr int Count = 100;
  for (int i = 0; i < Count; ++i)
    ASSERT_TRUE(writer.setValue(100 + i, QByteArray::number(i)));
  ASSERT_TRUE(waitUntil([&] { return recorder.changes.size() >= Count; }));
  waitUntil([] { return false; }, 200ms); // anything extra would show up now
  ASSERT_EQ(recorder.changes.size(), Count);
  for (int i = 0; i < Count; ++i) {
    EXPECT_EQ(recorder.changes[i].id, 100 + i);
    EXPECT_EQ(recorder.changes[i].value, QByteArray::number(i));
    EXPECT_TRUE(recorder.changes[i].onMainThread);
  }
}

// This thread sits in blocking calls while the changes come, so they all wait
// for it at once: only the latest value of each variable is worth delivering.
TEST_F(KelvoClientTest, ChangesThatWaitCollapseIntoTheLatestValueOfEachVariable) {
  KelvoClient reader, writer;
  connect(reader);
  connect(writer);
  Recorder recorder;
  reader.setChangeHandler(recorder.handler());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(writer.setValue(70, "seventy " + QByteArray::number(i)));
    if (i == 20) {
      ASSERT_TRUE(writer.setValue(71, "seventy-one"));
    }
  }
  ASSERT_TRUE(writer.setValue(72, "seventy-two"));
  ASSERT_EQ(reader.readString(72), QByteArray("seventy-two")); // all of them have reached the reader
  ASSERT_TRUE(waitUntil([&] { return recorder.countFor(72) == 1; }));
  waitUntil([] { return false; }, 200ms);
  ASSERT_EQ(recorder.changes.size(), 3);
  // In the order of the values delivered: 70's latest came after 71's.
  EXPECT_EQ(recorder.changes[0].id, 71);
  EXPECT_EQ(recorder.changes[1].id, 70);
  EXPECT_EQ(recorder.changes[1].value, QByteArray("seventy 49"));
  EXPECT_EQ(recorder.changes[2].id, 72);
}

TEST_F(KelvoClientTest, NotificationsWaitUntilTheBlockedReadReturns) {
  KelvoClient reader, writer;
  connect(reader);
  connect(writer);
  bool reading = false;
  int deliveredDuringRead = 0, delivered = 0;
  QByteArray last;
  reader.setChangeHandler([&](int, const QByteArray &value) {
    last = value;
    ++delivered;
    deliveredDuringRead += reading ? 1 : 0;
  });
  // Changes stream in from another thread while this one sits in reads.
  constexpr int Count = 40;
  std::atomic<bool> writing = true;
  std::thread feeder([&] {
    for (int i = 0; i < Count; ++i)
      writer.setValue(61, QByteArray::number(i));
    writing = false;
  });
  int reads = 0;
  while (writing || reads < 20) {
    reading = true;
    EXPECT_EQ(reader.readString(1), QByteArray("one"));
    reading = false;
    ++reads;
  }
  feeder.join();
  EXPECT_EQ(delivered, 0) << "nothing may be delivered without the event loop running";
  ASSERT_TRUE(waitUntil([&] { return last == QByteArray::number(Count - 1); }));
  EXPECT_EQ(deliveredDuringRead, 0);
}

TEST_F(KelvoClientTest, GoesOfflineWhenTheServerDiesAndReconnectsAfterRestart) {
  KelvoClient client;
  connect(client);
  const quint16 port = sim.port();
  sim.kill();
  EXPECT_TRUE(waitUntil([&] { return !client.isOnline(); }, 3s));
  EXPECT_EQ(client.readString(1), std::nullopt);

  SimProcess restarted;
  ASSERT_TRUE(restarted.start({"--vars", writeTempFile("restart/vars.txt", "1=again\n")}, port));
  client.connectTo("127.0.0.1", port);
  ASSERT_TRUE(client.isOnline());
  EXPECT_EQ(client.readString(1), QByteArray("again"));
}

TEST_F(KelvoClientTest, AStalledServerStallsOneCallAndIsFoundAgainInTheBackground) {
  KelvoClient client;
  connect(client);
  sim.pause();
  std::optional<QByteArray> value = "unset";
  EXPECT_LT(millisecondsFor([&] { value = client.readString(1); }), 1200)
      << "a call waits less than a second";
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(client.isOnline()) << "a timed-out request must drop the connection";

  // From now on the stalled server is not asked on this thread: every call
  // answers at once, however long the server stays away.
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", sim.port()); }), 100);
    EXPECT_LT(millisecondsFor([&] { EXPECT_EQ(client.readString(1), std::nullopt); }), 100);
    waitUntil([] { return false; }, 1s);
  }
  EXPECT_FALSE(client.isOnline());

  sim.resume();
  // Back online without being asked, within the back-off of the background search.
  EXPECT_TRUE(waitUntil([&] { return client.isOnline(); }, 20s));
  EXPECT_EQ(client.readString(1), QByteArray("one"));
}

// A listener whose conduct the test sets: silent (takes connections and says
// nothing) or slamming the door (closes each at once). Notes when each comes.
class TListener : public QTcpServer {
public:
  TListener() {
    listen(QHostAddress::LocalHost, 0);
    QObject::connect(this, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = nextPendingConnection()) {
        Arrivals.push_back(Clock.elapsed());
        if (Slam) socket->abort();
      }
    });
    Clock.start();
  }
  bool Slam = false;
  std::vector<qint64> Arrivals;
  QElapsedTimer Clock;
};

TEST(KelvoClientSilentServer, OneTimeOutThenABackgroundSearchThatBacksOff) {
  TListener listener;
  KelvoClient client;
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", listener.serverPort()); }), 1500);
  EXPECT_FALSE(client.isOnline());
  const qint64 timedOut = listener.Clock.elapsed();
  listener.Slam = true; // each background try now fails at once
  // Tries 2 s after the time-out, then 4 s and 8 s after each failure.
  waitUntil([] { return false; }, 15s);
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", listener.serverPort()); }), 100)
      << "the search goes on in the background, not here";
  EXPECT_FALSE(client.isOnline());
  ASSERT_EQ(listener.Arrivals.size(), 4u) << "the first connection and three tries";
  const qint64 expected[] = {2000, 4000, 8000};
  qint64 previous = timedOut;
  for (size_t i = 0; i < 3; ++i) {
    // The timers are coarse: within 5 % either way, and the loop's own delay.
    EXPECT_NEAR(listener.Arrivals[i + 1] - previous, expected[i], expected[i] / 10 + 200)
        << "try " << i + 1 << ", time-out at " << timedOut << " ms, arrivals at " << listener.Arrivals[1]
        << ", " << listener.Arrivals[2] << ", " << listener.Arrivals[3] << " ms";
    previous = listener.Arrivals[i + 1];
  }
}

// Connected is not answering: a server that completes the handshake and then
// answers nothing that makes sense is not found again by the background search.
TEST(KelvoClientGarblingServer, TheBackgroundSearchWaitsForARealAnswer) {
  SimProcess garbling;
  ASSERT_TRUE(
      garbling.start({"--mode", "garble"}, 0, qEnvironmentVariable("ORVO_BIN") + "/orvo-hostile-server"));
  KelvoClient client;
  client.connectTo("127.0.0.1", garbling.port());
  ASSERT_TRUE(client.isOnline()) << "the handshake works";
  EXPECT_EQ(client.readString(1), std::nullopt);
  EXPECT_FALSE(client.isOnline());
  // The first try comes 2 s after the time-out and connects; its probe gets garbage.
  EXPECT_FALSE(waitUntil([&] { return client.isOnline(); }, 8s)) << "back online without an answer";
}

TEST_F(KelvoClientTest, ChangesQueuedForADestroyedClientAreDroppedSafely) {
  KelvoClient writer;
  connect(writer);
  Recorder recorder;
  {
    KelvoClient reader;
    connect(reader);
    reader.setChangeHandler(recorder.handler());
    ASSERT_TRUE(writer.setValue(62, "late"));
    QThread::msleep(200); // the change reaches the reader's queue, undelivered
  }
  waitUntil([] { return false; }, 200ms);
  EXPECT_TRUE(recorder.changes.isEmpty());
}

// The C++ client against a real orvotron-sim on loopback; each test gets fresh
// client instances, so no state leaks between tests.

#include "TestSupport.h"
#include "kelvo/KelvoClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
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
  client.connectTo("127.0.0.1", port);
  EXPECT_FALSE(client.isOnline());
  EXPECT_EQ(client.variableExists(1), std::nullopt);
  EXPECT_EQ(client.readString(1), std::nullopt);

  client.connectTo("127.0.0.1", port); // tries again, still nothing there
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
    ASSERT_TRUE(writer.setValue(60, QByteArray::number(i)));
  ASSERT_TRUE(waitUntil([&] { return recorder.countFor(60) >= Count; }));
  waitUntil([] { return false; }, 200ms); // anything extra would show up now
  ASSERT_EQ(recorder.changes.size(), Count);
  for (int i = 0; i < Count; ++i) {
    EXPECT_EQ(recorder.changes[i].value, QByteArray::number(i));
    EXPECT_TRUE(recorder.changes[i].onMainThread);
  }
}

TEST_F(KelvoClientTest, NotificationsWaitUntilTheBlockedReadReturns) {
  KelvoClient reader, writer;
  connect(reader);
  connect(writer);
  bool reading = false;
  int deliveredDuringRead = 0, delivered = 0;
  reader.setChangeHandler([&](int, const QByteArray &) {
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
  ASSERT_TRUE(waitUntil([&] { return delivered == Count; }));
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

TEST_F(KelvoClientTest, AStalledServerCostsEachCallAtMostTheDeadline) {
  KelvoClient client;
  connect(client);
  sim.pause();
  std::optional<QByteArray> value = "unset";
  EXPECT_LT(millisecondsFor([&] { value = client.readString(1); }), 3500);
  EXPECT_EQ(value, std::nullopt);
  EXPECT_FALSE(client.isOnline()) << "a timed-out request must drop the connection";

  // Right after a time-out the stalled server is not asked again: the
  // caller gets its answer at once instead of another 2 s wait.
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", sim.port()); }), 500);
  EXPECT_FALSE(client.isOnline());

  sim.resume();
  // Found again once the hold-off is over (a slow machine may need a try or
  // two while the server catches up).
  EXPECT_TRUE(waitUntil([&] {
    client.connectTo("127.0.0.1", sim.port());
    return client.isOnline();
  }, std::chrono::seconds(15)));
  EXPECT_EQ(client.readString(1), QByteArray("one"));
}

TEST(KelvoClientSilentServer, ConnectGivesUpWhenTheHandshakeNeverComes) {
  QTcpServer silent; // accepts connections and never says a word
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  KelvoClient client;
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", silent.serverPort()); }), 3500);
  EXPECT_FALSE(client.isOnline());
  EXPECT_LT(millisecondsFor([&] { EXPECT_EQ(client.readString(1), std::nullopt); }), 3500);
  EXPECT_LT(millisecondsFor([&] { client.connectTo("127.0.0.1", silent.serverPort()); }), 500)
      << "held off after the time-out";
  std::this_thread::sleep_for(KelvoClient::StalledHoldOff);
  EXPECT_GT(millisecondsFor([&] { client.connectTo("127.0.0.1", silent.serverPort()); }), 1500)
      << "tried again once the hold-off is over";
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

// orvotron-sim's MQTT bridge against a real mosquitto broker on loopback:
// retained and live values, a widget of the snapshot tool, a broker that goes
// away and comes back, refused credentials, floods and large payloads, and
// the options that stop it at start.

#include "MqttBroker.h"
#include "TestSupport.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Turns off the memory limit in the flood test, where the sanitizer's own memory would be counted
// too.
constexpr bool UnderAsan = true;
#else
constexpr bool UnderAsan = false;
#endif

constexpr qsizetype MiB = 1024 * 1024;

// Polls until the server gives exactly this value for the variable. It returns false when the time
// runs out, so callers wrap it in EXPECT_TRUE or ASSERT_TRUE.
bool becomes(quint16 port, int id, const QString &value, std::chrono::milliseconds timeout = 15s) {
  return waitUntil([&] { return readValue(port, id) == value; }, timeout);
}

// Lets time pass with the event loop running.
void pause(std::chrono::milliseconds time) {
  // The condition is never met, so the wait lasts its full time; the result carries no news and is
  // dropped.
  waitUntil([] { return false; }, time);
}

const QByteArray Map = "# the dashboard's values\n"
                       "101=home/outside/temperature %.1f °C\n"
                       "102=zigbee/livingroom#temperature\n"
                       "103=zigbee/livingroom#temperature %.1f °C\n"
                       "104=zigbee/+#state.on\n";

// Each test gets a broker of its own. The servers are local to the test bodies, so they are gone
// before the broker is destroyed.
class MqttBridgeTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(broker.start()); }
  // Writes the map file and gives the options that point the server at this broker. The address is
  // read at the moment of the call, so the broker must already be running on the port the test
  // means to use.
  QStringList bridge(const QByteArray &map = Map) {
    return {"--mqtt", broker.url(), "--map", writeTempFile("mqtt/map.txt", map)};
  }
  MqttBroker broker;
};

} // namespace

TEST_F(MqttBridgeTest, RetainedValuesAreThereAtStartAndChangesFollow) {
  // Published as retained, before the server exists: the broker keeps the value and hands it over
  // when the server subscribes.
  ASSERT_TRUE(broker.publish("home/outside/temperature", "12.345", true));
  ASSERT_TRUE(broker.publish("zigbee/livingroom", R"({"temperature":21.57,"state":{"on":true}})", true));
  SimRun sim;
  ASSERT_TRUE(sim.start(bridge()));
  EXPECT_TRUE(becomes(sim.port(), 101, "12.3 °C")) << readValue(sim.port(), 101).toStdString();
  EXPECT_TRUE(becomes(sim.port(), 102, "21.57"));
  // Read without waiting, because 102, 103 and 104 are all fed by the one message on
  // zigbee/livingroom and 102 has its value by now.
  EXPECT_EQ(readValue(sim.port(), 103), "21.6 °C");
  EXPECT_EQ(readValue(sim.port(), 104), "true");

  RawClient watcher(sim.port());
  // The watcher must be connected before the next publish, or it would miss the push.
  ASSERT_TRUE(watcher.waitConnected());
  // Not a number, so the format with its unit does not apply and the text is served as it came.
  ASSERT_TRUE(broker.publish("home/outside/temperature", "frost"));
  const QJsonObject change = watcher.next(10s);
  EXPECT_EQ(change.value("method").toString(), "VariableChanged");
  EXPECT_EQ(change.value("params").toObject().value("value").toString(), "frost");

  // No JSON where a field is wanted: the variables stay, and each line says
  // so once, however often it comes.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(broker.publish("zigbee/livingroom", "not json"));
  ASSERT_TRUE(waitUntil([&] { return sim.errors().contains("map.txt:5 (zigbee/+)"); }, 10s))
      << sim.errors().toStdString();
  // Leaves time for a repeated complaint to arrive; counting at once could miss it.
  pause(500ms);
  EXPECT_EQ(sim.errors().count("map.txt:3 (zigbee/livingroom): payload is no JSON"), 1)
      << sim.errors().toStdString();
  EXPECT_EQ(readValue(sim.port(), 102), "21.57");
}

TEST_F(MqttBridgeTest, AChangeReachesAWidgetOfTheScreensaver) {
  ASSERT_TRUE(broker.publish("home/outside/temperature", "11", true));
  SimRun sim;
  ASSERT_TRUE(sim.start(bridge()));
  ASSERT_TRUE(becomes(sim.port(), 101, "11.0 °C"));
  // One text widget that takes its text from variable 101 of the server just started.
  const QString settings = writeTempFile("mqtt/dashboard.ini", QString("[Settings]\nServer=127.0.0.1\nPort=%1\n\n"
                                                                       "[Widget01]\nTyp=Text\nColor=#FFFFFF\n"
                                                                       "Fontsize=48\nLeft=40\nTop=100\nName=Outside\n"
                                                                       "ReadStaticText=0\nReadTextFromVariable=1\n"
                                                                       "TextVar=101\n")
                                                                   .arg(sim.port())
                                                                   .toUtf8());
  // Runs the snapshot tool once and returns its picture. The tool waits 1500 ms before it ends,
  // and meanwhile, if given, runs within that time. The picture is converted to RGB32 so that
  // alpha plays no part when pixels are compared.
  const auto take = [&](const QString &name, const std::function<void()> &meanwhile = {}) {
    const QString out = writeTempFile("mqtt/" + name + ".png", "");
    QProcess tool;
    // ORVO_BIN has to name the folder that holds the built tool.
    tool.start(qEnvironmentVariable("ORVO_BIN") + "/orvotron-snapshot",
               {"--settings", settings, "--size", "800x600", "--out", out, "--wait", "1500"});
    EXPECT_TRUE(tool.waitForStarted(5000));
    if (meanwhile)
      meanwhile();
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QImage(out).convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = take("before");
  // Published while the tool runs: the widget shows it from the push.
  const QImage live = take("live", [&] {
    // Late enough for the tool to have started with the old value, and early enough in its 1500 ms
    // for the push to be drawn.
    pause(700ms);
    ASSERT_TRUE(broker.publish("home/outside/temperature", "27.5", true));
  });
  // The third picture is a fresh start with the new value, so the server must hold it first.
  ASSERT_TRUE(becomes(sim.port(), 101, "27.5 °C"));
  const QImage after = take("after");
  // Stops here on a failed picture, since the comparison below reads pixels up to column 799 and
  // row 239.
  ASSERT_EQ(live.size(), QSize(800, 600));
  // Counts differing pixels in rows 60 to 239, the band around the text, whose Top is 100.
  const auto differing = [](const QImage &a, const QImage &b) {
    int count = 0;
    for (int y = 60; y < 240; ++y)
      for (int x = 0; x < 800; ++x)
        count += a.pixel(x, y) != b.pixel(x, y);
    return count;
  };
  EXPECT_GT(differing(before, live), 200) << "the widget's text changed";
  EXPECT_LT(differing(after, live), 20) << "and shows the new value as a fresh start does";
}

TEST_F(MqttBridgeTest, ARestartedBrokerIsReconnected) {
  ASSERT_TRUE(broker.publish("home/outside/temperature", "1", true));
  SimRun sim;
  ASSERT_TRUE(sim.start(bridge()));
  ASSERT_TRUE(becomes(sim.port(), 101, "1.0 °C"));
  // Kept for the restart: the running server goes on trying the address it was given, so the
  // broker has to come back on the same port.
  const quint16 port = broker.port();
  broker.stop();
  ASSERT_TRUE(waitUntil([&] { return sim.errors().contains("lost the connection"); }, 10s))
      << sim.errors().toStdString();
  EXPECT_TRUE(sim.errors().contains("retrying"));
  EXPECT_EQ(readValue(sim.port(), 101), "1.0 °C") << "the last values stay served";
  ASSERT_TRUE(broker.start(QString(), port));
  // Retained, because the server may still be between two tries; it gets the value whenever it
  // subscribes again.
  ASSERT_TRUE(broker.publish("home/outside/temperature", "2", true));
  EXPECT_TRUE(becomes(sim.port(), 101, "2.0 °C", 40s)) << sim.errors().toStdString();
  // Not retained, so this one arrives only if the subscription is live again. It must come after
  // the wait for 2.0, which shows that the server is back.
  ASSERT_TRUE(broker.publish("home/outside/temperature", "3"));
  EXPECT_TRUE(becomes(sim.port(), 101, "3.0 °C"));
}

TEST_F(MqttBridgeTest, CredentialsAreSentAndARefusalIsNamedOnce) {
  const QString passwords = broker.folder() + "/passwords";
  // The -c option creates the file and -b takes the password from the command line instead of
  // asking for it.
  ASSERT_EQ(QProcess::execute("mosquitto_passwd", {"-c", "-b", passwords, "home", "right-pass"}), 0);
  // Starts the broker again on the port it had, now with anonymous clients shut out.
  ASSERT_TRUE(broker.start(QString("allow_anonymous false\npassword_file %1\n").arg(passwords), broker.port()));

  SimRun wrong;
  // The credentials go through writePrivateFile; a file that others can read is turned down at
  // start, as BadOptionsStopTheServerAtStart checks.
  ASSERT_TRUE(wrong.start(bridge() << "--mqtt-credentials"
                                   << writePrivateFile("mqtt/wrong", "username=home\npassword=wrong-pass\n")));
  ASSERT_TRUE(waitUntil([&] { return wrong.errors().contains("refused"); }, 10s)) << wrong.errors().toStdString();
  EXPECT_TRUE(wrong.errors().startsWith("orvotron-sim: mqtt: ")) << wrong.errors().toStdString();
  // mosquitto answers "not authorised" for a wrong password; others say "bad
  // user name or password".
  EXPECT_TRUE(wrong.errors().contains("user name or password")) << wrong.errors().toStdString();
  EXPECT_TRUE(wrong.errors().contains("retrying")) << wrong.errors().toStdString();
  pause(6s); // past two more tries
  // The tries go on, but the same refusal is reported just once.
  EXPECT_EQ(wrong.errors().count("refused"), 1) << wrong.errors().toStdString();
  // The password must not appear in the error output.
  EXPECT_FALSE(wrong.errors().contains("wrong-pass"));

  SimRun right;
  ASSERT_TRUE(right.start(bridge() << "--mqtt-credentials"
                                   << writePrivateFile("mqtt/right", "# home broker\nusername=home\npassword=right-pass\n")));
  ASSERT_TRUE(waitUntil([&] { return right.errors().contains("connected to"); }, 10s)) << right.errors().toStdString();
  EXPECT_FALSE(right.errors().contains("refused"));
}

TEST_F(MqttBridgeTest, StaysResponsiveAndBoundedUnderLargeAndManyMessages) {
  SimRun sim;
  // A message on flood/t feeds both variable 1 and, through the wildcard, variable 3.
  ASSERT_TRUE(sim.start(bridge("1=flood/t\n2=big/t\n3=flood/#\n")));
  // Nothing in this test is retained, so what is published before the connection would be lost.
  ASSERT_TRUE(waitUntil([&] { return sim.errors().contains("connected to"); }, 10s));

  QByteArrayList flood;
  for (int i = 0; i < 10000; ++i)
    flood << QByteArray::number(i);
  ASSERT_TRUE(broker.publishLines("flood/t", flood));
  // Values may pass quickly, but the last of the 10000 has to be the one that stays.
  EXPECT_TRUE(becomes(sim.port(), 1, "9999", 30s));
  EXPECT_EQ(readValue(sim.port(), 3), "9999");

  // Watched through one client's pushes: every read of a 16 MiB value would
  // cost the server memory of its own.
  RawClient watcher(sim.port());
  ASSERT_TRUE(watcher.waitConnected());
  // Counts the pushes of variable 2 with exactly 16 MiB of text. The payload is plain ASCII, so
  // characters and bytes agree. Each call goes through all messages received so far.
  const auto largeChanges = [&] {
    int count = 0;
    for (const QJsonObject &message : watcher.received())
      count += message.value("params").toObject().value("id").toInt() == 2 &&
               message.value("params").toObject().value("value").toString().size() == 16 * MiB;
    return count;
  };
  // The two files lie on either side of the limit: 16777216 bytes are accepted, and one more is
  // dropped and reported.
  const QString largest = writeTempFile("mqtt/largest", QByteArray(16 * MiB, 'x'));
  const QString tooLarge = writeTempFile("mqtt/too-large", QByteArray(16 * MiB + 1, 'y'));
  ASSERT_TRUE(broker.publishFile("big/t", largest));
  EXPECT_TRUE(waitUntil([&] { return largeChanges() == 1; }, 30s));
  ASSERT_TRUE(broker.publishFile("big/t", tooLarge));
  EXPECT_TRUE(waitUntil([&] { return sim.errors().contains("dropped a message of 16777217 bytes on big/t"); }, 30s))
      << sim.errors().toStdString();
  flood.last() = "the end"; // the first flood's last value would be no change
  ASSERT_TRUE(broker.publishLines("flood/t", flood));
  EXPECT_TRUE(waitUntil([&] {
    // Variables 1 and 3 both take this value, so the last push may belong to either.
    const QJsonObject last = watcher.received().isEmpty() ? QJsonObject() : watcher.received().last();
    return last.value("params").toObject().value("value").toString() == "the end";
  }, 30s));
  EXPECT_EQ(readValue(sim.port(), 1), "the end") << "a new client is answered";
  EXPECT_EQ(largeChanges(), 1) << "the dropped payload left the value as it was";

  const qint64 peakKb = sim.memoryKb("VmHWM");
  // A reading of zero or less would pass the limit below without anything having been measured.
  ASSERT_GT(peakKb, 0);
  // The sanitizers' shadow memory and quarantine make the figure meaningless there.
  if (!UnderAsan) {
    // The figure is in kB, so the limit is 300 MiB, held through a flood and two payloads of about
    // 16 MiB.
    EXPECT_LT(peakKb, 300 * 1024) << "peak resident memory " << peakKb << " kB";
  }
  std::printf("orvotron-sim: VmRSS %lld kB, VmHWM %lld kB\n", sim.memoryKb("VmRSS"), peakKb);
}

TEST_F(MqttBridgeTest, AnUnreachableBrokerIsNamedAndTheServerGoesOn) {
  // The fixture's broker is not used here. The first address names a free port, where the
  // connection is refused; the second ends in .invalid, a domain reserved for names that do not
  // resolve.
  const std::vector<std::pair<QString, QString>> cases = {
      {QString("mqtt://127.0.0.1:%1").arg(freePort()), "connection refused; retrying"},
      {"mqtt://no-such-host.invalid", "unknown host no-such-host.invalid; retrying"},
  };
  for (const auto &[url, message] : cases) {
    SimRun sim;
    // The variables file gives 101 a value without the broker, which shows that the server still
    // answers while the bridge keeps retrying.
    ASSERT_TRUE(sim.start({"--mqtt", url, "--map", writeTempFile("mqtt/map.txt", Map), "--vars",
                           writeTempFile("mqtt/vars.txt", "101=as before\n")}));
    EXPECT_TRUE(waitUntil([&] { return sim.errors().contains("orvotron-sim: mqtt: cannot reach"); }, 20s));
    EXPECT_TRUE(sim.errors().contains(message)) << sim.errors().toStdString();
    EXPECT_EQ(readValue(sim.port(), 101), "as before");
  }
}

TEST_F(MqttBridgeTest, BadOptionsStopTheServerAtStart) {
  const QString map = writeTempFile("mqtt/good-map.txt", Map);
  const QString badMap = writeTempFile("mqtt/bad-map.txt", "101=home/t\n\n102=home/u %s\n");
  // Written with writeTempFile on purpose: its open permissions are what the chmod 600 message is
  // about.
  const QString open = writeTempFile("mqtt/open-credentials", "username=a\npassword=b\n");
  const QString config = writeTempFile("mqtt/bad.conf", "# service\nport=0\ncolour=red\n");
  // Pairs of arguments and a piece of the message each must cause. The broker is running, so it is
  // the options that stop the server, not the connection.
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{"--mqtt", broker.url(), "--map", badMap}, badMap + ":3: bad format \"%s\""},
      {{"--mqtt", broker.url(), "--map", "/nonexistent/map.txt"}, "cannot read /nonexistent/map.txt"},
      {{"--mqtt", broker.url()}, "--mqtt needs --map"},
      {{"--map", map}, "need --mqtt"},
      {{"--mqtt", "http://127.0.0.1", "--map", map}, "not a broker address"},
      {{"--mqtt", "mqtt://user:pw@127.0.0.1", "--map", map}, "--mqtt-credentials"},
      {{"--mqtt", broker.url(), "--map", map, "--mqtt-credentials", open}, "chmod 600"},
      {{"--mqtt", broker.url(), "--map", map, "--mqtt-credentials", writePrivateFile("mqtt/nouser", "password=x\n")},
       "no username"},
      {{"--config", config}, config + ":3: unknown option \"colour\""},
      {{"--config", "/nonexistent/orvotron-sim.conf"}, "cannot read /nonexistent/orvotron-sim.conf"},
  };
  for (const auto &[arguments, message] : cases) {
    // Port 0 lets the system pick a free port, so no case can fail over a port already in use.
    const SimOutcome outcome = runSim(QStringList{"--port", "0"} + arguments);
    EXPECT_EQ(outcome.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(outcome.errors.contains(message)) << outcome.errors.toStdString();
  }
}

TEST_F(MqttBridgeTest, TheConfigFileGivesTheOptionsAndTheCommandLineWins) {
  // Written next to the config file, which names them without a folder, so such names have to be
  // looked up from the config's own place.
  writeTempFile("service/map.txt", Map);
  writeTempFile("service/vars.txt", "1=from the config file\n2=only in the config file's vars\n");
  const QString config = writeTempFile("service/orvotron-sim.conf",
                                       QString("# as a service\nlisten=127.0.0.1\nmqtt=%1\nmap=map.txt\n"
                                               "vars = vars.txt\ndemo=false\n")
                                           .arg(broker.url())
                                           .toUtf8());
  ASSERT_TRUE(broker.publish("home/outside/temperature", "8", true));
  SimRun sim;
  ASSERT_TRUE(sim.start({"--config", config, "--vars", writeTempFile("service/mine.txt", "1=from the command line\n")}));
  EXPECT_TRUE(becomes(sim.port(), 101, "8.0 °C"));
  EXPECT_EQ(readValue(sim.port(), 1), "from the command line");
  // The variables file from the command line replaces the one from the config instead of adding to
  // it, so variable 2 has no value.
  EXPECT_EQ(readValue(sim.port(), 2), "(none)");
}

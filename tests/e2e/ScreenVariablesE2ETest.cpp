// The home's own variables switch the screen: on Xvfb with orvotron-sim on
// loopback, a screen variable at 0 leaves a black screen on which no pass
// runs and any other value brings the dashboard back; a brightness variable
// dims the frame, or sets a panel's backlight where there is one (a stand-in
// folder for /sys/class/backlight here) and everything goes back at the end.
// Through the MQTT bridge, a motion message turns the screen on.

#include "DisplayTest.h"
#include "MqttBroker.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace testing_support;

constexpr int ShowMs = 5000;
constexpr int EndMs = 3000;

// A seconds clock and an orange text over the gradient, with the screen's
// variables and `extra` in [Settings].
QString Dashboard(quint16 port, const QString &extra) {
  return QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n%2"
                        "[Widget01]\nTyp=Clock\nShowSeconds=1\nOffsetX=60\nTop=40\n"
                        "[Widget02]\nTyp=Text\nReadTextFromVariable=0\nReadStaticText=1\nStaticText=Hall\n"
                        "Color=#FF8000\nFontsize=40\nLeft=100\nTop=300\n")
      .arg(port)
      .arg(extra);
}

// Night hours that hold now, an hour either side.
QString NightNow(int brightness) {
  const QTime now = QTime::currentTime();
  return QStringLiteral("NightFrom=%1\nNightTo=%2\nNightBrightness=%3\n")
      .arg(now.addSecs(-3600).toString(QStringLiteral("HH:mm")), now.addSecs(3600).toString(QStringLiteral("HH:mm")))
      .arg(brightness);
}

bool SetValue(quint16 port, int id, const QString &value) {
  return runSim({QStringLiteral("set"), QStringLiteral("--port"), QString::number(port), QString::number(id), value})
             .exitCode == 0;
}

// The gradient's top row, 0x1D2941 undimmed.
constexpr quint32 Top = 0x1D2941;
quint32 Dimmed(quint32 rgb, double factor) {
  const auto part = [&](int shift) { return quint32(int(((rgb >> shift) & 0xFF) * factor)) << shift; };
  return part(16) | part(8) | part(0);
}
bool Near(quint32 a, quint32 b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

QByteArray ReadFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

class ScreenVariablesE2E : public TDisplayTest {
protected:
  void SetUp() override {
    TDisplayTest::SetUp();
    if (IsSkipped()) return;
    MouseTo(800, 500);
  }
  bool StartSim(const QByteArray &vars, const QStringList &more = {}) {
    const QString file = writeTempFile(QStringLiteral("screen/vars.txt"), vars);
    return Sim.start(QStringList{QStringLiteral("--vars"), file} + more);
  }
  // Whether the places where the clock, the text and the background are
  // stay black for `ms`.
  static bool StaysBlack(int ms) {
    const QPoint places[] = {{960, 0}, {80, 60}, {150, 320}, {600, 500}, {5, 700}};
    for (int waited = 0; waited <= ms; waited += 250, QThread::msleep(250))
      for (const QPoint p : places)
        if (Display->Pixel(p.x(), p.y()) != 0) return false;
    return true;
  }
  static bool WaitForPixel(const std::function<bool(quint32)> &wanted, int ms = ShowMs) {
    for (int waited = 0; waited <= ms; waited += 20, QThread::msleep(20))
      if (wanted(Display->Pixel(960, 0))) return true;
    return false;
  }
  static bool WaitForTop(quint32 rgb) { return WaitForPixel([rgb](quint32 p) { return Near(p, rgb); }); }
  static bool WaitForBlack() { return WaitForPixel([](quint32 p) { return p == 0; }); }

  SimProcess Sim;
};

TEST_F(ScreenVariablesE2E, TheScreenVariableTurnsTheScreenOffAndOnAndAKeyEndsItWhileOff) {
  ASSERT_TRUE(StartSim("7=1\n"));
  TSaverRun saver(*Display, Dashboard(Sim.port(), QStringLiteral("ScreenVar=7\n")));
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  ASSERT_TRUE(WaitForTop(Top)) << "no dashboard";
  for (const char *off : {"0", "OFF"}) {
    SCOPED_TRACE(off);
    ASSERT_TRUE(SetValue(Sim.port(), 7, QString::fromLatin1(off)));
    ASSERT_TRUE(WaitForBlack()) << "the screen did not go off";
    EXPECT_TRUE(StaysBlack(5000)) << "a pass ran while the screen was off";
    ASSERT_TRUE(SetValue(Sim.port(), 7, QStringLiteral("motion")));
    EXPECT_TRUE(WaitForTop(Top)) << "the dashboard did not come back";
    EXPECT_NE(Display->Pixel(150, 320), 0u) << "the text did not come back";
  }
  ASSERT_TRUE(SetValue(Sim.port(), 7, QStringLiteral("0")));
  ASSERT_TRUE(WaitForBlack());
  Display->Run(QStringLiteral("xdotool"), {"key", "a"});
  EXPECT_TRUE(saver.WaitForExit(EndMs)) << "a key did not end it while off";
  EXPECT_EQ(saver.ExitCode(), 0);
}

// The smaller of the night's brightness and the variable's; a word changes
// nothing.
TEST_F(ScreenVariablesE2E, TheBrightnessIsTheSmallerOfTheVariablesAndTheNights) {
  ASSERT_TRUE(StartSim("8=30\n"));
  TSaverRun saver(*Display, Dashboard(Sim.port(), QStringLiteral("BrightnessVar=8\n") + NightNow(50)));
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  EXPECT_TRUE(WaitForTop(Dimmed(Top, 0.3))) << std::hex << Display->Pixel(960, 0);
  const struct {
    const char *value;
    double factor;
  } steps[] = {{"80", 0.5}, {"bright", 0.5}, {"10", 0.1}, {"100", 0.5}};
  for (const auto &step : steps) {
    SCOPED_TRACE(step.value);
    ASSERT_TRUE(SetValue(Sim.port(), 8, QString::fromLatin1(step.value)));
    QThread::msleep(300);
    EXPECT_TRUE(WaitForTop(Dimmed(Top, step.factor))) << std::hex << Display->Pixel(960, 0);
  }
  MouseTo(800, 560);
  EXPECT_TRUE(saver.WaitForExit(EndMs));
}

// With a backlight the frame stays undimmed and the backlight takes the
// level; SIGTERM while the screen is off puts back level and power.
TEST_F(ScreenVariablesE2E, ABacklightTakesTheBrightnessAndPowerAndGetsBothBackAtTheEnd) {
  QTemporaryDir root;
  const QString panel = root.filePath(QStringLiteral("panel"));
  QDir().mkpath(panel);
  for (const auto &[name, value] : {std::pair{"max_brightness", "200"}, {"brightness", "150"}, {"bl_power", "0"}}) {
    QFile file(panel + u'/' + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(value);
  }
  ASSERT_TRUE(StartSim("9=1\n10=30\n"));
  TSaverRun saver(*Display, Dashboard(Sim.port(), QStringLiteral("ScreenVar=9\nBrightnessVar=10\n")));
  saver.SetEnvironment(QStringLiteral("ORVO_BACKLIGHT_ROOT"), root.path());
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  EXPECT_TRUE(WaitForTop(Top)) << "the frame was dimmed beside the backlight";
  EXPECT_EQ(ReadFile(panel + "/brightness"), "60");
  ASSERT_TRUE(SetValue(Sim.port(), 9, QStringLiteral("0")));
  EXPECT_TRUE(WaitForBlack());
  EXPECT_EQ(ReadFile(panel + "/bl_power"), "4");
  ASSERT_TRUE(SetValue(Sim.port(), 9, QStringLiteral("1")));
  EXPECT_TRUE(WaitForTop(Top));
  EXPECT_EQ(ReadFile(panel + "/bl_power"), "0");
  ASSERT_TRUE(SetValue(Sim.port(), 9, QStringLiteral("0")));
  EXPECT_TRUE(WaitForBlack());
  ::kill(pid_t(saver.Proc().processId()), SIGTERM);
  EXPECT_TRUE(saver.WaitForExit(EndMs));
  EXPECT_EQ(ReadFile(panel + "/bl_power"), "0");
  EXPECT_EQ(ReadFile(panel + "/brightness"), "150");
}

TEST_F(ScreenVariablesE2E, AMotionMessageThroughTheMqttBridgeTurnsTheScreenOn) {
  MqttBroker broker;
  ASSERT_TRUE(broker.start());
  const QString map = writeTempFile(QStringLiteral("screen/map.txt"), "11=home/hall/motion\n");
  ASSERT_TRUE(StartSim("", {QStringLiteral("--mqtt"), broker.url(), QStringLiteral("--map"), map}));
  ASSERT_TRUE(broker.publish(QStringLiteral("home/hall/motion"), "1", true));
  TSaverRun saver(*Display, Dashboard(Sim.port(), QStringLiteral("ScreenVar=11\n")));
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  ASSERT_TRUE(WaitForTop(Top)) << "no dashboard";
  ASSERT_TRUE(broker.publish(QStringLiteral("home/hall/motion"), "0"));
  ASSERT_TRUE(WaitForBlack()) << "the empty hall's screen stayed on";
  ASSERT_TRUE(broker.publish(QStringLiteral("home/hall/motion"), "1"));
  EXPECT_TRUE(WaitForTop(Top)) << "the motion did not turn the screen on";
  MouseTo(800, 560);
  EXPECT_TRUE(saver.WaitForExit(EndMs));
}

} // namespace

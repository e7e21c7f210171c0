// Screen care on real X servers: the night hours' brightness on the frame,
// and at brightness 0 the display off where the server has DPMS, else a
// black frame on which no pass runs. Input ends the screensaver either way.

#include "DisplayTest.h"
#include "Sanitizers.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int EndMs = 3000;

// Settings whose night hours hold now, an hour either side, with a seconds
// clock and an orange text, so that any pass would show.
QString NightNow(int brightness) {
  const QTime now = QTime::currentTime();
  return QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\nNightFrom=%1\nNightTo=%2\nNightBrightness=%3\n"
                        "[Widget01]\nTyp=Clock\nShowSeconds=1\nOffsetX=60\nTop=40\n"
                        "[Widget02]\nTyp=Text\nReadTextFromVariable=0\nReadStaticText=1\nStaticText=Night\n"
                        "Color=#FF8000\nFontsize=40\nLeft=100\nTop=300\n")
      .arg(now.addSecs(-3600).toString(QStringLiteral("HH:mm")), now.addSecs(3600).toString(QStringLiteral("HH:mm")))
      .arg(brightness);
}

// Whether the pixels where the clock, the text and the background are stay
// black for `ms`.
bool StaysBlack(const TXDisplay &display, int ms) {
  const QPoint places[] = {{960, 0}, {80, 60}, {150, 320}, {600, 500}, {5, 700}};
  for (int waited = 0; waited <= ms; waited += 250, QThread::msleep(250))
    for (const QPoint p : places)
      if (display.Pixel(p.x(), p.y()) != 0) return false;
  return true;
}

QString XsetQuery(const TXDisplay &display) { return display.Run(QStringLiteral("xset"), {QStringLiteral("q")}); }

class ScreenCareE2E : public TDisplayTest {};

// The top row of the background's gradient, 0x1D2941, at the night's brightness.
TEST_F(ScreenCareE2E, TheNightDimsTheFrame) {
  const struct {
    int brightness;
    double factor;
  } cases[] = {{100, 1.0}, {30, 0.3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.brightness);
    MouseTo(800, 500);
    TSaverRun saver(*Display, NightNow(c.brightness));
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
    quint32 top = 0;
    for (int i = 0; i < 60 && top == 0; ++i, QThread::msleep(50)) top = Display->Pixel(960, 0);
    EXPECT_NEAR(int(top >> 16), 0x1D * c.factor, 1.0) << std::hex << top;
    EXPECT_NEAR(int(top >> 8 & 0xFF), 0x29 * c.factor, 1.0) << std::hex << top;
    EXPECT_NEAR(int(top & 0xFF), 0x41 * c.factor, 1.0) << std::hex << top;
    MouseTo(800, 560);
    EXPECT_TRUE(saver.WaitForExit(EndMs));
  }
}

// Xvfb has no DPMS: the frame goes black and stays so, seconds clock and all.
TEST_F(ScreenCareE2E, AtBrightnessZeroWithoutDpmsTheFrameIsBlackAndInputEndsIt) {
  ASSERT_TRUE(XsetQuery(*Display).contains("does not have the DPMS Extension"));
  MouseTo(800, 500);
  TSaverRun saver(*Display, NightNow(0));
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  QThread::msleep(300);
  EXPECT_TRUE(StaysBlack(*Display, 2500)) << "a pass ran at night";
  Display->Run(QStringLiteral("xdotool"), {"key", "a"});
  EXPECT_TRUE(saver.WaitForExit(EndMs)) << "a key did not end it";
  EXPECT_EQ(saver.ExitCode(), 0);
}

// Xorg with the dummy video driver: a real Xorg, with DPMS where the driver
// gives it that. There the display goes off; without it the frame is black.
// Ended by input or from outside (SIGTERM, SIGINT, SIGHUP), the display is on
// again before the program is gone, and DPMS as it was found.
TEST(ScreenCareXorgE2E, AtBrightnessZeroTheDisplayGoesOffAndEveryEndTurnsItOn) {
  const QString xorg = QStandardPaths::findExecutable(QStringLiteral("Xorg"));
  if (xorg.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so")))
    GTEST_SKIP() << "no Xorg with the dummy driver";
  if (geteuid() != 0) GTEST_SKIP() << "Xorg with a configuration file of our own runs as root";
  QTemporaryDir dir;
  QFile conf(dir.filePath(QStringLiteral("xorg.conf")));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write("Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 32768\nEndSection\n"
             "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
             "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
             "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \"1280x720\"\n  EndSubSection\n"
             "EndSection\n"
             "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\nEndSection\n");
  conf.close();
  TXDisplay display(TXServer{xorg}, {QStringLiteral("-config"), conf.fileName(), QStringLiteral("-noreset"),
                           QStringLiteral("-logfile"), dir.filePath(QStringLiteral("Xorg.log"))});
  ASSERT_TRUE(display.IsUp()) << "Xorg did not start";
  const bool dpms = !XsetQuery(display).contains("does not have the DPMS Extension");
  const QString dpmsBefore = XsetQuery(display).section(QStringLiteral("DPMS is"), 1).section(QLatin1Char('\n'), 0, 0);
  const struct {
    const char *name;
    int signal; // 0: a mouse move
  } ends[] = {{"a move", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const auto &end : ends) {
    SCOPED_TRACE(end.name);
    display.Run(QStringLiteral("xdotool"), {"mousemove", "600", "400"});
    TSaverRun saver(display, NightNow(0));
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
    if (dpms) {
      bool off = false;
      for (int i = 0; i < 40 && !off; ++i, QThread::msleep(50)) off = XsetQuery(display).contains("Monitor is Off");
      EXPECT_TRUE(off) << XsetQuery(display).toStdString();
    } else {
      QThread::msleep(300);
      EXPECT_TRUE(StaysBlack(display, 1500)) << "no DPMS here (" << display.Name().toStdString() << "): a pass ran";
    }
    if (end.signal)
      ::kill(pid_t(saver.Proc().processId()), end.signal);
    else
      display.Run(QStringLiteral("xdotool"), {"mousemove", "660", "400"});
    EXPECT_TRUE(saver.WaitForExit(EndMs)) << "it did not end";
    EXPECT_EQ(saver.Proc().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver.ExitCode(), 0);
    if (dpms) {
      EXPECT_TRUE(XsetQuery(display).contains("Monitor is On"));
      EXPECT_EQ(XsetQuery(display).section(QStringLiteral("DPMS is"), 1).section(QLatin1Char('\n'), 0, 0), dpmsBefore)
          << "DPMS left other than it was found";
    }
  }
}

// The wall clock set forward into the night while the screensaver runs
// (libfaketime reading its offset from a file, the monotonic clock left
// alone): the night begins within 2 s of the step, not when the edge timer
// next looks (up to a minute).
TEST_F(ScreenCareE2E, AWallClockStepIntoTheNightDimsTheFrameAtOnce) {
  const QString library = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
  if (!QFile::exists(library)) GTEST_SKIP() << "no libfaketime";
  QTemporaryDir dir;
  const QString offsetFile = dir.filePath(QStringLiteral("offset"));
  const auto setOffset = [&](const QByteArray &offset) {
    QFile f(offsetFile);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(offset) == offset.size();
  };
  ASSERT_TRUE(setOffset("+0"));
  // Night from half an hour from now for an hour, by the real clock in UTC.
  const QTime now = QDateTime::currentDateTimeUtc().time();
  const QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\nNightFrom=%1\nNightTo=%2\nNightBrightness=30\n"
                                     "[Widget01]\nTyp=Clock\nShowSeconds=1\nOffsetX=60\nTop=40\n")
                          .arg(now.addSecs(1800).toString(QStringLiteral("HH:mm")),
                               now.addSecs(5400).toString(QStringLiteral("HH:mm")));
  MouseTo(800, 500);
  TSaverRun saver(*Display, ini);
  saver.SetEnvironment(QStringLiteral("TZ"), QStringLiteral("UTC"));
  saver.SetEnvironment(QStringLiteral("LD_PRELOAD"), library);
  saver.SetEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
  saver.SetEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
  saver.SetEnvironment(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
  // A sanitizer build wants its runtime first among the libraries; preloaded
  // libfaketime comes before it, which is harmless here.
  if (UnderAsan)
    saver.SetEnvironment(QStringLiteral("ASAN_OPTIONS"),
                         qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
  saver.Start({"/S"});
  ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
  quint32 top = 0;
  for (int i = 0; i < 60 && top == 0; ++i, QThread::msleep(50)) top = Display->Pixel(960, 0);
  ASSERT_EQ(top >> 16, 0x1Du) << "not the day's brightness before the step: " << std::hex << top;
  QThread::msleep(1500);

  ASSERT_TRUE(setOffset("+3600")); // an hour on: the middle of the night
  QElapsedTimer sinceStep;
  sinceStep.start();
  while (sinceStep.elapsed() < 10000 && (Display->Pixel(960, 0) >> 16) > 0x0C) QThread::msleep(50);
  const qint64 dimmedAfter = sinceStep.elapsed();
  RecordProperty("night_after_step_ms", int(dimmedAfter));
  EXPECT_LE(dimmedAfter, 2000) << "ms from the step to the night's brightness";
  MouseTo(800, 560);
  EXPECT_TRUE(saver.WaitForExit(EndMs));
}

} // namespace

// The screensaver in a Wayland session, as on the desktops and wall panels
// that run one: a headless sway, swayidle starting the program, the screen
// read back with grim, keys typed with wtype and the pointer moved through
// the compositor's virtual pointer protocol.

#include "UserSession.h"
#include "WaylandSession.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTime>
#include <csignal>
#include <gtest/gtest.h>

namespace {

constexpr int ShowMs = 15000; // a compositor and the program starting up under a loaded machine
constexpr int EndMs = 5000;
constexpr int StayMs = 1500;

// An orange text on the dashboard, at a place of its own.
const QRect TextArea(100, 300, 500, 60);
const QString Settings = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\n[Widget01]\nTyp=Text\n"
                                        "ReadTextFromVariable=0\nReadStaticText=1\nStaticText=Wayland\n"
                                        "Color=#FF8000\nFontsize=40\nLeft=100\nTop=300\n");

bool IsDashboardBlue(QRgb pixel) { return qBlue(pixel) >= 0x10 && qBlue(pixel) > qRed(pixel) && qBlue(pixel) > qGreen(pixel); }
bool IsOrange(QRgb pixel) { return qRed(pixel) > 0xC0 && qGreen(pixel) > 0x40 && qGreen(pixel) < 0xB0 && qBlue(pixel) < 0x40; }
bool IsBlack(QRgb pixel) { return (pixel & 0xFFFFFF) == 0; }

int CountIn(const QImage &image, const QRect &area, bool (*test)(QRgb)) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += test(image.pixel(x, y));
  return count;
}

// The dashboard as the settings place it: the text's orange in its area and
// the background's blue around it, not sway's bare grey.
bool ShowsDashboard(const QImage &grab) {
  if (grab.width() < 1920 || grab.height() < 1080) return false;
  return IsDashboardBlue(grab.pixel(20, 20)) && IsDashboardBlue(grab.pixel(1900, 1060)) &&
         CountIn(grab, TextArea, IsOrange) > 200 && CountIn(grab, QRect(700, 300, 500, 60), IsOrange) == 0;
}

class WaylandE2E : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *tool : {"sway", "grim", "wtype", "swaymsg"})
      if (!Installed(QString::fromLatin1(tool))) GTEST_SKIP() << tool << " is not installed";
    Folder = std::make_unique<TSaverFolder>(User);
    Folder->Write(QStringLiteral("bin/orvotron-screensaver.ini"), Settings);
    Folder->GiveToUser();
  }

  bool StartSession(const QString &config = QString(), bool nested = false) {
    Session = std::make_unique<TWaylandSession>(User, config, nested);
    if (!Session->IsUp()) ADD_FAILURE() << "sway did not start:\n" << Session->Log().toStdString();
    return Session->IsUp();
  }
  QProcessEnvironment Environment() const { return Session->Environment(Folder->Environment(QProcessEnvironment::systemEnvironment())); }
  // Starts the program as the session's user, the way a launcher would.
  bool Start(const QStringList &args) { return Saver.Start(User.Command(Folder->Exe(), args), Environment()); }
  bool WaitForDashboard(int ms = ShowMs) {
    QImage grab;
    if (WaitFor([&] { return ShowsDashboard(grab = Session->Grab()); }, ms, 200)) return true;
    const QString path = QDir::temp().filePath(QStringLiteral("wayland-e2e-%1.png").arg(
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    grab.save(path);
    ADD_FAILURE() << "no dashboard on the screen; the last grab is " << path.toStdString();
    return false;
  }
  // The snapshot tool's picture of `settings` at `size`.
  QImage Snapshot(const QString &settings, QSize size) {
    Folder->Write(QStringLiteral("snapshot.ini"), settings);
    const QString png = Folder->Path(QStringLiteral("snapshot.png"));
    const int code = RunToEnd({BinDir() + QStringLiteral("/orvotron-snapshot"), QStringLiteral("--settings"),
                               Folder->Path(QStringLiteral("snapshot.ini")), QStringLiteral("--size"),
                               QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("--out"),
                               png, QStringLiteral("--wait"), QStringLiteral("0")},
                              QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(code, 0) << "the snapshot tool failed";
    return QImage(png).convertToFormat(QImage::Format_RGB32);
  }
  bool WaitForEnd(int ms = EndMs) { return WaitFor([&] { return !Folder->IsRunning(); }, ms, 50); }
  bool StaysRunning(int ms = StayMs) { return !WaitFor([&] { return !Folder->IsRunning(); }, ms, 50); }
  // Whether a window of that title is in sway's tree.
  bool HasWindow(const QString &title) const {
    return Session->Swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")})
        .contains(QStringLiteral("\"name\": \"%1\"").arg(title));
  }

  TUser User = TUser::NotRoot();
  std::unique_ptr<TSaverFolder> Folder;
  std::unique_ptr<TWaylandSession> Session;
  TBackground Saver;
};

TEST_F(WaylandE2E, SwayidleStartsItAndTheDashboardIsWhereTheSettingsSay) {
  if (!Installed(QStringLiteral("swayidle"))) GTEST_SKIP() << "swayidle is not installed";
  // The README's line, with a timeout of a second instead of ten minutes.
  ASSERT_TRUE(StartSession(QStringLiteral("exec swayidle -w timeout 1 '%1 /s'\n").arg(Folder->Exe())));
  EXPECT_TRUE(WaitForDashboard()) << "grim never showed the dashboard";
  EXPECT_TRUE(Folder->IsRunning());
  // Typed input is the session's activity too: the program ends, and swayidle
  // waits for the next timeout.
  EXPECT_TRUE(Session->Type(QStringLiteral("x")));
  EXPECT_TRUE(WaitForEnd()) << "a typed key did not end it";
}

// Each ending on a fresh start: the pointer's first place is where the
// count of pixels begins, as Wayland tells a window nothing before that.
TEST_F(WaylandE2E, InputEndsItByTheSameRulesAsOnX11) {
  ASSERT_TRUE(StartSession());
  struct TCase {
    const char *Name;
    std::function<bool(TWaylandSession &)> Input;
  };
  const TCase cases[] = {
      {"typed key", [](TWaylandSession &s) { return s.Type(QStringLiteral("q")); }},
      {"move of 11 pixels", [](TWaylandSession &s) { return s.MovePointer(11, 0); }},
      {"move of 11 pixels up", [](TWaylandSession &s) { return s.MovePointer(0, -11); }},
      {"click", [](TWaylandSession &s) { return s.Click(); }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Start({QStringLiteral("/S")}));
    ASSERT_TRUE(WaitForDashboard());
    // The pointer's first place, then moves of up to 10 pixels that keep it.
    ASSERT_TRUE(Session->MovePointer(1, 1));
    ASSERT_TRUE(Session->MovePointer(10, 0));
    ASSERT_TRUE(Session->MovePointer(0, 10));
    ASSERT_TRUE(Session->MovePointer(-10, -10));
    EXPECT_TRUE(StaysRunning()) << "a move of 10 pixels ended it";
    ASSERT_TRUE(c.Input(*Session));
    EXPECT_TRUE(WaitForEnd()) << "it did not end:\n" << Saver.Output().toStdString();
    Saver.Stop();
  }
}

TEST_F(WaylandE2E, ASecondOutputIsCoveredBlackAndReleasedWhenItGoes) {
  ASSERT_TRUE(StartSession(QString(), true));
  ASSERT_TRUE(Start({QStringLiteral("/S")}));
  ASSERT_TRUE(WaitForDashboard());
  Session->Swaymsg({QStringLiteral("create_output")});
  const QRect second(1920, 0, 1280, 720);
  EXPECT_TRUE(WaitFor(
      [&] {
        const QImage grab = Session->Grab();
        return grab.width() >= second.right() && CountIn(grab, second.adjusted(0, 0, -4, -4), IsBlack) ==
                                                     (second.width() - 4) * (second.height() - 4) && ShowsDashboard(grab);
      },
      ShowMs, 200))
      << "the new output is not black beside the dashboard";
  EXPECT_TRUE(HasWindow(QStringLiteral("BlankScreen")));

  ASSERT_TRUE(Session->Unplug(Session->SecondOutput()));
  EXPECT_TRUE(WaitFor([&] { return !HasWindow(QStringLiteral("BlankScreen")); }, EndMs))
      << "the blank window outlived its output";
  EXPECT_TRUE(Folder->IsRunning());
  EXPECT_TRUE(WaitForDashboard(EndMs)) << "the dashboard is not on the first output any more";
}

TEST_F(WaylandE2E, PreviewEndsAtOnceAndTheDialogShowsAsAWindowOfItsOwn) {
  ASSERT_TRUE(StartSession());
  QString output;
  EXPECT_EQ(Session->Run(Folder->Exe(), {QStringLiteral("/P"), QStringLiteral("123")}, &output), 1);
  EXPECT_TRUE(output.contains(QStringLiteral("no preview on Wayland"))) << output.toStdString();
  EXPECT_EQ(output.count(QLatin1Char('\n')), 0) << "more than one line: " << output.toStdString();

  ASSERT_TRUE(Start({QStringLiteral("/C"), QStringLiteral("123")}));
  ASSERT_TRUE(WaitFor([&] { return HasWindow(QStringLiteral("Orvotron Screensaver")); }, ShowMs))
      << "no dialog";
  EXPECT_TRUE(Saver.WaitForOutput(QStringLiteral("host window id is ignored"), EndMs)) << Saver.Output().toStdString();
  ASSERT_TRUE(Session->Type(QStringLiteral("\n")));
  ASSERT_TRUE(WaitForEnd()) << "Enter did not close the dialog";
  QFile ini(Folder->Path(QStringLiteral("bin/orvotron-screensaver.ini")));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_NE(ini.readAll(), Settings.toUtf8()) << "Ok did not write the settings file";
}

// C on the running screensaver: the dialog over the dashboard; after Ok the
// screensaver goes on, and input ends it as before.
TEST_F(WaylandE2E, COpensTheDialogAndTheScreensaverResumesAfterIt) {
  ASSERT_TRUE(StartSession());
  ASSERT_TRUE(Start({QStringLiteral("/S")}));
  ASSERT_TRUE(WaitForDashboard());
  ASSERT_TRUE(Session->Type(QStringLiteral("c")));
  ASSERT_TRUE(WaitFor([&] { return HasWindow(QStringLiteral("Orvotron Screensaver")); }, ShowMs)) << "no dialog";
  ASSERT_TRUE(Session->Type(QStringLiteral("\n")));
  EXPECT_TRUE(WaitFor([&] { return !HasWindow(QStringLiteral("Orvotron Screensaver")); }, EndMs));
  EXPECT_TRUE(StaysRunning());
  EXPECT_TRUE(WaitForDashboard(EndMs));
  ASSERT_TRUE(Session->MovePointer(1, 1));
  ASSERT_TRUE(Session->MovePointer(11, 0));
  EXPECT_TRUE(WaitForEnd()) << "a move after the dialog did not end it";
}

} // namespace

// The README's ./demo.sh in a Wayland session without X11: the demo dashboard
// shows on the Wayland screen (not under an Xvfb of its own), and a key ends
// it and the script. Run from a copy in the session user's folder, with the
// programs built already (ORVO_BIN), since that user cannot build here.
TEST_F(WaylandE2E, TheDemoShowsOnTheWaylandScreen) {
  const QString source = QStringLiteral(ORVO_SOURCE_DIR);
  QDir(Folder->Path()).mkpath(QStringLiteral("scripts"));
  QDir(Folder->Path()).mkpath(QStringLiteral("docs/demo"));
  for (const char *file : {"demo.sh", "scripts/xvfb.sh", "docs/demo/demo.ini", "docs/demo/background.jpg"})
    ASSERT_TRUE(QFile::copy(source + u'/' + QLatin1String(file), Folder->Path(QLatin1String(file)))) << file;
  ASSERT_TRUE(QFile::copy(BinDir() + QStringLiteral("/orvotron-sim"), Folder->Path(QStringLiteral("bin/orvotron-sim"))));
  // The demo writes its own settings where there are none.
  QFile::remove(Folder->Path(QStringLiteral("bin/orvotron-screensaver.ini")));
  Folder->GiveToUser();
  ASSERT_TRUE(StartSession());
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("ORVO_BIN"), Folder->Path(QStringLiteral("bin")));
  TBackground demo;
  ASSERT_TRUE(demo.Start(User.Command(Folder->Path(QStringLiteral("demo.sh"))), env));
  // The demo's background photo fills the band across the middle; sway's own
  // background is grey.
  const auto showsDemo = [](const QImage &grab) {
    return grab.width() >= 1920 && IsDashboardBlue(grab.pixel(20, 20)) &&
           CountIn(grab, QRect(0, 300, 1920, 480), [](QRgb p) { return qRed(p) != qGreen(p) || qGreen(p) != qBlue(p); }) >
               100000;
  };
  QImage grab;
  const bool shown = WaitFor([&] { return showsDemo(grab = Session->Grab()); }, ShowMs, 200);
  if (!shown) grab.save(QDir::temp().filePath(QStringLiteral("wayland-e2e-demo.png")));
  EXPECT_TRUE(shown) << "the demo did not show on the Wayland screen:\n" << demo.Output().toStdString();
  EXPECT_TRUE(Session->Type(QStringLiteral("x")));
  EXPECT_TRUE(WaitFor([&] { return !demo.IsRunning(); }, EndMs, 50)) << "a key did not end the demo";
  EXPECT_EQ(demo.ExitCode(), 0) << demo.Output().toStdString();
  EXPECT_FALSE(demo.Output().contains(QStringLiteral("Xvfb"))) << demo.Output().toStdString();
}

// Night hours that hold now, an hour either side, at a brightness of 0.
QString NightNowAtZero() {
  const QTime now = QTime::currentTime();
  return QString(Settings).replace(QStringLiteral("[Settings]\n"),
                                   QStringLiteral("[Settings]\nNightFrom=%1\nNightTo=%2\nNightBrightness=0\n")
                                       .arg(now.addSecs(-3600).toString(QStringLiteral("HH:mm")),
                                            now.addSecs(3600).toString(QStringLiteral("HH:mm"))));
}

// At a night brightness of 0 the program asks the compositor's output power
// control to turn every output it covers off (seen in the client's own
// protocol log, WAYLAND_DEBUG), and every end of the program (a key, SIGTERM)
// asks them on again before it is gone; by day it asks nothing. Where the
// compositor's backend can really turn outputs off, sway reports them off
// ("dpms", sway 1.7) and on again; sway's headless backend cannot (it fails
// the output's commit and keeps it on), and the frame stays black there.
TEST_F(WaylandE2E, AtNightBrightnessZeroEveryOutputIsAskedOffAndEveryEndAsksThemOn) {
  ASSERT_TRUE(StartSession());
  Session->Swaymsg({QStringLiteral("create_output")});
  const auto outputs = [this] {
    return QJsonDocument::fromJson(Session->Swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).toUtf8())
        .array();
  };
  const auto allPowered = [&](bool on) {
    const QJsonArray all = outputs();
    if (all.size() < 2) return false;
    for (const auto &output : all)
      if (output.toObject().value(QStringLiteral("dpms")).toBool() != on) return false;
    return true;
  };
  ASSERT_EQ(outputs().size(), 2);
  Session->Swaymsg({QStringLiteral("output"), Session->FirstOutput(), QStringLiteral("dpms"), QStringLiteral("off")});
  const bool backendPowersOff = allPowered(true) == false;
  Session->Swaymsg({QStringLiteral("output"), Session->FirstOutput(), QStringLiteral("dpms"), QStringLiteral("on")});
  // How often the program asked an output into that mode, in all it said.
  const auto asked = [this](const char *mode) {
    const QRegularExpression request(
        QStringLiteral("zwlr_output_power_v1@\\d+\\.set_mode\\(%1\\)").arg(QLatin1String(mode)));
    return int(Saver.ReadOutput().count(request));
  };
  const auto start = [&] {
    Saver.Stop(); // takes note of the last run's end
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    return Saver.Start(User.Command(Folder->Exe(), {QStringLiteral("/S")}), env);
  };

  ASSERT_TRUE(start());
  ASSERT_TRUE(WaitForDashboard());
  EXPECT_TRUE(StaysRunning(1000));
  EXPECT_EQ(asked("0"), 0) << "an output was asked off by day";
  EXPECT_TRUE(allPowered(true));
  EXPECT_TRUE(Session->Type(QStringLiteral("x")));
  ASSERT_TRUE(WaitForEnd());

  Folder->Write(QStringLiteral("bin/orvotron-screensaver.ini"), NightNowAtZero());
  const struct {
    const char *name;
    int signal; // 0: a typed key
  } ends[] = {{"a key", 0}, {"SIGTERM", SIGTERM}};
  for (const auto &end : ends) {
    SCOPED_TRACE(end.name);
    const int offBefore = asked("0"), onBefore = asked("1");
    ASSERT_TRUE(start());
    EXPECT_TRUE(WaitFor([&] { return asked("0") == offBefore + 2; }, ShowMs, 50)) << "not every output was asked off";
    if (backendPowersOff) {
      EXPECT_TRUE(WaitFor([&] { return allPowered(false); }, 1000, 50)) << "sway reports an output on";
    }
    if (end.signal) {
      for (const qint64 pid : Folder->Pids()) ::kill(pid_t(pid), end.signal);
    } else {
      EXPECT_TRUE(Session->Type(QStringLiteral("x")));
    }
    EXPECT_TRUE(WaitForEnd()) << "it did not end";
    EXPECT_EQ(asked("1"), onBefore + 2) << "not every output was asked on again";
    EXPECT_TRUE(allPowered(true)) << "an output was left off";
  }
}

// Frames reach the compositor through the program's own subsurface, in
// shared memory, only what changed: the screen equals the snapshot tool's
// picture of the same settings outside the clock's strip, and while it runs
// every commit of the subsurface damages no more than that strip.
TEST_F(WaylandE2E, TheScreenIsTheSnapshotsPictureAndEachSecondOnlyTheClockIsSent) {
  const QString settings = Settings + QStringLiteral("[Widget02]\nTyp=Clock\nShowSeconds=1\nOffsetX=60\nTop=40\n");
  const QRect clockStrip(0, 0, 1920, 160);
  Folder->Write(QStringLiteral("bin/orvotron-screensaver.ini"), settings);
  const QImage snapshot = Snapshot(settings, QSize(1920, 1080));
  ASSERT_EQ(snapshot.size(), QSize(1920, 1080));
  Folder->GiveToUser();
  ASSERT_TRUE(StartSession());
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
  ASSERT_TRUE(Saver.Start(User.Command(Folder->Exe(), {QStringLiteral("/S")}), env));
  ASSERT_TRUE(WaitForDashboard());
  QThread::msleep(500);
  const QImage screen = Session->Grab().convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      if (!clockStrip.contains(x, y) && screen.pixel(x, y) != snapshot.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0) << "pixels outside the clock differ from the snapshot";

  // Three seconds of the running dashboard, as the program itself said them.
  const int before = int(Saver.ReadOutput().size());
  QThread::msleep(3000);
  const QString said = Saver.ReadOutput().mid(before);
  const QRegularExpression damage(QStringLiteral("wl_surface@\\d+\\.damage_buffer\\((-?\\d+), (-?\\d+), (\\d+), (\\d+)\\)"));
  int damages = 0;
  for (auto match = damage.globalMatch(said); match.hasNext();) {
    const auto m = match.next();
    const QRect r(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    EXPECT_TRUE(clockStrip.contains(r)) << "a commit damaged " << r.x() << "," << r.y() << " " << r.width() << "x"
                                        << r.height();
    ++damages;
  }
  EXPECT_GE(damages, 2) << "the seconds did not reach the screen";
  EXPECT_LE(damages, 8) << "more commits than seconds";
  EXPECT_EQ(said.count(QStringLiteral("wl_callback")), 0) << "frame callbacks were asked for";
}

// On an output of scale 2 the frame has the output's own pixels: the layout
// is the output's logical size (or the design size) drawn at twice the
// resolution, so the screen is, pixel for pixel, the snapshot tool's picture
// of the design at 4K; text drawn at the logical size and enlarged by the
// compositor would differ at every edge of every glyph. The pointer, which
// the compositor puts where the session's virtual pointer left it, does not
// show either.
TEST_F(WaylandE2E, OnAnOutputOfScaleTwoTheDashboardIsDrawnAtTheOutputsPixels) {
  const QString design = QStringLiteral("DesignSize=1920x1080\n");
  const QString settings = Settings + QStringLiteral("[Widget02]\nTyp=Text\nReadTextFromVariable=0\n"
                                                     "ReadStaticText=1\nStaticText=Sharp edges 0123\n"
                                                     "Color=#FFFFFF\nFontsize=30\nLeft=900\nTop=700\n");
  QString designed = settings;
  designed.insert(designed.indexOf(QStringLiteral("[Widget01]")), design);
  const QImage snapshot = Snapshot(designed, QSize(3840, 2160));
  ASSERT_EQ(snapshot.size(), QSize(3840, 2160));
  for (const QString &ini : {settings, designed}) {
    SCOPED_TRACE(ini.contains(design) ? "with a design size" : "without a design size");
    Folder->Write(QStringLiteral("bin/orvotron-screensaver.ini"), ini);
    Folder->GiveToUser();
    ASSERT_TRUE(StartSession(QStringLiteral("output HEADLESS-1 resolution 3840x2160 scale 2\n")));
    ASSERT_TRUE(Start({QStringLiteral("/S")}));
    QImage screen;
    const auto shown = [&] {
      screen = Session->Grab().convertToFormat(QImage::Format_RGB32);
      return screen.size() == snapshot.size() && screen.pixel(1800, 1420) == snapshot.pixel(1800, 1420) &&
             screen.pixel(220, 620) == snapshot.pixel(220, 620);
    };
    ASSERT_TRUE(WaitFor(shown, ShowMs, 200)) << "no dashboard at the output's pixels";
    int differing = 0;
    for (int y = 0; y < 2160; ++y)
      for (int x = 0; x < 3840; ++x) differing += screen.pixel(x, y) != snapshot.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels differ from the snapshot at 4K";
    EXPECT_TRUE(Session->Type(QStringLiteral("x")));
    EXPECT_TRUE(WaitForEnd());
    EXPECT_TRUE(WaitFor([&] { return !Saver.IsRunning(); }, EndMs, 50));
  }
}

// Full screen over two monitors side by side: one Xvfb screen of 3840x1080
// that RandR splits into monitor A on the left (the primary one) and B on the
// right, which Qt takes for two screens as it would two real monitors.

#include "DisplayTest.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizers = true;
#else
constexpr bool UnderSanitizers = false;
#endif

constexpr int StayMs = 800; // long enough for a quit to have shown
constexpr int EndMs = 3000;
const QRect Left(0, 0, 1920, 1080);
const QRect Right(1920, 0, 1920, 1080);

// Polls `check` until it holds or `ms` have passed.
bool Eventually(const std::function<bool()> &check, int ms = 3000) {
  for (int waited = 0; waited < ms; waited += 50, QThread::msleep(50))
    if (check()) return true;
  return check();
}

// A white window of "another program": something on the screen to cover, or
// a host for the preview to draw into.
class TWhiteWindow {
public:
  TWhiteWindow(const QString &display, const QRect &area) {
    Conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
    Window = xcb_generate_id(Conn);
    const uint32_t white[] = {screen->white_pixel};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, Window, screen->root, area.x(), area.y(), area.width(),
                      area.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      white);
    xcb_map_window(Conn, Window);
    xcb_flush(Conn);
  }
  ~TWhiteWindow() { xcb_disconnect(Conn); }
  QString Id() const { return QStringLiteral("0x%1").arg(Window, 0, 16); }

private:
  xcb_connection_t *Conn;
  xcb_window_t Window;
};

class MultiMonitorE2E : public TDisplayTest {
protected:
  static void SetUpTestSuite() { Display = new TXDisplay(QStringLiteral("3840x1080x24")); }
  void SetUp() override {
    TDisplayTest::SetUp();
    if (IsSkipped()) return;
    // Both monitors for every test, whatever the one before left behind.
    ASSERT_TRUE(Display->SetMonitor(QStringLiteral("A"), Left, QStringLiteral("screen")));
    ASSERT_TRUE(Display->SetMonitor(QStringLiteral("B"), Right));
  }

  static void StartFullScreen(TSaverRun &saver) {
    saver.Start({QStringLiteral("/S")});
    ASSERT_TRUE(saver.WaitForWindow(QStringLiteral("ScreenForm"))) << "no full-screen window";
    ASSERT_TRUE(saver.WaitForWindow(QStringLiteral("BlankScreen"))) << "no blank window";
    QThread::msleep(300); // let the keyboard and pointer grabs settle
  }
  static bool StaysFor(TSaverRun &saver, int ms) { return !saver.WaitForExit(ms); }

  // Where the visible windows of that title are on the screen.
  static QList<QRect> WindowsNamed(const QString &title) {
    const QString shell = Display->Run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name",
                                                                   QStringLiteral("^%1$").arg(title),
                                                                   "getwindowgeometry", "--shell", "%@"});
    QList<QRect> rects;
    QHash<QString, int> values;
    for (const QString &line : shell.split('\n')) {
      values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
      if (line.startsWith(QStringLiteral("SCREEN=")))
        rects << QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }
    return rects;
  }

  // How many pixels inside `area` of the screen are not black; -1 when X
  // gives none.
  static int NonBlackPixels(const QRect &area) {
    xcb_connection_t *conn = xcb_connect(Display->Name().toLocal8Bit().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    auto *reply = xcb_get_image_reply(conn,
                                      xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, area.x(), area.y(),
                                                    area.width(), area.height(), ~0u),
                                      nullptr);
    int count = -1;
    if (reply) {
      const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(reply));
      count = int(std::count_if(pixels, pixels + xcb_get_image_data_length(reply) / 4,
                                [](quint32 pixel) { return (pixel & 0xFFFFFF) != 0; }));
      free(reply);
    }
    xcb_disconnect(conn);
    return count;
  }
};

TEST_F(MultiMonitorE2E, TheDashboardFillsThePrimaryMonitorAndTheOtherOneTurnsBlack) {
  MouseTo(2880, 540);
  TWhiteWindow desktop(Display->Name(), Right);
  ASSERT_TRUE(Eventually([] { return NonBlackPixels(Right) > 0; }))
      << "nothing on the right monitor to cover";
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  EXPECT_EQ(WindowsNamed(QStringLiteral("ScreenForm")), QList<QRect>{Left});
  EXPECT_EQ(WindowsNamed(QStringLiteral("BlankScreen")), QList<QRect>{Right});
  EXPECT_TRUE(Eventually([] { return NonBlackPixels(Right) == 0; })) << "the right monitor is not all black";
  EXPECT_TRUE(Eventually([] { return Display->Pixel(960, 0) == 0x1D2941u; }))
      << "no dashboard gradient on the left monitor";
}

// The pointer rests on the monitor without the dashboard; what ends the
// screensaver there is what ends it on the dashboard.
TEST_F(MultiMonitorE2E, InputWithThePointerOnTheOtherMonitorEndsItByTheSameRules) {
  const struct {
    const char *what;
    QStringList stay, end;
  } cases[] = {
      {"mouse", {"mousemove", "2890", "540"}, {"mousemove", "2901", "540"}}, // 10 pixels, then 11 more
      {"button", {"mousedown", "1"}, {"mouseup", "1"}},
      {"keyboard", {"key", "shift"}, {"key", "a"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MouseTo(2880, 540);
    TSaverRun saver(*Display);
    StartFullScreen(saver);
    Xdo(c.stay);
    EXPECT_TRUE(StaysFor(saver, StayMs)) << "ended on " << c.stay.join(' ').toStdString();
    Xdo(c.end);
    EXPECT_TRUE(saver.WaitForExit(EndMs)) << "did not end on " << c.end.join(' ').toStdString();
    EXPECT_EQ(saver.ExitCode(), 0);
  }
}

TEST_F(MultiMonitorE2E, AMonitorRemovedWhileItRunsIsReleasedAndOnePluggedInIsCoveredEvenAsPrimary) {
  MouseTo(800, 500);
  TWhiteWindow desktop(Display->Name(), Right);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  ASSERT_TRUE(Display->DeleteMonitor(QStringLiteral("B")));
  EXPECT_TRUE(Eventually([] { return WindowsNamed(QStringLiteral("BlankScreen")).isEmpty(); }))
      << "the removed monitor's window stayed";
  EXPECT_TRUE(Eventually([] { return NonBlackPixels(Right) > 0; })) << "what was beneath does not show again";
  EXPECT_TRUE(StaysFor(saver, StayMs)) << "removing a monitor ended the screensaver";

  // It comes back as the primary monitor ("*"): the dashboard stays where it
  // is, and the new primary is covered like any other.
  ASSERT_TRUE(Display->SetMonitor(QStringLiteral("*B"), Right));
  EXPECT_TRUE(Eventually([] { return WindowsNamed(QStringLiteral("BlankScreen")) == QList<QRect>{Right}; }))
      << "the monitor plugged in was not covered";
  EXPECT_TRUE(Eventually([] { return NonBlackPixels(Right) == 0; }))
      << "the monitor plugged in is not all black";
  EXPECT_EQ(WindowsNamed(QStringLiteral("ScreenForm")), QList<QRect>{Left}) << "the dashboard moved";
  MouseTo(2880, 540);
  EXPECT_TRUE(saver.WaitForExit(EndMs)) << "a move onto the new monitor did not end it";
  EXPECT_EQ(saver.ExitCode(), 0);
}

// Resident memory of a process, in kB.
qint64 RssKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// A wall panel's TV that powers off and on every night replugs its output:
// each cycle gives back the window it took, and nothing else grows.
TEST_F(MultiMonitorE2E, ReplugCyclesLeaveNoWindowsAndNoMemoryBehind) {
  MouseTo(800, 500);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  // All top-level windows on the screen, mapped or not.
  const auto TopLevelWindows = [] {
    return int(Display->Run(QStringLiteral("xwininfo"), {"-root", "-children"}).count(QStringLiteral("\n     0x")));
  };
  const auto cycle = [] {
    EXPECT_TRUE(Display->DeleteMonitor(QStringLiteral("B")));
    EXPECT_TRUE(Eventually([] { return WindowsNamed(QStringLiteral("BlankScreen")).isEmpty(); }));
    EXPECT_TRUE(Display->SetMonitor(QStringLiteral("B"), Right));
    EXPECT_TRUE(Eventually([] { return WindowsNamed(QStringLiteral("BlankScreen")) == QList<QRect>{Right}; }));
  };
  // A first few cycles, so caches that fill once are full before counting.
  for (int i = 0; i < 5; ++i) cycle();
  QThread::msleep(300);
  const int windows = TopLevelWindows();
  const qint64 rss = RssKb(saver.Proc().processId());
  for (int i = 0; i < 100 && !HasFailure(); ++i) cycle();
  // At most as many: windows of the last warm-up cycles may still be on
  // their way out when counted (their deletion waits until idle), which is
  // slow enough to see under the sanitizers.
  EXPECT_TRUE(Eventually([&] { return TopLevelWindows() <= windows; }))
      << TopLevelWindows() << " top-level windows after 100 cycles, " << windows << " before";
  // Allocator noise only: each lost window held about a kilobyte. (Under
  // AddressSanitizer freed memory waits in quarantine; its leak check counts.)
  if (!UnderSanitizers) {
    EXPECT_LT(RssKb(saver.Proc().processId()) - rss, 512) << "kB grown over 100 cycles";
  }
  EXPECT_TRUE(saver.IsRunning());
}

TEST_F(MultiMonitorE2E, PreviewAndConfigurationLeaveTheOtherMonitorAlone) {
  TWhiteWindow host(Display->Name(), QRect(10, 10, 160, 120));
  const struct {
    QStringList args;
    std::function<bool()> started;
  } cases[] = {
      {{"/c"}, [] { return !WindowsNamed(QStringLiteral("Orvotron Screensaver")).isEmpty(); }},
      {{"/p", host.Id()}, [] { return Display->Pixel(90, 70) != 0xFFFFFFu; }}, // the preview drew into the host
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    TSaverRun saver(*Display);
    saver.Start(c.args);
    ASSERT_TRUE(Eventually(c.started)) << "the mode did not start";
    EXPECT_TRUE(WindowsNamed(QStringLiteral("BlankScreen")).isEmpty());
    EXPECT_TRUE(saver.IsRunning());
  }
}

// The dialog of /c:<id> belongs to the window that asked for it: the window
// manager keeps it above that window.
TEST_F(MultiMonitorE2E, TheDialogBelongsToTheWindowThatAskedForIt) {
  TWhiteWindow host(Display->Name(), QRect(10, 10, 160, 120));
  TSaverRun saver(*Display);
  saver.Start({"/c:" + QString::number(host.Id().toUInt(nullptr, 16))});
  ASSERT_TRUE(saver.WaitForWindow(QStringLiteral("Orvotron Screensaver")));
  const QString dialog =
      Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^Orvotron Screensaver$"}).trimmed();
  const QString owner = Display->Run("xprop", {"-id", dialog, "WM_TRANSIENT_FOR"});
  EXPECT_TRUE(owner.trimmed().endsWith(" " + host.Id())) << owner.toStdString();
}

} // namespace

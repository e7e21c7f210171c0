// The screensaver as users meet it: a real binary on a real X display, driven
// with xdotool.

#include "DisplayTest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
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

class ScreensaverE2E : public TDisplayTest {
protected:
  void StartFullScreen(TSaverRun &saver, const QString &arg = QStringLiteral("/S")) {
    saver.Start({arg});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm")) << "no full-screen window";
    QThread::msleep(300); // let the keyboard and pointer grabs settle
  }
  static bool StaysFor(TSaverRun &saver, int ms) { return !saver.WaitForExit(ms); }
};

TEST_F(ScreensaverE2E, TenPixelJumpsStayElevenEndInEveryDirection) {
  const struct {
    int dx, dy;
  } directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto &d : directions) {
    SCOPED_TRACE(testing::Message() << "direction " << d.dx << "," << d.dy);
    MouseTo(800, 500);
    TSaverRun saver(*Display);
    StartFullScreen(saver);
    MouseTo(800 + 10 * d.dx, 500 + 10 * d.dy);
    MouseTo(800 + 20 * d.dx, 500 + 20 * d.dy); // a slow drag goes on as far as it likes
    EXPECT_TRUE(StaysFor(saver, StayMs)) << "ended on a 10-pixel jump";
    MouseTo(800 + 31 * d.dx, 500 + 31 * d.dy);
    EXPECT_TRUE(saver.WaitForExit(EndMs)) << "did not end on an 11-pixel jump";
    EXPECT_EQ(saver.ExitCode(), 0);
  }
}

// A move made while the settings and values are still being read, before the
// window is on the screen, ends the screensaver once it is: the pointer's
// place counts from the start, not from when loading was done.
TEST_F(ScreensaverE2E, AMoveMadeWhileItStartsEndsIt) {
  QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\n");
  // Thousands of texts: a start that takes a second or more.
  for (int n = 1; n <= 6000; ++n)
    ini += QStringLiteral("[Widget%1]\nTyp=Text\nReadTextFromVariable=0\nReadStaticText=1\nStaticText=%2\n"
                          "Left=%3\nTop=%4\n")
               .arg(n, 2, 10, QLatin1Char('0')).arg(n).arg(n % 1800).arg(n % 1000);
  MouseTo(800, 500);
  TSaverRun saver(*Display, ini);
  saver.Start({"/S"});
  QThread::msleep(400); // started, and reading its settings
  MouseTo(860, 500);
  // The window may come and go between two looks for it: the end, with the
  // code of an ending by input, is what shows the move counted.
  EXPECT_TRUE(saver.WaitForExit(20000)) << "the move made during the start was lost";
  EXPECT_EQ(saver.ExitCode(), 0);
}

// Widgets of a kind the program does not know: one message whatever their
// number, the known widget drawn beside them, a prompt first frame, and
// input ends it as always.
TEST_F(ScreensaverE2E, UnknownKindsGiveOneMessageAndTheRestIsShown) {
  for (const int unknown : {20, 10000}) {
    SCOPED_TRACE(unknown);
    QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\n[Widget01]\nTyp=Text\nReadTextFromVariable=0\n"
                                 "ReadStaticText=1\nStaticText=Known\nColor=#FF8000\nFontsize=40\nLeft=100\nTop=300\n");
    for (int n = 2; n <= unknown + 1; ++n)
      ini += QStringLiteral("[Widget%1]\nTyp=Bogus\nLeft=5\n").arg(n, 2, 10, QLatin1Char('0'));
    MouseTo(800, 500);
    TSaverRun saver(*Display, ini);
    QElapsedTimer clock;
    clock.start();
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm", 20000));
    EXPECT_LT(clock.elapsed(), UnderSanitizers ? 6000 : 2000) << "ms to the full-screen window";
    QThread::msleep(1000);
    const QString boxes = Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^Orvotron Screensaver$"});
    EXPECT_EQ(boxes.split(QLatin1Char(10), Qt::SkipEmptyParts).size(), 1)
        << "message boxes: " << boxes.toStdString() << Display->Run("xwininfo", {"-root", "-children"}).toStdString();
    int orange = 0;
    for (int x = 100; x < 300; x += 2)
      for (int y = 300; y < 350; y += 2) orange += (Display->Pixel(x, y) & 0xFFFF00) == 0xFF8000;
    EXPECT_GT(orange, 10) << "the known widget is not drawn";
    MouseTo(800, 520);
    EXPECT_TRUE(saver.WaitForExit(EndMs)) << "a move did not end it";
  }
}

TEST_F(ScreensaverE2E, AHeldButtonStaysItsReleaseEnds) {
  MouseTo(600, 600);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  Xdo({"mousedown", "1"});
  EXPECT_TRUE(StaysFor(saver, StayMs));
  Xdo({"mouseup", "1"});
  EXPECT_TRUE(saver.WaitForExit(EndMs));
}

TEST_F(ScreensaverE2E, ShiftAloneStaysALetterEnds) {
  MouseTo(600, 600);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  Xdo({"key", "shift"});
  Xdo({"key", "Right"});
  EXPECT_TRUE(StaysFor(saver, StayMs));
  Xdo({"key", "a"});
  EXPECT_TRUE(saver.WaitForExit(EndMs));
}

TEST_F(ScreensaverE2E, COpensTheDialogAndTheScreensaverResumesAfterIt) {
  MouseTo(600, 600);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  Xdo({"key", "c"});
  ASSERT_TRUE(saver.WaitForWindow("Orvotron Screensaver")) << "no configuration dialog";
  EXPECT_TRUE(saver.IsRunning());
  const QString dialog = Display->Run("xdotool", {"search", "--onlyvisible", "--name", "^Orvotron Screensaver$"});
  Xdo({"windowfocus", "--sync", dialog.section('\n', 0, 0)});
  Xdo({"key", "Escape"});
  for (int i = 0; i < 40 && saver.WaitForWindow("Orvotron Screensaver", 50); ++i) QThread::msleep(50);
  EXPECT_FALSE(saver.WaitForWindow("Orvotron Screensaver", 100)) << "the dialog did not close";
  EXPECT_TRUE(StaysFor(saver, StayMs)) << "closing the dialog ended the screensaver";
  EXPECT_TRUE(saver.WaitForWindow("ScreenForm"));
  QThread::msleep(300);
  Xdo({"key", "a"});
  EXPECT_TRUE(saver.WaitForExit(EndMs)) << "input after the dialog no longer ends it";
}

TEST_F(ScreensaverE2E, SecondInstanceEndsAgainstLowerCaseSlashS) {
  MouseTo(600, 600);
  TSaverRun first(*Display);
  StartFullScreen(first, "/s");
  TSaverRun second(*Display, QString(), first.RuntimeDir());
  second.Start({"/S"});
  EXPECT_TRUE(second.WaitForExit(EndMs)) << "newcomer did not give way";
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_TRUE(first.IsRunning());
}

TEST_F(ScreensaverE2E, UpperCaseSlashSGivesWayToANewcomer) {
  MouseTo(600, 600);
  TSaverRun first(*Display);
  StartFullScreen(first, "/S");
  TSaverRun second(*Display, QString(), first.RuntimeDir());
  second.Start({"/S"});
  EXPECT_TRUE(first.WaitForExit(EndMs)) << "running instance did not give way";
  EXPECT_TRUE(second.WaitForWindow("ScreenForm")) << "newcomer did not take over";
  EXPECT_TRUE(second.IsRunning());
}

TEST_F(ScreensaverE2E, ASocketLeftByACrashedInstanceDoesNotBlock) {
  MouseTo(600, 600);
  TSaverRun crashed(*Display);
  StartFullScreen(crashed, "/s");
  crashed.Proc().kill(); // no chance to remove its socket
  crashed.WaitForExit(EndMs);
  TSaverRun next(*Display, QString(), crashed.RuntimeDir());
  next.Start({"/S"});
  EXPECT_TRUE(next.WaitForWindow("ScreenForm"));
}

// A host window of "another program", made over a connection of our own.
class THost {
public:
  explicit THost(const QString &display) {
    Conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
    Window = xcb_generate_id(Conn);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, Window, screen->root, 10, 10, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(Conn, Window);
    xcb_flush(Conn);
  }
  ~THost() { xcb_disconnect(Conn); }
  void Destroy() {
    xcb_destroy_window(Conn, Window);
    xcb_flush(Conn);
  }
  void Resize(int w, int h) {
    const uint32_t size[] = {uint32_t(w), uint32_t(h)};
    xcb_configure_window(Conn, Window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(Conn);
  }
  // The pixel at (x, y) of the window as 0xRRGGBB.
  quint32 Pixel(int x, int y) {
    auto *reply = xcb_get_image_reply(
        Conn, xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, x, y, 1, 1, ~0u), nullptr);
    if (!reply) return 0xFFFFFFFF;
    quint32 value = *reinterpret_cast<const quint32 *>(xcb_get_image_data(reply)) & 0xFFFFFF;
    free(reply);
    return value;
  }
  xcb_connection_t *Conn;
  xcb_window_t Window;
};

TEST_F(ScreensaverE2E, PreviewDrawsIntoTheHostFollowsItsSizeAndEndsWhenItIsGone) {
  THost host(Display->Name());
  TSaverRun saver(*Display);
  saver.Start({"/p", QStringLiteral("0x%1").arg(host.Window, 0, 16)});
  // The host starts white; the preview paints the dark-blue gradient over it.
  quint32 pixel = 0xFFFFFF;
  for (int i = 0; i < 60 && pixel == 0xFFFFFF; ++i) {
    QThread::msleep(100);
    pixel = host.Pixel(80, 60);
  }
  EXPECT_NE(pixel, 0xFFFFFFu) << "nothing drawn into the host";
  EXPECT_LT(pixel & 0xFF, 0x50u) << "not the background's dark blue";

  host.Resize(320, 240);
  quint32 corner = 0xFFFFFF;
  for (int i = 0; i < 40 && corner == 0xFFFFFF; ++i) {
    QThread::msleep(100);
    corner = host.Pixel(300, 220);
  }
  EXPECT_NE(corner, 0xFFFFFFu) << "the resized area stayed unpainted";

  ASSERT_TRUE(saver.IsRunning());
  QElapsedTimer clock;
  clock.start();
  host.Destroy();
  EXPECT_TRUE(saver.WaitForExit(2000)) << "still running 2 s after its host was destroyed";
  EXPECT_EQ(saver.ExitCode(), 0);
}

TEST_F(ScreensaverE2E, FullScreenShowsTheBackgroundGradient) {
  MouseTo(600, 600);
  TSaverRun saver(*Display);
  StartFullScreen(saver);
  quint32 top = 0;
  for (int i = 0; i < 40 && top == 0; ++i, QThread::msleep(50)) top = Display->Pixel(960, 0);
  EXPECT_EQ(top, 0x1D2941u) << "the top row of the gradient";
  EXPECT_EQ(Display->Pixel(5, 1079), 0x09101Au) << "the bottom row of the gradient";
}

TEST_F(ScreensaverE2E, UnknownArgumentsEndAtOnce) {
  for (const QStringList &args : {QStringList{"/x"}, QStringList{"foo", "/s"}}) {
    TSaverRun saver(*Display);
    saver.Start(args);
    EXPECT_TRUE(saver.WaitForExit(EndMs)) << args.join(' ').toStdString();
    EXPECT_EQ(saver.ExitCode(), 0);
    EXPECT_FALSE(saver.WaitForWindow("ScreenForm", 200));
  }
}

// Frames reach an X server that offers MIT-SHM by reference: the server maps
// the program's frame memory itself. One that does not (as across a network)
// gets them through its socket, and the screen looks the same.
TEST(FrameTransportE2E, FramesArriveWithAndWithoutSharedMemory) {
  const auto mapsFrameMemory = [](qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("memfd:orvotron-frame");
  };
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "with MIT-SHM" : "without MIT-SHM");
    TXDisplay display(QStringLiteral("1280x720x24"),
                      shared ? QStringList() : QStringList{QStringLiteral("-extension"), QStringLiteral("MIT-SHM")});
    if (!display.IsUp()) GTEST_SKIP() << "no Xvfb";
    TSaverRun saver(display);
    saver.Start({QStringLiteral("/S")});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm"));
    quint32 top = 0;
    for (int i = 0; i < 40 && top != 0x1D2941u; ++i, QThread::msleep(50)) top = display.Pixel(640, 0);
    EXPECT_EQ(top, 0x1D2941u) << "the top row of the gradient";
    EXPECT_EQ(display.Pixel(5, 719), 0x09101Au) << "the bottom row of the gradient";
    EXPECT_TRUE(mapsFrameMemory(saver.Proc().processId()));
    EXPECT_EQ(mapsFrameMemory(display.ServerPid()), shared);
  }
}

} // namespace

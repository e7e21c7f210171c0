// Qt's scale factors, as desktops set them for high-density screens, scale
// Qt's windows; the frames we put on an X11 screen are the screen's own
// pixels all the same: the dashboard covers a 3840 x 2160 screen whatever
// Qt's scaling says, and a layout designed for 1080p is drawn at 4K.

#include "XDisplay.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

// A text at (60, 112) of a 1920 x 1080 design, white on the dark gradient.
const QString Ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=1\nDesignSize=1920x1080\n"
                                   "[Widget01]\nTyp=Text\nColor=#FFFFFF\nFontsize=30\nLeft=60\nTop=112\n"
                                   "ReadStaticText=1\nReadTextFromVariable=0\nStaticText=Sharp at 4K\n");

bool IsBlack(quint32 rgb) { return (rgb & 0xFFFFFF) == 0; }
bool IsWhite(quint32 rgb) { return (rgb & 0xF0F0F0) == 0xF0F0F0; }

class ScaledScreenE2E : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Display = new TXDisplay(QStringLiteral("3840x2160x24")); }
  static void TearDownTestSuite() {
    delete Display;
    Display = nullptr;
  }
  void SetUp() override {
    if (!Display->IsUp()) GTEST_SKIP() << "no Xvfb";
  }
  static inline TXDisplay *Display = nullptr;
};

TEST_F(ScaledScreenE2E, TheDashboardCoversTheScreenAtItsOwnPixelsWhateverQtsScaling) {
  const std::pair<const char *, const char *> scalings[] = {
      {"QT_SCALE_FACTOR", "2"}, {"QT_SCREEN_SCALE_FACTORS", "2"}, {"QT_ENABLE_HIGHDPI_SCALING", "0"}};
  for (const auto &[name, value] : scalings) {
    SCOPED_TRACE(testing::Message() << name << "=" << value);
    Display->Run(QStringLiteral("xdotool"), {"mousemove", "600", "600"});
    TSaverRun saver(*Display, Ini);
    saver.SetEnvironment(QString::fromLatin1(name), QString::fromLatin1(value));
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm", 15000)) << "no full-screen window";
    QThread::msleep(1500);
    // The gradient reaches every corner: nothing of the screen is left black.
    for (const QPoint corner : {QPoint(5, 5), QPoint(3834, 5), QPoint(5, 2154), QPoint(3834, 2154), QPoint(1920, 1080)})
      EXPECT_FALSE(IsBlack(Display->Pixel(corner.x(), corner.y()))) << corner.x() << "," << corner.y();
    // The text of the 1080p design lands at twice its place and size: white
    // strokes in the doubled box, none in the box at its design place' end.
    int inDoubled = 0, pastDesign = 0;
    for (int y = 224; y < 300; y += 4)
      for (int x = 120; x < 600; x += 4) inDoubled += IsWhite(Display->Pixel(x, y));
    for (int y = 112; y < 150; y += 4)
      for (int x = 60; x < 110; x += 4) pastDesign += IsWhite(Display->Pixel(x, y));
    EXPECT_GT(inDoubled, 50) << "no text where the design's text lands at 4K";
    EXPECT_EQ(pastDesign, 0) << "text where the design's text would land unscaled";
    Display->Run(QStringLiteral("xdotool"), {"mousemove", "640", "600"});
    EXPECT_TRUE(saver.WaitForExit(5000)) << "input did not end it";
  }
}

} // namespace

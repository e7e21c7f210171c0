#include "KindsTestSupport.h"
#include "widgets/kinds/UWgtClock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QThread>

using namespace kinds_test;

namespace {

QDateTime At(int h, int m, int s, int ms = 0) { return QDateTime(QDate(2024, 3, 14), QTime(h, m, s, ms)); }

class ClockTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override {
    PlaceOnScreen(Clock);
    Clock.Locale = QLocale(QLocale::German, QLocale::Germany);
    Clock.Now = [this] { return Time; };
  }

  QDateTime Time = At(14, 5, 33);
  TWgtClock Clock{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(ClockTest, TimeTextDropsZoneAndOptionallySeconds) {
  const struct {
    const char *locale;
    bool seconds;
    const char *expected;
  } cases[] = {
      {"de_DE", true, "14:05:33"},  {"de_DE", false, "14:05"},
      {"en_US", true, "2:05:33 PM"}, {"en_US", false, "2:05"}, // the designator goes with the seconds
      {"C", true, "14:05:33"},      {"C", false, "14:05"},
      {"zh_CN", true, "14:05:33"},  // zone in front of the time
      {"fa_IR", true, "\u06F1\u06F4:\u06F0\u06F5:\u06F3\u06F3"}, // zone in brackets
      {"fi_FI", false, "14.05"},    // no ":" to cut at: the short format instead
  };
  for (const auto &c : cases) {
    Clock.Locale = QLocale(QString::fromLatin1(c.locale));
    Clock.ShowSeconds = c.seconds;
    EXPECT_EQ(Clock.TimeText(QTime(14, 5, 33)), QString::fromUtf8(c.expected)) << c.locale << " " << c.seconds;
  }
}

TEST_F(ClockTest, NeverRefreshedHasNoSurfaceAndNoTimer) {
  EXPECT_EQ(Clock.TypeName, "Clock");
  EXPECT_TRUE(Clock.Surface.isNull());
  EXPECT_FALSE(Clock.Changed);
  EXPECT_FALSE(Clock.IsStatic);
  EXPECT_FALSE(Clock.Timer.isActive());
  EXPECT_EQ(Clock.Timer.interval(), 1000);
}

TEST_F(ClockTest, WithSecondsStaysDynamicAndTicksJustAfterEachSecondStarts) {
  Time = At(14, 5, 19, 600);
  Clock.Refresh();
  EXPECT_FALSE(Clock.IsStatic);
  EXPECT_TRUE(Clock.Timer.isActive());
  EXPECT_EQ(Clock.Timer.interval(), 420) << "the first tick comes just after 14:05:20";
  // However early or late a tick comes, the next one lands 20 ms into the next second.
  const struct {
    QDateTime at;
    int interval;
  } ticks[] = {{At(14, 5, 20, 20), 1000}, {At(14, 5, 20, 250), 770}, {At(14, 5, 20, 990), 30}};
  for (const auto &t : ticks) {
    Time = t.at;
    Clock.Changed = false;
    Clock.TimerTick();
    EXPECT_EQ(Clock.Timer.interval(), t.interval) << t.at.toString().toStdString();
    EXPECT_TRUE(Clock.Changed);
  }
}

TEST_F(ClockTest, ARefreshLeavesARunningTimerInItsStep) {
  // The refresh after a reconnection must not start the second (or, without
  // seconds, the minute) over.
  for (bool seconds : {true, false}) {
    Clock.Timer.stop();
    Clock.ShowSeconds = seconds;
    Clock.Refresh();
    QThread::msleep(400);
    Clock.Refresh();
    EXPECT_TRUE(Clock.Timer.isActive());
    EXPECT_LT(Clock.Timer.remainingTime(), 800) << "started over, seconds " << seconds;
  }
}

TEST_F(ClockTest, WithoutSecondsBecomesStaticAndRearmsForTheNextMinute) {
  Clock.ShowSeconds = false;
  Clock.Refresh();
  EXPECT_TRUE(Clock.IsStatic);
  EXPECT_TRUE(Clock.Timer.isActive());
  EXPECT_EQ(Clock.Timer.interval(), 1000); // the first tick comes a second after Refresh

  const struct {
    QDateTime at;
    int interval;
  } ticks[] = {
      {At(14, 5, 20, 250), 39750},
      {At(14, 5, 59, 990), 10}, // still the old minute; the new one follows at once
      {At(14, 6, 0, 0), 60000},
      {At(23, 59, 59, 999), 1},
  };
  for (const auto &t : ticks) {
    Time = t.at;
    Clock.TimerTick();
    EXPECT_EQ(Clock.Timer.interval(), t.interval) << t.at.toString().toStdString();
    EXPECT_TRUE(Clock.Timer.isActive());
  }
  Clock.ShowSeconds = true; // IsStatic never goes back
  Clock.Refresh();
  EXPECT_TRUE(Clock.IsStatic);
}

TEST_F(ClockTest, TickRendersTheTimeOfTheTick) {
  Clock.ShowSeconds = false;
  Clock.Refresh();
  const QImage before = Clock.Surface;
  Time = At(14, 5, 59, 990);
  Clock.TimerTick();
  EXPECT_EQ(Clock.Surface, before); // 14:05 both times
  Time = At(14, 6, 0, 0);
  Clock.TimerTick();
  EXPECT_NE(Clock.Surface, before);
}

TEST_F(ClockTest, NotificationsChangeNothing) {
  Clock.Refresh();
  Clock.Changed = false;
  const qint64 key = Clock.Surface.cacheKey();
  Clock.VariableChanged(0, QStringLiteral("x"));
  Clock.VariableChanged(12, QStringLiteral("12:00:00"));
  EXPECT_FALSE(Clock.Changed);
  EXPECT_EQ(Clock.Surface.cacheKey(), key);
}

// The bar geometry, read back from the pixels of the strip.
class ClockDesignTest : public ClockTest {
protected:
  static constexpr QRgb Bar = 0x60606060; // white at alpha 0x60, premultiplied

  QImage RenderDesign(int design, int offset) {
    Clock.Design = design;
    Clock.OffsetX = offset;
    Clock.Render();
    return Clock.Surface;
  }
  // Text is opaque white; the bar alone never gets past alpha 0x60.
  static QRect TextBounds(const QImage &strip) { return OpaqueBounds(strip, 0xC0); }
  // Row 2 lies above the text: only the bar reaches it.
  static QList<int> BarColumns(const QImage &strip) {
    QList<int> xs;
    for (int x = 0; x < strip.width(); ++x)
      if (Stored(strip, x, 2) != 0) xs << x;
    return xs;
  }

  const qreal H = TWgtClock::StripHeight();
};

TEST_F(ClockDesignTest, StripIsScreenWideAndLineSpacingPlusTenHigh) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(26);
  font.setBold(true);
  EXPECT_DOUBLE_EQ(H, QFontMetricsF(font).lineSpacing() + 10);
  const QImage strip = RenderDesign(0, 0);
  EXPECT_EQ(strip.size(), QSize(ScreenW, int(H)));
  EXPECT_EQ(strip.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_TRUE(Clock.Changed);
}

TEST_F(ClockDesignTest, OtherDesignsDrawTextOnly) {
  for (int design : {0, 3, -1}) {
    const QImage strip = RenderDesign(design, 100);
    EXPECT_TRUE(BarColumns(strip).isEmpty()) << design;
    const QRect text = TextBounds(strip);
    EXPECT_GE(text.left(), 100) << design;
    EXPECT_LT(text.left(), 100 + 5) << design;
    // Centred vertically in the box that starts at y 1.
    EXPECT_NEAR(text.center().y(), 1 + H / 2, 3) << design;
  }
}

TEST_F(ClockDesignTest, RightAttachedBarRunsFromTheClockToTheScreenEdge) {
  const int offset = 100;
  const QRect naked = TextBounds(RenderDesign(0, offset));
  const QImage strip = RenderDesign(1, offset);
  const QList<int> top = BarColumns(strip);
  ASSERT_FALSE(top.isEmpty());
  EXPECT_EQ(top.last(), ScreenW - 1);             // runs to the right edge
  EXPECT_EQ(top.size(), top.last() - top.first() + 1); // without a gap
  // The rounded end is widest at mid height, where it reaches back to OffsetX.
  const int mid = int(H) / 2;
  EXPECT_EQ(Stored(strip, offset - 1, mid), 0u);
  EXPECT_EQ(Stored(strip, offset + 1, mid), Bar);
  EXPECT_EQ(Stored(strip, ScreenW - 1, mid), Bar);
  // The text moves right by 0.75 x H, to where the half oval meets the rectangle.
  EXPECT_NEAR(TextBounds(strip).left() - naked.left(), 0.75 * H, 1.0);
}

TEST_F(ClockDesignTest, LeftAttachedBarRunsFromTheStripStartPastTheText) {
  const int offset = 100;
  const QRect naked = TextBounds(RenderDesign(0, offset));
  const QImage strip = RenderDesign(2, offset);
  EXPECT_EQ(TextBounds(strip).left(), naked.left()); // the text stays at OffsetX
  const QList<int> top = BarColumns(strip);
  ASSERT_FALSE(top.isEmpty());
  EXPECT_EQ(top.first(), 0);
  EXPECT_EQ(top.size(), top.last() - top.first() + 1);
  // At mid height the rounded end reaches 0.75 x H beyond the text's box.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(26);
  font.setBold(true);
  const qreal textWidth = QFontMetricsF(font).horizontalAdvance(Clock.TimeText(Time.time()));
  const int end = int(offset + textWidth + 0.75 * H);
  const int mid = int(H) / 2;
  EXPECT_EQ(Stored(strip, end - 2, mid), Bar);
  EXPECT_EQ(Stored(strip, end + 1, mid), 0u);
  EXPECT_EQ(Stored(strip, 0, mid), Bar);
}

TEST_F(ClockDesignTest, OvalAndRectangleMeetWithoutOverlap) {
  // One translucent brush: where the shapes overlapped a pixel would be
  // darker-than-bar twice blended; where they left a gap it would be empty.
  for (int design : {1, 2}) {
    const QImage strip = RenderDesign(design, 60);
    const QRect text = TextBounds(strip);
    for (int y = 0; y < strip.height(); ++y)
      for (int x = 0; x < strip.width(); ++x) {
        if (text.adjusted(-2, -2, 2, 2).contains(x, y)) continue;
        const QRgb p = Stored(strip, x, y);
        ASSERT_TRUE(p == 0 || p == Bar) << "design " << design << " at " << x << "," << y << " " << std::hex << p;
      }
  }
}

TEST_F(ClockDesignTest, NarrowScreenCutsTheStrip) {
  PlaceOnScreen(Clock, QSize(0, ScreenH));
  Clock.Refresh();
  EXPECT_TRUE(Clock.Surface.isNull());
  EXPECT_TRUE(Clock.Changed);
}

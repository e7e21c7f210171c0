// The path the frame wanders along, the night hours by the local clock and
// the copy of a frame the screen shows moved and dimmed.

#include "render/ScreenCare.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// Two hours of steps: whole rounds of the path for every amplitude tried.
constexpr int Minutes = 24 * 60;

TEST(PixelShiftPath, StaysInBoundsAndStepsOnePixelAMinute) {
  for (const int amplitude : {1, 2, 4, 7, 20}) {
    SCOPED_TRACE(amplitude);
    EXPECT_EQ(ShiftAt(0, amplitude), QPoint(0, 0));
    // The path is a function of whole minutes: it can only step from one
    // minute to the next.
    for (int m = 1; m <= Minutes; ++m) {
      const QPoint now = ShiftAt(m, amplitude), before = ShiftAt(m - 1, amplitude);
      ASSERT_LE(qAbs(now.x()), amplitude) << "minute " << m;
      ASSERT_LE(qAbs(now.y()), amplitude) << "minute " << m;
      ASSERT_EQ((now - before).manhattanLength(), 1) << "minute " << m;
    }
  }
}

// A static widget's left and right edges leave their columns when x changes,
// its top and bottom edges their rows when y changes: from any minute on,
// both change within ten.
TEST(PixelShiftPath, EveryEdgeLeavesItsPixelsWithinTenMinutes) {
  for (const int amplitude : {1, 2, 4, 7, 20}) {
    SCOPED_TRACE(amplitude);
    for (int start = 0; start <= Minutes; ++start) {
      const QPoint at = ShiftAt(start, amplitude);
      bool column = false, row = false;
      for (int m = start + 1; m <= start + 10; ++m) {
        column |= ShiftAt(m, amplitude).x() != at.x();
        row |= ShiftAt(m, amplitude).y() != at.y();
      }
      ASSERT_TRUE(column && row) << "from minute " << start;
    }
  }
}

TEST(PixelShiftPath, VisitsTheWholeRangeOfEachAxis) {
  QSet<int> xs, ys;
  for (int m = 0; m <= Minutes; ++m) {
    xs.insert(ShiftAt(m, 4).x());
    ys.insert(ShiftAt(m, 4).y());
  }
  EXPECT_EQ(xs.size(), 9);
  EXPECT_EQ(ys.size(), 9);
}

// A frame of a gradient with a static widget (a white box) on it.
QImage Fixture() {
  QImage frame(64, 48, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      frame.setPixel(x, y, qRgb(40 + x, 80 + y, 200));
  QPainter(&frame).fillRect(QRect(20, 10, 16, 12), Qt::white);
  return frame;
}

QImage Blank(QSize size) {
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::magenta);
  return out;
}

TEST(CaredFrame, WithoutShiftAndAtFullBrightnessItIsTheFramePixelForPixel) {
  const QImage frame = Fixture();
  for (const int minute : {0, 1, 5, 1000}) {
    QImage out = Blank(frame.size());
    EXPECT_EQ(CopyCared(frame, out, {}, ShiftAt(minute, 0), 100), QRegion(frame.rect()));
    EXPECT_EQ(out, frame) << "minute " << minute;
  }
}

TEST(CaredFrame, MovesTheWholeFrameAndTheUncoveredBandIsBlack) {
  const QImage frame = Fixture();
  for (const QPoint shift : {QPoint(3, 0), QPoint(-2, 4), QPoint(1, -1)}) {
    SCOPED_TRACE(testing::Message() << shift.x() << "," << shift.y());
    QImage out = Blank(frame.size());
    CopyCared(frame, out, {}, shift, 100);
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x) {
        const QPoint from = QPoint(x, y) - shift;
        const QRgb expected = frame.rect().contains(from) ? frame.pixel(from) : qRgb(0, 0, 0);
        ASSERT_EQ(out.pixel(x, y), expected) << x << "," << y;
      }
  }
}

// Only what changed is copied (and dimmed): the rest of the output keeps
// what it showed.
TEST(CaredFrame, CopiesOnlyWhatChangedMovedWithTheFrame) {
  QImage frame = Fixture();
  QImage out = Blank(frame.size());
  CopyCared(frame, out, {}, QPoint(2, 1), 30);
  const QImage before = out;
  QPainter(&frame).fillRect(QRect(0, 0, 64, 48), Qt::red);
  const QRegion changed = CopyCared(frame, out, QRect(5, 5, 4, 3), QPoint(2, 1), 30);
  EXPECT_EQ(changed, QRegion(QRect(7, 6, 4, 3)));
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      if (!changed.contains(QPoint(x, y))) {
        ASSERT_EQ(out.pixel(x, y), before.pixel(x, y)) << x << "," << y;
      }
    }
  EXPECT_EQ(out.pixel(8, 7), qRgb(77, 0, 0));
}

TEST(CaredFrame, DimsRedGreenAndBlueToTheBrightness) {
  const QImage frame = Fixture();
  const struct {
    int brightness;
    double factor;
  } cases[] = {{100, 1.0}, {30, 0.3}, {0, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.brightness);
    QImage out = Blank(frame.size());
    CopyCared(frame, out, {}, QPoint(), c.brightness);
    for (const QPoint p : {QPoint(0, 0), QPoint(25, 15), QPoint(63, 47), QPoint(40, 30)}) {
      const QRgb was = frame.pixel(p), now = out.pixel(p);
      EXPECT_NEAR(qRed(now), qRed(was) * c.factor, 1.0);
      EXPECT_NEAR(qGreen(now), qGreen(was) * c.factor, 1.0);
      EXPECT_NEAR(qBlue(now), qBlue(was) * c.factor, 1.0);
      EXPECT_EQ(qAlpha(now), 255);
    }
  }
}

// The night hours by the clock of Berlin, which goes forward an hour on
// 2026-03-29 (02:00 becomes 03:00) and back on 2026-10-25 (03:00 becomes
// 02:00).
class NightHours : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
  }
  static void TearDownTestSuite() {
    if (Zone.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", Zone);
    tzset();
  }
  static QDateTime Local(const char *text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  static inline QByteArray Zone;
};

TEST_F(NightHours, EdgesByTheLocalClock) {
  const struct {
    const char *now, *from, *to;
    bool night;
    const char *nextEdge; // local time, or "" for none
  } cases[] = {
      // Inside a day.
      {"2026-06-10 12:59:00", "13:00", "15:30", false, "2026-06-10 13:00:00"},
      {"2026-06-10 13:00:00", "13:00", "15:30", true, "2026-06-10 15:30:00"},
      {"2026-06-10 13:01:00", "13:00", "15:30", true, "2026-06-10 15:30:00"},
      {"2026-06-10 15:29:00", "13:00", "15:30", true, "2026-06-10 15:30:00"},
      {"2026-06-10 15:30:00", "13:00", "15:30", false, "2026-06-11 13:00:00"},
      {"2026-06-10 15:31:00", "13:00", "15:30", false, "2026-06-11 13:00:00"},
      // Across midnight.
      {"2026-06-10 21:59:00", "22:00", "06:00", false, "2026-06-10 22:00:00"},
      {"2026-06-10 22:00:00", "22:00", "06:00", true, "2026-06-11 06:00:00"},
      {"2026-06-10 22:01:00", "22:00", "06:00", true, "2026-06-11 06:00:00"},
      {"2026-06-11 00:00:00", "22:00", "06:00", true, "2026-06-11 06:00:00"},
      {"2026-06-11 05:59:00", "22:00", "06:00", true, "2026-06-11 06:00:00"},
      {"2026-06-11 06:00:00", "22:00", "06:00", false, "2026-06-11 22:00:00"},
      {"2026-06-11 06:01:00", "22:00", "06:00", false, "2026-06-11 22:00:00"},
      // Summer time begins: the night across it is an hour shorter, and an
      // edge in the skipped hour comes when the clock jumps.
      {"2026-03-28 23:00:00", "22:00", "06:00", true, "2026-03-29 06:00:00"},
      {"2026-03-29 01:59:00", "02:30", "05:00", false, "2026-03-29 03:00:00"},
      {"2026-03-29 03:00:00", "02:30", "05:00", true, "2026-03-29 05:00:00"},
      {"2026-03-29 03:30:00", "01:00", "02:30", false, "2026-03-30 01:00:00"},
      {"2026-03-29 01:30:00", "01:00", "02:30", true, "2026-03-29 03:00:00"},
      // Summer time ends: 02:00 to 03:00 comes twice; an edge in it comes
      // when the clock first shows it.
      {"2026-10-24 23:00:00", "22:00", "06:00", true, "2026-10-25 06:00:00"},
      {"2026-10-25 01:59:00", "02:30", "05:00", false, "2026-10-25 02:30:00"},
      {"2026-10-25 04:59:00", "02:30", "05:00", true, "2026-10-25 05:00:00"},
      // Equal times make no night.
      {"2026-06-10 08:00:00", "08:00", "08:00", false, ""},
      // A time that is none makes no night (the file reads as if it had none).
      {"2026-06-10 08:00:00", "24:00", "06:00", false, ""},
      {"2026-06-10 08:00:00", "22:00", "", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " in " << c.from << " to " << c.to);
    const QDateTime now = Local(c.now);
    ASSERT_TRUE(now.isValid());
    const QTime from = QTime::fromString(QString::fromLatin1(c.from), QStringLiteral("HH:mm"));
    const QTime to = QTime::fromString(QString::fromLatin1(c.to), QStringLiteral("HH:mm"));
    EXPECT_EQ(IsNightAt(now, from, to), c.night);
    const QDateTime edge = NextNightEdge(now, from, to);
    if (*c.nextEdge) {
      EXPECT_EQ(edge.toSecsSinceEpoch(), Local(c.nextEdge).toSecsSinceEpoch())
          << edge.toString(Qt::ISODate).toStdString();
      // A second before the edge it is still as it was, at the edge it is not.
      EXPECT_EQ(IsNightAt(edge.addSecs(-1), from, to), c.night);
      EXPECT_NE(IsNightAt(edge, from, to), c.night);
    } else {
      EXPECT_FALSE(edge.isValid());
    }
  }
}

// The skipped hour: 01:59:59 CET is followed by 03:00:00 CEST, one second later.
TEST_F(NightHours, AnEdgeInTheSkippedHourComesWhenTheClockJumps) {
  const QDateTime before = Local("2026-03-29 01:59:59");
  const QDateTime edge = NextNightEdge(before, QTime(2, 30), QTime(5, 0));
  EXPECT_EQ(before.secsTo(edge), 1);
}

} // namespace

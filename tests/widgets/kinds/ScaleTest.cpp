// Every kind drawn for a scaled layout: the surface has the screen's pixels
// (the layout size times the scale) and shows the same picture as the kind at
// scale 1, resized. Text, bars, frames and turned notes are drawn afresh at
// the larger or smaller size, so the two differ only where anti-aliasing and
// hinting put edges a little differently.

#include "KindsTestSupport.h"
#include "widgets/kinds/KindTable.h"
#include "widgets/kinds/UWgtClock.h"

#include <QTcpServer>
#include <climits>
#include <map>
#include <cmath>

using namespace kinds_test;

namespace {

int DeadPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

const char *const Feed = "<rss><channel><title>News</title><link>http://127.0.0.1:1/</link>"
                         "<item><title>First item</title><description>Some words about it</description></item>"
                         "<item><title>Second item</title><description>More words</description></item>"
                         "</channel></rss>";

// A kind with something to show: offline texts for the kinds that read the
// server, a feed for the news list, a fixed time for the clock.
// Measured on `screen` (by default one of the layout's size at this scale,
// as the program does: the surfaces are then never cut to the screen).
std::unique_ptr<TWidget> Rendered(const TKind &kind, double scale, const QImage *screen = nullptr,
                                  QPoint corner = QPoint()) {
  auto widget = kind.Create(QStringLiteral("127.0.0.1"), DeadPort());
  PlaceOnScreen(*widget, QSize(1920, 1080));
  static std::map<double, QImage> screens;
  QImage &own = screens[scale];
  if (own.isNull()) own = QImage(SurfacePixels(QSize(1920, 1080), scale), QImage::Format_ARGB32_Premultiplied);
  widget->MeasureDC = screen ? screen : &own;
  widget->Left = corner.x();
  widget->Top = corner.y();
  widget->Scale = scale;
  for (const QString &name : widget->PublishedPropertyNames())
    if (name.endsWith("Var") || name.endsWith("Var1")) widget->setProperty(name.toLatin1(), 5);
  if (auto *clock = qobject_cast<TWgtClock *>(widget.get()))
    clock->Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(21, 47, 5)); };
  widget->Refresh();
  if (kind.TypeName == QLatin1String("RSS")) widget->VariableChanged(5, QString::fromLatin1(Feed));
  return widget;
}

int PixelDifference(QRgb p, QRgb q) {
  return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
         std::abs(qAlpha(p) - qAlpha(q));
}

// Mean difference per channel (alpha included, 0 to 255) of each pixel of a
// to the closest of b's pixels a step around it: hinting at another size
// moves a glyph's edges by a fraction of a pixel, which is no other picture.
double NearestDifference(const QImage &a, const QImage &b) {
  double total = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      int best = INT_MAX;
      for (int ny = std::max(0, y - 1); ny <= std::min(b.height() - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(b.width() - 1, x + 1); ++nx)
          best = std::min(best, PixelDifference(Stored(a, x, y), Stored(b, nx, ny)));
      total += best;
    }
  return total / (4.0 * a.width() * a.height());
}

class KindScaleTest : public ::testing::TestWithParam<double> {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
};

} // namespace

// Tolerance: a mean difference of 12 of 255 per channel, each pixel against
// the closest one a step around it. Measured here: the text kind 5.1 at 2x
// and 9.4 at 2/3 (its small bold glyphs are hinted to whole pixels at 1x and
// not when reduced), the LCD 1.2 and 2.7, every other kind below 1. A kind
// left at scale 1 fails on the size; text drawn at the wrong size gave 87.
TEST_P(KindScaleTest, EveryKindShowsTheSamePictureAtTheScreensResolution) {
  const double scale = GetParam();
  for (const TKind &kind : KindTable()) {
    SCOPED_TRACE(kind.TypeName.toStdString());
    const auto plain = Rendered(kind, 1);
    const auto scaled = Rendered(kind, scale);
    ASSERT_FALSE(plain->Surface.isNull());
    ASSERT_FALSE(scaled->Surface.isNull());
    const QSize expected(qRound(plain->Surface.width() * scale), qRound(plain->Surface.height() * scale));
    EXPECT_NEAR(scaled->Surface.width(), expected.width(), 1);
    EXPECT_NEAR(scaled->Surface.height(), expected.height(), 1);
    EXPECT_EQ(scaled->Width, plain->Width);
    EXPECT_EQ(scaled->Height, plain->Height);
    // Compared at the smaller of the two sizes: a picture made larger is
    // blurred by its enlargement, not by anything the kind drew.
    const QImage &big = scale > 1 ? scaled->Surface : plain->Surface;
    const QImage &small = scale > 1 ? plain->Surface : scaled->Surface;
    const QImage reduced = big.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = std::max(NearestDifference(reduced, small), NearestDifference(small, reduced));
    EXPECT_LT(difference, 12.0);
  }
}

// A layout far larger than the screen (a small DesignSize scaled up): each
// kind's surface holds only what the screen can show from its corner, and
// that part is the whole picture's, pixel for pixel; a kind whose corner lies
// past the screen's right or bottom edge holds nothing.
TEST(KindCutTest, EveryKindHoldsOnlyWhatTheScreenShows) {
  RegisterResourceFonts();
  const QImage small(90, 40, QImage::Format_ARGB32_Premultiplied);
  for (const TKind &kind : KindTable()) {
    SCOPED_TRACE(kind.TypeName.toStdString());
    const auto whole = Rendered(kind, 3);
    const auto cut = Rendered(kind, 3, &small);
    ASSERT_FALSE(whole->Surface.isNull());
    ASSERT_FALSE(cut->Surface.isNull());
    const QSize expected = whole->Surface.size().boundedTo(small.size());
    EXPECT_EQ(cut->Surface.size(), expected);
    EXPECT_TRUE(cut->Surface == whole->Surface.copy(QRect(QPoint(0, 0), expected))) << "the part differs";
    EXPECT_EQ(cut->Width, whole->Width);
    EXPECT_EQ(cut->Height, whole->Height);
    for (const QPoint corner : {QPoint(small.width(), 0), QPoint(0, small.height()), QPoint(100000, 100000)}) {
      const auto away = Rendered(kind, 3, &small, corner);
      EXPECT_TRUE(away->Surface.isNull()) << corner.x() << "," << corner.y();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, KindScaleTest, ::testing::Values(2.0, 2.0 / 3.0),
                         [](const auto &info) { return info.param > 1 ? "Double" : "TwoThirds"; });

#include "util/Images.h"

#include <QImage>
#include <QRectF>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Where the turn puts a w x h picture drawn at offset: the bounding box of its
// four corners, each turned clockwise by angle about the origin.
QRectF TurnedCorners(QSizeF size, QPointF offset, double angle) {
  const double a = angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (QPointF p : {offset, offset + QPointF(size.width(), 0), offset + QPointF(0, size.height()),
                    offset + QPointF(size.width(), size.height())}) {
    const double x = p.x() * c - p.y() * s, y = p.x() * s + p.y() * c;
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
    bottom = std::max(bottom, y);
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRect OpaqueBounds(const QImage &image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= 128) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

} // namespace

TEST(RotateBitmap, TurnsOntoTheDiagonalSquareAtTheOffsetPoint) {
  const struct {
    QSize source;
    int angle;
    int side;
    QPoint offset; // before the turn carries it along
  } cases[] = {
      {{250, 250}, 5, 354, {22, 0}},                                    // the sticky note: 250 sin 5 = 21.8
      {{250, 250}, 0, 354, {0, 0}},    {{350, 340}, -10, 488, {0, 61}}, // 350 sin 10 = 60.8
      {{485, 373}, 10, 612, {65, 0}},                                   // 373 sin 10 = 64.8
      {{200, 100}, -19, 224, {0, 65}},                                  // 200 sin 19 = 65.1
  };
  for (const auto &c : cases) {
    QImage source(c.source, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::red);
    const QImage turned = RotateBitmap(source, c.angle);
    ASSERT_EQ(turned.size(), QSize(c.side, c.side)) << c.angle;
    EXPECT_EQ(turned.format(), QImage::Format_ARGB32_Premultiplied);
    const QRectF expected = TurnedCorners(c.source, c.offset, c.angle) & QRectF(0, 0, c.side, c.side);
    const QRect bounds = OpaqueBounds(turned);
    EXPECT_NEAR(bounds.left(), expected.left(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.top(), expected.top(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.right() + 1, expected.right(), 1.0) << c.angle;
    EXPECT_NEAR(bounds.bottom() + 1, expected.bottom(), 1.0) << c.angle;
    EXPECT_EQ(source.pixel(0, 0), qRgb(255, 0, 0)) << "the source is left as it was";
  }
}

// The alpha-weighted centre of a picture's pixels.
QPointF Centroid(const QImage &image) {
  double sx = 0, sy = 0, total = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double a = qAlpha(image.pixel(x, y));
      sx += a * (x + 0.5), sy += a * (y + 0.5), total += a;
    }
  return QPointF(sx / total, sy / total);
}

TEST(RotateBitmap, TheOffsetIsRoundedHalfToEvenAndTurnsWithThePicture) {
  // A 4 x 4 block in the source's top-left corner lands where the turn takes
  // the offset point plus (2, 2); the rounding of the offset moves it by
  // whole pixels, which the centre shows.
  const struct {
    QSize source;
    int angle;
    QPointF offset;
  } cases[] = {
      {{250, 250}, 5, {22, 0}}, // 21.79 rounds up
      {{250, 130}, 5, {11, 0}}, // 130 sin 5 = 11.33 rounds down
      {{350, 340}, -10, {0, 61}},
      {{40, 40}, 0, {0, 0}},
  };
  for (const auto &c : cases) {
    QImage source(c.source, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        source.setPixel(x, y, 0xFFFF0000);
    const QPointF p = c.offset + QPointF(2, 2);
    const double a = c.angle * M_PI / 180;
    const QPointF expected(p.x() * std::cos(a) - p.y() * std::sin(a),
                           p.x() * std::sin(a) + p.y() * std::cos(a));
    const QPointF centre = Centroid(RotateBitmap(source, c.angle));
    EXPECT_NEAR(centre.x(), expected.x(), 0.3) << c.angle << " " << c.source.height();
    EXPECT_NEAR(centre.y(), expected.y(), 0.3) << c.angle << " " << c.source.height();
  }
}

TEST(RotateBitmap, UnturnedSourceIsCopiedPixelForPixel) {
  QImage source(30, 40, QImage::Format_ARGB32_Premultiplied);
  source.fill(Qt::transparent);
  source.setPixel(0, 0, 0xFF0000FF);
  source.setPixel(29, 39, 0x80400000);
  const QImage turned = RotateBitmap(source, 0);
  EXPECT_EQ(turned.copy(0, 0, 30, 40), source);
  EXPECT_EQ(turned.pixel(30, 0), 0u);
  EXPECT_EQ(turned.pixel(0, 40), 0u);
}

TEST(RotateBitmap, NothingToTurnOrTooLargeGivesNull) {
  EXPECT_TRUE(RotateBitmap(QImage(), 5).isNull());
  // A diagonal of 9000 would be a canvas of 81 million pixels.
  QImage longer(9000, 1, QImage::Format_ARGB32_Premultiplied);
  longer.fill(Qt::white);
  EXPECT_TRUE(RotateBitmap(longer, 0).isNull());
  QImage dot(1, 1, QImage::Format_ARGB32_Premultiplied);
  dot.fill(Qt::white);
  EXPECT_EQ(RotateBitmap(dot, INT_MIN).size(), QSize(1, 1)) << "any angle the settings file holds";
}

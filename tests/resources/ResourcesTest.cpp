// The built-in pictures and fonts, read back through the resource system the
// way the program reads them.

#include "resources/ResourceFonts.h"

#include <QFontInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Takes the bare name, so "Logo" reads :/images/Logo.png.
QImage Resource(const QString &name) {
  QImage img(QStringLiteral(":/images/%1.png").arg(name));
  // Straight alpha, so the values compared are the ones stored in the file.
  return img.convertToFormat(QImage::Format_ARGB32);
}

// The channels are plain ints, so sums and differences such as c.r + 60 cannot wrap as they would
// in a byte.
struct Channels {
  int r, g, b, a;
  bool operator==(const Channels &) const = default;
};

Channels At(const QImage &img, int x, int y) {
  const QRgb p = img.pixel(x, y);
  return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}

// Stands in the namespace of Channels so that gtest finds it by argument-dependent lookup and
// prints the colours in a failed comparison.
std::ostream &operator<<(std::ostream &os, const Channels &c) {
  return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Every pixel of the rectangle satisfies pred; reports the first that does not.
template <typename Pred>
::testing::AssertionResult AllPixels(const QImage &img, const QRect &r, Pred pred) {
  // QRect's right and bottom are the last pixels inside, hence <=: QRect(27, 29, 428, 1) covers
  // columns 27 to 454. An empty rectangle passes without a call to pred. The scan stops at the
  // first failure, so a pred that also counts sees the whole area only if it keeps returning true.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (!pred(At(img, x, y)))
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << At(img, x, y);
  return ::testing::AssertionSuccess();
}

// Looks at alpha alone; the colour stored under a clear pixel does not matter.
bool Transparent(const Channels &c) { return c.a == 0; }
bool Opaque(const Channels &c) { return c.a == 255; }

} // namespace

TEST(ResourceImages, EveryPictureHasItsSize) {
  const struct {
    const char *name;
    QSize size;
  } cases[] = {{"Background", {2, 480}}, {"BGFade", {2, 300}}, {"Logo", {285, 79}},
               {"Polaroid", {350, 340}}, {"TV", {485, 373}},   {"Note", {250, 265}},
               {"Textbox1", {519, 272}}};
  for (const auto &c : cases) {
    const QImage img(QStringLiteral(":/images/%1.png").arg(QLatin1String(c.name)));
    EXPECT_EQ(img.size(), c.size) << c.name;
  }
}

TEST(ResourceImages, BackgroundIsTheOpaqueBlueGradient) {
  // Asked of the picture as loaded, because Resource converts to a format that has an alpha
  // channel in any case.
  const QImage raw(QStringLiteral(":/images/Background.png"));
  EXPECT_FALSE(raw.hasAlphaChannel());
  const QImage img = Resource(QStringLiteral("Background"));
  EXPECT_EQ(At(img, 0, 0), (Channels{0x1D, 0x29, 0x41, 255}));
  EXPECT_EQ(At(img, 0, 479), (Channels{0x09, 0x10, 0x1A, 255}));
  for (int y = 0; y < img.height(); ++y) {
    ASSERT_EQ(img.pixel(0, y), img.pixel(1, y)) << "row " << y;
    if (y > 0) {
      const Channels above = At(img, 0, y - 1), here = At(img, 0, y);
      // Going down, a channel may stay level or fall but not rise; the two corner values above fix
      // where it starts and ends.
      ASSERT_LE(here.r, above.r) << "row " << y;
      ASSERT_LE(here.g, above.g) << "row " << y;
      ASSERT_LE(here.b, above.b) << "row " << y;
    }
  }
}

TEST(ResourceImages, FadeHasGreyRulesThenALinearShadow) {
  const QImage img = Resource(QStringLiteral("BGFade"));
  EXPECT_EQ(At(img, 0, 0), (Channels{0x7D, 0x7D, 0x7D, 0x95}));
  EXPECT_EQ(At(img, 1, 0), (Channels{0x7D, 0x7D, 0x7D, 0x95}));
  const Channels rule0 = At(img, 0, 1), rule1 = At(img, 1, 1);
  EXPECT_EQ(rule0.a, 0x96);
  EXPECT_EQ(rule1.a, 0x96);
  // Grey 0x55 with exactly one of the two pixels one step lighter.
  EXPECT_EQ(std::min(rule0.r, rule1.r), 0x55);
  // The smaller grey is 0x55 and the sum 0xAB, which leaves 0x56 for the other pixel, whichever
  // column it is in.
  EXPECT_EQ(rule0.r + rule1.r, 0x55 + 0x56);
  EXPECT_EQ(rule0.r, rule0.g);
  EXPECT_EQ(rule1.r, rule1.b);

  EXPECT_EQ(At(img, 0, 2).a, 0xFC);
  EXPECT_EQ(At(img, 0, 299).a, 0x02);
  // Rows 0 and 1 are the grey rules, so the shadow starts at row 2.
  for (int y = 2; y < img.height(); ++y) {
    for (int x = 0; x < 2; ++x) {
      const Channels c = At(img, x, y);
      ASSERT_EQ(c.r + c.g + c.b, 0) << "row " << y << " is not black";
      // A straight line over the 297 steps from row 2 to row 299: alpha 252 at the top, about 127
      // at row 150, and 2 at the end.
      const double line = 0xFC + (0x02 - 0xFC) * (y - 2) / 297.0;
      ASSERT_NEAR(c.a, line, 2.0) << "row " << y;
      // Row 2 is left out because the rule above it has alpha 0x96, less than the 0xFC the shadow
      // starts with.
      if (y > 2) {
        ASSERT_LE(c.a, At(img, x, y - 1).a) << "row " << y;
      }
    }
    // The columns may differ by one step, so a dithered gradient passes.
    ASSERT_LE(std::abs(At(img, 0, y).a - At(img, 1, y).a), 1) << "row " << y;
  }
}

TEST(ResourceImages, LogoIsWhiteOnTransparent) {
  const QImage img = Resource(QStringLiteral("Logo"));
  int solid = 0, partial = 0;
  // Counts while it checks. Clear pixels are let off the colour test; what is visible at all must
  // be nearly white.
  EXPECT_TRUE(AllPixels(img, img.rect(), [&](const Channels &c) {
    solid += c.a == 255;
    partial += c.a > 0 && c.a < 255;
    return c.a == 0 || (c.r >= 250 && c.g >= 250 && c.b >= 250);
  }));
  EXPECT_GT(solid, 1000);   // house and word mark are there
  EXPECT_GT(partial, 300);  // and their edges are smoothed
  for (QPoint corner : {QPoint(0, 0), QPoint(284, 0), QPoint(0, 78), QPoint(284, 78)})
    EXPECT_EQ(At(img, corner.x(), corner.y()).a, 0);
}

TEST(ResourceImages, PolaroidWindowIsClearWithShadedRimAndOpaqueBorder) {
  const QImage img = Resource(QStringLiteral("Polaroid"));
  // Both corner points belong to the rectangle: columns 27 to 312 and rows 40 to 239.
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(27, 40), QPoint(312, 239)), Transparent));
  // The border: sides, top and the broad bottom strip.
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(4, 6), QPoint(11, 320)), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(327, 6), QPoint(333, 320)), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(6, 6), QPoint(330, 26)), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(6, 254), QPoint(330, 325)), Opaque));
  // The soft inner shadow: strong at the window's edge, fading inwards.
  EXPECT_GT(At(img, 175, 28).a, 180);
  // Rows 28, 34 and 39 lie between the border and the clear window, which begins at row 40; alpha
  // must drop strictly from one to the next.
  EXPECT_GT(At(img, 175, 28).a, At(img, 175, 34).a);
  EXPECT_GT(At(img, 175, 34).a, At(img, 175, 39).a);
  // The photo rectangle reaches under the border on every side.
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(10, 25), QPoint(327, 25)), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(10, 254), QPoint(327, 254)), Opaque));
}

TEST(ResourceImages, TvScreenIsClearWithHardEdges) {
  const QImage img = Resource(QStringLiteral("TV"));
  // Columns 28 to 453 and rows 30 to 274. The four strips below form a closed ring one pixel
  // outside it, columns 27 to 454 and rows 29 to 275, so moving this rectangle means moving them
  // too.
  const QRect screen(QPoint(28, 30), QPoint(453, 274));
  EXPECT_TRUE(AllPixels(img, screen, Transparent));
  // One pixel outside the window on each side is solid bezel.
  EXPECT_TRUE(AllPixels(img, QRect(27, 29, 428, 1), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(27, 275, 428, 1), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(27, 29, 1, 247), Opaque));
  EXPECT_TRUE(AllPixels(img, QRect(454, 29, 1, 247), Opaque));
  // The photo rectangle (28, 30, 428, 250) ends under the bezel.
  EXPECT_TRUE(AllPixels(img, QRect(455, 30, 1, 250), Opaque));
  // The photo's last column is 28 + 428 - 1 = 455 and its last row 30 + 250 - 1 = 279. Both must
  // be opaque, or the photo's edge would show through.
  EXPECT_TRUE(AllPixels(img, QRect(28, 279, 428, 1), Opaque));
  // The drop shadow fades out before the picture's edge instead of being cut.
  EXPECT_EQ(At(img, 0, 0).a, 0);
  EXPECT_LE(At(img, 484, 200).a, 6);
  EXPECT_LE(At(img, 0, 200).a, 6);
}

TEST(ResourceImages, NoteIsPaleYellowPaperWithABluePin) {
  const QImage img = Resource(QStringLiteral("Note"));
  // The text area stays plain paper: opaque and pale yellow everywhere.
  EXPECT_TRUE(AllPixels(img, QRect(QPoint(6, 42), QPoint(240, 240)), [](const Channels &c) {
    // The upper limit on blue keeps the paper from passing as white, the lower one from passing as
    // a strong yellow.
    return c.a == 255 && c.r > 230 && c.g > 210 && c.b < 200 && c.b > 100;
  }));
  int blue = 0;
  // Used only to visit the 31 by 40 pixels around the pin; pred accepts each one, so the result
  // says nothing and is dropped.
  AllPixels(img, QRect(QPoint(117, 0), QPoint(147, 39)), [&](const Channels &c) {
    // A clear lead of blue over red, at high alpha, keeps paper and faint shadow out of the count.
    blue += c.a > 200 && c.b > c.r + 60;
    return true;
  });
  EXPECT_GT(blue, 200);
  EXPECT_EQ(At(img, 0, 0).a, 0);
  EXPECT_EQ(At(img, 249, 0).a, 0);
}

TEST(ResourceImages, GlassPaneIsTranslucentEverywhere) {
  const QImage img = Resource(QStringLiteral("Textbox1"));
  // 0xD8 is 216 of 255, so even the densest pixel lets some of the background through.
  EXPECT_TRUE(AllPixels(img, img.rect(), [](const Channels &c) { return c.a <= 0xD8; }));
  // Alpha 76, give or take 8, in the middle of the pane and at a second point away from it.
  EXPECT_NEAR(At(img, 259, 136).a, 0x4C, 8);
  EXPECT_NEAR(At(img, 180, 200).a, 0x4C, 8);
  EXPECT_EQ(At(img, 0, 0).a, 0);
  EXPECT_EQ(At(img, 518, 271).a, 0);
}

TEST(ResourceFonts, FamilyNamesReachTheBuiltInFonts) {
  RegisterResourceFonts();
  RegisterResourceFonts(); // a second call changes nothing

  const QString lcd = ResourceFontFamily(QStringLiteral("lcd"));
  EXPECT_TRUE(lcd.startsWith(QStringLiteral("DSEG7"))) << lcd.toStdString();
  QFont lcdFont(QStringLiteral("LCD"));
  lcdFont.setBold(true);
  lcdFont.setPixelSize(40);
  // QFontInfo tells which font was really chosen, not which was asked for, so this shows that the
  // name LCD leads to the built-in family.
  EXPECT_EQ(QFontInfo(lcdFont).family(), lcd);
  EXPECT_TRUE(QFontInfo(lcdFont).bold());

  const QString hand = ResourceFontFamily(QStringLiteral("InHisHand"));
  EXPECT_FALSE(hand.isEmpty());
  // Two spellings of the name must end at the same family.
  EXPECT_EQ(ResourceFontFamily(QStringLiteral("In his hands")), hand);
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("In his hands"))).family(), hand);

  // A name without a built-in font gives an empty string, not some fallback family.
  EXPECT_TRUE(ResourceFontFamily(QStringLiteral("Wingdings")).isEmpty());
}

TEST(ResourceFonts, ArialResolvesToAMetricCompatibleFace) {
  RegisterResourceFonts();
  const QString family = QFontInfo(QFont(QStringLiteral("Arial"))).family();
  // Either answer will do, since it depends on the fonts of the machine. Liberation Sans has the
  // same glyph widths as Arial, so text keeps its layout.
  EXPECT_TRUE(family == QStringLiteral("Arial") || family == QStringLiteral("Liberation Sans"))
      << family.toStdString();
}

#include "KindsTestSupport.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtTextbox.h"

#include <QFontMetricsF>

using namespace kinds_test;

namespace {

// Holds tabs, a paragraph that must wrap, a word too long for a narrow box and 25 short lines.
// That is at least 28 lines, while the default box has room for 280 / 16, about 17, so the text
// overflows every box it is used with.
const QString LongText = QStringLiteral(
    "Living room\t21.4 °C\nKitchen\t20.1 °C\n"
    "A status line far too long for the box, which wraps at word boundaries and goes on and on, "
    "Averyveryveryveryveryveryveryveryveryveryveryveryveryverylongwordwithoutanyblanks and more.\n"
    "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25");

class TextboxTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override { PlaceOnScreen(Box); }

  // Sets the text directly and renders, without a Refresh that would fetch another text. The
  // returned image keeps its content when the box is rendered again, so two results can be
  // compared.
  QImage Show(const QString &text) {
    Box.DisplayText = text;
    Box.Render();
    return Box.Surface;
  }
  // What the text adds to the empty box.
  QRect Ink(const QString &text) {
    // The empty box is drawn first and the text last, so Box.Surface still shows the text
    // afterwards; callers rely on that to look at the pixels inside the returned rectangle.
    const QImage empty = Show(QString());
    return Difference(Show(text), empty);
  }

  TWgtTextbox Box{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(TextboxTest, DefaultsShowTheErrorTextOnGlass) {
  EXPECT_EQ(Box.TypeName, "Textbox");
  EXPECT_TRUE(Box.IsStatic);
  EXPECT_EQ(QSize(Box.Width, Box.Height), QSize(400, 300));
  EXPECT_EQ(Box.Style, 0);
  Box.Refresh();
  EXPECT_EQ(Box.DisplayText, ErrVarIdInvalid);
  EXPECT_TRUE(Box.Changed);
  EXPECT_EQ(Box.Surface.size(), QSize(400, 300));
  // The margins of the glass are 15 on the left and 10 on the other three sides: 400 - 15 - 375 =
  // 10 and 300 - 10 - 280 = 10.
  EXPECT_EQ(Box.TextRect(), QRectF(15, 10, 375, 280));
}

TEST_F(TextboxTest, PanelLookHasItsColoursWhereTheyBelong) {
  Box.Style = TWgtTextbox::Panel;
  const QImage box = Show(QString());
  // The inner frame runs from (10, 36) to (389, 289), and the text keeps 7 pixels from it: 10 + 7
  // = 17, 36 + 7 = 43, 389 - 7 = 17 + 365 and 289 - 7 = 43 + 239.
  EXPECT_EQ(Box.TextRect(), QRectF(17, 43, 365, 239));
  // Sampled from the outside in: the outer frame one pixel wide, the panel's fill with its taller
  // strip on top, the inner frame, and the field that holds the text. Points on both sides of each
  // border catch a shift of one pixel.
  const struct {
    int x, y;
    QRgb colour;
  } samples[] = {
      {0, 0, 0xFF576471},     {399, 299, 0xFF576471}, {200, 0, 0xFF576471},  {0, 150, 0xFF576471},
      {1, 1, 0xFF1F2F41},     {200, 20, 0xFF1F2F41},  {9, 150, 0xFF1F2F41},  {398, 298, 0xFF1F2F41},
      {395, 150, 0xFF1F2F41}, {10, 36, 0xFF38414C},   {389, 289, 0xFF38414C}, {200, 36, 0xFF38414C},
      {389, 100, 0xFF38414C}, {11, 37, 0xFF141F2B},   {200, 150, 0xFF141F2B}, {388, 288, 0xFF141F2B},
  };
  for (const auto &s : samples)
    EXPECT_EQ(box.pixel(s.x, s.y), s.colour) << s.x << "," << s.y << " " << std::hex << box.pixel(s.x, s.y);
}

TEST_F(TextboxTest, GlassIsStretchedToAnyProportions) {
  for (QSize size : {QSize(400, 300), QSize(900, 60), QSize(80, 500)}) {
    Box.Width = size.width();
    Box.Height = size.height();
    const QImage glass = Show(QString());
    ASSERT_EQ(glass.size(), size);
    // Translucent in the middle, never more than the picture's own 0xD8.
    EXPECT_NEAR(qAlpha(glass.pixel(size.width() / 2, size.height() / 2)), 0x4C, 0x20) << size.width();
    int most = 0;
    for (int y = 0; y < glass.height(); ++y)
      for (int x = 0; x < glass.width(); ++x) most = std::max(most, qAlpha(glass.pixel(x, y)));
    EXPECT_LE(most, 0xD8);
    // The glass must come within 3 pixels of the left and right edges at each size, which a
    // picture centred at its own size would not do. The last column is width - 1, hence the 4.
    const QRect bounds = OpaqueBounds(glass);
    EXPECT_LE(bounds.left(), 3);
    EXPECT_GE(bounds.right(), size.width() - 4);
  }
}

TEST_F(TextboxTest, LongTextStaysInsideItsRectangle) {
  // Glass, panel and a style without a background, because each look may place the text
  // differently.
  for (int style : {0, 1, 7}) {
    for (QSize size : {QSize(400, 300), QSize(120, 90), QSize(600, 120)}) {
      Box.Style = style;
      Box.Width = size.width();
      Box.Height = size.height();
      const QRect ink = Ink(LongText);
      // An empty rectangle would pass the containment check below without proving anything.
      ASSERT_FALSE(ink.isNull()) << style;
      // For the glass at 400x300 the text rectangle ends at 290, so the ink's last row must be 289
      // at most and, by the check after this one, more than 268.
      EXPECT_TRUE(Box.TextRect().contains(QRectF(ink))) << style << " " << size.width() << "x" << size.height();
      // The box is full: the last whole line's letters end less than a line
      // (16 pixels, and the descent below them) above the bottom.
      EXPECT_GT(ink.bottom(), Box.TextRect().bottom() - 22) << style << " " << size.width() << "x" << size.height();
    }
  }
}

TEST_F(TextboxTest, TextIsSmallWhiteType) {
  for (int style : {0, 1}) {
    Box.Style = style;
    // Capitals without descenders or round letters, so the ink's height is the cap height alone.
    const QRect ink = Ink(QStringLiteral("HEAT"));
    EXPECT_TRUE(HasPixel(Box.Surface.copy(ink), 0xFFFFFFFF)) << style;
    EXPECT_NEAR(ink.height(), 10, 2) << "cap height of 14-pixel type";
  }
}

TEST_F(TextboxTest, OtherStylesDrawTheTextAloneWhereTheGlassWouldHaveIt) {
  for (int style : {-1, 2}) {
    Box.Style = style;
    EXPECT_TRUE(IsTransparent(Show(QString()))) << style;
    // With no background everything opaque is text, so its bounds can be taken directly, without
    // comparing against an empty box.
    const QRect ink = OpaqueBounds(Show(QStringLiteral("Heating on")));
    EXPECT_GE(ink.left(), 15);
    EXPECT_LE(ink.left(), 17);
    EXPECT_GE(ink.top(), 10);
    EXPECT_LE(ink.bottom(), 10 + 20);
  }
}

TEST_F(TextboxTest, TabsLandOnTwentyPixelColumns) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(14);
  const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
  // Measured for an image device, so the font is resolved as it is when drawn on the box's
  // surface.
  const QFontMetricsF metrics(font, &device);
  for (int style : {0, 1}) {
    Box.Style = style;
    // Tab columns are counted from the left edge of the text, which is 15 for the glass and 17 for
    // the panel, and not from the edge of the box.
    const qreal left = Box.TextRect().left();
    // Where a lone "X" starts, relative to its column.
    const int bearing = Ink(QStringLiteral("X")).left() - int(left);
    const struct {
      const char *before;
      int tabs;
    } cases[] = {{"", 1}, {"", 2}, {"ab", 1}, {"Living room", 1}, {"Living room", 3}, {"Kitchen", 4}};
    for (const auto &c : cases) {
      const QString head = QString::fromUtf8(c.before);
      const int headEnd = int(std::ceil(left + metrics.horizontalAdvance(head)));
      // The first stop after the head, then one column per further tab.
      const int column = ((int(metrics.horizontalAdvance(head)) / 20) + c.tabs) * 20;
      const QImage without = Show(head);
      // The head is in both pictures and tabs leave no ink, so only the X remains as the
      // difference.
      const QRect x = Difference(Show(head + QString(c.tabs, u'\t') + "X"), without);
      ASSERT_FALSE(x.isNull());
      EXPECT_GE(x.left(), headEnd - 1);
      EXPECT_NEAR(x.left() - left - bearing, column, 1) << style << " " << c.before << " " << c.tabs;
    }
  }
}

TEST_F(TextboxTest, SizesOfNothingDrawNothing) {
  for (QSize size : {QSize(0, 300), QSize(400, -2), QSize(-1, -1)}) {
    Box.Width = size.width();
    Box.Height = size.height();
    Box.Changed = false;
    Box.Render();
    EXPECT_TRUE(Box.Surface.isNull()) << size.width();
    EXPECT_TRUE(Box.Changed);
  }
}

// A box larger than any surface may be: on a screen, only what the screen
// shows of it is drawn; with no screen to bound it, nothing.
TEST_F(TextboxTest, ABoxFarLargerThanTheScreenDrawsOnlyTheScreensPart) {
  Box.Width = Box.Height = 200000;
  Box.Render();
  EXPECT_EQ(Box.Surface.size(), QSize(ScreenW, ScreenH));
  Box.MeasureDC = nullptr;
  Box.Render();
  EXPECT_TRUE(Box.Surface.isNull());
}

TEST_F(TextboxTest, OnlyItsOwnVariableChangesIt) {
  Box.TextVar = 108;
  Box.VariableChanged(107, QStringLiteral("other"));
  EXPECT_FALSE(Box.Changed);
  // A foreign id does not even draw the empty glass; the surface stays null until the first value
  // of its own arrives.
  EXPECT_TRUE(Box.Surface.isNull());
  Box.VariableChanged(108, QStringLiteral("Rooms"));
  EXPECT_EQ(Box.DisplayText, "Rooms");
  EXPECT_TRUE(Box.Changed);
}

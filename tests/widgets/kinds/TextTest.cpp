/*
 * Exercises a text widget that takes its size from its text, in static mode and in variable mode.
 * Refresh fetches the text for the current mode and draws it, VariableChanged takes a pushed
 * value, and Render draws DisplayText as it stands; tests that set DisplayText themselves
 * therefore call Render, not Refresh. The results are read from Surface, Width, Height and the
 * Changed flag, which the tests clear by hand before looking for a new change. Layouts are mostly
 * compared with the size a second widget gets, so few checks depend on exact font metrics.
 */
#include "KindsTestSupport.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtText.h"

using namespace kinds_test;

namespace {

class TextTest : public ::testing::Test {
protected:
  // Runs once before the first fixture is built, so the fonts are there when any text is measured.
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override { PlaceOnScreen(Text); }

  // The size a text gets on its own, for comparing layouts.
  QSize SizeOf(const QString &text, QSize screen = QSize(ScreenW, ScreenH)) {
    // A separate widget with default settings, so measuring does not disturb the state of the one
    // under test. Rendering sets Width and Height, which are then the text's size.
    TWgtText other(QStringLiteral("127.0.0.1"), 1);
    PlaceOnScreen(other, screen);
    other.DisplayText = text;
    other.Render();
    return {other.Width, other.Height};
  }

  TWgtText Text{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(TextTest, DefaultsInStaticModeShowTheStaticTextInWhite) {
  EXPECT_EQ(Text.TypeName, "Text");
  EXPECT_TRUE(Text.IsStatic);
  EXPECT_EQ(Text.Width, 0);
  EXPECT_EQ(Text.Height, 0);
  Text.ReadTextFromVariable = false;
  Text.Refresh();
  EXPECT_EQ(Text.DisplayText, "This is a static text");
  ASSERT_FALSE(Text.Surface.isNull());
  EXPECT_EQ(Text.Surface.size(), QSize(Text.Width, Text.Height));
  EXPECT_EQ(Text.Surface.format(), QImage::Format_ARGB32_Premultiplied);
  // Loose bounds, as the exact width depends on the font: wide enough for the whole sentence, and
  // narrow enough to rule out a surface as wide as the screen.
  EXPECT_GT(Text.Width, 100);
  EXPECT_LT(Text.Width, 250);
  EXPECT_GE(Text.Height, 16);
  EXPECT_LT(Text.Height, 2 * 16); // one line
  EXPECT_TRUE(HasPixel(Text.Surface, 0xFFFFFFFF));
  EXPECT_TRUE(Text.Changed);
}

// Without a valid variable id the error message itself becomes the text and is drawn like any
// other, so the surface is not null.
TEST_F(TextTest, DefaultsInVariableModeShowTheInvalidIdText) {
  Text.Refresh();
  EXPECT_EQ(Text.DisplayText, ErrVarIdInvalid);
  EXPECT_FALSE(Text.Surface.isNull());
}

// A colour counts only as # and six hex digits, in either case. Names, the empty string and the
// three-digit form all fall back to white.
TEST_F(TextTest, ColourStringSetsTheBrush) {
  const struct {
    const char *color;
    QRgb brush;
  } cases[] = {
      {"#FF0000", 0xFFFF0000}, {"#0000FF", 0xFF0000FF}, {"#80FF00", 0xFF80FF00}, {"#ff8000", 0xFFFF8000},
      {"red", 0xFFFFFFFF},     {"", 0xFFFFFFFF},        {"#FFF", 0xFFFFFFFF},
  };
  Text.DisplayText = QStringLiteral("IIII HHHH");
  Text.Fontsize = 30; // stems wide enough to hold fully covered pixels
  for (const auto &c : cases) {
    Text.Color = QString::fromLatin1(c.color);
    EXPECT_EQ(Text.TextColour(), c.brush) << c.color;
    Text.Render();
    EXPECT_TRUE(HasPixel(Text.Surface, c.brush)) << c.color;
    // Anti-aliased edges only ever fade the one colour.
    for (int y = 0; y < Text.Surface.height(); ++y)
      for (int x = 0; x < Text.Surface.width(); ++x) {
        const QRgb p = Stored(Text.Surface, x, y);
        // Premultiplied colours lose precision as alpha falls: at alpha 64 one stored step stands
        // for about 255 / 64, or 4 levels, which is the tolerance below. Fainter pixels would miss
        // it by rounding alone.
        if (qAlpha(p) < 0x40) continue;
        // The pixel keeps its own alpha after unpremultiplying; setting it to full makes the
        // comparison one of colour only.
        ASSERT_TRUE(Near(qUnpremultiply(p) | 0xFF000000, c.brush, 4)) << c.color << " " << std::hex << p;
      }
  }
}

TEST_F(TextTest, StaticModeIgnoresNotifications) {
  Text.ReadTextFromVariable = false;
  // The id matches the push below, so it is the mode alone that keeps the text from changing.
  Text.TextVar = 12;
  Text.Refresh();
  Text.Changed = false;
  Text.VariableChanged(12, QStringLiteral("pushed"));
  EXPECT_EQ(Text.DisplayText, "This is a static text");
  EXPECT_FALSE(Text.Changed);
}

TEST_F(TextTest, VariableModeTakesOnlyItsOwnIdVerbatim) {
  Text.TextVar = 70000; // reads use 16 bits, notifications compare all 32
  Text.VariableChanged(12, QStringLiteral("other"));
  // 70000 - 65536 = 4464 has the same low 16 bits as 70000, so a comparison cut to 16 bits would
  // wrongly accept this push.
  Text.VariableChanged(70000 - 65536, QStringLiteral("low half only"));
  EXPECT_TRUE(Text.DisplayText.isEmpty());
  EXPECT_FALSE(Text.Changed);

  // Leading blanks, a trailing tab and a non-ASCII sign show that the value is neither trimmed nor
  // converted.
  const QString value = QStringLiteral("  21.5 °C\t");
  Text.VariableChanged(70000, value);
  EXPECT_EQ(Text.DisplayText, value);
  EXPECT_TRUE(Text.Changed);
  Text.Changed = false;
  Text.VariableChanged(70000, value); // unchanged values render too
  EXPECT_TRUE(Text.Changed);
}

TEST_F(TextTest, EmptyTextShowsNothing) {
  Text.ReadTextFromVariable = false;
  Text.StaticText.clear();
  // Values that are plainly wrong, so the zeros checked below must have been written by the
  // refresh.
  Text.Width = Text.Height = 99;
  Text.Refresh();
  EXPECT_TRUE(Text.Surface.isNull());
  EXPECT_EQ(Text.Width, 0);
  EXPECT_EQ(Text.Height, 0);
  EXPECT_TRUE(Text.Changed);
}

// Same outcome as an empty text: no surface, a size of zero, and still a change to report.
TEST_F(TextTest, FontSizeOfZeroOrLessShowsNothing) {
  Text.DisplayText = QStringLiteral("text");
  for (int size : {0, -5}) {
    Text.Fontsize = size;
    Text.Changed = false;
    Text.Render();
    EXPECT_TRUE(Text.Surface.isNull()) << size;
    EXPECT_EQ(QSize(Text.Width, Text.Height), QSize(0, 0)) << size;
    EXPECT_TRUE(Text.Changed) << size;
  }
}

TEST_F(TextTest, OwnLineBreaksStartNewLines) {
  const QSize one = SizeOf(QStringLiteral("three"));
  const QSize three = SizeOf(QStringLiteral("one\ntwo\nthree"));
  EXPECT_NEAR(three.height(), 3 * one.height(), 2);
  EXPECT_EQ(three.width(), one.width()); // the widest line
  EXPECT_EQ(SizeOf(QStringLiteral("one\r\ntwo\rthree")), three); // CR LF is one break
  // The empty line between two breaks keeps its full height, so two letters with a gap stand as
  // tall as three lines.
  EXPECT_EQ(SizeOf(QStringLiteral("a\n\nb")).height(), SizeOf(QStringLiteral("a\nb\nc")).height());
}

TEST_F(TextTest, LongLinesWrapAtWordsWithinTheScreen) {
  const QSize narrow(200, ScreenH);
  const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog again and again");
  // Measured on the full screen, this gives the height of one line; the wrapped text must reach at
  // least three of them, less 2 pixels for rounding.
  const QSize line = SizeOf(QStringLiteral("the"));
  const QSize wrapped = SizeOf(words, narrow);
  EXPECT_LE(wrapped.width(), 200);
  EXPECT_GE(wrapped.height(), 3 * line.height() - 2);
  // Whole words: no line ends inside one, so a lone word never splits.
  EXPECT_EQ(SizeOf(QStringLiteral("jumps"), narrow), SizeOf(QStringLiteral("jumps")));
  // A word wider than the screen breaks anyway: the surface stays on the screen.
  EXPECT_LE(SizeOf(QString(80, QLatin1Char('W')), narrow).width(), 200);
}

TEST_F(TextTest, SurfaceNeverOutgrowsTheScreen) {
  const QSize small(300, 100);
  QStringList lines;
  for (int i = 0; i < 500; ++i) lines << QStringLiteral("line %1").arg(i);
  const QSize size = SizeOf(lines.join(QLatin1Char('\n')), small);
  // 500 lines need far more than 100 pixels, so the height ends exactly at the screen's.
  EXPECT_EQ(size.height(), 100);
  EXPECT_LE(size.width(), 300);
}

// With no device to measure on, the text must still come out at the size it gets with one.
TEST_F(TextTest, MeasuresWithoutABackBuffer) {
  Text.MeasureDC = nullptr;
  Text.DisplayText = QStringLiteral("no screen yet");
  Text.Render();
  EXPECT_FALSE(Text.Surface.isNull());
  EXPECT_EQ(QSize(Text.Width, Text.Height), SizeOf(Text.DisplayText));
}

TEST_F(TextTest, FontSizeScalesTheText) {
  Text.DisplayText = QStringLiteral("Size");
  Text.Fontsize = 16;
  Text.Render();
  const QSize small(Text.Width, Text.Height);
  Text.Fontsize = 48;
  Text.Render();
  // The size goes from 16 to 48, three times as much. A rounding error of one pixel in the small
  // size is tripled as well, hence the tolerance.
  EXPECT_NEAR(Text.Height, 3 * small.height(), 3);
  EXPECT_NEAR(Text.Width, 3 * small.width(), 4);
}

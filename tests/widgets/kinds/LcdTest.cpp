/*
 * Hands texts to an LCD widget through VariableChanged, which needs no server, and checks the
 * size, ink and change flag of the surface it renders. The widget takes its size from the text, so
 * expected sizes come from a second widget that is thrown away.
 */
#include "KindsTestSupport.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtLCD.h"

#include <QFontInfo>

using namespace kinds_test;

namespace {

class LcdTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override { PlaceOnScreen(Lcd); }

  QSize SizeOf(const QString &text) {
    TWgtLCD other(QStringLiteral("127.0.0.1"), 1);
    PlaceOnScreen(other);
    other.VariableChanged(other.TextVar, text);
    return other.Surface.size();
  }

  TWgtLCD Lcd{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(LcdTest, UsesTheBuiltInFontInDarkRed) {
  EXPECT_EQ(Lcd.TypeName, "LCD");
  EXPECT_TRUE(Lcd.IsStatic);
  const QFont font = TWgtLCD::LcdFont();
  EXPECT_EQ(QFontInfo(font).family(), ResourceFontFamily(QStringLiteral("LCD")));
  EXPECT_EQ(font.pixelSize(), 40);
  // TextVar is still 0, so a value for id 0 is taken as the widget's own.
  Lcd.VariableChanged(0, QStringLiteral("88:88"));
  EXPECT_TRUE(HasPixel(Lcd.Surface, 0xFFC00000));
}

TEST_F(LcdTest, InvalidIdShowsItsErrorText) {
  // Id 0 is no valid variable, so the error text takes the place of a value and is rendered and
  // measured like one.
  Lcd.Refresh();
  EXPECT_EQ(Lcd.DisplayText, ErrVarIdInvalid);
  EXPECT_FALSE(Lcd.Surface.isNull());
  EXPECT_EQ(Lcd.Surface.size(), QSize(Lcd.Width, Lcd.Height));
}

TEST_F(LcdTest, MultiLineValueCoversEveryLine) {
  Lcd.TextVar = 7;
  Lcd.VariableChanged(7, QStringLiteral("12.5\n-3.0\n1000.25"));
  const QSize widest = SizeOf(QStringLiteral("1000.25"));
  // The longest line alone decides the width, while the heights of the three lines add up.
  EXPECT_EQ(Lcd.Width, widest.width());
  EXPECT_NEAR(Lcd.Height, 3 * widest.height(), 2);
  EXPECT_EQ(Lcd.Surface.size(), QSize(Lcd.Width, Lcd.Height));
  // Each of the three lines has ink.
  const int line = Lcd.Height / 3;
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(IsTransparent(Lcd.Surface.copy(0, i * line, Lcd.Width, line))) << i;
}

TEST_F(LcdTest, TakesOnlyItsOwnIdAndRendersEveryTime) {
  Lcd.TextVar = 7;
  Lcd.VariableChanged(7, QStringLiteral("42"));
  Lcd.Changed = false;
  // An image gets another cache key when it is replaced or drawn on, so an equal key shows that
  // nothing was rendered.
  const qint64 key = Lcd.Surface.cacheKey();
  Lcd.VariableChanged(8, QStringLiteral("99"));
  EXPECT_EQ(Lcd.DisplayText, "42");
  EXPECT_FALSE(Lcd.Changed);
  EXPECT_EQ(Lcd.Surface.cacheKey(), key);
  Lcd.VariableChanged(7, QStringLiteral("42"));
  EXPECT_TRUE(Lcd.Changed);
  EXPECT_NE(Lcd.Surface.cacheKey(), key); // a new surface, not a cached one
}

TEST_F(LcdTest, EmptyValueShowsNothing) {
  Lcd.VariableChanged(0, QStringLiteral("1"));
  // The value before gave the widget a size, so this shows that an empty one takes it away again.
  Lcd.VariableChanged(0, QString());
  EXPECT_TRUE(Lcd.Surface.isNull());
  EXPECT_EQ(QSize(Lcd.Width, Lcd.Height), QSize(0, 0));
  EXPECT_TRUE(Lcd.Changed);
}

#include "util/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
constexpr quint32 White = 0xFFFFFF;
constexpr quint32 Rgb(quint32 r, quint32 g, quint32 b) { return r | g << 8 | b << 16; }
} // namespace

TEST(ParseColor, ReadsPairsAndFallsBackToWhite) {
  const struct {
    const char *text;
    quint32 expected;
  } cases[] = {
      {"#FF0000", Rgb(0xFF, 0x00, 0x00)},
      {"#ff8000", Rgb(0xFF, 0x80, 0x00)},
      {"FF0000", Rgb(0xFF, 0x00, 0x00)},
      {"12#3456", Rgb(0x12, 0x34, 0x56)}, // the first "#" goes wherever it stands
      {"#12345", Rgb(0x12, 0x34, 0x05)},  // a short last pair uses the digit it has
      {"#1234567", Rgb(0x12, 0x34, 0x56)},
      {"#0000FF", Rgb(0x00, 0x00, 0xFF)},
      {"#000000", 0},
      {"#FFF", White},      // the blue pair is empty
      {" #FF0000", White},  // a blank is no hex digit
      {"##FF0000", White},  // only the first "#" is dropped
      {"", White},
      {"red", White},
      {"#-10000", White},   // no signs
      {"#+F0000", White},
      {"#GG0000", White},
      {"#FF 000", White},
      {"#\u0661\u0662\u0663\u0664\u0665\u0666", White}, // digits of other scripts are not hex
  };
  for (const auto &c : cases)
    EXPECT_EQ(ParseColor(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(FormatColor, WritesUpperCaseAndHonoursTheTopByte) {
  const struct {
    quint32 value;
    const char *expected;
  } cases[] = {
      {0x000000FF, "#FF0000"},
      {0x00ABCDEF, "#EFCDAB"},
      {0x05123456, "#000000"}, // top byte 3 or more: black
      {0x03FFFFFF, "#000000"},
      {0xFE123456, "#000000"},
      {0x02AB3412, "#1234AB"}, // palette references drop their top byte
      {0x01000080, "#800000"},
      {0x00000000, "#000000"},
      {0x00FFFFFF, "#FFFFFF"},
      {0xFF0000FE, "#FFFFFF"}, // no such system colour
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatColor(c.value), QString::fromLatin1(c.expected)) << std::hex << c.value;
}

TEST(FormatColor, ResolvesSystemColoursFromThePalette) {
  const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
  EXPECT_EQ(FormatColor(0xFF000008), text.name().toUpper()); // the window text colour
  const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
  EXPECT_EQ(FormatColor(0xFF00000D), highlight.name().toUpper());
}

TEST(ColorStrings, RoundTripBothWays) {
  for (quint32 value : {0x000000u, 0xFFFFFFu, 0x123456u, 0xABCDEFu, 0x0080FFu, 0xFE0001u})
    EXPECT_EQ(ParseColor(FormatColor(value)), value) << std::hex << value;
  for (const char *text : {"#ff8000", "abcdef", "1#2a3b4c", "#12345"}) {
    const QString formatted = FormatColor(ParseColor(QString::fromLatin1(text)));
    EXPECT_EQ(formatted, formatted.toUpper()) << text;
    EXPECT_TRUE(QRegularExpression("^#[0-9A-F]{6}$").match(formatted).hasMatch()) << text;
  }
}

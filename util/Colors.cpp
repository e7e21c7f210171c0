/*
 * Converts colours between text and numbers whose lowest byte is red. Reading takes three digit
 * pairs, and a single bad pair turns the whole result white. Writing settles the top byte first,
 * which can send the low byte through a table of system indices to the application's palette, then
 * prints the bytes from the lowest up.
 */
#include "util/Colors.h"

#include <QGuiApplication>
#include <QPalette>
#include <optional>

namespace {

constexpr quint32 White = 0xFFFFFF;

bool IsHexDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// One colour channel from at most two hex digits; nullopt when the pair is
// empty or holds anything but hex digits (blanks and signs included).
std::optional<quint32> ReadChannel(const QString &pair) {
  if (pair.isEmpty()) return std::nullopt;
  for (QChar c : pair)
    if (!IsHexDigit(c)) return std::nullopt;
  // Two hex digits at most, so the value cannot pass 0xFF and needs no further check. A lone "5"
  // reads as 5, not 0x55.
  return pair.toUInt(nullptr, 16);
}

// The indices of the Windows system colours that stored settings may refer to,
// answered from the application's palette.
std::optional<QPalette::ColorRole> RoleForSystemIndex(int index) {
  // Index 25, negative ones and those above 30 have no role.
  switch (index) {
  case 0: case 4: case 10: case 11: case 15: case 22: case 30: return QPalette::Button;
  case 1: case 12: return QPalette::Dark;
  case 2: case 13: case 27: case 29: return QPalette::Highlight;
  case 3: case 28: return QPalette::Mid;
  case 5: return QPalette::Base;
  case 6: case 21: return QPalette::Shadow;
  case 7: case 8: return QPalette::WindowText;
  case 9: case 14: return QPalette::HighlightedText;
  case 16: return QPalette::Dark;
  case 17: case 19: return QPalette::PlaceholderText;
  case 18: return QPalette::ButtonText;
  case 20: return QPalette::Light;
  case 23: return QPalette::ToolTipText;
  case 24: return QPalette::ToolTipBase;
  case 26: return QPalette::Link;
  default: return std::nullopt;
  }
}

std::optional<quint32> SystemColor(int index) {
  const auto role = RoleForSystemIndex(index);
  // The cast also fails when no application exists or it has no GUI, and then there is no palette
  // to ask.
  if (!role || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return std::nullopt;
  const QColor c = QGuiApplication::palette().color(*role);
  return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}

// The mask lets callers pass a shifted colour without clearing its higher bytes.
QString TwoHexDigits(quint32 byte) { return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

} // namespace

quint32 ParseColor(const QString &text) {
  QString digits = text;
  const qsizetype hash = digits.indexOf(QLatin1Char('#'));
  if (hash >= 0) digits.remove(hash, 1);
  // mid() past the end gives an empty string, so "#1234" turns white, while "#12345" gives
  // 0x053412.
  const auto red = ReadChannel(digits.mid(0, 2));
  const auto green = ReadChannel(digits.mid(2, 2));
  const auto blue = ReadChannel(digits.mid(4, 2));
  if (!red || !green || !blue) return White;
  return *red | *green << 8 | *blue << 16;
}

QString FormatColor(quint32 color) {
  // 0xFF000005, for example, asks for index 5, the palette's Base colour. A top byte of 1 or 2
  // needs no clearing, since it is never printed: 0x020080FF gives "#FF8000".
  const quint32 top = color >> 24;
  if (top == 0xFF) {
    const auto system = SystemColor(int(color & 0xFF));
    if (!system) return QStringLiteral("#FFFFFF");
    color = *system;
  } else if (top >= 3) {
    color = 0;
  }
  return QLatin1Char('#') + TwoHexDigits(color) + TwoHexDigits(color >> 8) + TwoHexDigits(color >> 16);
}

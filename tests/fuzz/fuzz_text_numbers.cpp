// Colour texts and number texts: the input as text goes through every reader,
// and what a reader makes of it must come back from its inverse.

#include "tests/fuzz/FuzzSupport.h"
#include "util/Colors.h"
#include "util/TextNumbers.h"

#include <QRegularExpression>
#include <cstring>

namespace {

using fuzz::Finding;
using fuzz::Shown;

QString Hex(quint32 value) { return QString::number(value, 16); }

// ParseColor gives a 24-bit colour whose "#RRGGBB" form reads back as it.
void CheckColorText(const QString &text) {
  const quint32 color = ParseColor(text);
  if (color > 0xFFFFFF)
    Finding(QStringLiteral("ParseColor(%1) = %2, beyond 24 bits")
                .arg(QString::fromUtf8(Shown(text)), Hex(color)));
  const QString formatted = FormatColor(color);
  if (ParseColor(formatted) != color)
    Finding(QStringLiteral("ParseColor(%1) = %2, but its form %3 reads as %4")
                .arg(QString::fromUtf8(Shown(text)), Hex(color), formatted, Hex(ParseColor(formatted))));
}

// FormatColor of any 32-bit value: "#RRGGBB" in upper case; the low 24 bits
// for a top byte of 0, 1 or 2; black for other top bytes but 0xFF.
void CheckColorValue(quint32 value) {
  static const QRegularExpression form(QStringLiteral("^#[0-9A-F]{6}$"));
  const QString text = FormatColor(value);
  if (!form.match(text).hasMatch()) Finding(QStringLiteral("FormatColor(%1) = %2").arg(Hex(value), text));
  const quint32 top = value >> 24;
  const quint32 expected = top <= 2 ? value & 0xFFFFFF : 0;
  if (top != 0xFF && ParseColor(text) != expected)
    Finding(QStringLiteral("FormatColor(%1) = %2, which reads as %3")
                .arg(Hex(value), text, Hex(ParseColor(text))));
}

// Both readers of numbers read the number's own decimal and "$" forms back.
void CheckNumberForms(int value) {
  const auto unsignedValue = quint32(value);
  const QString decimal = QString::number(value), hex = u'$' + Hex(unsignedValue);
  if (TryTextToInt(decimal) != value || TryTextToInt(hex) != value)
    Finding(QStringLiteral("TryTextToInt does not read %1 or %2 back").arg(decimal, hex));
  if (LeadingTextToInt(decimal) != unsignedValue || LeadingTextToInt(hex) != unsignedValue)
    Finding(QStringLiteral("LeadingTextToInt does not read %1 or %2 back").arg(decimal, hex));
}

// Where the strict reader takes a text that the lenient one reads the same way
// (blanks only before it, no bare "x" prefix), the two agree.
void CheckReadersAgree(const QString &text, int value) {
  static const QRegularExpression shared(QStringLiteral("^ *[+-]?([0-9]|\\$|0[xX])[0-9A-Fa-f]*$"));
  if (!shared.match(text).hasMatch()) return;
  if (LeadingTextToInt(text) != quint32(value))
    Finding(QStringLiteral("TryTextToInt(%1) = %2, LeadingTextToInt = %3")
                .arg(QString::fromUtf8(Shown(text)))
                .arg(value)
                .arg(LeadingTextToInt(text)));
}

void CheckNumberText(const QString &text) {
  if (const auto value = TryTextToInt(text)) {
    CheckNumberForms(*value);
    CheckReadersAgree(text, *value);
  }
  const quint32 lenient = LeadingTextToInt(text);
  if (LeadingTextToInt(QString::number(lenient)) != lenient)
    Finding(QStringLiteral("LeadingTextToInt does not read %1 back").arg(lenient));
}

// A number field lets through exactly the ASCII digits and backspace. (The
// first characters only: each costs a pass over the text.)
void CheckCharacters(const QString &text) {
  for (const QChar c : text.left(64)) {
    const bool expected = (c >= u'0' && c <= u'9') || c == QChar(8);
    if (PassesNumericFilter(c) != expected)
      Finding(QStringLiteral("PassesNumericFilter(U+%1) = %2")
                  .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                  .arg(!expected));
    if (!ContainsChar(c, text, false) || !ContainsChar(c, text, true))
      Finding(QStringLiteral("ContainsChar misses U+%1 in its own text")
                  .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    if (ContainsChar(c, QString(), true))
      Finding(QStringLiteral("ContainsChar finds a character in an empty set"));
  }
}

// The first character against the rest: case-sensitive containment is
// QString's own, and a case-insensitive one finds at least as much.
void CheckContainsChar(const QString &text) {
  if (text.isEmpty()) return;
  const QChar c = text[0];
  const QString set = text.mid(1);
  const bool exact = ContainsChar(c, set, false), folded = ContainsChar(c, set, true);
  if (exact != set.contains(c) || (exact && !folded))
    Finding(QStringLiteral("ContainsChar(U+%1, %2) = %3 / %4")
                .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                .arg(QString::fromUtf8(Shown(set)))
                .arg(exact)
                .arg(folded));
  if (ContainsChar(c.toLower(), set, true) != ContainsChar(c.toUpper(), set, true) &&
      c.toLower().toUpper() == c.toUpper())
    Finding(QStringLiteral("ContainsChar ignoring case tells U+%1's cases apart")
                .arg(c.unicode(), 4, 16, QLatin1Char('0')));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::StartGuiApplication(); // system colours come from the application's palette
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray input = fuzz::Bytes(data, size);
  for (const QString &text : {QString::fromUtf8(input), QString::fromLatin1(input)}) {
    CheckColorText(text);
    CheckNumberText(text);
    CheckCharacters(text);
    CheckContainsChar(text);
  }
  quint32 value = 0;
  std::memcpy(&value, data, std::min(size, sizeof value));
  CheckColorValue(value);
  return 0;
}

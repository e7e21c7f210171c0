/*
 * Turns typed or stored text into numbers and tests characters against small sets. Both converters
 * first let a shared prefix reader move the position past sign and prefix and pick base 10 or 16,
 * then add up digits. They part at a character that does not fit: the strict one gives up, the
 * lenient one stops and keeps what it has.
 */
#include "util/TextNumbers.h"

namespace {

// Letters give 10 to 15 whatever the base, so callers must also refuse a digit that is not below
// their base.
int DigitValue(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  return -1;
}

// Reads an optional sign and a hexadecimal prefix at pos; returns the base.
int ReadSignAndBase(const QString &s, qsizetype &pos, bool &negative, bool allowBareX) {
  negative = false;
  if (pos < s.size() && (s[pos] == u'-' || s[pos] == u'+')) {
    negative = s[pos] == u'-';
    ++pos;
  }
  if (pos < s.size() && s[pos] == u'$') {
    ++pos;
    return 16;
  }
  if (pos + 1 < s.size() && s[pos] == u'0' && (s[pos + 1] == u'x' || s[pos + 1] == u'X')) {
    pos += 2;
    return 16;
  }
  if (allowBareX && pos < s.size() && (s[pos] == u'x' || s[pos] == u'X')) {
    ++pos;
    return 16;
  }
  return 10;
}

} // namespace

std::optional<int> TryTextToInt(const QString &text) {
  const QString s = text.trimmed();
  qsizetype pos = 0;
  bool negative = false;
  const int base = ReadSignAndBase(s, pos, negative, true);
  // Catches a lone sign or prefix such as "-" or "$" as well as empty text; the loop would be
  // skipped and give 0.
  if (pos >= s.size()) return std::nullopt;
  qint64 value = 0;
  for (; pos < s.size(); ++pos) {
    const int d = DigitValue(s[pos]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Hexadecimal may fill all 32 bits (as $FFFFFFFF = -1); decimal must fit an int.
    const qint64 limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    // Tested after each digit, so the value is at most 32 bits wide before the next multiplication
    // and cannot overflow 64.
    if (value > limit) return std::nullopt;
  }
  if (base == 16) value = static_cast<qint32>(static_cast<quint32>(value));
  return static_cast<int>(negative ? -value : value);
}

quint32 LeadingTextToInt(const QString &text) {
  qsizetype pos = 0;
  while (pos < text.size() && text[pos] == u' ')
    ++pos;
  bool negative = false;
  const int base = ReadSignAndBase(text, pos, negative, false);
  quint64 value = 0;
  for (; pos < text.size(); ++pos) {
    const int d = DigitValue(text[pos]);
    if (d < 0 || d >= base) break;
    value = (value * base + d) & 0xFFFFFFFFFFFFULL; // keep the low bits, never overflow
  }
  // The cast wraps modulo 2^32, so "-1" gives 4294967295.
  return static_cast<quint32>(negative ? -static_cast<qint64>(value) : value);
}

int LastPos(const QString &sub, const QString &text) {
  if (sub.isEmpty() || text.size() < sub.size()) return 0;
  // A miss is index -1, which the added 1 turns into 0; "a" in "banana" is found at index 5 and
  // gives 6.
  return static_cast<int>(text.lastIndexOf(sub, -1, Qt::CaseSensitive)) + 1;
}

bool ContainsChar(QChar c, const QString &set, bool caseInsensitive) {
  for (const QChar s : set) {
    if (s == c) return true;
    if (caseInsensitive && s.toUpper() == c.toUpper()) return true;
  }
  return false;
}

bool PassesNumericFilter(QChar c) {
  return c == QChar(8) || ContainsChar(c, QStringLiteral("0123456789"), true);
}

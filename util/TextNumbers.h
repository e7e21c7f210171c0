#pragma once
// Numbers read from text as users and old settings files write them, and the
// rounding the layout uses.

#include <QString>
#include <cmath>
#include <optional>

// The whole text as a 32-bit integer: blanks around it allowed, an optional sign,
// then decimal digits or hexadecimal digits after "$", "0x", "0X", "x" or "X".
// Values beyond 32 bits do not convert. nullopt when the text is not such a number.
std::optional<int> TryTextToInt(const QString &text);

// The lenient reading used for window handles on the command line: leading
// blanks skipped, optional sign, digits ("$" or "0x" selects hexadecimal) read up
// to the first character that does not belong; no digits gives 0. The result is
// the low 32 bits of the number read.
quint32 LeadingTextToInt(const QString &text);

// 1-based position of the last occurrence of sub in text (exact, case-sensitive);
// 0 when there is none or sub is empty.
int LastPos(const QString &sub, const QString &text);

// The nearest whole number, halves to the even neighbour (2.5 gives 2).
inline int RoundHalfEven(double v) { return int(std::nearbyint(v)); } // the default rounding mode

// Whether c equals one of the characters of set; caseInsensitive compares
// both upper-cased. An empty set contains nothing.
bool ContainsChar(QChar c, const QString &set, bool caseInsensitive);

// The characters a number field lets through as typed: the digits and
// backspace.
bool PassesNumericFilter(QChar c);

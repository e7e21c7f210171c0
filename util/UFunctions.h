#pragma once
// Small helpers shared by every layer.

#include <QString>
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

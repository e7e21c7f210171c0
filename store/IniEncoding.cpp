#include "store/IniEncoding.h"

#include <QStringDecoder>

#include <optional>

namespace {

// Windows-1252 for bytes 0x80 to 0x9F; the five unassigned bytes map to the C1
// control of the same number, so every byte decodes and encodes back unchanged.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<char> Cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (Cp1252High[i] == c) return static_cast<char>(0x80 + i);
  return std::nullopt;
}

std::optional<QByteArray> EncodeCp1252(const QString &text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (QChar c : text) {
    const auto b = Cp1252Byte(c.unicode());
    if (!b) return std::nullopt;
    bytes.append(*b);
  }
  return bytes;
}

bool IsAscii(const QByteArray &bytes) {
  for (char b : bytes)
    if (static_cast<unsigned char>(b) >= 0x80) return false;
  return true;
}

// Length of the UTF-8 sequence starting at p (at most end - p bytes), 0 if invalid.
int Utf8SequenceLength(const unsigned char *p, const unsigned char *end) {
  const unsigned char b = *p;
  if (b < 0x80) return 1;
  int n = 0;
  unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF)
    n = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0)
      lo = 0xA0; // no overlong forms
    else if (b == 0xED)
      hi = 0x9F; // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0)
      lo = 0x90;
    else if (b == 0xF4)
      hi = 0x8F; // nothing beyond U+10FFFF
  } else
    return 0;
  if (end - p < n || p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

} // namespace

bool IsValidUtf8(const char *data, qsizetype size) {
  auto p = reinterpret_cast<const unsigned char *>(data);
  const auto end = p + size;
  while (p < end) {
    const int n = Utf8SequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

QString DecodeIniText(const char *data, qsizetype size, bool eightBit) {
  if (!eightBit) {
    // A U+FEFF at the start of a name or value is text: only the file's very
    // first bytes can be a byte order mark, and those are taken off before.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
  }
  QString text(size, Qt::Uninitialized);
  QChar *out = text.data();
  for (qsizetype i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    out[i] = QChar(b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
  }
  return text;
}

QByteArray EncodeIniText(const QString &text, bool preferEightBit) {
  if (preferEightBit) {
    // Bytes that happen to form valid UTF-8 (as "Ã©") would read back as other text.
    const auto bytes = EncodeCp1252(text);
    if (bytes && (IsAscii(*bytes) || !IsValidUtf8(*bytes))) return *bytes;
  }
  return text.toUtf8();
}

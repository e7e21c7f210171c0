#pragma once
// Text encodings met in settings files. Files written by this program are UTF-8;
// files from older tools are in an 8-bit code page, which is read as Windows-1252
// (a superset of Latin-1 for every printable character). The choice is made per
// line, so a file mixing both still reads correctly line by line.

#include <QByteArray>
#include <QString>

bool IsValidUtf8(const char *data, qsizetype size);
inline bool IsValidUtf8(const QByteArray &bytes) { return IsValidUtf8(bytes.constData(), bytes.size()); }

// Bytes of one line (or part of one) as text: UTF-8, or Windows-1252 when eightBit.
QString DecodeIniText(const char *data, qsizetype size, bool eightBit);

// Text as the bytes of a whole line. With preferEightBit the line is written in
// Windows-1252 when every character fits and the bytes cannot be mistaken for
// UTF-8 on reading; otherwise UTF-8. Either way the text reads back unchanged.
QByteArray EncodeIniText(const QString &text, bool preferEightBit);

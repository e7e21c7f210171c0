#pragma once
// Colours as text. A colour value keeps red in bits 0-7, green in 8-15 and blue
// in 16-23 (the layout the settings file has always used); the text form is
// "#RRGGBB".

#include <QString>

// The colour a text such as "#FF8000" names. The first "#" is dropped wherever
// it stands; the rest is read as three pairs of hexadecimal digits (a pair cut
// short by the end of the text uses the digits it has, anything after the sixth
// character is ignored). Any text that does not read this way gives white,
// 0xFFFFFF.
quint32 ParseColor(const QString &text);

// "#RRGGBB" in upper case. A top byte of 0xFF refers to a system colour whose
// index is in the low byte; a top byte of 1 or 2 (palette references) is
// dropped; any other top byte gives black. "#FFFFFF" when a system colour
// cannot be resolved.
QString FormatColor(quint32 color);

#pragma once
// Small helpers shared by every layer.

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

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

// A new square picture, the source's diagonal on each side, with the source
// turned by angle degrees (positive turns clockwise on screen) about the
// canvas's top-left corner. The source is placed at an offset that the turn
// carries along, so it lands in the room the turn opens: (h sin a, 0) for a
// clockwise turn, (0, w sin |a|) for an anticlockwise one. Corners that swing
// past the canvas are cut off. Null for a null source or a canvas beyond
// MaxSurfacePixels.
QImage RotateBitmap(const QImage &source, int angle);

// Whether c equals one of the characters of set; caseInsensitive compares
// both upper-cased. An empty set contains nothing.
bool ContainsChar(QChar c, const QString &set, bool caseInsensitive);

// The characters a number field lets through as typed: the digits and
// backspace.
bool PassesNumericFilter(QChar c);

// The version of the program file at path as "major.minor" or
// "major.minor.release" (release shown when not 0). Only this program's own
// file has a version (the one it was built with); any other path, or one
// that does not exist, gives empty text.
QString VersionText(const QString &path);

// The program's home page address.
QString HomePageUrl();

// A text that does not convert to the value asked for.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The moment an RFC 822 date text names, in local time (the zone rules in
// force on that date), as news feeds write it: "Tue, 04 Dec 2012 18:30:00
// +0100", fields at fixed places, a named zone (UT, GMT, EST ... Y) or a
// numeric offset. Throws EConvertError for any other text, with the text in
// double quotes followed by " ist keine gültige RFC822-Datums-/Zeitangabe",
// and for an impossible date or time of day.
QDateTime RFC822ToDateTime(const QString &text);

// An element as the feed reader keeps it: its qualified name, its local name
// (the name without prefix), its text content and the child elements it kept.
struct TXmlNode {
  QString Name;
  QString LocalName;
  QString Text;
  std::vector<TXmlNode> Children;
};

// The local name of a qualified XML name: what follows the prefix and its colon.
QStringView LocalNameOf(QStringView qualifiedName);

// Whether two element names are the same with ASCII letters upper-cased.
bool SameNameIgnoringCase(QStringView a, QStringView b);

// The first child of node, in document order, whose local name is name with
// ASCII letters compared upper-cased; nullptr when there is none.
const TXmlNode *FindChildNode(const TXmlNode &node, QStringView name);

// Where a site's icon is fetched for a link: "/favicon.ico" on the link's
// host and port, over https when the link is an https one, otherwise over
// http. Whatever follows the host is dropped, and so are user names and
// passwords. An empty URL when the link names no host.
QUrl FaviconUrl(const QString &link);

/*
 * Converts text, pictures and feed data without keeping state between calls. Most helpers report
 * failure through their result: no value, a null image, a null pointer or an empty URL. Date
 * reading is the exception: its field, month and zone helpers return "nothing found", and the date
 * function turns that into a thrown EConvertError. The element lookup returns pointers into the
 * caller's tree, and the local name is a view of the caller's text, so both last only as long as
 * their source.
 */
#include "util/UFunctions.h"

#include "util/Images.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QVersionNumber>
#include <algorithm>
#include <cmath>

namespace {

// Hexadecimal letters are recognised even when the number is decimal; the callers' test against
// the base is what refuses them.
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
  // Needs two characters, so a plain "0" falls through and is read as a decimal zero.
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
  if (pos >= s.size()) return std::nullopt;
  qint64 value = 0;
  for (; pos < s.size(); ++pos) {
    const int d = DigitValue(s[pos]);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Hexadecimal may fill all 32 bits (as $FFFFFFFF = -1); decimal must fit an int.
    const qint64 limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
    if (value > limit) return std::nullopt;
  }
  // The 32-bit pattern is read as signed before the sign in the text applies: "$FFFFFFFF" is -1,
  // and "-$FFFFFFFF" therefore 1.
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
    // Dropping high bits is exact here, because the low 32 bits of a product or sum depend only on
    // the low 32 bits of its operands. With 48 bits kept, a further factor of 16 still fits
    // easily.
    value = (value * base + d) & 0xFFFFFFFFFFFFULL; // keep the low bits, never overflow
  }
  return static_cast<quint32>(negative ? -static_cast<qint64>(value) : value);
}

int LastPos(const QString &sub, const QString &text) {
  if (sub.isEmpty() || text.size() < sub.size()) return 0;
  return static_cast<int>(text.lastIndexOf(sub, -1, Qt::CaseSensitive)) + 1;
}

QImage RotateBitmap(const QImage &source, int angle) {
  if (source.isNull()) return {};
  const double w = source.width(), h = source.height();
  if (!FitsTurned(source.size())) return {};
  // The diagonal: a 30 by 40 source gets a canvas of 50 by 50.
  const int side = RoundHalfEven(std::sqrt(w * w + h * h));
  // The factor turns degrees into radians. For that 30 by 40 source, 30 degrees gives a sine of
  // 0.5 and an offset of (20, 0); -30 degrees gives (0, 15).
  const double turn = std::sin(std::abs(double(angle)) * 0.017453292519943295769);
  const QPointF offset =
      angle >= 0 ? QPointF(RoundHalfEven(h * turn), 0) : QPointF(0, RoundHalfEven(w * turn));

  QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Filtered, so the turned content is smooth. The picture's own border is
  // not antialiased (that costs twice the time): the pictures turned here
  // fade out to transparent before their edge.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Must come before the drawing: the painter then turns the offset together with the picture.
  painter.rotate(float(angle));
  painter.drawImage(offset, source);
  return canvas;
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

QString VersionText(const QString &path) {
  const QFileInfo file(path);
  const QString self = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // Canonical paths resolve symbolic links, so a link to the program counts as the program. The
  // isFile test comes first because a file that does not exist has an empty canonical path.
  if (self.isEmpty() || !file.isFile() || file.canonicalFilePath() != QFileInfo(self).canonicalFilePath())
    return {};
  // Taken from the build constant, not from the file: 1.4.0 is shown as "1.4" and 1.4.2 as
  // "1.4.2".
  const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(ORVO_VERSION));
  QString text = QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
  if (version.microVersion() != 0) text += QStringLiteral(".%1").arg(version.microVersion());
  return text;
}

QString HomePageUrl() { return QStringLiteral(ORVO_HOMEPAGE); }

namespace {

// A whole field as an integer: leading blanks and a sign allowed, at least
// one digit, nothing after the digits.
std::optional<int> FieldInt(const QString &field) {
  qsizetype i = 0;
  while (i < field.size() && field[i] == u' ')
    ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) negative = field[i++] == u'-';
  // Only blanks, only a sign, or an empty field past the end of the text.
  if (i == field.size()) return std::nullopt;
  int value = 0;
  for (; i < field.size(); ++i) {
    // isDigit also accepts digits of other scripts, for which subtracting '0' below would give
    // nonsense; the second test limits it to ASCII.
    if (!field[i].isDigit() || field[i].unicode() > 127) return std::nullopt;
    // Cannot overflow as used here: the date reader passes at most four characters.
    value = value * 10 + (field[i].unicode() - u'0');
  }
  return negative ? -value : value;
}

struct TZone {
  const char *name;
  int hours; // added to reach universal time
};
// Zones behind universal time have positive hours: 18:30 EST is 18:30 + 5 hours, 23:30 UT.
constexpr TZone Zones[] = {{"UT", 0},  {"GMT", 0}, {"EST", 5}, {"EDT", 4}, {"CST", 6},
                           {"CDT", 5}, {"MST", 7}, {"MDT", 6}, {"PST", 8}, {"PDT", 7},
                           {"Z", 0},   {"A", 1},   {"M", 12},  {"N", -1},  {"Y", -12}};

const char *const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The named zone at the start of z: all three characters, else two, else one.
std::optional<TZone> NamedZone(const QString &z) {
  // Longest first, or "MST" would be taken for the one-letter zone "M".
  for (qsizetype length = 3; length >= 1; --length) {
    if (z.size() < length) continue;
    for (const TZone &zone : Zones)
      if (z.left(length) == QLatin1String(zone.name)) return zone;
  }
  return std::nullopt;
}

[[noreturn]] void NotRfc822(const QString &text) {
  throw EConvertError(
      QStringLiteral("\"%1\" ist keine g\u00FCltige RFC822-Datums-/Zeitangabe").arg(text).toStdString());
}

// Returns 1 to 12, or 0 for an unknown name; the comparison is case-sensitive.
int MonthOf(const QString &name) {
  for (int m = 0; m < 12; ++m)
    if (name == QLatin1String(MonthNames[m])) return m + 1;
  return 0;
}

} // namespace

QDateTime RFC822ToDateTime(const QString &text) {
  if (!text.contains(u',')) NotRfc822(text);
  // The day name only has to be one of the seven; it is not checked against the date.
  if (std::none_of(std::begin(DayNames), std::end(DayNames),
                   [&](const char *day) { return text.left(3) == QLatin1String(day); }))
    NotRfc822(text);
  // Drops the day name, comma and blank. In "04 Dec 2012 18:30:00 +0100" the day is then at 1, the
  // month at 4, the year at 8, the hour at 13, the minute at 16, the second at 19 and the zone at
  // 22.
  const QString s = text.mid(5);
  // Characters from a 1-based position, as the fields are counted.
  const auto at = [&s](qsizetype position, qsizetype count) { return s.mid(position - 1, count); };
  const auto day = FieldInt(at(1, 2));
  const int month = MonthOf(at(4, 3));
  if (!day || month == 0) NotRfc822(text);
  qsizetype yearLength = 4;
  auto year = FieldInt(at(8, 4));
  // With a two-digit year the four characters take in a blank and fail to read, so two are tried;
  // yearLength moves every later field to match.
  if (!year) year = FieldInt(at(8, 2)), yearLength = 2;
  if (!year) NotRfc822(text);
  qsizetype p = yearLength + 9;
  const auto hour = FieldInt(at(p, 2));
  p += 3;
  const auto minute = FieldInt(at(p, 2));
  if (!hour || !minute) NotRfc822(text);
  p += 3;
  // Unlike hour and minute, seconds that cannot be read count as 0.
  const int second = FieldInt(at(p, 2)).value_or(0);
  p += 3;
  const QString z = at(p, 3);
  int zoneHours = 0;
  if (!z.isEmpty() && z[0] != u'+' && z[0] != u'-') {
    const auto zone = NamedZone(z);
    if (!zone) NotRfc822(text);
    zoneHours = zone->hours;
    // Steps past the name, so that a numeric offset right after it is read too and added to the
    // zone's hours.
    p += qsizetype(qstrlen(zone->name));
  }
  const bool plus = at(p, 1) == QLatin1String("+");
  p += 1;
  int offsetMinutes = 0;
  if (s.size() > p) {
    const auto hours = FieldInt(at(p, 2));
    const auto minutes = FieldInt(at(p + 2, 2));
    if (!hours || !minutes) NotRfc822(text);
    // A zone marked "+" is ahead of universal time, so its offset is subtracted: 18:30 +0100
    // becomes 17:30.
    offsetMinutes = (plus ? -1 : 1) * (*hours * 60 + *minutes);
  }
  const QDate date(*year, month, *day);
  if (!date.isValid()) throw EConvertError("Invalid argument to date encode");
  const QTime time(*hour, *minute, second);
  if (!time.isValid()) throw EConvertError("Invalid argument to time encode");
  // The shift is done in UTC, where no clock change can interfere and addSecs carries over
  // midnight; local rules apply only in the last step.
  const QDateTime universal =
      QDateTime(date, time, Qt::UTC).addSecs(qint64(zoneHours) * 3600 + qint64(offsetMinutes) * 60);
  return universal.toLocalTime();
}

QStringView LocalNameOf(QStringView qualifiedName) {
  // Cuts at the first colon: "media:title" gives "title", and a name without a colon is returned
  // whole.
  const qsizetype colon = qualifiedName.indexOf(u':');
  return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

bool SameNameIgnoringCase(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  // Folds ASCII only, so names that differ in the case of an accented letter stay different.
  auto upper = [](QChar c) { return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c; };
  for (qsizetype i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Looks at direct children only. The pointer is into node.Children and dangles once that vector
// changes or is destroyed.
const TXmlNode *FindChildNode(const TXmlNode &node, QStringView name) {
  for (const TXmlNode &child : node.Children)
    if (SameNameIgnoringCase(child.LocalName, name)) return &child;
  return nullptr;
}

namespace {

// The link with ASCII letters in lower case, as the host is looked for in it.
QString AsciiLower(const QString &text) {
  QString lower = text;
  for (QChar &c : lower)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  return lower;
}

} // namespace

QUrl FaviconUrl(const QString &link) {
  // Lowering the whole link loses nothing: the scheme and host ignore case, and the rest is
  // dropped.
  QString s = AsciiLower(link.trimmed());
  // The scheme that comes first counts: an https address in the query of an
  // http link names another site.
  const qsizetype secure = s.indexOf(QLatin1String("https://"));
  const qsizetype plain = s.indexOf(QLatin1String("http://"));
  const bool isSecure = secure >= 0 && (plain < 0 || secure < plain);
  const QString scheme = isSecure ? QStringLiteral("https") : QStringLiteral("http");
  // 8 and 7 are the lengths of the two scheme prefixes. Text before the scheme goes too, and a
  // link without either is kept whole and treated as http.
  if (isSecure)
    s = s.mid(secure + 8);
  else if (plain >= 0)
    s = s.mid(plain + 7);
  // Has to precede the search for "@", or one in a path or query would be taken for the end of a
  // user name.
  if (const qsizetype end = s.indexOf(QRegularExpression(QStringLiteral("[/?#]"))); end >= 0) s.truncate(end);
  // Without an "@" the index is -1 and the text is kept from 0.
  s = s.mid(s.lastIndexOf(u'@') + 1);
  if (s.endsWith(u':')) return {}; // a colon without a port: no host was meant
  QUrl url;
  url.setScheme(scheme);
  // Strict mode refuses a malformed host or port instead of repairing it; the check below then
  // returns an empty URL.
  url.setAuthority(s, QUrl::StrictMode);
  url.setPath(QStringLiteral("/favicon.ico"));
  if (!url.isValid() || url.host().isEmpty()) return {};
  return url;
}

/*
 * Turns a feed's date text into a local QDateTime by cutting fields at counted positions instead
 * of searching for separators. RFC822ToDateTime keeps one running position that moves past the
 * year, time and zone, so each step relies on the widths taken before it. The time read is shifted
 * to universal time by the zone hours and offset, and only the last step converts it to local
 * time.
 */
#include "widgets/kinds/FeedDates.h"

#include <QRegularExpression>
#include <optional>

namespace {

// A whole field as an integer: leading blanks and a sign allowed, at least
// one digit, nothing after the digits.
std::optional<int> FieldInt(const QString &field) {
  qsizetype i = 0;
  while (i < field.size() && field[i] == u' ')
    ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == u'+' || field[i] == u'-')) negative = field[i++] == u'-';
  if (i == field.size()) return std::nullopt;
  int value = 0;
  for (; i < field.size(); ++i) {
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give a wrong
    // value, hence the ASCII limit.
    if (!field[i].isDigit() || field[i].unicode() > 127) return std::nullopt;
    value = value * 10 + (field[i].unicode() - u'0');
  }
  return negative ? -value : value;
}

struct TZone {
  const char *name;
  int hours; // added to reach universal time
};
constexpr TZone Zones[] = {{"UT", 0},  {"GMT", 0}, {"EST", 5}, {"EDT", 4}, {"CST", 6},
                           {"CDT", 5}, {"MST", 7}, {"MDT", 6}, {"PST", 8}, {"PDT", 7},
                           {"Z", 0},   {"A", 1},   {"M", 12},  {"N", -1},  {"Y", -12}};

const char *const DayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The named zone at the start of z: all three characters, else two, else one.
std::optional<TZone> NamedZone(const QString &z) {
  // Longest first, or "MST" would be taken for "M" and shift by 12 hours instead of 7.
  for (qsizetype length = 3; length >= 1; --length) {
    if (z.size() < length) continue;
    for (const TZone &zone : Zones)
      if (z.left(length) == QLatin1String(zone.name)) return zone;
  }
  return std::nullopt;
}

// Callers dereference their optionals right after the check, which holds only because this never
// returns.
[[noreturn]] void NotRfc822(const QString &text) {
  throw EConvertError(
      QStringLiteral("\"%1\" ist keine g\u00FCltige RFC822-Datums-/Zeitangabe").arg(text).toStdString());
}

int MonthOf(const QString &name) {
  for (int m = 0; m < 12; ++m)
    if (name == QLatin1String(MonthNames[m])) return m + 1;
  return 0;
}

} // namespace

QDateTime RFC822ToDateTime(const QString &text) {
  if (!text.contains(u',')) NotRfc822(text);
  if (std::none_of(std::begin(DayNames), std::end(DayNames),
                   [&](const char *day) { return text.left(3) == QLatin1String(day); }))
    NotRfc822(text);
  const QString s = text.mid(5);
  // Characters from a 1-based position, as the fields are counted.
  const auto at = [&s](qsizetype position, qsizetype count) { return s.mid(position - 1, count); };
  // mid gives an empty string past the end, so a field missing from a short text comes back from
  // FieldInt as nullopt.
  const auto day = FieldInt(at(1, 2));
  const int month = MonthOf(at(4, 3));
  if (!day || month == 0) NotRfc822(text);
  qsizetype yearLength = 4;
  auto year = FieldInt(at(8, 4));
  // With a two-digit year the four characters are like "12 1" and fail at the blank; p then starts
  // at 11 instead of 13.
  if (!year) year = FieldInt(at(8, 2)), yearLength = 2;
  if (!year) NotRfc822(text);
  qsizetype p = yearLength + 9;
  const auto hour = FieldInt(at(p, 2));
  p += 3;
  const auto minute = FieldInt(at(p, 2));
  if (!hour || !minute) NotRfc822(text);
  p += 3;
  const int second = FieldInt(at(p, 2)).value_or(0);
  p += 3;
  const QString z = at(p, 3);
  int zoneHours = 0;
  if (!z.isEmpty() && z[0] != u'+' && z[0] != u'-') {
    const auto zone = NamedZone(z);
    if (!zone) NotRfc822(text);
    zoneHours = zone->hours;
    p += qsizetype(qstrlen(zone->name));
  }
  const bool plus = at(p, 1) == QLatin1String("+");
  p += 1;
  int offsetMinutes = 0;
  if (s.size() > p) {
    const auto hours = FieldInt(at(p, 2));
    const auto minutes = FieldInt(at(p + 2, 2));
    if (!hours || !minutes) NotRfc822(text);
    // An offset ahead of universal time is subtracted: "+0100" gives -60, so 18:30 becomes 17:30.
    offsetMinutes = (plus ? -1 : 1) * (*hours * 60 + *minutes);
  }
  // QDate and QTime mark impossible values such as 31 Feb or 24:00 as invalid instead of throwing,
  // so both are checked before use.
  const QDate date(*year, month, *day);
  if (!date.isValid()) throw EConvertError("Invalid argument to date encode");
  const QTime time(*hour, *minute, second);
  if (!time.isValid()) throw EConvertError("Invalid argument to time encode");
  const QDateTime universal =
      QDateTime(date, time, Qt::UTC).addSecs(qint64(zoneHours) * 3600 + qint64(offsetMinutes) * 60);
  return universal.toLocalTime();
}

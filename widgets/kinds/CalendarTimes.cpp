#include "widgets/kinds/CalendarTimes.h"

namespace {

constexpr qint64 Day = 86400;

// Calendar programs write TZIDs of their own around a zone database name
// ("/mozilla.org/20050126_1/Europe/Berlin", "/softwarestudio.org/.../Europe/Berlin"):
// the last two parts name the zone.
QTimeZone DatabaseZone(const QByteArray &tzid) {
  if (QTimeZone zone(tzid); zone.isValid()) return zone;
  if (const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid); !iana.isEmpty()) return QTimeZone(iana);
  const QList<QByteArray> parts = tzid.split('/');
  if (parts.size() > 2) return QTimeZone(parts[parts.size() - 2] + '/' + parts.last());
  return QTimeZone();
}

} // namespace

qint64 WallSeconds(const icaltimetype &wall) {
  const QTime time = wall.is_date ? QTime(0, 0) : QTime(wall.hour, wall.minute, wall.second);
  return QDateTime(QDate(wall.year, wall.month, wall.day), time, Qt::UTC).toSecsSinceEpoch();
}

icaltimetype WallFromSeconds(qint64 seconds, bool isDate) {
  const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  icaltimetype wall = icaltime_null_time();
  wall.year = at.date().year();
  wall.month = at.date().month();
  wall.day = at.date().day();
  wall.is_date = isDate;
  if (!isDate) {
    wall.hour = at.time().hour();
    wall.minute = at.time().minute();
    wall.second = at.time().second();
  }
  return wall;
}

TCalendarZone TCalendarZone::ForTzid(const char *tzid, icalcomponent *feedZones) {
  if (feedZones)
    if (icaltimezone *own = icalcomponent_get_timezone(feedZones, tzid)) {
      TCalendarZone zone(Feed);
      zone.FeedZone = own;
      return zone;
    }
  if (QTimeZone system = DatabaseZone(QByteArray(tzid)); system.isValid()) {
    TCalendarZone zone(System);
    zone.SystemZone = system;
    return zone;
  }
  return LocalZone(); // a zone nobody knows: the time is read as the local one
}

int TCalendarZone::OffsetAt(qint64 utcSeconds) const {
  switch (Which) {
  case Local:
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
  case Utc:
    return 0;
  case Feed: {
    icaltimetype at = icaltime_from_timet_with_zone(time_t(utcSeconds), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(FeedZone, &at, &daylight);
  }
  case System:
    return SystemZone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC));
  }
  return 0;
}

// The offsets a day before and a day after are those on either side of a
// clock change near the time (zones change their clocks months apart). An
// offset fits when the instant it gives has that offset: none fits in a jump
// forward, both in a fall back.
qint64 TCalendarZone::ToInstant(const icaltimetype &wall) const {
  const qint64 w = WallSeconds(wall);
  if (Which == Utc) return w;
  const int before = OffsetAt(w - Day), after = OffsetAt(w + Day);
  if (before == after) return w - before;
  const bool beforeFits = OffsetAt(w - before) == before, afterFits = OffsetAt(w - after) == after;
  if (beforeFits && afterFits) return w - qMax(before, after);
  if (afterFits) return w - after;
  return w - before;
}

icaltimetype TCalendarZone::ToWall(qint64 utcSeconds) const {
  return WallFromSeconds(utcSeconds + OffsetAt(utcSeconds), false);
}

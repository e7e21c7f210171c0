#pragma once
// The times of an iCalendar feed as instants: a wall-clock time read in the
// zone it names. A zone is the feed's own VTIMEZONE where it has one for the
// TZID, else the system's zone database (which also knows Windows' zone
// names), else the local zone; UTC times and floating times need none.

#include <QDateTime>
#include <QTimeZone>

#include <libical/ical.h>

// How a wall-clock time is tied to the time line.
class TCalendarZone {
public:
  enum TKind { Local, Utc, Feed, System };

  static TCalendarZone LocalZone() { return TCalendarZone(Local); }
  static TCalendarZone UtcZone() { return TCalendarZone(Utc); }
  // `feedZones` holds the feed's VTIMEZONEs (may be null).
  static TCalendarZone ForTzid(const char *tzid, icalcomponent *feedZones);

  TKind Kind() const { return Which; }
  // The zone's offset from UTC in seconds at an instant.
  int OffsetAt(qint64 utcSeconds) const;
  // The instant a wall-clock time of this zone names. A time the clock
  // skips (its jump forward) is read with the offset before the jump, so it
  // lands as far after the jump as it stood after the skipped hour's start;
  // a time the clock shows twice (its fall back) is the first of the two.
  qint64 ToInstant(const icaltimetype &wall) const;
  // The wall-clock time of this zone at an instant.
  icaltimetype ToWall(qint64 utcSeconds) const;

private:
  explicit TCalendarZone(TKind kind) : Which(kind) {}
  TKind Which;
  icaltimezone *FeedZone = nullptr; // owned by the feed's zone calendar
  QTimeZone SystemZone;
};

// Seconds of a wall-clock time read as if it were UTC: wall times can be
// compared and stepped as plain numbers.
qint64 WallSeconds(const icaltimetype &wall);
icaltimetype WallFromSeconds(qint64 seconds, bool isDate);

#pragma once
// The appointments of an iCalendar (.ics) text as a server variable holds it,
// and their occurrences in a span of time. libical reads the text and steps
// through the recurrence rules; which occurrences there are (RRULE, RDATE,
// EXDATE, moved and cancelled ones by RECURRENCE-ID) and where they fall on
// the time line is worked out here, so that a rule without an end or a feed
// of thousands of events costs a bounded amount of work.

#include "widgets/kinds/CalendarTimes.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// One occurrence, in local time.
struct TOccurrence {
  QDateTime Start, End; // an all-day one: local midnight of its first day and of the day after its last
  bool AllDay = false;
  QString Summary, Location;
  bool operator==(const TOccurrence &) const = default;
};

// What to expand: occurrences that end after From and start before To, the
// first Count of them in the order they start.
struct TCalendarWindow {
  QDateTime From, To;
  int Count = 5;
};

struct TExpansion {
  QList<TOccurrence> Occurrences; // in the order they start
  int Steps = 0;                  // recurrence steps taken
  bool Cut = false;               // a bound on steps left occurrences out
};

struct TCalendarEvent;

class TCalendarFeed {
public:
  // Steps of a recurrence rule's iterator (a few microseconds each): at most
  // this many for one event and for one expansion in all.
  static constexpr int StepsPerEvent = 4096, StepsPerExpansion = 32768;
  // A row shows one line: summaries and places are kept to this length.
  static constexpr qsizetype MaxTextLength = 1024;

  TCalendarFeed();
  ~TCalendarFeed();
  TCalendarFeed(TCalendarFeed &&) noexcept;
  TCalendarFeed &operator=(TCalendarFeed &&) noexcept;

  // Reads an iCalendar text, replacing what was read before. A text that is
  // no iCalendar, or one cut short, gives false and Error() says why; the
  // feed is then empty.
  bool Read(const QString &text);
  const QString &Error() const { return Why; }
  int EventCount() const;

  TExpansion Expand(const TCalendarWindow &window) const;

private:
  std::vector<TCalendarEvent> Events;
  // The feed's VTIMEZONEs, kept apart from the rest of the parsed text, which
  // is let go once read.
  std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> Zones;
  QString Why;
};

#include "widgets/kinds/CalendarEvents.h"

#include "kelvo/RpcProtocol.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <tuple>
#include <cstring>

namespace {

constexpr qint64 Day = 86400;

using TComponent = std::unique_ptr<icalcomponent, void (*)(icalcomponent *)>;
TComponent Owned(icalcomponent *c) { return TComponent(c, icalcomponent_free); }

// A DTSTART, DTEND, RDATE, EXDATE or RECURRENCE-ID: the written time and the
// zone it is written in (the local one for dates and floating times).
struct TCalendarTime {
  icaltimetype Wall = icaltime_null_time();
  TCalendarZone Zone = TCalendarZone::LocalZone();
  qint64 Instant() const { return Zone.ToInstant(Wall); }
};

qint64 DayNumber(const icaltimetype &wall) { return WallSeconds(wall) / Day; }

} // namespace

struct TCalendarEvent {
  QString Uid, Summary, Location;
  TCalendarTime Start;
  int Days = 0;       // nominal length: whole days on the wall calendar...
  qint64 Seconds = 0; // ...then exact seconds
  bool Moved = false; // an occurrence of another event, given its own times (RECURRENCE-ID)
  std::vector<icalrecurrencetype> Rules;
  std::vector<TCalendarTime> Dates;  // RDATE
  std::vector<qint64> LeftInstants;  // EXDATE and moved occurrences, as instants...
  std::vector<qint64> LeftDays;      // ...and as days of the wall calendar (dates)
  // An event that does not recur has its one span worked out once.
  bool Once() const { return Rules.empty() && Dates.empty(); }
  qint64 OnceStart = 0, OnceEnd = 0;
};

namespace {

// Where an occurrence starting at `wall` lies on the time line: its start,
// and its end after the event's days on the wall calendar and its seconds.
std::pair<qint64, qint64> Span(const TCalendarEvent &e, const icaltimetype &wall, const TCalendarZone &zone) {
  const TCalendarZone &own = wall.is_date ? TCalendarZone::LocalZone() : zone;
  const icaltimetype endWall = WallFromSeconds(WallSeconds(wall) + e.Days * Day, wall.is_date);
  return {own.ToInstant(wall), own.ToInstant(endWall) + e.Seconds};
}

} // namespace

namespace {

// What an expansion has found so far: the first Count occurrences in the
// order they start, as indexes into the events.
struct TFound {
  qint64 Start, End;
  bool AllDay;
  int Event;
  auto Key() const { return std::tuple(Start, !AllDay, Event); }
};

class TExpander {
public:
  TExpander(const std::vector<TCalendarEvent> &events, const TCalendarWindow &window)
      : Events(events), From(window.From.toSecsSinceEpoch()), To(window.To.toSecsSinceEpoch()),
        Count(qMax(window.Count, 0)) {}

  TExpansion Run();

private:
  enum TOffer { Taken, Passed, Beyond };
  void ExpandEvent(int index);
  void ExpandRule(int index, icalrecurrencetype rule);
  TOffer Offer(int index, const icaltimetype &wall, const TCalendarZone &zone);
  TOffer Place(int index, qint64 start, qint64 end, bool allDay);
  bool IsLeftOut(const TCalendarEvent &e, const icaltimetype &wall, qint64 start) const;
  bool OutOfSteps() const { return EventSteps >= TCalendarFeed::StepsPerEvent || Steps >= TCalendarFeed::StepsPerExpansion; }
  icaltimetype Nearer(const TCalendarEvent &e, const icalrecurrencetype &rule) const;

  const std::vector<TCalendarEvent> &Events;
  const qint64 From, To;
  const qsizetype Count;
  std::vector<TFound> Found;
  int Steps = 0, EventSteps = 0;
  bool Cut = false;
};

bool TExpander::IsLeftOut(const TCalendarEvent &e, const icaltimetype &wall, qint64 start) const {
  const auto in = [](const std::vector<qint64> &list, qint64 v) { return std::binary_search(list.begin(), list.end(), v); };
  return in(e.LeftDays, DayNumber(wall)) || (!wall.is_date && in(e.LeftInstants, start));
}

// Beyond: this occurrence and every later one of the same source are of no
// use (past the window, or after all the list can hold).
TExpander::TOffer TExpander::Offer(int index, const icaltimetype &wall, const TCalendarZone &zone) {
  const TCalendarEvent &e = Events[size_t(index)];
  const auto [start, end] = Span(e, wall, zone);
  if (start >= To) return Beyond;
  if (IsLeftOut(e, wall, start)) return Passed;
  return Place(index, start, end, wall.is_date);
}

TExpander::TOffer TExpander::Place(int index, qint64 start, qint64 end, bool allDay) {
  if (start >= To) return Beyond;
  if (end < From || (end == From && start < From)) return Passed;
  const TFound found{start, end, allDay, index};
  if (qsizetype(Found.size()) >= Count && !(found.Key() < Found.back().Key())) return Beyond;
  const auto at = std::lower_bound(Found.begin(), Found.end(), found, [](const TFound &a, const TFound &b) { return a.Key() < b.Key(); });
  if (at != Found.end() && at->Key() == found.Key()) return Passed; // an RDATE the rule also gives
  Found.insert(at, found);
  if (qsizetype(Found.size()) > Count) Found.pop_back();
  return Taken;
}

// A rule without COUNT gives the same occurrences from any of its own
// occurrences on: for the frequencies of a fixed length, the iteration starts
// a whole number of periods after DTSTART, shortly before the window, instead
// of stepping through the years since. (Months and years vary in length; a
// monthly rule of fifty years is 600 steps.)
icaltimetype TExpander::Nearer(const TCalendarEvent &e, const icalrecurrencetype &rule) const {
  qint64 unit = 0;
  switch (rule.freq) {
  case ICAL_SECONDLY_RECURRENCE: unit = 1; break;
  case ICAL_MINUTELY_RECURRENCE: unit = 60; break;
  case ICAL_HOURLY_RECURRENCE: unit = 3600; break;
  case ICAL_DAILY_RECURRENCE: unit = Day; break;
  case ICAL_WEEKLY_RECURRENCE: unit = 7 * Day; break;
  default: return e.Start.Wall;
  }
  const qint64 period = unit * qMax<qint64>(rule.interval, 1);
  const qint64 begin = WallSeconds(e.Start.Wall);
  // The first occurrence that can still be under way at From starts a
  // period or less before From less the event's length, on the wall clock
  // of the event's zone; times in a jump forward just before that stand for
  // times after it, so the jump goes back too.
  const qint64 before = From - e.Days * Day - e.Seconds - period;
  const qint64 jump = qAbs(e.Start.Zone.OffsetAt(before) - e.Start.Zone.OffsetAt(before - 2 * 3600));
  const qint64 earliest = WallSeconds(e.Start.Zone.ToWall(before)) - jump;
  if (rule.count > 0 || earliest <= begin) return e.Start.Wall;
  return WallFromSeconds(begin + (earliest - begin) / period * period, e.Start.Wall.is_date);
}

bool PastUntil(const icaltimetype &wall, const icaltimetype &until, const TCalendarZone &zone) {
  if (icaltime_is_null_time(until)) return false;
  if (until.is_date || wall.is_date) return DayNumber(wall) > DayNumber(until);
  if (icaltime_is_utc(until)) return zone.ToInstant(wall) > WallSeconds(until);
  return WallSeconds(wall) > WallSeconds(until); // a floating UNTIL is a wall time of DTSTART's zone
}

// libical compares UNTIL with the occurrences as if both were in one zone; it
// is left out of the rule and compared here, in the zone of each.
void TExpander::ExpandRule(int index, icalrecurrencetype rule) {
  const TCalendarEvent &e = Events[size_t(index)];
  const icaltimetype until = rule.until;
  rule.until = icaltime_null_time();
  std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator *)> steps(
      icalrecur_iterator_new(rule, Nearer(e, rule)), icalrecur_iterator_free);
  if (!steps) return;
  const qint64 first = WallSeconds(e.Start.Wall);
  while (!OutOfSteps()) {
    ++Steps, ++EventSteps;
    const icaltimetype wall = icalrecur_iterator_next(steps.get());
    if (icaltime_is_null_time(wall) || PastUntil(wall, until, e.Start.Zone)) return;
    const qint64 at = WallSeconds(wall);
    if (at == first) continue; // DTSTART is offered on its own
    // Wall clocks stand less than a day from UTC: ended long before the window.
    if (at + e.Days * Day + e.Seconds < From - Day) continue;
    if (Offer(index, wall, e.Start.Zone) == Beyond) return;
  }
  Cut = true;
}

// DTSTART is always an occurrence, whether or not the rules give it.
void TExpander::ExpandEvent(int index) {
  const TCalendarEvent &e = Events[size_t(index)];
  EventSteps = 0;
  if (e.Once()) {
    if (!IsLeftOut(e, e.Start.Wall, e.OnceStart)) Place(index, e.OnceStart, e.OnceEnd, e.Start.Wall.is_date);
    return;
  }
  Offer(index, e.Start.Wall, e.Start.Zone);
  for (const icalrecurrencetype &rule : e.Rules)
    ExpandRule(index, rule);
  for (const TCalendarTime &date : e.Dates)
    if (Offer(index, date.Wall, date.Zone) == Beyond) break;
}

TExpansion TExpander::Run() {
  TExpansion result;
  if (Count == 0) return result;
  for (int i = 0; i < int(Events.size()); ++i)
    ExpandEvent(i);
  for (const TFound &found : Found) {
    const TCalendarEvent &e = Events[size_t(found.Event)];
    result.Occurrences.append({QDateTime::fromSecsSinceEpoch(found.Start, Qt::LocalTime),
                               QDateTime::fromSecsSinceEpoch(found.End, Qt::LocalTime), found.AllDay, e.Summary,
                               e.Location});
  }
  result.Steps = Steps;
  result.Cut = Cut;
  return result;
}

} // namespace

TExpansion TCalendarFeed::Expand(const TCalendarWindow &window) const { return TExpander(Events, window).Run(); }

// --- reading -----------------------------------------------------------------

namespace {

// Summaries of megabytes are cut before they are converted.
QString ShortText(const char *text) {
  if (!text) return {};
  const size_t bytes = strnlen(text, size_t(TCalendarFeed::MaxTextLength) * 4);
  QString result = QString::fromUtf8(text, qsizetype(bytes)).left(TCalendarFeed::MaxTextLength);
  result.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return result.trimmed();
}

// libical's time for a line grows with the square of its length (a summary
// of 16 MiB took seconds): a logical line (a physical line with the folded
// lines after it) is cut here, at a character's start, to what a row or a
// list of dates can use.
constexpr qsizetype MaxLineBytes = 64 * 1024;

QByteArray WithShortLines(const QByteArray &text) {
  QByteArray result;
  result.reserve(text.size());
  qsizetype logical = 0;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype end = text.indexOf('\n', at);
    end = end < 0 ? text.size() : end + 1;
    const bool folded = text[at] == ' ' || text[at] == '\t';
    if (!folded) logical = 0;
    qsizetype keep = qMin(end - at, qMax<qsizetype>(0, MaxLineBytes - logical));
    if (keep == end - at) {
      result.append(text.constData() + at, keep);
    } else if (keep > 0) {
      while (keep > 0 && (uchar(text[at + keep]) & 0xC0) == 0x80) --keep;
      result.append(text.constData() + at, keep).append("\r\n");
    }
    logical += keep;
    at = end;
  }
  return result;
}

class TReader {
public:
  explicit TReader(icalcomponent *zones) : Zones(zones) {}
  std::optional<TCalendarEvent> Event(icalcomponent *event);

private:
  TCalendarTime Time(icalproperty *property, icaltimetype value);
  TCalendarTime TimeOf(icalproperty *property) { return Time(property, icalvalue_get_datetime(icalproperty_get_value(property))); }
  void ReadLength(icalcomponent *event, TCalendarEvent &e);
  void ReadRecurrence(icalcomponent *event, TCalendarEvent &e);

  icalcomponent *Zones;
  QHash<QByteArray, TCalendarZone> Known; // TZIDs met so far
};

TCalendarTime TReader::Time(icalproperty *property, icaltimetype value) {
  TCalendarTime time;
  time.Wall = value;
  time.Wall.zone = nullptr;
  if (value.is_date) {
    time.Wall.hour = time.Wall.minute = time.Wall.second = 0;
  } else if (icaltime_is_utc(value)) {
    time.Zone = TCalendarZone::UtcZone();
  } else if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
    const QByteArray id(icalparameter_get_tzid(tzid));
    auto known = Known.find(id);
    if (known == Known.end()) known = Known.insert(id, TCalendarZone::ForTzid(id.constData(), Zones));
    time.Zone = *known;
  }
  return time;
}

bool Usable(const icaltimetype &t) {
  return !icaltime_is_null_time(t) && QDate(t.year, t.month, t.day).isValid() && t.year >= 1 &&
         (t.is_date || (t.hour < 24 && t.minute < 60 && t.second < 61));
}

// An end by DTEND is the same span of time after each start; a DURATION
// counts its days on the wall calendar (a day across a clock change is one
// day still) and its hours exactly. Without either, a date lasts a day and a
// time no time at all.
void TReader::ReadLength(icalcomponent *event, TCalendarEvent &e) {
  const bool date = e.Start.Wall.is_date;
  if (icalproperty *end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    const TCalendarTime until = TimeOf(end);
    if (Usable(until.Wall)) {
      if (date) e.Days = int(std::clamp<qint64>(DayNumber(until.Wall) - DayNumber(e.Start.Wall), 1, 100000));
      else e.Seconds = qMax<qint64>(0, until.Instant() - e.Start.Instant());
      return;
    }
  }
  if (icalproperty *length = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    const icaldurationtype d = icalproperty_get_duration(length);
    if (!d.is_neg) {
      e.Days = int(qMin<qint64>(qint64(d.weeks) * 7 + d.days, 100000));
      if (!date) e.Seconds = qint64(d.hours) * 3600 + d.minutes * 60 + d.seconds;
      if (!date || e.Days > 0) return;
    }
  }
  e.Days = date ? 1 : 0;
}

void TReader::ReadRecurrence(icalcomponent *event, TCalendarEvent &e) {
  for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    rule.rscale = nullptr; // Gregorian only; the text it points into is let go
    if (rule.freq != ICAL_NO_RECURRENCE) e.Rules.push_back(rule);
  }
  for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    const TCalendarTime date = Time(p, icaltime_is_null_time(value.time) ? value.period.start : value.time);
    if (Usable(date.Wall)) e.Dates.push_back(date);
  }
  std::sort(e.Dates.begin(), e.Dates.end(),
            [](const TCalendarTime &a, const TCalendarTime &b) { return a.Instant() < b.Instant(); });
  for (icalproperty *p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
       p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    const TCalendarTime left = Time(p, icalproperty_get_exdate(p));
    if (!Usable(left.Wall)) continue;
    if (left.Wall.is_date) e.LeftDays.push_back(DayNumber(left.Wall));
    else e.LeftInstants.push_back(left.Instant());
  }
}

std::optional<TCalendarEvent> TReader::Event(icalcomponent *event) {
  icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (!start) return std::nullopt;
  TCalendarEvent e;
  e.Start = TimeOf(start);
  if (!Usable(e.Start.Wall)) return std::nullopt;
  e.Uid = ShortText(icalcomponent_get_uid(event));
  e.Summary = ShortText(icalcomponent_get_summary(event));
  e.Location = ShortText(icalcomponent_get_location(event));
  ReadLength(event, e);
  if (icalproperty *moved = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
    e.Moved = true;
    const TCalendarTime was = TimeOf(moved);
    if (Usable(was.Wall)) (was.Wall.is_date ? e.LeftDays : e.LeftInstants).push_back(was.Wall.is_date ? DayNumber(was.Wall) : was.Instant());
  } else {
    ReadRecurrence(event, e);
  }
  std::tie(e.OnceStart, e.OnceEnd) = Span(e, e.Start.Wall, e.Start.Zone);
  return e;
}

bool Cancelled(icalcomponent *event) { return icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED; }

std::vector<icalcomponent *> Calendars(icalcomponent *root) {
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) return {root};
  std::vector<icalcomponent *> all;
  if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT)
    for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
      all.push_back(c);
  return all;
}

} // namespace

TCalendarFeed::TCalendarFeed() : Zones(nullptr, icalcomponent_free) {}
TCalendarFeed::~TCalendarFeed() = default;
int TCalendarFeed::EventCount() const { return int(Events.size()); }
TCalendarFeed::TCalendarFeed(TCalendarFeed &&) noexcept = default;
TCalendarFeed &TCalendarFeed::operator=(TCalendarFeed &&) noexcept = default;

// A moved occurrence (RECURRENCE-ID) is an event of its own; the occurrence
// it replaces leaves its recurring event, and a cancelled one shows nowhere.
bool TCalendarFeed::Read(const QString &text) {
  Events.clear();
  Zones.reset();
  Why.clear();
  icalerror_set_errors_are_fatal(0);
  const QByteArray utf8 = text.toUtf8();
  if (utf8.size() > kelvo::rpc::MaxValueBytes) {
    Why = QStringLiteral("the calendar is larger than 16 MiB");
    return false;
  }
  const TComponent root = Owned(icalparser_parse_string(WithShortLines(utf8).constData()));
  const std::vector<icalcomponent *> calendars = root ? Calendars(root.get()) : std::vector<icalcomponent *>();
  if (calendars.empty()) {
    Why = utf8.contains("BEGIN:VCALENDAR") ? QStringLiteral("the calendar is cut short or damaged")
                                          : QStringLiteral("not an iCalendar (.ics) calendar");
    return false;
  }
  Zones.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  for (icalcomponent *calendar : calendars)
    for (icalcomponent *z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT))
      icalcomponent_add_component(Zones.get(), icalcomponent_new_clone(z));
  TReader reader(Zones.get());
  QHash<QString, std::vector<qint64>> movedInstants, movedDays;
  for (icalcomponent *calendar : calendars)
    for (icalcomponent *ev = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
      std::optional<TCalendarEvent> e = reader.Event(ev);
      if (!e) continue;
      if (e->Moved) {
        auto &days = movedDays[e->Uid], &instants = movedInstants[e->Uid];
        days.insert(days.end(), e->LeftDays.begin(), e->LeftDays.end());
        instants.insert(instants.end(), e->LeftInstants.begin(), e->LeftInstants.end());
        e->LeftDays.clear();
        e->LeftInstants.clear();
      }
      if (!Cancelled(ev)) Events.push_back(std::move(*e));
    }
  for (TCalendarEvent &e : Events) {
    if (!e.Moved) {
      const auto days = movedDays.value(e.Uid), instants = movedInstants.value(e.Uid);
      e.LeftDays.insert(e.LeftDays.end(), days.begin(), days.end());
      e.LeftInstants.insert(e.LeftInstants.end(), instants.begin(), instants.end());
    }
    std::sort(e.LeftDays.begin(), e.LeftDays.end());
    std::sort(e.LeftInstants.begin(), e.LeftInstants.end());
  }
  return true;
}

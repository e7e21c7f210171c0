// Which occurrences a calendar has and where they fall on the time line,
// against occurrences worked out by hand from the zones' rules (2026: Europe
// changes its clocks on 29 March and 25 October at 01:00 UTC, the United
// States on 8 March and 1 November), and what hostile feeds cost. The tests
// run in two local zones (CMakeLists.txt): zoned and UTC times are compared
// in UTC, floating times and dates on the local wall clock.

#include "widgets/kinds/CalendarEvents.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QString Zones() {
  QFile file(QStringLiteral(ORVO_TEST_DATA "/calendar/zones.ics"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll());
}

QString Calendar(const QString &events, bool withZones = true) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvotron//Tests//EN\r\n" + (withZones ? Zones() : QString()) +
         events + "END:VCALENDAR\r\n";
}

QDateTime Utc(const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC(); }

// "2026-03-09T14:00Z" (an instant), "local 2026-01-31T09:00" (the wall
// clock), "days 2026-02-27..2026-03-02" (all day, first and last day).
QString Written(const TOccurrence &o, bool local) {
  if (o.AllDay)
    return "days " + o.Start.date().toString(Qt::ISODate) + ".." + o.End.date().addDays(-1).toString(Qt::ISODate);
  if (local) return "local " + o.Start.toString(QStringLiteral("yyyy-MM-ddTHH:mm"));
  return o.Start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mmZ"));
}

QStringList Occurrences(const QString &feed, bool local, const QDateTime &from = Utc("2026-01-01T00:00Z"),
                        const QDateTime &to = Utc("2027-01-01T00:00Z"), int count = 50) {
  TCalendarFeed calendar;
  EXPECT_TRUE(calendar.Read(feed)) << calendar.Error().toStdString();
  QStringList written;
  for (const TOccurrence &o : calendar.Expand({from, to, count}).Occurrences)
    written << Written(o, local);
  return written;
}

struct TRecurrenceCase {
  const char *What;
  const char *Events;
  bool Local; // the expected times are wall-clock times
  QStringList Expected;
};

const TRecurrenceCase RecurrenceCases[] = {
    {"weekly in New York across the American change, then the European one",
     "BEGIN:VEVENT\r\nUID:ny\r\nDTSTART;TZID=America/New_York:20260223T100000\r\n"
     "DTEND;TZID=America/New_York:20260223T110000\r\nRRULE:FREQ=WEEKLY;COUNT=7\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\n",
     false,
     {"2026-02-23T15:00Z", "2026-03-02T15:00Z", "2026-03-09T14:00Z", "2026-03-16T14:00Z", "2026-03-23T14:00Z",
      "2026-03-30T14:00Z", "2026-04-06T14:00Z"}},
    {"weekly in New York across the European change back, then the American one",
     "BEGIN:VEVENT\r\nUID:ny2\r\nDTSTART;TZID=America/New_York:20261019T100000\r\n"
     "DURATION:PT1H\r\nRRULE:FREQ=WEEKLY;UNTIL=20261110T000000Z\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\n",
     false,
     {"2026-10-19T14:00Z", "2026-10-26T14:00Z", "2026-11-02T15:00Z", "2026-11-09T15:00Z"}},
    {"daily at 02:30 in Berlin over the night the clock jumps forward",
     "BEGIN:VEVENT\r\nUID:spring\r\nDTSTART;TZID=Europe/Berlin:20260327T023000\r\n"
     "DTEND;TZID=Europe/Berlin:20260327T030000\r\nRRULE:FREQ=DAILY;COUNT=4\r\nSUMMARY:Backup\r\nEND:VEVENT\r\n",
     false,
     // 02:30 does not exist on the 29th: read with the winter offset it is 03:30 summer time.
     {"2026-03-27T01:30Z", "2026-03-28T01:30Z", "2026-03-29T01:30Z", "2026-03-30T00:30Z"}},
    {"daily at 02:30 in Berlin over the night the clock falls back",
     "BEGIN:VEVENT\r\nUID:autumn\r\nDTSTART;TZID=Europe/Berlin:20261024T023000\r\n"
     "DTEND;TZID=Europe/Berlin:20261024T030000\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Backup\r\nEND:VEVENT\r\n",
     false,
     // 02:30 comes twice on the 25th: the first, still in summer time.
     {"2026-10-24T00:30Z", "2026-10-25T00:30Z", "2026-10-26T01:30Z"}},
    {"a zone the feed does not define, from the system's zone database",
     "BEGIN:VEVENT\r\nUID:tokyo\r\nDTSTART;TZID=Asia/Tokyo:20260310T090000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
     "SUMMARY:Call\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-10T00:00Z", "2026-03-11T00:00Z"}},
    {"a Windows zone name",
     "BEGIN:VEVENT\r\nUID:win\r\nDTSTART;TZID=W. Europe Standard Time:20260401T090000\r\n"
     "SUMMARY:Review\r\nEND:VEVENT\r\n",
     false,
     {"2026-04-01T07:00Z"}},
    {"an EXDATE, a moved and a cancelled occurrence",
     "BEGIN:VEVENT\r\nUID:choir\r\nDTSTART;TZID=Europe/Berlin:20260303T180000\r\nDURATION:PT2H\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=Europe/Berlin:20260310T180000\r\nSUMMARY:Choir\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:choir\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260317T180000\r\n"
     "DTSTART;TZID=Europe/Berlin:20260319T190000\r\nDURATION:PT2H\r\nSUMMARY:Choir (moved)\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nUID:choir\r\nRECURRENCE-ID:20260324T170000Z\r\nDTSTART;TZID=Europe/Berlin:20260324T180000\r\n"
     "STATUS:CANCELLED\r\nSUMMARY:Choir\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-03T17:00Z", "2026-03-19T18:00Z", "2026-03-31T16:00Z"}},
    {"RDATEs beside DTSTART, one of them given by the rule as well",
     "BEGIN:VEVENT\r\nUID:rdate\r\nDTSTART:20260305T120000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"
     "RDATE:20260312T120000Z,20260320T090000Z\r\nRDATE;TZID=Europe/Berlin:20260402T080000\r\n"
     "SUMMARY:Lunch\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-05T12:00Z", "2026-03-12T12:00Z", "2026-03-20T09:00Z", "2026-04-02T06:00Z"}},
    {"a DTSTART the rule does not give is an occurrence still",
     "BEGIN:VEVENT\r\nUID:odd\r\nDTSTART:20260302T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=TU;UNTIL=20260311T000000Z\r\n"
     "SUMMARY:Kick-off\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-02T09:00Z", "2026-03-03T09:00Z", "2026-03-10T09:00Z"}},
    {"all day over several days, across the end of February",
     "BEGIN:VEVENT\r\nUID:trip\r\nDTSTART;VALUE=DATE:20260227\r\nDTEND;VALUE=DATE:20260303\r\n"
     "SUMMARY:Ski trip\r\nEND:VEVENT\r\n",
     true,
     {"days 2026-02-27..2026-03-02"}},
    {"all day on the last day of each month",
     "BEGIN:VEVENT\r\nUID:rent\r\nDTSTART;VALUE=DATE:20260430\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=3\r\n"
     "SUMMARY:Pay the rent\r\nEND:VEVENT\r\n",
     true,
     {"days 2026-04-30..2026-04-30", "days 2026-05-31..2026-05-31", "days 2026-06-30..2026-06-30"}},
    {"monthly on the 31st skips the shorter months",
     "BEGIN:VEVENT\r\nUID:31st\r\nDTSTART:20260131T090000\r\nRRULE:FREQ=MONTHLY;COUNT=4\r\nSUMMARY:Report\r\nEND:VEVENT\r\n",
     true,
     {"local 2026-01-31T09:00", "local 2026-03-31T09:00", "local 2026-05-31T09:00", "local 2026-07-31T09:00"}},
    {"UNTIL in UTC against a start in Berlin: 09:00 CET is 08:00 UTC, the last one",
     "BEGIN:VEVENT\r\nUID:until\r\nDTSTART;TZID=Europe/Berlin:20260302T090000\r\n"
     "RRULE:FREQ=DAILY;UNTIL=20260304T080000Z\r\nSUMMARY:Course\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-02T08:00Z", "2026-03-03T08:00Z", "2026-03-04T08:00Z"}},
    {"UNTIL a second before the last start",
     "BEGIN:VEVENT\r\nUID:until2\r\nDTSTART;TZID=Europe/Berlin:20260302T090000\r\n"
     "RRULE:FREQ=DAILY;UNTIL=20260304T075959Z\r\nSUMMARY:Course\r\nEND:VEVENT\r\n",
     false,
     {"2026-03-02T08:00Z", "2026-03-03T08:00Z"}},
};

class CalendarEvents : public ::testing::TestWithParam<TRecurrenceCase> {};

} // namespace

TEST_P(CalendarEvents, OccurrencesFallWhereWorkedOutByHand) {
  const TRecurrenceCase &c = GetParam();
  EXPECT_EQ(Occurrences(Calendar(QString::fromLatin1(c.Events)), c.Local), c.Expected) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Table, CalendarEvents, ::testing::ValuesIn(RecurrenceCases));

// The feed's own VTIMEZONE is what converts; without it the system's rules
// for the same name give the same instants.
TEST(CalendarEventsZones, TheFeedsZoneAndTheSystemsAgreeAndTheFeedsWins) {
  const QString weekly = "BEGIN:VEVENT\r\nUID:ny\r\nDTSTART;TZID=America/New_York:20260223T100000\r\n"
                         "RRULE:FREQ=WEEKLY;COUNT=7\r\nEND:VEVENT\r\n";
  EXPECT_EQ(Occurrences(Calendar(weekly, false), false), Occurrences(Calendar(weekly), false));
  // A zone of the feed's own making under a known name: the feed's rules, not the database's.
  const QString own = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0300\r\n"
                      "TZOFFSETTO:+0300\r\nDTSTART:19700101T000000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                      "BEGIN:VEVENT\r\nUID:own\r\nDTSTART;TZID=Europe/Berlin:20260701T090000\r\nEND:VEVENT\r\n";
  EXPECT_EQ(Occurrences(Calendar(own, false), false), QStringList({"2026-07-01T06:00Z"}));
  // A name nobody knows: the local wall clock.
  const QString unknown = "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Nowhere/Special:20260701T090000\r\nEND:VEVENT\r\n";
  EXPECT_EQ(Occurrences(Calendar(unknown, false), true), QStringList({"local 2026-07-01T09:00"}));
}

// The window: an occurrence under way at its start is in, one that ended is
// out, and only the first Count by start come back.
TEST(CalendarEventsWindow, UnderWayIsInEndedIsOutAndTheFirstOnesCome) {
  const QString daily = Calendar("BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20260301T100000Z\r\nDTEND:20260301T110000Z\r\n"
                                 "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n");
  EXPECT_EQ(Occurrences(daily, false, Utc("2026-03-05T10:30Z"), Utc("2026-03-08T00:00Z")),
            QStringList({"2026-03-05T10:00Z", "2026-03-06T10:00Z", "2026-03-07T10:00Z"}));
  EXPECT_EQ(Occurrences(daily, false, Utc("2026-03-05T11:00Z"), Utc("2026-03-08T00:00Z")),
            QStringList({"2026-03-06T10:00Z", "2026-03-07T10:00Z"}));
  EXPECT_EQ(Occurrences(daily, false, Utc("2026-03-05T11:00Z"), Utc("2026-03-30T00:00Z"), 2),
            QStringList({"2026-03-06T10:00Z", "2026-03-07T10:00Z"}));
  // An all-day event of a day sorts before the timed ones of that day.
  const QString mixed = Calendar("BEGIN:VEVENT\r\nUID:t\r\nDTSTART:20260310T000000\r\nDTEND:20260310T010000\r\nEND:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20260310\r\nEND:VEVENT\r\n");
  EXPECT_EQ(Occurrences(mixed, true), QStringList({"days 2026-03-10..2026-03-10", "local 2026-03-10T00:00"}));
}

TEST(CalendarEventsRead, TextsThatAreNoCalendarSayWhy) {
  const QString good = Calendar("BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20260301T100000Z\r\nEND:VEVENT\r\n");
  const struct {
    QString Text;
    const char *Why;
  } cases[] = {
      {"", "not an iCalendar (.ics) calendar"},
      {"21.5 \u00B0C", "not an iCalendar (.ics) calendar"},
      {"<rss version=\"2.0\"><channel/></rss>", "not an iCalendar (.ics) calendar"},
      {good.left(good.size() / 2), "the calendar is cut short or damaged"},
      {good.left(good.lastIndexOf("END:VCALENDAR")), "the calendar is cut short or damaged"},
      {"BEGIN:VEVENT\r\nDTSTART:20260301T100000Z\r\nEND:VEVENT\r\n", "not an iCalendar (.ics) calendar"},
  };
  for (const auto &c : cases) {
    TCalendarFeed feed;
    EXPECT_FALSE(feed.Read(c.Text)) << c.Text.toStdString();
    EXPECT_EQ(feed.Error(), QLatin1String(c.Why)) << c.Text.toStdString();
    EXPECT_EQ(feed.EventCount(), 0);
  }
  // Properties that do not parse lose their event, not the calendar.
  TCalendarFeed feed;
  EXPECT_TRUE(feed.Read(Calendar("BEGIN:VEVENT\r\nUID:bad\r\nDTSTART:garbage\r\nRRULE:FREQ=NEVER\r\nEND:VEVENT\r\n"
                                 "BEGIN:VEVENT\r\nUID:ok\r\nDTSTART:20260301T100000Z\r\nRRULE:FREQ=SOMETIMES\r\nEND:VEVENT\r\n")));
  EXPECT_EQ(feed.EventCount(), 1);
  EXPECT_EQ(feed.Expand({Utc("2026-01-01T00:00Z"), Utc("2027-01-01T00:00Z"), 5}).Occurrences.size(), 1);
}

// --- hostile feeds -------------------------------------------------------------

namespace {

const QDateTime HostileNow = Utc("2026-03-14T12:00:30Z");
const TCalendarWindow Week{HostileNow, HostileNow.addDays(7), 5};

QString SingleEvent(int n, const QDateTime &start) {
  return QStringLiteral("BEGIN:VEVENT\r\nUID:e%1\r\nDTSTART:%2\r\nDURATION:PT1H\r\nSUMMARY:Event %1\r\nEND:VEVENT\r\n")
      .arg(n)
      .arg(start.toString(QStringLiteral("yyyyMMddTHHmmssZ")));
}

} // namespace

// 100 000 events, the later ones first: all are looked at and the earliest
// five come back, with no recurrence steps at all.
TEST(CalendarHostile, AHundredThousandEvents) {
  QString events;
  for (int n = 100000; n > 0; --n)
    events += SingleEvent(n, HostileNow.addSecs(60 * qint64(n)));
  TCalendarFeed feed;
  ASSERT_TRUE(feed.Read(Calendar(events, false)));
  EXPECT_EQ(feed.EventCount(), 100000);
  const TExpansion found = feed.Expand(Week);
  ASSERT_EQ(found.Occurrences.size(), 5);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(found.Occurrences[k].Summary, QStringLiteral("Event %1").arg(k + 1));
  EXPECT_EQ(found.Steps, 0);
}

// A rule without an end, every second since 2001: started a step before
// the window, it takes that step, one per row and one past the last row; counted from its start (COUNT forbids
// skipping ahead), it stops at the bound and shows what it reached.
TEST(CalendarHostile, EndlessRulesStopAtTheBoundOnSteps) {
  TCalendarFeed feed;
  ASSERT_TRUE(feed.Read(Calendar("BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20010101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n"
                                 "SUMMARY:Tick\r\nEND:VEVENT\r\n", false)));
  TExpansion found = feed.Expand(Week);
  ASSERT_EQ(found.Occurrences.size(), 5);
  EXPECT_EQ(found.Occurrences[0].Start.toUTC(), Utc("2026-03-14T12:00:30Z"));
  EXPECT_EQ(found.Occurrences[4].Start.toUTC(), Utc("2026-03-14T12:00:34Z"));
  EXPECT_FALSE(found.Cut);
  EXPECT_EQ(found.Steps, 1 + 5 + 1);

  QString many;
  for (int n = 0; n < 50; ++n)
    many += QStringLiteral("BEGIN:VEVENT\r\nUID:c%1\r\nDTSTART:20010101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=2000000000\r\n"
                           "SUMMARY:Count %1\r\nEND:VEVENT\r\n").arg(n);
  ASSERT_TRUE(feed.Read(Calendar(many + SingleEvent(1, HostileNow.addSecs(3600)), false)));
  found = feed.Expand(Week);
  EXPECT_TRUE(found.Cut);
  EXPECT_EQ(found.Steps, TCalendarFeed::StepsPerExpansion);
  ASSERT_EQ(found.Occurrences.size(), 1) << "the events after the endless ones are still looked at";
  EXPECT_EQ(found.Occurrences[0].Summary, "Event 1");
}

// A summary of nearly 16 MiB is read and kept short; a text past the value
// limit is refused before it is parsed.
TEST(CalendarHostile, ASixteenMebibyteSummary) {
  const QString head = "BEGIN:VEVENT\r\nUID:big\r\nDTSTART:20260314T130000Z\r\nSUMMARY:";
  const QString tail = "\r\nEND:VEVENT\r\n";
  const qsizetype room = 16 * 1024 * 1024 - Calendar(head + tail, false).size();
  TCalendarFeed feed;
  ASSERT_TRUE(feed.Read(Calendar(head + QString(room, QLatin1Char('x')) + tail, false)));
  const TExpansion found = feed.Expand(Week);
  ASSERT_EQ(found.Occurrences.size(), 1);
  EXPECT_EQ(found.Occurrences[0].Summary, QString(TCalendarFeed::MaxTextLength, QLatin1Char('x')));

  EXPECT_FALSE(feed.Read(Calendar(head + QString(room + 1, QLatin1Char('x')) + tail, false)));
  EXPECT_EQ(feed.Error(), "the calendar is larger than 16 MiB");
}

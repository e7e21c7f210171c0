#include "server/DemoCalendar.h"

#include <QLocale>
#include <QStringList>

namespace {

// Floating times (no zone): the appointments are on the wall clock of
// whoever watches the demo.
QString wall(const QDateTime &at) { return at.toString("yyyyMMdd'T'HHmmss"); }
QString day(const QDate &date) { return date.toString("yyyyMMdd"); }

QString event(const QString &uid, const QStringList &lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "@demo.orvotron\r\n" + lines.join("\r\n") + "\r\nEND:VEVENT\r\n";
}

} // namespace

// The homework club began at the start of this hour, so it is under way
// whenever the demo starts; the piano practice every other day
// skips one.
QString demoCalendarText(const QDateTime &now) {
  const QDate today = now.date();
  const QDateTime thisHour(today, QTime(now.time().hour(), 0));
  const QString stamp = "DTSTAMP:" + wall(now.toUTC()) + "Z";
  QString events;
  events += event("homework", {stamp, "DTSTART:" + wall(thisHour), "DURATION:PT2H", "RRULE:FREQ=WEEKLY",
                               "SUMMARY:Homework club", "LOCATION:Library"});
  events += event("piano", {stamp, "DTSTART:" + wall(QDateTime(today.addDays(-7), QTime(19, 30))), "DURATION:PT30M",
                            "RRULE:FREQ=DAILY;INTERVAL=2", "EXDATE:" + wall(QDateTime(today.addDays(1), QTime(19, 30))),
                            "SUMMARY:Piano practice"});
  events += event("bins", {stamp, "DTSTART;VALUE=DATE:" + day(today.addDays(1)), "RRULE:FREQ=WEEKLY",
                           "SUMMARY:Put the bins out"});
  events += event("swim", {stamp, "DTSTART:" + wall(QDateTime(today.addDays(2), QTime(17, 0))),
                           "DTEND:" + wall(QDateTime(today.addDays(2), QTime(18, 0))), "RRULE:FREQ=WEEKLY",
                           "SUMMARY:Swimming lesson", "LOCATION:Town pool"});
  events += event("dentist", {stamp, "DTSTART:" + wall(QDateTime(today.addDays(3), QTime(10, 30))),
                              "DTEND:" + wall(QDateTime(today.addDays(3), QTime(11, 15))), "SUMMARY:Dentist",
                              "LOCATION:Dr. Weller's practice"});
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvotron//Demo family calendar//EN\r\n"
         "X-WR-CALNAME:Family\r\n" +
         events + "END:VCALENDAR\r\n";
}

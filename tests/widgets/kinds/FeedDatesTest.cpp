#include "widgets/kinds/FeedDates.h"

#include <gtest/gtest.h>

TEST(RFC822ToDateTime, ReadsTheFixedFieldsAndZones) {
  const struct {
    const char *text;
    QDateTime universal;
  } cases[] = {
      {"Tue, 04 Dec 2012 18:30:00 +0100", QDateTime(QDate(2012, 12, 4), QTime(17, 30), Qt::UTC)},
      {"Tue, 04 Dec 2012 18:30:00 -0230", QDateTime(QDate(2012, 12, 4), QTime(21, 0), Qt::UTC)},
      {"Tue, 04 Dec 2012 18:30:00 GMT", QDateTime(QDate(2012, 12, 4), QTime(18, 30), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 EST", QDateTime(QDate(2012, 12, 1), QTime(5, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 A", QDateTime(QDate(2012, 12, 1), QTime(1, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 Y", QDateTime(QDate(2012, 11, 30), QTime(12, 0), Qt::UTC)},
      {"Sat, 01 Dec 2012 00:00:00 PDT", QDateTime(QDate(2012, 12, 1), QTime(7, 0), Qt::UTC)},
      {"Mon, 05 Jan 12 10:00:00 GMT",
       QDateTime(QDate(12, 1, 5), QTime(10, 0), Qt::UTC)}, // the year as it reads
      {"Thu, 06 Dec 2012 10:30 GMT", QDateTime(QDate(2012, 12, 6), QTime(10, 30), Qt::UTC)},    // no seconds
      {"Thu, 06 Dec 2012 10:30:15", QDateTime(QDate(2012, 12, 6), QTime(10, 30, 15), Qt::UTC)}, // no zone
      {"Fri,  7 Dec 2012 08:00:00 UT", QDateTime(QDate(2012, 12, 7), QTime(8, 0), Qt::UTC)}, // blank for zero
  };
  // The same moments under two zones, one with a half-hour offset: the wall
  // clock differs, the moment does not.
  const QByteArray saved = qgetenv("TZ");
  for (const char *zone : {"Europe/Berlin", "America/St_Johns"}) {
    qputenv("TZ", zone);
    tzset();
    for (const auto &c : cases) {
      const QDateTime read = RFC822ToDateTime(QString::fromLatin1(c.text));
      EXPECT_EQ(read.timeSpec(), Qt::LocalTime) << c.text;
      EXPECT_EQ(read.toUTC(), c.universal)
          << zone << ": " << c.text << " read as " << read.toUTC().toString().toStdString();
      EXPECT_EQ(read.time(), c.universal.toLocalTime().time()) << zone << ": " << c.text;
    }
  }
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}

TEST(RFC822ToDateTime, RefusesEverythingElseWithItsMessage) {
  const char *refused[] = {
      "Tue 04 Dec 2012 18:30:00 GMT",    // no comma
      "tue, 04 Dec 2012 18:30:00 GMT",   // day names with case
      "Mon, 5 Jan 2012 10:00:00 GMT",    // a one-digit day must be padded
      "Tue, 04 DEC 2012 18:30:00 GMT",   // month names with case
      "Thu, 06 Dec 2012 10:30 +0100",    // without seconds the zone field reads "00"
      "Tue, 04 Dec 2012 18:30:00 XYZ",   // no such zone
      "Tue, 04 Dec 2012 18:30:00 +01x0", // offset minutes not a number
      "Tue, 04 Dec 2012 1x:30:00 GMT",   "2012-12-04T18:30:00Z", "",
  };
  for (const char *text : refused) {
    try {
      RFC822ToDateTime(QString::fromLatin1(text));
      ADD_FAILURE() << "read: " << text;
    } catch (const EConvertError &e) {
      EXPECT_EQ(
          QString::fromUtf8(e.what()),
          QStringLiteral("\"%1\" ist keine g\u00FCltige RFC822-Datums-/Zeitangabe").arg(QLatin1String(text)));
    }
  }
  // An impossible date or time of day fails where it is encoded.
  EXPECT_THROW(RFC822ToDateTime(QStringLiteral("Sat, 31 Feb 2012 10:00:00 GMT")), EConvertError);
  EXPECT_THROW(RFC822ToDateTime(QStringLiteral("Sat, 01 Dec 2012 24:00:00 GMT")), EConvertError);
}

TEST(RFC822ToDateTime, LocalTimeFollowsTheRulesOfTheDateItself) {
  const QByteArray saved = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // Summer time in July, standard time in December, whatever today is.
  EXPECT_EQ(RFC822ToDateTime(QStringLiteral("Sun, 01 Jul 2012 12:00:00 GMT")).time(), QTime(14, 0));
  EXPECT_EQ(RFC822ToDateTime(QStringLiteral("Sat, 01 Dec 2012 12:00:00 GMT")).time(), QTime(13, 0));
  if (saved.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", saved);
  tzset();
}

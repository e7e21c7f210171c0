// The calendar kind with a fixed clock: what its rows say before and after
// midnight and as events start and end, when it draws again, how it shows a
// feed that is no calendar, and the day names in other locales.

#include "KindsTestSupport.h"
#include "widgets/kinds/UWgtCalendar.h"

#include <QFile>

using namespace kinds_test;

namespace {

QString Family() {
  QFile file(QStringLiteral(ORVO_TEST_DATA "/calendar/family.ics"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll());
}

QDateTime Local(int day, int h, int m, int s = 0, int ms = 0) {
  return QDateTime(QDate(2026, 3, day), QTime(h, m, s, ms));
}

class CalendarTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override {
    PlaceOnScreen(Widget);
    Widget.FeedVar = 120;
    Widget.Locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    Widget.Now = [this] { return Clock; };
  }
  void Push(const QString &feed) { Widget.VariableChanged(120, feed); }
  void At(const QDateTime &now) {
    Clock = now;
    Widget.TimerTick();
  }

  QDateTime Clock = Local(14, 23, 50);
  TWgtCalendar Widget{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

// The family's Saturday evening: a call under way past midnight, a visit of
// three days from tomorrow, brunch. At midnight tomorrow's rows become
// today's and the week's window takes in next Saturday's lesson; the call
// leaves when it ends.
TEST_F(CalendarTest, TheListFollowsTheClockOverMidnight) {
  Push(Family());
  EXPECT_EQ(Widget.Rows(), QList<TCalendarRow>({
                               {"Today \u00B7 23:30 \u2013 Tomorrow 00:30", "Call with Auckland", true},
                               {"Tomorrow \u00B7 all day, until Tuesday, 17 March", "Grandma visits", false},
                               {"Tomorrow \u00B7 08:00 \u2013 09:00 \u00B7 Caf\u00E9 Linde", "Brunch", false},
                           }));
  EXPECT_EQ(Widget.MsToNextChange(), TWgtCalendar::MaxWaitMs);
  At(Local(14, 23, 59, 30));
  EXPECT_EQ(Widget.MsToNextChange(), 30 * 1000 + 20) << "midnight comes first";

  At(Local(15, 0, 10));
  EXPECT_EQ(Widget.Rows(), QList<TCalendarRow>({
                               {"Today \u00B7 until 00:30", "Call with Auckland", true},
                               {"Today \u00B7 all day, until Tuesday, 17 March", "Grandma visits", true},
                               {"Today \u00B7 08:00 \u2013 09:00 \u00B7 Caf\u00E9 Linde", "Brunch", false},
                               {"Saturday, 21 March \u00B7 17:00 \u2013 18:00 \u00B7 Town pool", "Swimming lesson", false},
                           }));
  At(Local(15, 0, 29, 59, 999));
  EXPECT_EQ(Widget.Rows().size(), 4);
  EXPECT_EQ(Widget.MsToNextChange(), 1 + 20) << "then the call's end";
  At(Local(15, 0, 30));
  ASSERT_EQ(Widget.Rows().size(), 3);
  EXPECT_EQ(Widget.Rows()[0].Summary, "Grandma visits");
  EXPECT_EQ(Widget.MsToNextChange(), TWgtCalendar::MaxWaitMs) << "brunch is hours away";

  Widget.ShowLocation = false;
  Widget.Days = 1;
  At(Local(15, 8, 30));
  EXPECT_EQ(Widget.Rows(), QList<TCalendarRow>({
                               {"Today \u00B7 all day, until Tuesday, 17 March", "Grandma visits", true},
                               {"Today \u00B7 08:00 \u2013 09:00", "Brunch", true},
                           }));
}

// A time in UTC is shown on the local clock's day: 23:30 UTC on the 14th is
// the 15th in both zones the tests run in.
TEST_F(CalendarTest, UtcTimesAreShownOnTheLocalDay) {
  Clock = Local(14, 12, 0);
  Push("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:u\r\nDTSTART:20260314T233000Z\r\nSUMMARY:Launch\r\n"
       "END:VEVENT\r\nEND:VCALENDAR\r\n");
  const QDateTime local = QDateTime(QDate(2026, 3, 14), QTime(23, 30), Qt::UTC).toLocalTime();
  ASSERT_EQ(Widget.Rows().size(), 1);
  EXPECT_EQ(Widget.Rows()[0].When, "Tomorrow \u00B7 " + local.time().toString("HH:mm"));
}

// The panel is the news list's: frame, fill, rows at the same places; the
// row under way has the accent stripe, the others not.
TEST_F(CalendarTest, RowsAreDrawnLikeTheNewsListsWithAStripeUnderWay) {
  Push(Family());
  const QImage &s = Widget.Surface;
  ASSERT_EQ(s.size(), QSize(320, 5 * (48 + 3) + 26 + 20));
  EXPECT_EQ(Stored(s, 0, 0), TWgtCalendar::PanelFrame);
  EXPECT_EQ(Stored(s, 5, 20), TWgtCalendar::PanelFill);
  EXPECT_EQ(Widget.RowRect(1), QRect(10, 36 + 51, 299, 48));
  const QRgb accent = 0xFF8FA8D8;
  EXPECT_EQ(Stored(s, 12, Widget.RowRect(0).center().y()), accent);
  EXPECT_EQ(Stored(s, 12, Widget.RowRect(1).center().y()), TWgtCalendar::RowFill);
  EXPECT_EQ(Stored(s, 12, Widget.RowRect(3).center().y()), TWgtCalendar::PanelFill) << "three rows only";
  EXPECT_TRUE(HasPixel(s.copy(Widget.RowRect(0)), 0xFFFFFFFF)) << "the summary in white";

  // A tick that changes no row draws nothing.
  Widget.Changed = false;
  const qint64 before = s.cacheKey();
  At(Local(14, 23, 51));
  EXPECT_FALSE(Widget.Changed);
  EXPECT_EQ(Widget.Surface.cacheKey(), before);
  At(Local(15, 0, 0, 0, 20));
  EXPECT_TRUE(Widget.Changed);
}

// A text that is no calendar shows why in the first row; the server's own
// error text keeps a calendar that was read, and shows where there is none.
TEST_F(CalendarTest, AFeedThatDoesNotParseShowsOneErrorRow) {
  Push(QStringLiteral("<rss version=\"2.0\"><channel/></rss>"));
  EXPECT_EQ(Widget.ErrorText(), "### not an iCalendar (.ics) calendar");
  EXPECT_TRUE(Widget.Rows().isEmpty());
  ASSERT_FALSE(Widget.Surface.isNull());
  EXPECT_EQ(Widget.Surface.size(), QSize(320, 301)) << "in the widget's own box";
  EXPECT_TRUE(HasPixel(Widget.Surface.copy(Widget.RowRect(0)), 0xFFFFFFFF));
  EXPECT_FALSE(HasPixel(Widget.Surface.copy(Widget.RowRect(1)), 0xFFFFFFFF));

  Push(Family());
  EXPECT_TRUE(Widget.ErrorText().isEmpty());
  Push(QStringLiteral("### server offline"));
  EXPECT_TRUE(Widget.ErrorText().isEmpty());
  EXPECT_EQ(Widget.Rows().size(), 3);
  Widget.VariableChanged(121, QStringLiteral("not for this widget"));
  EXPECT_EQ(Widget.Rows().size(), 3);

  TWgtCalendar fresh(QStringLiteral("127.0.0.1"), 1);
  PlaceOnScreen(fresh);
  fresh.VariableChanged(0, QStringLiteral("### server offline"));
  EXPECT_EQ(fresh.ErrorText(), "### server offline");
  EXPECT_FALSE(IsTransparent(fresh.Surface));
}

TEST(CalendarDayLabel, TodayTomorrowElseTheLocalesWeekdayAndDateWithoutYear) {
  const QDate today(2026, 3, 14);
  const struct {
    QLocale Locale;
    QString Expected;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "Wednesday, March 18"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "Wednesday, 18 March"},
      {QLocale(QLocale::German, QLocale::Germany), "Mittwoch, 18. M\u00E4rz"},
      {QLocale(QLocale::French, QLocale::France), "mercredi 18 mars"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "3\u670818\u65E5\u6C34\u66DC\u65E5"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CalendarDayLabel(QDate(2026, 3, 18), today, c.Locale), c.Expected) << c.Locale.name().toStdString();
    EXPECT_EQ(CalendarDayLabel(today, today, c.Locale), "Today");
    EXPECT_EQ(CalendarDayLabel(today.addDays(1), today, c.Locale), "Tomorrow");
  }
}

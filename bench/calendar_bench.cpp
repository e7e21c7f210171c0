// The calendar kind: a widget of 5 rows worked out and drawn again from a
// feed of 1 000 events of which 50 recur, and from rules without an end
// (every second since 2001, once fast-forwarded and once counted, which
// stops at the bound on steps); reading those feeds; and the memory of a
// feed of 16 MiB, its summary nearly all of it.

#include "BenchMemory.h"
#include "resources/ResourceFonts.h"
#include "widgets/kinds/UWgtCalendar.h"

#include <QGuiApplication>
#include <QImage>

namespace {

const QDateTime Now(QDate(2026, 3, 14), QTime(12, 0, 30));

QString Wrapped(const QString &events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvotron//Bench//EN\r\n" + events + "END:VCALENDAR\r\n";
}

QString Stamp(const QDateTime &at) { return at.toString(QStringLiteral("yyyyMMdd'T'HHmmss")); }

// 950 single events spread over the year around now, and 50 recurring ones
// in four zones, begun years ago, some with exceptions.
QString ThousandEvents() {
  static const char *const zones[] = {"Europe/Berlin", "America/New_York", "Asia/Tokyo", "Australia/Sydney"};
  static const char *const rules[] = {"FREQ=WEEKLY", "FREQ=DAILY;INTERVAL=3", "FREQ=MONTHLY;BYDAY=2TU",
                                      "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20301231T000000Z", "FREQ=YEARLY"};
  QString events;
  for (int n = 0; n < 950; ++n)
    events += QStringLiteral("BEGIN:VEVENT\r\nUID:s%1\r\nDTSTART:%2\r\nDURATION:PT1H\r\nSUMMARY:Appointment %1\r\n"
                             "LOCATION:Room %1\r\nEND:VEVENT\r\n")
                  .arg(n)
                  .arg(Stamp(Now.addSecs(qint64(n - 475) * 33000)));
  for (int n = 0; n < 50; ++n)
    events += QStringLiteral("BEGIN:VEVENT\r\nUID:r%1\r\nDTSTART;TZID=%2:%3\r\nDURATION:PT45M\r\nRRULE:%4\r\n"
                             "EXDATE;TZID=%2:%5\r\nSUMMARY:Recurring %1\r\nEND:VEVENT\r\n")
                  .arg(n)
                  .arg(QLatin1String(zones[n % 4]))
                  .arg(Stamp(QDateTime(QDate(2019 + n % 6, 1 + n % 12, 1 + n % 28), QTime(7 + n % 12, 15))))
                  .arg(QLatin1String(rules[n % 5]))
                  .arg(Stamp(QDateTime(QDate(2026, 3, 16), QTime(9, 0))));
  return Wrapped(events);
}

QString Endless(bool counted) {
  return Wrapped(QStringLiteral("BEGIN:VEVENT\r\nUID:tick\r\nDTSTART:20010101T000000Z\r\nRRULE:FREQ=SECONDLY%1\r\n"
                                "SUMMARY:Tick\r\nEND:VEVENT\r\n")
                     .arg(counted ? QStringLiteral(";COUNT=2000000000") : QString()));
}

QString Feed(int which) { return which == 0 ? ThousandEvents() : Endless(which == 2); }

const char *FeedName(int which) {
  static const char *const names[] = {"1000 events, 50 recurring", "every second since 2001",
                                      "every second since 2001, counted"};
  return names[which];
}

class TBenchCalendar {
public:
  explicit TBenchCalendar(const QString &feed) {
    Widget.ScreenWidth = 1920;
    Widget.ScreenHeight = 1080;
    Widget.MeasureDC = &Screen;
    Widget.FeedVar = 111;
    Widget.Now = [this] { return Clock; };
    Widget.VariableChanged(111, feed);
  }
  QDateTime Clock = Now;
  QImage Screen{1920, 1080, QImage::Format_ARGB32_Premultiplied};
  TWgtCalendar Widget{QStringLiteral("127.0.0.1"), 1};
};

// What the widget does when its timer asks: the rows worked out for the
// present time, and drawn (they are drawn only when they changed; here
// always).
void BM_CalendarTickAndDraw(benchmark::State &state) {
  TBenchCalendar calendar(Feed(int(state.range(0))));
  for (auto _ : state) {
    calendar.Clock = calendar.Clock.addSecs(1);
    calendar.Widget.TimerTick();
    calendar.Widget.Render();
    benchmark::DoNotOptimize(calendar.Widget.Surface.constBits());
  }
  state.counters["rows"] = double(calendar.Widget.Rows().size());
  state.SetLabel(FeedName(int(state.range(0))));
}

// A new value of the variable: read, worked out, drawn.
void BM_CalendarNewFeed(benchmark::State &state) {
  const QString feed = Feed(int(state.range(0)));
  TBenchCalendar calendar(feed);
  for (auto _ : state) {
    calendar.Widget.VariableChanged(111, feed);
    benchmark::DoNotOptimize(calendar.Widget.Surface.constBits());
  }
  state.counters["feed_KB"] = double(feed.toUtf8().size()) / 1024.0;
  state.SetLabel(FeedName(int(state.range(0))));
}

// A feed of 16 MiB: the peak while the widget reads it, over what was
// resident with the value's text (32 MiB as a QString) already there, and
// what stays held once the value is let go.
void BM_CalendarSixteenMebibyteFeed(benchmark::State &state) {
  const QString head = QStringLiteral("BEGIN:VEVENT\r\nUID:big\r\nDTSTART:20260314T130000\r\nSUMMARY:");
  const QString tail = QStringLiteral("\r\nEND:VEVENT\r\n");
  const qsizetype room = 16 * 1024 * 1024 - Wrapped(head + tail).size();
  for (auto _ : state) {
    state.PauseTiming();
    auto calendar = std::make_unique<TBenchCalendar>(Wrapped(QString()));
    const qint64 before = StatusKB("VmRSS:");
    QString feed = Wrapped(head + QString(room, QLatin1Char('x')) + tail);
    const PeakGrowth peak;
    state.ResumeTiming();
    calendar->Widget.VariableChanged(111, feed);
    state.PauseTiming();
    peak.Report(state);
    feed = QString();
    malloc_trim(0);
    state.counters["held_after_MB"] = double(StatusKB("VmRSS:") - before) / 1024.0;
    state.counters["rows"] = double(calendar->Widget.Rows().size());
    calendar.reset();
    state.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_CalendarTickAndDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarNewFeed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarSixteenMebibyteFeed)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterResourceFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

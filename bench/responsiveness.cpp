// responsiveness_bench: what the user sees while the server misbehaves, as
// figures. Runs the screensaver from $ORVO_BIN (default build/bin) full screen
// on a private Xvfb display, samples its clock strip every 100 ms and prints
// the gaps between visible changes, the delay from input to exit and memory.
//   responsiveness_bench [--only clock,flood,stall,outage,slow,preview] [--starts N] [--seconds S]

#include "ScreenWatch.h"
#include "TestSupport.h"
#include "XDisplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

namespace {

const QRect ClockStrip(0, 40, 400, 40); // the clock's bar and digits at the top left
constexpr int TickGapMs = 1500;         // longer than this, a second went missing
constexpr int FirstFrameMs = 15000;
constexpr int LateExitMs = 60000; // how long a late exit is waited for

struct TOptions {
  QStringList Only;
  int Starts = 10;
  int ClockSeconds = 30;
  int StallSeconds = 40;
  int SlowSeconds = 20;
};


void MouseTo(const TXDisplay &display, int x, int y) {
  display.Run("xdotool", {"mousemove", QString::number(x), QString::number(y)});
}

// Starts watching the clock strip, then the screensaver; the time of its first
// visible frame, or -1 if none came.
qint64 StartWatched(const TXDisplay &display, TSaverRun &saver, TScreenWatch &watch) {
  MouseTo(display, 600, 600);
  if (!watch.Start(display.Name(), ClockStrip)) return -1;
  saver.Start({"/S"});
  if (!saver.WaitForWindow("ScreenForm", FirstFrameMs) || !watch.WaitForChanges(1, FirstFrameMs)) return -1;
  QThread::msleep(300); // let the keyboard and pointer grabs settle
  return watch.ChangeTimes().first();
}

int ChangesIn(const TScreenWatch &watch, qint64 from, qint64 to) {
  int count = 0;
  for (qint64 at : watch.ChangeTimes())
    count += at > from && at <= to;
  return count;
}

QString JoinMs(const QList<qint64> &values) {
  QStringList parts;
  for (qint64 v : values)
    parts << QString::number(v);
  return parts.isEmpty() ? QStringLiteral("-") : parts.join(' ');
}

void BenchClock(const TXDisplay &display, const TOptions &options) {
  std::printf("\nclock, no server (port 1 refused): %d starts x %d s after the first frame\n", options.Starts,
              options.ClockSeconds);
  std::printf("  %-6s %8s %16s\n", "start", "changes", "longest gap ms");
  int everySecond = 0;
  for (int start = 1; start <= options.Starts; ++start) {
    TSaverRun saver(display, DashboardIni(1));
    TScreenWatch watch;
    const qint64 first = StartWatched(display, saver, watch);
    if (first < 0) {
      std::printf("  %-6d no frame\n", start);
      continue;
    }
    const qint64 until = first + options.ClockSeconds * 1000;
    watch.SleepUntil(until);
    const qint64 longest = watch.LongestGap(first, until);
    everySecond += longest <= TickGapMs;
    std::printf("  %-6d %8d %16lld\n", start, ChangesIn(watch, first, until), longest);
    std::fflush(stdout);
  }
  std::printf("  starts that showed every second (no gap over %d ms): %d of %d\n", TickGapMs, everySecond,
              options.Starts);
}

// Reads VmRSS every 100 ms until the server reports the flood; the last value.
qint64 ResidentBeforeFlood(THostileServer &server, qint64 pid) {
  qint64 rss = ResidentKb(pid);
  for (int i = 0; i < 200 && !server.WaitForLine("flood started", 100); ++i)
    rss = ResidentKb(pid);
  return rss;
}

// The time from just before the move to the end of the process, or -1 if it
// outlived `ms`.
qint64 MoveToExitMs(const TXDisplay &display, TSaverRun &saver, int ms) {
  QElapsedTimer clock;
  clock.start();
  MouseTo(display, 611, 600);
  return saver.WaitForExit(ms) ? clock.elapsed() : -1;
}

struct TFloodFigures {
  QString Failure; // empty when the run got through
  qint64 LongestGap = 0;
  int Changes = 0;
  qint64 ExitMs = -1;
  qint64 RssBefore = 0, RssPeak = 0;
};

// Watches the clock during the flood's first 8 s, then moves the mouse 11 pixels.
void WatchFlood(const TXDisplay &display, THostileServer &server, TSaverRun &saver, TScreenWatch &watch,
                TFloodFigures &figures) {
  const qint64 pid = saver.Proc().processId();
  figures.RssBefore = figures.RssPeak = ResidentBeforeFlood(server, pid);
  if (!server.WaitForLine("flood started", 0)) {
    figures.Failure = "the flood never started";
    return;
  }
  const qint64 floodAt = watch.Now();
  for (; watch.Now() < floodAt + 8000; QThread::msleep(100))
    figures.RssPeak = qMax(figures.RssPeak, ResidentKb(pid));
  const qint64 moveAt = watch.Now();
  figures.ExitMs = MoveToExitMs(display, saver, LateExitMs);
  figures.LongestGap = watch.LongestGap(floodAt, moveAt);
  figures.Changes = ChangesIn(watch, floodAt, moveAt);
}

QString ExitText(qint64 ms) {
  if (ms < 0) return QStringLiteral("still running after %1 s").arg(LateExitMs / 1000);
  if (ms > 5000) return QStringLiteral("still running after 5 s, ended after %1 ms").arg(ms);
  return QStringLiteral("%1 ms").arg(ms);
}

void BenchFlood(const TXDisplay &display) {
  std::printf("\nflood: 10000 changes/s of 3000 characters on ids 104 (shown), 9001, 9002 for 10 s\n");
  THostileServer server;
  TFloodFigures figures;
  if (!server.Start("flood", {"--ids", "104,9001,9002"})) figures.Failure = "no flood server";
  TSaverRun saver(display, DashboardIni(server.Port()));
  TScreenWatch watch;
  if (figures.Failure.isEmpty() && StartWatched(display, saver, watch) < 0) figures.Failure = "no frame";
  if (figures.Failure.isEmpty()) WatchFlood(display, server, saver, watch, figures);
  if (!figures.Failure.isEmpty()) {
    std::printf("  %s\n", qPrintable(figures.Failure));
    return;
  }
  std::printf("  longest clock gap in the flood's first 8 s: %lld ms (%d visible changes)\n",
              figures.LongestGap, figures.Changes);
  std::printf("  input to exit, 11-pixel move at 8 s: %s\n", qPrintable(ExitText(figures.ExitMs)));
  std::printf("  VmRSS before the flood %lld kB, peak in its first 8 s %lld kB, growth %lld kB\n",
              figures.RssBefore, figures.RssPeak, figures.RssPeak - figures.RssBefore);
  server.WaitForLine("flood over", 5000);
  std::printf("  server: %s\n", qPrintable(server.Errors().trimmed().replace('\n', QStringLiteral("; "))));
}

// Watches the clock until `until` and prints its long gaps since `from`.
void WatchGaps(TScreenWatch &watch, const QString &mode, qint64 from, qint64 until) {
  watch.SleepUntil(until);
  const QList<qint64> over = watch.GapsOver(TickGapMs, from, until);
  std::printf("  %-6s gaps over %d ms: %lld, longest gap %lld ms, the long ones: %s\n", qPrintable(mode),
              TickGapMs, qint64(over.size()), watch.LongestGap(from, until), qPrintable(JoinMs(over)));
  std::fflush(stdout);
}

void BenchStall(const TXDisplay &display, const TOptions &options, const QString &mode) {
  THostileServer server;
  if (!server.Start(mode)) {
    std::printf("  %s: no server\n", qPrintable(mode));
    return;
  }
  TSaverRun saver(display, DashboardIni(server.Port()));
  TScreenWatch watch;
  const qint64 first = StartWatched(display, saver, watch);
  if (first < 0) {
    std::printf("  %s: no frame\n", qPrintable(mode));
    return;
  }
  WatchGaps(watch, mode, first, first + options.StallSeconds * 1000);
}

// A server that worked goes away mid-run and a hung or garbling one takes its
// port: the screen may stall once when it is found out, then no more.
void BenchOutage(const TXDisplay &display, const TOptions &options, const QString &mode) {
  testing_support::SimProcess sim;
  if (!sim.start({"--vars", testing_support::writeTempFile("outage/vars.txt", "104=working\n")})) {
    std::printf("  %s: no orvotron-sim\n", qPrintable(mode));
    return;
  }
  TSaverRun saver(display, DashboardIni(sim.port()));
  TScreenWatch watch;
  const qint64 first = StartWatched(display, saver, watch);
  if (first < 0) {
    std::printf("  %s: no frame\n", qPrintable(mode));
    return;
  }
  watch.SleepUntil(first + 3000);
  sim.kill();
  THostileServer server;
  if (!server.Start(mode, {}, sim.port())) {
    std::printf("  %s: no server on the freed port\n", qPrintable(mode));
    return;
  }
  const qint64 from = watch.Now();
  WatchGaps(watch, mode, from, from + options.StallSeconds * 1000);
}

struct TSlowCase {
  const char *Name;
  QStringList Options;
  int Texts;
  bool EarlyMove; // also a run with the move 2 s after the first frame, while the first reads are out
};

// One run against a slow server: the longest clock gap over `seconds` after
// the first frame (or up to the move), then the delay from an 11-pixel move
// to the end of the program.
void BenchSlowRun(const TXDisplay &display, const TSlowCase &c, int watchMs, bool earlyMove) {
  THostileServer server;
  if (!server.Start(c.Options.at(0), c.Options.mid(1))) {
    std::printf("  %-34s no server\n", c.Name);
    return;
  }
  TSaverRun saver(display, SlowDashboardIni(server.Port(), c.Texts));
  TScreenWatch watch;
  const qint64 first = StartWatched(display, saver, watch);
  if (first < 0) {
    std::printf("  %-34s no frame\n", c.Name);
    return;
  }
  const qint64 until = first + (earlyMove ? 2000 : watchMs);
  watch.SleepUntil(until);
  const qint64 exitMs = MoveToExitMs(display, saver, LateExitMs);
  std::printf("  %-34s %3d texts  move at %5lld ms  longest gap %6lld ms  input to exit %s\n", c.Name, c.Texts,
              until - first, watch.LongestGap(first, until), qPrintable(ExitText(exitMs)));
  std::fflush(stdout);
}

void BenchSlow(const TXDisplay &display, const TOptions &options) {
  std::printf("\nslow servers: a seconds clock and N texts, each of its own variable\n");
  const TSlowCase cases[] = {
      {"every answer after 0.7 s", {"slow", "--delay-ms", "700"}, 10, true},
      {"every answer after 0.7 s", {"slow", "--delay-ms", "700"}, 50, true},
      {"every answer after 3 s", {"slow", "--delay-ms", "3000"}, 50, false},
      {"one answer each 0.7 s, in turn", {"slow", "--delay-ms", "700", "--serial"}, 50, false},
      {"every tenth request answered", {"sparse"}, 50, false},
      {"answers in reverse order", {"reverse"}, 50, false},
  };
  for (const TSlowCase &c : cases) {
    if (c.EarlyMove) BenchSlowRun(display, c, 0, true);
    BenchSlowRun(display, c, options.SlowSeconds * 1000, false);
  }
}

void BenchPreview(const TXDisplay &display) {
  std::printf("\npreview into an id that is no window\n");
  for (const char *id : {"0", "abc", "0x7ffffff0"}) {
    TSaverRun saver(display);
    QElapsedTimer clock;
    clock.start();
    saver.Start({"/P", id});
    if (saver.WaitForExit(5000))
      std::printf("  /P %-12s ended after %lld ms\n", id, clock.elapsed());
    else
      std::printf("  /P %-12s still running after 5 s\n", id);
  }
}

TOptions ParseOptions(const QCoreApplication &app) {
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({"only", "Scenarios to run: clock, flood, stall, outage, slow, preview (comma list).", "names",
                    "clock,flood,stall,outage,slow,preview"});
  parser.addOption({"starts", "Clock: how many starts.", "count", "10"});
  parser.addOption(
      {"seconds", "Clock, stall, outage and slow: seconds watched per run (default 30, 40, 40 and 20).", "seconds"});
  parser.process(app);
  TOptions options;
  options.Only = parser.value("only").split(',', Qt::SkipEmptyParts);
  options.Starts = qMax(1, parser.value("starts").toInt());
  if (parser.isSet("seconds"))
    options.ClockSeconds = options.StallSeconds = options.SlowSeconds = qMax(1, parser.value("seconds").toInt());
  return options;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const TOptions options = ParseOptions(app);
  TXDisplay display;
  if (!display.IsUp()) {
    std::fprintf(stderr, "responsiveness_bench: no Xvfb display\n");
    return 1;
  }
  std::printf("screensaver from %s, display %s, clock strip sampled every 100 ms\n", qPrintable(BinDir()),
              qPrintable(display.Name()));
  if (options.Only.contains("clock")) BenchClock(display, options);
  if (options.Only.contains("flood")) BenchFlood(display);
  if (options.Only.contains("stall")) {
    std::printf("\nhung and garbling servers: %d s after the first frame\n", options.StallSeconds);
    for (const QString &mode : {QStringLiteral("hang"), QStringLiteral("garble")})
      BenchStall(display, options, mode);
  }
  if (options.Only.contains("outage")) {
    std::printf("\nserver replaced mid-run by a hung or garbling one: %d s from then\n",
                options.StallSeconds);
    for (const QString &mode : {QStringLiteral("hang"), QStringLiteral("garble")})
      BenchOutage(display, options, mode);
  }
  if (options.Only.contains("slow")) BenchSlow(display, options);
  if (options.Only.contains("preview")) BenchPreview(display);
  return 0;
}

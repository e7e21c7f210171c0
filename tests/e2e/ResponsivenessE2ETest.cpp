// What the user sees while the server misbehaves: the seconds clock goes on
// ticking, input still ends the screensaver at once, memory stays put, and the
// screen comes back to life with the server. A real Xvfb screen sampled every
// 100 ms, real server processes on loopback.

#include "DisplayTest.h"
#include "Sanitizers.h"
#include "ScreenWatch.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const QRect ClockStrip(0, 40, 400, 40); // the clock's bar and digits at the top left
const QRect TextArea(0, 100, 900, 60);  // the status text below it

constexpr int TickGapMs = 1500;   // a second shown late, not a second skipped
constexpr int StallGapMs = 2500;  // the most a single hiccup may take
// Input to exit, aimed at 500. Under the sanitizers the exit itself runs the
// leak check over the whole heap, which a flood has just churned.
constexpr int ExitLimitMs = UnderAsan ? 2000 : 1000;
constexpr int FirstFrameMs = 15000;


// The change times inside [from, to], counted from `from`, for failure messages.
std::string ChangesIn(const TScreenWatch &watch, qint64 from, qint64 to) {
  QStringList times;
  for (qint64 at : watch.ChangeTimes())
    if (at > from && at <= to) times << QString::number(at - from);
  return ("visible changes at ms: " + times.join(' ')).toStdString();
}

class ResponsivenessE2E : public TDisplayTest {
protected:
  // Starts watching `area`, then the screensaver full screen, and returns
  // the time of its first visible frame.
  void StartWatched(TSaverRun &saver, TScreenWatch &watch, qint64 &firstFrame,
                    const QRect &area = ClockStrip) {
    MouseTo(600, 600);
    ASSERT_TRUE(watch.Start(Display->Name(), area)) << "cannot sample the screen";
    saver.Start({"/S"});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm", FirstFrameMs)) << "no full-screen window";
    ASSERT_TRUE(watch.WaitForChanges(1, FirstFrameMs)) << "nothing ever showed";
    firstFrame = watch.ChangeTimes().first();
    QThread::msleep(300); // let the keyboard and pointer grabs settle
  }

  // The text area once it has stayed the same for two seconds.
  static QByteArray SettledText(const TScreenWatch &watch) {
    while (watch.Now() < FirstFrameMs * 2) {
      const QList<qint64> changes = watch.ChangeTimes();
      if (!changes.isEmpty() && watch.Now() - changes.last() >= 2000) break;
      QThread::msleep(100);
    }
    return watch.Latest();
  }
};

TEST_F(ResponsivenessE2E, ClockShowsEverySecondWithoutAServer) {
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    TSaverRun saver(*Display, DashboardIni(1)); // nothing listens on port 1
    TScreenWatch watch;
    qint64 first = 0;
    ASSERT_NO_FATAL_FAILURE(StartWatched(saver, watch, first));
    watch.SleepUntil(first + 8000);
    EXPECT_LE(watch.LongestGap(first, first + 8000), TickGapMs) << ChangesIn(watch, first, first + 8000);
  }
}

// Ten thousand changes a second of 3000 characters each: to the text on the
// screen and to two ids nothing shows.
TEST_F(ResponsivenessE2E, AFloodOfChangesStopsNeitherTheClockNorInputAndGrowsNoMemory) {
  THostileServer server;
  ASSERT_TRUE(server.Start("flood", {"--ids", "104,9001,9002"})) << "no flood server";
  TSaverRun saver(*Display, DashboardIni(server.Port()));
  TScreenWatch watch;
  qint64 first = 0;
  ASSERT_NO_FATAL_FAILURE(StartWatched(saver, watch, first));
  const qint64 pid = saver.Proc().processId();
  qint64 rssBefore = ResidentKb(pid);
  for (int i = 0; i < 200 && !server.WaitForLine("flood started", 100); ++i)
    rssBefore = ResidentKb(pid);
  ASSERT_TRUE(server.WaitForLine("flood started", 0)) << server.Errors().toStdString();
  const qint64 floodAt = watch.Now();

  qint64 rssPeak = rssBefore;
  for (; watch.Now() < floodAt + 8000; QThread::msleep(100))
    rssPeak = qMax(rssPeak, ResidentKb(pid));
  const qint64 moveAt = watch.Now();
  QElapsedTimer sinceMove;
  sinceMove.start();
  MouseTo(611, 600);
  const bool ended = saver.WaitForExit(5000);
  const qint64 exitMs = sinceMove.elapsed();

  EXPECT_LE(watch.LongestGap(floodAt, moveAt), TickGapMs) << ChangesIn(watch, floodAt, moveAt);
  EXPECT_TRUE(ended && exitMs <= ExitLimitMs)
      << (ended ? "ended " : "still running ") << exitMs << " ms after an 11-pixel move";
  if (UnderAsan) return; // its shadow memory and quarantine make the resident size meaningless
  EXPECT_LT(rssPeak - rssBefore, 20 * 1024)
      << "VmRSS " << rssBefore << " kB before the flood, " << rssPeak << " kB at its peak";
}

TEST_F(ResponsivenessE2E, ClockKeepsTickingAgainstAHungOrGarblingServer) {
  for (const char *mode : {"hang", "garble"}) {
    SCOPED_TRACE(mode);
    THostileServer server;
    ASSERT_TRUE(server.Start(mode)) << "no " << mode << " server";
    TSaverRun saver(*Display, DashboardIni(server.Port()));
    TScreenWatch watch;
    qint64 first = 0;
    ASSERT_NO_FATAL_FAILURE(StartWatched(saver, watch, first));
    const qint64 until = first + 30000;
    watch.SleepUntil(until);
    EXPECT_LE(watch.GapsOver(TickGapMs, first, until).size(), 1) << ChangesIn(watch, first, until);
    EXPECT_LE(watch.LongestGap(first, until), StallGapMs) << ChangesIn(watch, first, until);
  }
}

// The start holds nothing up whatever the server does: the first frame shows
// the offline text where the server does not answer, and from there the
// seconds clock shows every second, in every one of ten starts.
TEST_F(ResponsivenessE2E, EveryStartShowsEverySecondAgainstAGarblingSilentOrRefusingServer) {
  for (const char *mode : {"garble", "hang", "refuse"}) {
    SCOPED_TRACE(mode);
    THostileServer server;
    const bool refuse = QByteArray(mode) == "refuse";
    if (!refuse) {
      ASSERT_TRUE(server.Start(mode)) << "no " << mode << " server";
    }
    for (int start = 0; start < 10 && !HasFailure(); ++start) {
      SCOPED_TRACE(start);
      TSaverRun saver(*Display, DashboardIni(refuse ? 1 : server.Port())); // nothing listens on port 1
      TScreenWatch watch;
      qint64 first = 0;
      ASSERT_NO_FATAL_FAILURE(StartWatched(saver, watch, first));
      const qint64 until = first + 3500;
      watch.SleepUntil(until);
      EXPECT_TRUE(watch.GapsOver(TickGapMs, first, until).isEmpty()) << ChangesIn(watch, first, until);
    }
  }
}

// A working server goes away mid-run and a hung one takes its port: the screen
// may stall once when the next tick finds it out, then no more. When a working
// server is back on the port, the text shows its value again.
TEST_F(ResponsivenessE2E, AnOutageStallsTheScreenOnceAndTheValueComesBack) {
  const QString varsFile = testing_support::writeTempFile("recovery/vars.txt", "104=back again\n");
  QByteArray value; // the value as a server that worked all along shows it
  {
    testing_support::SimProcess sim;
    ASSERT_TRUE(sim.start({"--vars", varsFile})) << sim.errors().toStdString();
    TSaverRun saver(*Display, DashboardIni(sim.port()));
    TScreenWatch watch;
    qint64 first = 0;
    ASSERT_NO_FATAL_FAILURE(StartWatched(saver, watch, first, TextArea));
    value = SettledText(watch);
  }
  testing_support::SimProcess before;
  ASSERT_TRUE(before.start({"--vars", testing_support::writeTempFile("recovery/before.txt", "104=before\n")}))
      << before.errors().toStdString();
  const quint16 port = before.port();
  TSaverRun saver(*Display, DashboardIni(port));
  TScreenWatch clock, text;
  qint64 first = 0;
  ASSERT_NO_FATAL_FAILURE(StartWatched(saver, clock, first));
  ASSERT_TRUE(text.Start(Display->Name(), TextArea));
  clock.SleepUntil(first + 3000);

  before.kill();
  THostileServer hung;
  ASSERT_TRUE(hung.Start("hang", {}, port)) << "no hung server on the freed port";
  const qint64 from = clock.Now(), until = from + 25000; // two ticks of the connection timer at least
  clock.SleepUntil(until);
  EXPECT_LE(clock.GapsOver(TickGapMs, from, until).size(), 1) << ChangesIn(clock, from, until);
  EXPECT_LE(clock.LongestGap(from, until), StallGapMs) << ChangesIn(clock, from, until);
  ASSERT_TRUE(text.Latest() != value) << "showed the value before any server had it";

  hung.Kill();
  testing_support::SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", varsFile}, port)) << sim.errors().toStdString();
  const qint64 backAt = text.Now();
  while (text.Latest() != value && text.Now() < backAt + 45000)
    QThread::msleep(100);
  EXPECT_TRUE(text.Latest() == value) << "the value did not show within 45 s of the server's return";
}

// A port that takes connections and never answers: the kernel completes each
// connection and nothing ever reads from it.
class TSilentPort {
public:
  TSilentPort() {
    Socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(Socket, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(Socket, 16) == 0 &&
        ::getsockname(Socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
      Port = ntohs(address.sin_port);
  }
  ~TSilentPort() { ::close(Socket); }
  int Port = 0;

private:
  int Socket = -1;
};

QString FeedOfSilentSites(const std::vector<std::unique_ptr<TSilentPort>> &sites, int round) {
  QString items;
  for (size_t i = 0; i < sites.size(); ++i)
    items += QStringLiteral("<item><title>Round %1, story %2</title><description>Its site never answers.</description>"
                            "<link>http://127.0.0.1:%3/story</link></item>")
                 .arg(round)
                 .arg(i)
                 .arg(sites[i]->Port);
  return "<rss version=\"2.0\"><channel>" + items + "</channel></rss>";
}

// A news list whose eight sites accept and never answer: the rows show at
// once, new feeds keep arriving, and the clock never waits for the icons.
TEST_F(ResponsivenessE2E, IconHostsThatNeverAnswerStopNeitherTheClockNorTheList) {
  std::vector<std::unique_ptr<TSilentPort>> sites;
  for (int i = 0; i < 8; ++i) {
    sites.push_back(std::make_unique<TSilentPort>());
    ASSERT_GT(sites.back()->Port, 0);
  }
  const QString feed = FeedOfSilentSites(sites, 0);
  testing_support::SimProcess sim;
  ASSERT_TRUE(sim.start({"--vars", testing_support::writeTempFile("silent/vars.txt", ("110=" + feed + "\n").toUtf8())}))
      << sim.errors().toStdString();
  const QString ini = DashboardIni(sim.port()) +
                      "\n[Widget03]\nTyp=RSS\nLeft=700\nTop=100\nWidth=300\nHeight=60\nItemCount=8\nFeedVar1=110\n";
  TSaverRun saver(*Display, ini);
  TScreenWatch clock, list;
  qint64 first = 0;
  ASSERT_TRUE(list.Start(Display->Name(), QRect(700, 100, 300, 550)));
  ASSERT_NO_FATAL_FAILURE(StartWatched(saver, clock, first));
  ASSERT_TRUE(list.WaitForChanges(1, 5000)) << "the list never showed";
  const int shownAt = list.ChangeTimes().size();
  // New feeds every two seconds while the first downloads wait out their time.
  const qint64 until = first + 12000;
  for (int round = 1; clock.Now() < until; ++round) {
    QProcess::execute(testing_support::simBinary(),
                      {"set", "--port", QString::number(sim.port()), "110", FeedOfSilentSites(sites, round)});
    clock.SleepUntil(qMin(until, clock.Now() + 2000));
  }
  RecordProperty("longest_clock_gap_ms", int(clock.LongestGap(first, until)));
  EXPECT_LE(clock.LongestGap(first, until), TickGapMs) << ChangesIn(clock, first, until);
  EXPECT_GT(list.ChangeTimes().size(), shownAt) << "the pushed feeds never showed";
}

TEST_F(ResponsivenessE2E, PreviewIntoAnIdThatIsNoWindowEndsAtOnce) {
  for (const char *id : {"0", "abc", "0x7ffffff0"}) {
    SCOPED_TRACE(id);
    TSaverRun saver(*Display);
    QElapsedTimer clock;
    clock.start();
    saver.Start({"/P", id});
    const bool ended = saver.WaitForExit(2000);
    EXPECT_TRUE(ended) << "still running " << clock.elapsed() << " ms after /P " << id;
  }
}

} // namespace

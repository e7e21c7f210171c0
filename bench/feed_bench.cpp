// News feeds: reading a 2 MB feed of 700 items (time and the peak memory it
// adds), drawing a list of 8 rows, and the longest the GUI thread goes
// without turning while 8 icon hosts take every download to its timeout.

#include "BenchMemory.h"
#include "net/FaviconCache.h"
#include "resources/ResourceFonts.h"
#include "widgets/kinds/FeedReader.h"
#include "widgets/kinds/UWgtRSS.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// About 2 MB of feed text in 700 items, with HTML in the descriptions as
// sites write it.
QString TwoMegabyteFeed() {
  QString feed = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
                                "<title>Bench</title><link>http://bench.invalid/</link>");
  const QString words =
      QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                     "tempor incididunt ut labore et dolore magna aliqua. ");
  for (int i = 0; i < 700; ++i)
    feed +=
        QStringLiteral("<item><title>Headline number %1 of the bench feed</title>"
                       "<description><![CDATA[<p>%2</p><p><a href=\"http://bench.invalid/%1\">more</a></p>]]>"
                       "</description><link>http://bench.invalid/story/%1</link>"
                       "<guid>http://bench.invalid/story/%1</guid>"
                       "<pubDate>Tue, 15 Dec 2026 10:%3:00 +0100</pubDate></item>\n")
            .arg(i)
            .arg(words.repeated(22))
            .arg(i % 60, 2, 10, QLatin1Char('0'));
  return feed + QStringLiteral("</channel></rss>");
}

void BM_ReadFeed2MB700Items(benchmark::State &state) {
  const QString feed = TwoMegabyteFeed();
  QList<TItem> items;
  const PeakGrowth peak;
  for (auto _ : state) {
    ReadFeed(feed, items);
    benchmark::DoNotOptimize(items.data());
  }
  peak.Report(state);
  state.counters["feed_MB"] = double(feed.toUtf8().size()) / (1024.0 * 1024.0);
  state.counters["items"] = double(items.size());
}

// Eight rows at the defaults; the items have no links, so no icon is asked.
void BM_RenderEightRows(benchmark::State &state) {
  static const QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  TWgtRSS list(QStringLiteral("127.0.0.1"), 3773);
  list.ScreenWidth = screen.width();
  list.ScreenHeight = screen.height();
  list.MeasureDC = &screen;
  QString feed = QStringLiteral("<rss version=\"2.0\"><channel>");
  for (int i = 0; i < 8; ++i)
    feed += QStringLiteral(
                "<item><title>A headline long enough to fill the title line %1</title><description>Two "
                "lines of description text that wrap in the box below the title of row %1.</description>"
                "</item>")
                .arg(i);
  list.VariableChanged(0, feed + QStringLiteral("</channel></rss>"));
  for (auto _ : state)
    list.Render();
  benchmark::DoNotOptimize(list.Surface.constBits());
}

// A port that takes connections and never answers: the kernel completes
// each connection and nothing ever reads it. -1 when none could be made.
int SilentPort(int &socketOut) {
  socketOut = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socketOut, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
      ::listen(socketOut, 16) != 0 ||
      ::getsockname(socketOut, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return -1;
  return ntohs(address.sin_port);
}

// Asks a fresh cache for 8 icons from 8 silent hosts, then turns the event
// loop until all have timed out, timing every turn of a 1 ms timer.
void BM_LongestStallWhileIconHostsTimeOut(benchmark::State &state) {
  const QString scheme = state.range(0) ? QStringLiteral("https") : QStringLiteral("http");
  for (auto _ : state) {
    int sockets[8];
    QStringList links;
    for (int &s : sockets)
      links << QStringLiteral("%1://127.0.0.1:%2/news").arg(scheme).arg(SilentPort(s));
    TFaviconCache cache;
    QElapsedTimer clock, wall;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longest = qMax(longest, clock.nsecsElapsed());
      clock.start();
    });
    tick.start(1);
    wall.start();
    clock.start();
    qint64 longestAsk = 0;
    for (const QString &link : links) {
      QElapsedTimer ask;
      ask.start();
      cache.DownloadFavicon(link);
      longestAsk = qMax(longestAsk, ask.nsecsElapsed());
    }
    longest = qMax(longest, clock.nsecsElapsed());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (std::all_of(links.begin(), links.end(), [&](const QString &l) { return cache.HasFailed(l); }))
        loop.quit();
    });
    poll.start(50);
    loop.exec();
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_ask_ms"] = double(longestAsk) / 1e6;
    state.counters["all_timed_out_after_s"] = double(wall.elapsed()) / 1000.0;
    for (int s : sockets)
      ::close(s);
  }
}

} // namespace

BENCHMARK(BM_ReadFeed2MB700Items)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderEightRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestStallWhileIconHostsTimeOut)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  RegisterResourceFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

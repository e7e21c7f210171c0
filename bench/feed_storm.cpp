// Resident memory through a storm of news-feed changes and the quiet after it.
//
// A news list on the screen is handed thousands of 1-2 MB feeds the way a
// pushed change reaches it: the bytes arrive on a receiving thread and go to
// every widget through OnVarChange on the GUI thread. The items link to 300
// sites on loopback whose icon servers are slow, silent, send oversized
// bodies, or answer with a small icon after a while; those servers run in a
// child process so their buffers do not count here. The event loop turns
// between changes, so icon downloads, their decoding on the cache's thread
// and the redraws they cause all really happen.
//
// Prints the resident size (VmRSS) before the first change, after every 500
// changes and during and after the quiet period, with glibc's view of its
// heaps beside it; last, what is resident once the heaps are trimmed by hand,
// which tells memory the allocator keeps from memory that is still in use.
//
//   feed_storm [--changes N] [--quiet SECONDS] [--gap-ms MS] [--sites N]
//   (5000 changes, 600 s quiet, 20 ms between changes, 300 sites unless told)

#include "resources/ResourceFonts.h"
#include "widgets/ServerAccess.h"
#include "widgets/Widgets.h"
#include "widgets/kinds/UWgtRSS.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/prctl.h>

namespace {

struct TOptions {
  int Changes = 5000;
  int QuietSeconds = 600;
  int GapMs = 20;
  int Sites = 300;
  int ServeSites = 0; // the child process: serve this many sites
};

TOptions ParseOptions(const QStringList &args) {
  TOptions options;
  for (int i = 1; i + 1 < args.size(); i += 2) {
    const int value = args[i + 1].toInt();
    if (args[i] == "--changes") options.Changes = value;
    else if (args[i] == "--quiet") options.QuietSeconds = value;
    else if (args[i] == "--gap-ms") options.GapMs = value;
    else if (args[i] == "--sites") options.Sites = value;
    else if (args[i] == "--serve-sites") options.ServeSites = value;
  }
  return options;
}

// ---- The icon servers, in the child process -------------------------------

enum class TBehaviour { SlowIcon, Trickle, OversizedWithLength, OversizedStream, Silent };

TBehaviour BehaviourOf(int site) { return TBehaviour(site % 5); }

QByteArray IconBytes(int site) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(QColor::fromHsv(site * 7 % 360, 200, 220));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Sends a megabyte whenever less than that waits, until the client leaves.
void Flood(QTcpSocket *socket) {
  static const QByteArray megabyte(1 << 20, 'x');
  auto refill = [socket] {
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < megabyte.size())
      socket->write(megabyte);
  };
  QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
  refill();
}

// Sends a response one byte every 200 ms: never done within the timeout.
void Trickle(QTcpSocket *socket, const QByteArray &response) {
  auto *timer = new QTimer(socket);
  auto sent = std::make_shared<qsizetype>(0);
  QObject::connect(timer, &QTimer::timeout, socket, [socket, response, sent] {
    if (*sent < response.size()) socket->write(response.mid((*sent)++, 1));
  });
  timer->start(200);
}

void Answer(QTcpSocket *socket, int site) {
  const QByteArray icon = IconBytes(site);
  const QByteArray iconResponse = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(icon.size()) + "\r\n\r\n" + icon;
  switch (BehaviourOf(site)) {
  case TBehaviour::SlowIcon: // keeps the connection, as sites do
    QTimer::singleShot(500 + site % 7 * 250, socket, [socket, iconResponse] { socket->write(iconResponse); });
    break;
  case TBehaviour::Trickle:
    Trickle(socket, iconResponse);
    break;
  case TBehaviour::OversizedWithLength:
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nContent-Length: 52428800\r\n\r\n");
    Flood(socket);
    break;
  case TBehaviour::OversizedStream:
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\nConnection: close\r\n\r\n");
    Flood(socket);
    break;
  case TBehaviour::Silent:
    break;
  }
}

int ServeSites(int count) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the bench
  QByteArray ports = "ports";
  std::vector<std::unique_ptr<QTcpServer>> servers;
  for (int site = 0; site < count; ++site) {
    auto server = std::make_unique<QTcpServer>();
    server->setMaxPendingConnections(1000);
    if (!server->listen(QHostAddress::LocalHost, 0)) return 1;
    QTcpServer *raw = server.get();
    QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, [raw, site] {
      while (QTcpSocket *socket = raw->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, site] {
          const QByteArray head = socket->readAll();
          if (head.contains("\r\n\r\n")) Answer(socket, site);
        });
      }
    });
    ports += ' ' + QByteArray::number(raw->serverPort());
    servers.push_back(std::move(server));
  }
  std::printf("%s\n", ports.constData());
  std::fflush(stdout);
  return QCoreApplication::exec();
}

// ---- The storm, in the measured process -----------------------------------

qint64 StatusKB(const char *key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toLongLong();
  return -1;
}

double Megabytes(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

void PrintFigures(const char *when, qint64 seconds, qint64 baseKB) {
  const struct mallinfo2 heap = mallinfo2();
  const qint64 rss = StatusKB("VmRSS:");
  std::printf("%-22s %6lld s  rss %7.1f MB  (%+6.1f)  heap in use %6.1f MB  heap free %6.1f MB  mapped %5.1f MB\n",
              when, static_cast<long long>(seconds), double(rss) / 1024.0, double(rss - baseKB) / 1024.0,
              Megabytes(qint64(heap.uordblks)), Megabytes(qint64(heap.fordblks)), Megabytes(qint64(heap.hblkhd)));
  std::fflush(stdout);
}

// One feed of 1-2 MB; its items link to the sites in turn, so the eight rows
// shown ask different sites from one change to the next.
QByteArray FeedBytes(int change, const QList<quint16> &ports) {
  const qsizetype target = (1 << 20) + qsizetype(change * 7919 % 1024) * 1024;
  QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Storm " +
                    QByteArray::number(change) + "</title>";
  feed.reserve(target + 4096);
  const QByteArray words = QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                      "tempor incididunt ut labore et dolore magna aliqua. ")
                               .repeated(8 + change % 13);
  for (int item = 0; feed.size() < target; ++item) {
    const QByteArray port = QByteArray::number(ports[(change * 8 + item) % ports.size()]);
    const QByteArray n = QByteArray::number(item);
    feed += "<item><title>Change " + QByteArray::number(change) + ", headline " + n +
            "</title><description><![CDATA[<p>" + words + n + "</p>]]></description><link>http://127.0.0.1:" +
            port + "/story/" + n + "</link><pubDate>Tue, 15 Dec 2026 10:" +
            QByteArray::number(10 + item % 50) + ":00 +0100</pubDate></item>\n";
  }
  return feed + "</channel></rss>";
}

// Stands for the server library's connection thread: it receives a value and
// hands the bytes to the GUI thread.
class TReceiver : public QObject {
public:
  TReceiver(QList<quint16> ports, std::function<void(const QByteArray &)> deliver)
      : Ports(std::move(ports)), Deliver(std::move(deliver)) {}
  void Receive(int change) {
    QByteArray bytes = FeedBytes(change, Ports);
    QMetaObject::invokeMethod(qApp, [deliver = Deliver, bytes] { deliver(bytes); }, Qt::QueuedConnection);
  }

private:
  QList<quint16> Ports;
  std::function<void(const QByteArray &)> Deliver;
};

void TurnEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

QList<quint16> StartSites(QProcess &child, int count) {
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(), {"--serve-sites", QString::number(count)});
  QByteArray line;
  while (!line.contains('\n') && child.waitForReadyRead(30000)) line += child.readAllStandardOutput();
  QList<quint16> ports;
  for (const QByteArray &port : line.trimmed().split(' ').mid(1)) ports << quint16(port.toUInt());
  return ports;
}

int RunStorm(const TOptions &options) {
  RegisterResourceFonts();
  QProcess sites;
  const QList<quint16> ports = StartSites(sites, options.Sites);
  if (ports.size() != options.Sites) {
    std::fprintf(stderr, "feed_storm: the icon servers did not start\n");
    return 1;
  }

  static const QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  constexpr int FeedVar = 110;
  auto *list = new TWgtRSS(QStringLiteral("127.0.0.1"), 1);
  list->ScreenWidth = screen.width();
  list->ScreenHeight = screen.height();
  list->MeasureDC = &screen;
  list->FeedVar1 = FeedVar;
  WidgetList.Add(std::unique_ptr<TWidget>(list));

  int delivered = 0;
  QThread receiving;
  TReceiver receiver(ports, [&](const QByteArray &bytes) {
    OnVarChange(FeedVar, 0, 0, bytes.constData());
    ++delivered;
  });
  receiver.moveToThread(&receiving);
  receiving.start();

  std::printf("%d changes of 1-2 MB, items linking to %d icon servers, %d ms between changes, then %d s quiet\n",
              options.Changes, options.Sites, options.GapMs, options.QuietSeconds);
  QElapsedTimer clock;
  clock.start();
  TurnEventLoop(200);
  const qint64 baseKB = StatusKB("VmRSS:");
  PrintFigures("before the changes", 0, baseKB);
  for (int change = 0; change < options.Changes; ++change) {
    QMetaObject::invokeMethod(&receiver, [&receiver, change] { receiver.Receive(change); }, Qt::QueuedConnection);
    while (delivered <= change) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    TurnEventLoop(options.GapMs);
    if ((change + 1) % 500 == 0 || change + 1 == options.Changes)
      PrintFigures(qPrintable(QStringLiteral("after %1 changes").arg(change + 1)), clock.elapsed() / 1000, baseKB);
  }
  for (int quiet = 0; quiet < options.QuietSeconds;) {
    const int step = qMin(60, options.QuietSeconds - quiet);
    TurnEventLoop(step * 1000);
    quiet += step;
    PrintFigures(qPrintable(QStringLiteral("quiet for %1 s").arg(quiet)), clock.elapsed() / 1000, baseKB);
  }
  malloc_trim(0);
  PrintFigures("heaps trimmed by hand", clock.elapsed() / 1000, baseKB);

  receiving.quit();
  receiving.wait();
  WidgetList.Clear();
  sites.kill();
  sites.waitForFinished();
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const TOptions options = ParseOptions(args);
  if (options.ServeSites > 0) {
    QCoreApplication app(argc, argv);
    return ServeSites(options.ServeSites);
  }
  // As the screensaver sets its allocator at its start: blocks up to 4 MiB
  // come from the heap, which keeps up to 8 MiB free at its top.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RunStorm(options);
}

// orvotron-snapshot run as a process: its command line, a dashboard without
// widgets, and a fixture dashboard fed by a real orvotron-sim compared with a
// committed reference picture. ORVO_UPDATE_REFERENCE=1 rewrites the reference
// instead of comparing.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

namespace {

const QString DataDir = QStringLiteral(ORVO_TEST_DATA "/snapshot");

QString Binary(const char *name) { return qEnvironmentVariable("ORVO_BIN") + u'/' + QLatin1String(name); }

struct TRun {
  int ExitCode = -1;
  QByteArray Errors;
};

// The snapshot tool started; Finish waits for it. Standard error is kept for
// the messages of a failed run.
class TSnapshot {
public:
  void Start(const QStringList &args) { Process.start(Binary("orvotron-snapshot"), args); }
  TRun Finish() {
    const bool done = Process.waitForFinished(60000);
    EXPECT_TRUE(done) << "orvotron-snapshot did not finish";
    if (!done) Process.kill();
    return {Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1,
            Process.readAllStandardError()};
  }

private:
  QProcess Process;
};

TRun Snapshot(const QStringList &args) {
  TSnapshot tool;
  tool.Start(args);
  return tool.Finish();
}

// orvotron-sim on a free port of the loopback interface.
class TServer {
public:
  bool Start(const QString &varsFile) { return StartWith({"--vars", varsFile}); }
  bool StartDemo() { return StartWith({"--demo"}); }
  bool StartWith(const QStringList &args) {
    Process.start(Binary("orvotron-sim"), QStringList{"--port", "0"} + args);
    if (!Process.waitForStarted(5000)) return false;
    QByteArray out;
    while (!out.contains('\n') && Process.waitForReadyRead(5000))
      out += Process.readAllStandardOutput();
    const QByteArray line = out.left(out.indexOf('\n'));
    if (!line.startsWith("listening on ")) return false;
    Port = line.mid(line.lastIndexOf(':') + 1).toInt();
    return Port > 0;
  }
  bool Set(int id, const QString &value) const {
    return QProcess::execute(Binary("orvotron-sim"),
                             {"set", "--port", QString::number(Port), QString::number(id), value}) == 0;
  }
  ~TServer() {
    Process.kill();
    Process.waitForFinished(5000);
  }

  QProcess Process;
  int Port = 0;
};

class SnapshotFolder : public ::testing::Test {
protected:
  QString Path(const QString &name) const { return Dir.filePath(name); }
  QString Write(const QString &name, const QByteArray &text) const {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
    file.write(text);
    return file.fileName();
  }
  // A settings file with the server address and no widgets.
  QString EmptySettings() const { return Write("empty.ini", "[Settings]\nServer=127.0.0.1\nPort=3773\n"); }

  QTemporaryDir Dir;
};

using SnapshotCommandLine = SnapshotFolder;

TEST_F(SnapshotCommandLine, MistakesEndWithAMessageAndWriteNothing) {
  const QString settings = EmptySettings();
  const QString out = Path("out.png");
  QDir(Dir.path()).mkdir("folder");
  struct TCase {
    const char *What;
    QStringList Args;
    const char *Message; // part of what standard error must say
    QString Written;     // the file that must not appear
  };
  const QString lost = Path("no/such/out.png");
  const QList<TCase> cases = {
      {"no --settings", {"--out", out}, "--settings and --out are required", out},
      {"no --out", {"--settings", settings}, "--settings and --out are required", out},
      {"missing settings file", {"--settings", Path("none.ini"), "--out", out}, "no settings file at", out},
      {"size 0x0", {"--settings", settings, "--size", "0x0", "--out", out}, "--size must be WxH", out},
      {"size abc", {"--settings", settings, "--size", "abc", "--out", out}, "--size must be WxH", out},
      {"negative wait", {"--settings", settings, "--wait", "-1", "--out", out}, "--wait must be", out},
      {"unknown option", {"--settings", settings, "--colour", "red", "--out", out}, "colour", out},
      {"out in a missing folder",
       {"--settings", settings, "--size", "64x48", "--out", lost},
       "cannot write",
       lost},
      {"out is a folder",
       {"--settings", settings, "--size", "64x48", "--out", Path("folder")},
       "cannot write",
       Path("folder/out.png")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    const TRun run = Snapshot(c.Args);
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_TRUE(run.Errors.contains(c.Message)) << run.Errors.toStdString();
    EXPECT_FALSE(QFile::exists(c.Written));
  }
  EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

using SnapshotGradient = SnapshotFolder;

// Without widgets and without a background picture the frame is the gradient
// alone: equal columns, dark blue from 1D2941 at the top to 09101A at the
// bottom, and no logo in the top-right corner.
TEST_F(SnapshotGradient, FillsTheRequestedSize) {
  const QString settings = EmptySettings();
  for (const QSize size : {QSize(320, 240), QSize(17, 900)}) {
    const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    SCOPED_TRACE(name.toStdString());
    const QString out = Path(name + ".png");
    const TRun run = Snapshot({"--settings", settings, "--size", name, "--out", out});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
    const QImage frame(out);
    ASSERT_EQ(frame.size(), size);
    EXPECT_EQ(frame.pixel(0, 0) & 0xFFFFFF, 0x1D2941u);
    EXPECT_EQ(frame.pixel(0, size.height() - 1) & 0xFFFFFF, 0x09101Au);
    for (int y = 0; y < size.height(); y += 7)
      ASSERT_EQ(frame.pixel(size.width() - 1, y), frame.pixel(0, y)) << "row " << y;
  }
}

// How far two pictures of the same size are apart.
struct TDifference {
  qint64 Unmatched = 0; // pixels with no counterpart in the other picture
  double MeanAbs = 0;   // per channel, over the whole picture
};

bool Close(QRgb a, QRgb b, int limit) {
  return std::abs(qRed(a) - qRed(b)) <= limit && std::abs(qGreen(a) - qGreen(b)) <= limit &&
         std::abs(qBlue(a) - qBlue(b)) <= limit;
}

// Whether some pixel of 'in' at most Reach pixels away from (x, y) is close
// to p. Hinting moves glyph edges and, through rounded advances, the later
// letters of a line by a few pixels; a stroke that is missing or misplaced by
// more has no counterpart.
constexpr int Reach = 3;

bool HasCounterpart(QRgb p, const QImage &in, int x, int y, int limit) {
  for (int ny = std::max(0, y - Reach); ny <= std::min(in.height() - 1, y + Reach); ++ny) {
    const auto *line = reinterpret_cast<const QRgb *>(in.constScanLine(ny));
    for (int nx = std::max(0, x - Reach); nx <= std::min(in.width() - 1, x + Reach); ++nx)
      if (Close(p, line[nx], limit)) return true;
  }
  return false;
}

// Both ways round: a stroke missing from either picture has no counterpart.
TDifference Compare(const QImage &a, const QImage &b, int limit) {
  TDifference diff;
  qint64 total = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
    const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      total += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
               std::abs(qBlue(pa[x]) - qBlue(pb[x]));
      if (Close(pa[x], pb[x], limit)) continue;
      diff.Unmatched += !HasCounterpart(pa[x], b, x, y, limit) || !HasCounterpart(pb[x], a, x, y, limit);
    }
  }
  diff.MeanAbs = total / (3.0 * a.width() * a.height());
  return diff;
}

class SnapshotDashboard : public SnapshotFolder {
protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Start(WithFolder("vars.txt"))) << Server.Process.readAllStandardError().toStdString();
  }
  // A copy of a fixture file with @DIR@ naming the fixture folder.
  QString WithFolder(const QString &name) const {
    QFile file(DataDir + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Write(name, file.readAll().replace("@DIR@", DataDir.toUtf8()));
  }
  // The fixture dashboard, pointed at this test's server and the pictures.
  QString Settings() const {
    QFile file(DataDir + "/dashboard.ini");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    text.replace("@PORT@", QByteArray::number(Server.Port)).replace("@DIR@", DataDir.toUtf8());
    return Write("dashboard.ini", text);
  }

  TServer Server;
};

TEST_F(SnapshotDashboard, MatchesTheReferencePicture) {
  const QString out = Path("dashboard.png");
  const TRun run = Snapshot({"--settings", Settings(), "--size", "1280x720", "--wait", "500", "--out", out});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
  const QImage actual = QImage(out).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(actual.size(), QSize(1280, 720));

  const QString referencePath = DataDir + "/dashboard-reference.png";
  if (qEnvironmentVariable("ORVO_UPDATE_REFERENCE") == "1") {
    ASSERT_TRUE(actual.save(referencePath));
    GTEST_SKIP() << "wrote " << referencePath.toStdString();
  }
  const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(reference.size(), actual.size()) << referencePath.toStdString();
  // Glyph edges and letters move with font hinting: a pixel may differ by up
  // to 48 per channel or match one within Reach pixels. Up to 600 pixels
  // without a counterpart are forgiven (turning full hinting on moved about
  // 270); a missing line of text costs over 1000. The mean catches a shift of
  // colour over large areas.
  const TDifference diff = Compare(actual, reference, 48);
  const QString kept = QDir::temp().filePath("orvotron-snapshot-actual.png");
  const bool close = diff.Unmatched <= 600 && diff.MeanAbs <= 3.0;
  if (!close) actual.save(kept);
  EXPECT_TRUE(close) << diff.Unmatched << " pixels without a counterpart, mean difference " << diff.MeanAbs
                     << "; the frame drawn is kept at " << kept.toStdString();
}

// Pixels of the colour #FFC000 (within a margin for smoothing) in a band.
int AmberPixels(const QImage &frame, const QRect &band) {
  int count = 0;
  for (int y = band.top(); y <= band.bottom(); ++y)
    for (int x = band.left(); x <= band.right(); ++x) {
      const QRgb p = frame.pixel(x, y);
      count += qRed(p) > 220 && std::abs(qGreen(p) - 0xC0) < 30 && qBlue(p) < 60;
    }
  return count;
}

bool WaitUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(20);
  }
  return true;
}

// A value the server pushes while the tool waits reaches the picture. The
// tool gives no sign of when its change routine is in place, so the value is
// set again and again (each time different) until the tool has finished.
TEST_F(SnapshotDashboard, ShowsAValuePushedWhileWaiting) {
  const QString settings =
      Write("pushed.ini", QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n"
                                         "[Widget01]\nTyp=Text\nTextVar=101\nColor=#FFC000\n"
                                         "Fontsize=48\nLeft=40\nTop=40\n")
                              .arg(Server.Port)
                              .toUtf8());
  const QString out = Path("pushed.png");
  TSnapshot tool;
  tool.Start({"--settings", settings, "--size", "800x200", "--wait", "2000", "--out", out});
  int round = 0;
  WaitUntil(
      [&] {
        return QFile::exists(out) || !Server.Set(101, QStringLiteral("8888888888888888 %1").arg(++round));
      },
      30000);
  const TRun run = tool.Finish();
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
  const QImage frame(out);
  ASSERT_EQ(frame.size(), QSize(800, 200));
  // The value at start, "12.4 °C", ends well before x = 400; the pushed one
  // reaches past it.
  EXPECT_GT(AmberPixels(frame, QRect(40, 40, 300, 80)), 200);
  EXPECT_GT(AmberPixels(frame, QRect(400, 40, 300, 80)), 200) << "after " << round << " values pushed";
}

// Pale yellow paper, the off-white print, the panel's outer blue: counted in a
// rectangle of the frame.
int PixelsLike(const QImage &frame, const QRect &area, const std::function<bool(QRgb)> &like) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += like(frame.pixel(x, y));
  return count;
}

// The demo dashboard as ./demo.sh shows it, fed by the demo server: the note,
// the framed camera photo, the room panel, the news list with its site icons
// and the family calendar are where the file puts them.
TEST_F(SnapshotFolder, DemoDashboardShowsItsWidgetsAndTheNewsIcons) {
  TServer server;
  ASSERT_TRUE(server.StartDemo()) << server.Process.readAllStandardError().toStdString();
  QFile demo(QStringLiteral(ORVO_TEST_DATA "/../../docs/demo/demo.ini"));
  ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
  QByteArray text = demo.readAll();
  text.replace("@DEMO@", QByteArray(ORVO_TEST_DATA "/../../docs/demo"))
      .replace("Port=3773", "Port=" + QByteArray::number(server.Port));
  const QString out = Path("demo.png");
  // The wait lets the news list's site icons arrive from the demo server.
  const TRun run =
      Snapshot({"--settings", Write("demo.ini", text), "--size", "1920x1080", "--wait", "2500", "--out", out});
  ASSERT_EQ(run.ExitCode, 0) << run.Errors.toStdString();
  const QImage frame(out);
  ASSERT_EQ(frame.size(), QSize(1920, 1080));
  // The news list: two rows at the top, each with its site's icon in its square.
  const auto row = [](QRgb p) { return (p & 0xFFFFFF) == 0x141F2B; };
  EXPECT_GT(PixelsLike(frame, QRect(700, 22, 620, 156), row), 30000);
  for (const int rowTop : {22 + 36, 22 + 36 + 55})
    EXPECT_LT(PixelsLike(frame, QRect(700 + 17, rowTop + 7, 16, 16), row), 128) << "no icon in the row at " << rowTop;
  const auto paper = [](QRgb p) { return qRed(p) > 230 && qGreen(p) > 210 && qBlue(p) > 110 && qBlue(p) < 190; };
  const auto print = [](QRgb p) { return qRed(p) > 225 && qGreen(p) > 220 && qBlue(p) > 210; };
  const auto panel = [](QRgb p) { return (p & 0xFFFFFF) == 0x1F2F41; };
  EXPECT_GT(PixelsLike(frame, QRect(150, 300, 272, 272), paper), 30000);
  EXPECT_GT(PixelsLike(frame, QRect(1380, 250, 540, 540), print), 30000);
  EXPECT_GT(PixelsLike(frame, QRect(1480, 905, 380, 150), panel), 8000);
  // The family calendar: five rows below the news list, the first (begun this
  // hour) under way with its stripe.
  EXPECT_GT(PixelsLike(frame, QRect(700, 300, 620, 301), row), 100000);
  const auto stripe = [](QRgb p) { return (p & 0xFFFFFF) == 0x8FA8D8; };
  EXPECT_EQ(PixelsLike(frame, QRect(711, 337, 3, 47), stripe), 3 * 47);
}

} // namespace

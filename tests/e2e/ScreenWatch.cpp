/*
 * Samples a rectangle of an X screen on a background thread and notes the moments its pixels
 * differ from the previous sample; the functions beside it build the dashboards to watch, read a
 * process's memory and run the hostile server. In TScreenWatch, Start opens the connection and
 * launches Sample, which fills Changes and Last under Lock. The waiting and gap functions work on
 * copies of that list, in milliseconds of the clock Start set going. THostileServer reads the port
 * from the child's stdout, then gathers its stderr in ErrorText.
 */
#include "ScreenWatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// The pixels of `area` of the root window, or nothing if the server said no.
QByteArray Grab(xcb_connection_t *conn, xcb_window_t root, const QRect &area) {
  auto *reply = xcb_get_image_reply(conn,
                                    xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                                                  int16_t(area.y()), uint16_t(area.width()),
                                                  uint16_t(area.height()), ~0u),
                                    nullptr);
  if (!reply) return {};
  // Copies the pixels, because they lie inside the reply that is freed next.
  QByteArray pixels(reinterpret_cast<const char *>(xcb_get_image_data(reply)),
                    xcb_get_image_data_length(reply));
  free(reply);
  return pixels;
}

} // namespace

QString DashboardIni(quint16 port) {
  return QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n\n"
                        "[Widget01]\nTyp=Clock\nDesign=2\nName=Clock\nOffsetX=60\nShowSeconds=1\nTop=40\n\n"
                        "[Widget02]\nTyp=Text\nColor=#FFFFFF\nFontsize=30\nLeft=60\nName=Status\n"
                        "ReadStaticText=0\nReadTextFromVariable=1\nTextVar=104\nTop=112\n")
      .arg(port);
}

// Text 7 is in column 2 of row 1, so at (620, 240); the steps of 300 and 40 leave 10 pixels
// between boxes.
QRect TextBox(int n) { return QRect(20 + n % 5 * 300, 200 + n / 5 * 40, 290, 30); }

QString SlowDashboardIni(quint16 port, int texts) {
  QString ini = QStringLiteral("[Settings]\nServer=127.0.0.1\nPort=%1\n\n"
                               "[Widget01]\nTyp=Clock\nDesign=2\nName=Clock\nOffsetX=60\nShowSeconds=1\nTop=40\n")
                    .arg(port);
  for (int n = 0; n < texts; ++n)
    ini += QStringLiteral("\n[Widget%1]\nTyp=Text\nColor=#FFFFFF\nFontsize=14\nLeft=%2\nTop=%3\n"
                          "ReadStaticText=0\nReadTextFromVariable=1\nTextVar=%4\n")
               .arg(n + 2, 2, 10, QLatin1Char('0'))
               .arg(TextBox(n).left())
               .arg(TextBox(n).top())
               .arg(SlowFirstId + n);
  return ini;
}

bool TScreenWatch::Start(const QString &display, const QRect &area, int periodMs) {
  // Ends an earlier run first: assigning to a std::thread that is still joinable terminates the
  // program.
  Stop();
  Conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(Conn)) {
    // XCB returns a connection object even on failure, and it has to be released too.
    xcb_disconnect(Conn);
    Conn = nullptr;
    return false;
  }
  Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
  Area = area;
  Changes.clear();
  // With Last empty, the first sample is a baseline and not a change.
  Last.clear();
  Clock.start();
  // Set before the thread exists, or Sample could find it false and return at once.
  Running = true;
  Thread = std::thread(&TScreenWatch::Sample, this, periodMs);
  return true;
}

void TScreenWatch::Stop() {
  // The order matters: Sample uses Conn until it has been joined, so the disconnect comes last.
  Running = false;
  if (Thread.joinable()) Thread.join();
  if (Conn) xcb_disconnect(Conn);
  Conn = nullptr;
}

// Samples on a fixed beat, so a slow reply delays one sample, not the ones after.
void TScreenWatch::Sample(int periodMs) {
  auto next = std::chrono::steady_clock::now();
  while (Running) {
    // Grabbed outside the lock, so a slow X server does not hold up the readers.
    const QByteArray pixels = Grab(Conn, Root, Area);
    const qint64 at = Clock.elapsed();
    {
      std::lock_guard<std::mutex> hold(Lock);
      // A failed grab is empty: it neither counts as a change nor replaces Last.
      if (!Last.isEmpty() && !pixels.isEmpty() && pixels != Last) Changes.append(at);
      if (!pixels.isEmpty()) Last = pixels;
    }
    // With a period of 100 ms, a first grab of 350 ms is followed by three without a pause, until
    // the beat is ahead again at 400.
    next += std::chrono::milliseconds(periodMs);
    std::this_thread::sleep_until(next);
  }
}

QList<qint64> TScreenWatch::ChangeTimes() const {
  std::lock_guard<std::mutex> hold(Lock);
  return Changes;
}

QByteArray TScreenWatch::Latest() const {
  std::lock_guard<std::mutex> hold(Lock);
  return Last;
}

bool TScreenWatch::WaitForChanges(int count, int ms) const {
  // `count` is the total since Start, so changes from before the call count too.
  const qint64 until = Now() + ms;
  while (ChangeTimes().size() < count) {
    if (Now() >= until) return false;
    QThread::msleep(20);
  }
  return true;
}

void TScreenWatch::SleepUntil(qint64 ms) const {
  const qint64 left = ms - Now();
  if (left > 0) QThread::msleep(quint64(left));
}

QList<qint64> TScreenWatch::Gaps(qint64 fromMs, qint64 toMs) const {
  QList<qint64> gaps;
  qint64 previous = fromMs;
  for (qint64 at : ChangeTimes()) {
    // For 1000 to 4000 with changes at 1000, 2100 and 3000, the first is skipped and the gaps are
    // 1100, 900 and 1000. Without a change the whole stretch is one gap.
    if (at <= fromMs || at > toMs) continue;
    gaps.append(at - previous);
    previous = at;
  }
  gaps.append(toMs - previous);
  return gaps;
}

qint64 TScreenWatch::LongestGap(qint64 fromMs, qint64 toMs) const {
  qint64 longest = 0;
  for (qint64 gap : Gaps(fromMs, toMs))
    longest = qMax(longest, gap);
  return longest;
}

QList<qint64> TScreenWatch::GapsOver(qint64 ms, qint64 fromMs, qint64 toMs) const {
  QList<qint64> over;
  for (qint64 gap : Gaps(fromMs, toMs))
    if (gap > ms) over.append(gap);
  return over;
}

qint64 ResidentKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (pid <= 0 || !status.open(QIODevice::ReadOnly)) return -1;
  // Reads until a line comes back empty, as files in /proc report a size of 0.
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (!line.startsWith("VmRSS:")) continue;
    return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

bool THostileServer::Start(const QString &mode, const QStringList &options, quint16 port) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/orvo-hostile-server");
  Process.start(program, QStringList{"--port", QString::number(port), "--mode", mode} + options);
  if (!Process.waitForStarted(5000)) return false;
  QByteArray output;
  for (int waited = 0; !output.contains('\n') && waited < 10000; waited += 100)
    if (Process.waitForReadyRead(100)) output += Process.readAllStandardOutput();
  const QByteArray line = output.left(output.indexOf('\n'));
  if (!line.startsWith("listening on ")) return false;
  // Taken after the last colon; text that is no number gives 0, which makes Start fail.
  ServerPort = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
  // waitForReadyRead watches only the current read channel, and the functions below wait for
  // stderr.
  Process.setReadChannel(QProcess::StandardError); // what it reports from now on
  return ServerPort != 0;
}

bool THostileServer::WaitForLine(const QString &text, int ms) {
  QElapsedTimer clock;
  clock.start();
  // Searches everything gathered so far, so a line that came before the call is found at once.
  while (!ErrorText.contains(text)) {
    if (clock.elapsed() >= ms || Process.state() == QProcess::NotRunning) return false;
    Process.waitForReadyRead(20);
    ErrorText += QString::fromLocal8Bit(Process.readAllStandardError());
  }
  return true;
}

QString THostileServer::ReadErrors() {
  do
    ErrorText += QString::fromLocal8Bit(Process.readAllStandardError());
  while (Process.waitForReadyRead(20));
  return ErrorText;
}

void THostileServer::Kill() {
  if (Process.state() == QProcess::NotRunning) return;
  Process.kill();
  Process.waitForFinished(5000);
}

#pragma once
// What the user sees, over time: a rectangle of an X screen sampled every
// 100 ms on a thread of its own, and the moments it changed. Also the few
// process figures the responsiveness tests and the bench read beside it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

// The dashboard the measurements watch: a seconds clock at the top and, below
// it, the text of variable 104 from the server on `port`.
QString DashboardIni(quint16 port);

// The dashboard against slow servers: the same seconds clock and `texts`
// texts below it in five columns, the n-th in TextBox(n) showing variable
// SlowFirstId + n.
inline constexpr int SlowFirstId = 201;
QString SlowDashboardIni(quint16 port, int texts);
QRect TextBox(int n);

class TScreenWatch {
public:
  TScreenWatch() = default;
  ~TScreenWatch() { Stop(); }
  TScreenWatch(const TScreenWatch &) = delete;
  TScreenWatch &operator=(const TScreenWatch &) = delete;

  // Opens a connection of its own to `display` and starts sampling `area` of
  // the root window. The clock of all times below starts here.
  bool Start(const QString &display, const QRect &area, int periodMs = 100);
  void Stop();
  // Milliseconds since Start.
  qint64 Now() const { return Clock.elapsed(); }
  // Times (ms since Start) of the samples that differed from the one before.
  QList<qint64> ChangeTimes() const;
  // The pixels of the latest sample, to compare with one taken earlier.
  QByteArray Latest() const;
  // Blocks until at least `count` changes were seen or `ms` have passed.
  bool WaitForChanges(int count, int ms) const;
  // Blocks until the watch's clock reads `ms`.
  void SleepUntil(qint64 ms) const;

  // The longest time without a visible change inside [fromMs, toMs], the
  // stretches from fromMs to the first change and from the last one to toMs
  // included.
  qint64 LongestGap(qint64 fromMs, qint64 toMs) const;
  // The length of every such stretch longer than `ms`.
  QList<qint64> GapsOver(qint64 ms, qint64 fromMs, qint64 toMs) const;

private:
  void Sample(int periodMs);
  QList<qint64> Gaps(qint64 fromMs, qint64 toMs) const;

  struct xcb_connection_t *Conn = nullptr;
  quint32 Root = 0;
  QRect Area;
  QElapsedTimer Clock;
  std::thread Thread;
  std::atomic<bool> Running{false};
  mutable std::mutex Lock; // guards Changes and Last
  QList<qint64> Changes;
  QByteArray Last;
};

// The resident set size of a process in kB from /proc, or -1 once it is gone.
qint64 ResidentKb(qint64 pid);

// orvo-hostile-server as a process of its own, which lives beside the program
// that runs it (the tests, the bench).
class THostileServer {
public:
  THostileServer() = default;
  ~THostileServer() { Kill(); }
  THostileServer(const THostileServer &) = delete;
  THostileServer &operator=(const THostileServer &) = delete;

  // Starts it in `mode` with the extra options and waits for its "listening
  // on" line; `port` 0 lets it pick a free one.
  bool Start(const QString &mode, const QStringList &options = {}, quint16 port = 0);
  quint16 Port() const { return ServerPort; }
  // Waits up to `ms` for a line on its stderr that contains `text`.
  bool WaitForLine(const QString &text, int ms);
  QString Errors() const { return ErrorText; }
  // Everything it has written to stderr so far, once it has been quiet for 20 ms.
  QString ReadErrors();
  void Kill();

private:
  QProcess Process;
  quint16 ServerPort = 0;
  QString ErrorText;
};

#pragma once
// A private Xvfb display for end-to-end tests, and the program under test run
// against it with its own settings file and runtime folder.

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Another X server than Xvfb, by its program (Xorg with a configuration of its own).
struct TXServer {
  QString Program;
};

class TXDisplay {
public:
  // Starts Xvfb at the given size on the first free display number, with any
  // further options of Xvfb's.
  explicit TXDisplay(const QString &size = QStringLiteral("1920x1080x24"), const QStringList &options = {});
  // Starts another X server the same way.
  TXDisplay(const TXServer &server, const QStringList &arguments);
  ~TXDisplay();
  bool IsUp() const { return Up; }
  QString Name() const { return DisplayName; }
  qint64 ServerPid() const { return Server.processId(); }
  // Runs a helper program (xdotool, xwininfo, ...) on this display; its stdout.
  QString Run(const QString &program, const QStringList &args, int *exitCode = nullptr) const;
  QProcessEnvironment Environment() const;
  // The pixel at (x, y) of `window` (the whole screen when 0) as 0xRRGGBB;
  // 0xFFFFFFFF when there is no such pixel.
  quint32 Pixel(int x, int y, quint32 window = 0) const;
  // Makes `area` of the screen a RandR monitor of its own, at 96 dpi, in place
  // of any monitor of that name. `output` is the output it takes: the first
  // monitor takes Xvfb's only one, "screen", or that output stays a monitor
  // over the whole screen beside the ones defined here. A name beginning with
  // "*" makes it the primary monitor.
  bool SetMonitor(const QString &name, const QRect &area, const QString &output = QStringLiteral("none")) const;
  bool DeleteMonitor(const QString &name) const;

private:
  void Start(const QString &program, const QStringList &arguments);
  void MapDesktopWindow();

  QProcess Server;
  struct xcb_connection_t *Desktop = nullptr;
  QString DisplayName;
  bool Up = false;
};

// The screensaver, copied into a folder of its own so it reads the settings
// file beside it, with a runtime folder of its own for the instance socket.
class TSaverRun {
public:
  TSaverRun(const TXDisplay &display, const QString &iniText = QString(),
            const QString &runtimeDir = QString());
  ~TSaverRun();
  void Start(const QStringList &args);
  // Set in the program's environment at the next Start.
  void SetEnvironment(const QString &name, const QString &value) { Extra.insert(name, value); }
  bool WaitForWindow(const QString &title, int ms = 5000);
  bool WaitForExit(int ms);
  bool IsRunning() const { return Process.state() != QProcess::NotRunning; }
  int ExitCode() const { return Process.exitCode(); }
  QString RuntimeDir() const { return Runtime; }
  // The settings file beside the copy of the program.
  QString IniPath() const { return Folder.filePath(QStringLiteral("orvotron-screensaver.ini")); }
  QProcess &Proc() { return Process; }

private:
  const TXDisplay &Display;
  QTemporaryDir Folder;
  QString Runtime;
  QProcessEnvironment Extra;
  QProcess Process;
};

QString BinDir();

#pragma once
// A private Xvfb display for end-to-end tests, and the program under test run
// against it with its own settings file and runtime folder.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class TXDisplay {
public:
  // Starts Xvfb at the given size on the first free display number.
  explicit TXDisplay(const QString &size = QStringLiteral("1920x1080x24"));
  ~TXDisplay();
  bool IsUp() const { return Up; }
  QString Name() const { return DisplayName; }
  // Runs a helper program (xdotool, xwininfo, ...) on this display; its stdout.
  QString Run(const QString &program, const QStringList &args, int *exitCode = nullptr) const;
  QProcessEnvironment Environment() const;

private:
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
  QProcess Process;
};

QString BinDir();

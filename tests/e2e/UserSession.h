#pragma once
// What end-to-end tests need to run programs as a user of their own, the way
// a desktop session runs them: who that user is, a folder of theirs holding a
// copy of the program with its settings file, and programs running beside the
// test. Tools that refuse to run as root (xscreensaver's display programs,
// sway) run as nobody where the tests run as root.

#include "XDisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

inline bool Installed(const QString &program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// The ids of every process there is, ended ones not yet collected included.
inline QList<qint64> ProcessIds() {
  QList<qint64> pids;
  for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (number) pids << pid;
  }
  return pids;
}

// Runs `check` every `stepMs` until it holds or `ms` have passed.
template <typename Check> bool WaitFor(Check check, int ms, int stepMs = 100) {
  for (int waited = 0;; waited += stepMs) {
    if (check()) return true;
    if (waited >= ms) return false;
    QThread::msleep(stepMs);
  }
}

// Who runs the session's programs. xscreensaver runs no display program as
// root and sway refuses to run as root, so where the tests run as root (as in
// CI) they and the program run as nobody; anyone else runs them as themselves.
struct TUser {
  uid_t Uid = getuid();
  gid_t Gid = getgid();
  QString Name;
  bool Switched = false;

  static TUser Current() { return Named(TUser()); }
  static TUser NotRoot() {
    TUser user;
    if (geteuid() == 0) {
      const passwd *nobody = getpwnam("nobody");
      user.Uid = nobody ? nobody->pw_uid : 65534;
      user.Gid = nobody ? nobody->pw_gid : 65534;
      user.Switched = true;
    }
    return Named(user);
  }
  // A command line that runs `program` as this user.
  QStringList Command(const QString &program, const QStringList &args = {}) const {
    if (!Switched) return QStringList{program} + args;
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(Uid),
                       QStringLiteral("--regid=%1").arg(Gid), QStringLiteral("--clear-groups"), program} +
           args;
  }

private:
  static TUser Named(TUser user) {
    const passwd *entry = getpwuid(user.Uid);
    user.Name = entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(user.Uid);
    return user;
  }
};

// A folder of the user's own: the program copied into bin/ with its settings
// file beside it, a home folder and a runtime folder for the instance socket.
class TSaverFolder {
public:
  explicit TSaverFolder(const TUser &user) : User(user) {
    QDir root(Root.path());
    for (const char *sub : {"bin", "home", "run"}) root.mkpath(QString::fromLatin1(sub));
    QFile::copy(BinDir() + QStringLiteral("/orvotron-screensaver"), Exe());
    QFile::setPermissions(Exe(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    Write(QStringLiteral("bin/orvotron-screensaver.ini"), QStringLiteral("[Settings]\nPort=1\n"));
  }
  ~TSaverFolder() {
    for (qint64 pid : Pids()) ::kill(pid_t(pid), SIGKILL);
  }
  TSaverFolder(const TSaverFolder &) = delete;
  TSaverFolder &operator=(const TSaverFolder &) = delete;

  QString Path(const QString &relative = QString()) const { return Root.filePath(relative); }
  QString Exe() const { return Path(QStringLiteral("bin/orvotron-screensaver")); }
  QString Home() const { return Path(QStringLiteral("home")); }

  void Write(const QString &relative, const QString &text) {
    QFile file(Path(relative));
    if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
  }
  // Hands everything written so far to the user.
  void GiveToUser() {
    if (!User.Switched) return;
    const QByteArray top = QFile::encodeName(Root.path());
    if (::chown(top.constData(), User.Uid, User.Gid) != 0) ADD_FAILURE() << "chown " << top.constData();
    QDirIterator it(Root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QByteArray path = QFile::encodeName(it.next());
      if (::chown(path.constData(), User.Uid, User.Gid) != 0) ADD_FAILURE() << "chown " << path.constData();
    }
  }
  // What the programs started from here need to find: the display, the home
  // folder, the runtime folder, the system's programs.
  QProcessEnvironment Environment(const TXDisplay &display) const { return Environment(display.Environment()); }
  QProcessEnvironment Environment(QProcessEnvironment env) const {
    env.insert(QStringLiteral("HOME"), Home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path(QStringLiteral("run")));
    if (User.Switched) {
      env.insert(QStringLiteral("USER"), User.Name);
      env.insert(QStringLiteral("LOGNAME"), User.Name);
      env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    }
    return env;
  }

  // The ids of the running processes of the copied program.
  QList<qint64> Pids() const {
    QList<qint64> pids;
    const QString exe = QFileInfo(Exe()).canonicalFilePath();
    for (const qint64 pid : ProcessIds()) {
      char target[PATH_MAX];
      const QByteArray link = QStringLiteral("/proc/%1/exe").arg(pid).toLocal8Bit();
      const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
      if (n > 0 && QFile::decodeName(QByteArray(target, int(n))) == exe) pids << pid;
    }
    return pids;
  }
  bool IsRunning() const { return !Pids().isEmpty(); }

private:
  TUser User;
  QTemporaryDir Root;
};

// A program that runs beside the test, stopped when it goes out of scope.
class TBackground {
public:
  TBackground() = default;
  ~TBackground() { Stop(); }
  TBackground(const TBackground &) = delete;
  TBackground &operator=(const TBackground &) = delete;

  bool Start(const QStringList &command, const QProcessEnvironment &env) {
    Process.setProcessEnvironment(env);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(command.first(), command.mid(1));
    return Process.waitForStarted(5000);
  }
  qint64 Pid() const { return Process.processId(); }
  bool IsRunning() {
    if (Process.state() == QProcess::NotRunning) return false;
    Process.waitForFinished(0); // takes note of an end that came meanwhile
    Output();                   // and keeps the pipe from filling up
    return Process.state() != QProcess::NotRunning;
  }
  // Everything it printed so far, once what is waiting in the pipe is read.
  QString ReadOutput() {
    while (Process.waitForReadyRead(20)) {
    }
    return Output();
  }
  // Everything it printed so far.
  QString Output() {
    Text += QString::fromLocal8Bit(Process.readAll());
    return Text;
  }
  bool WaitForOutput(const QString &text, int ms) {
    return WaitFor(
        [&] {
          Process.waitForReadyRead(50);
          return Output().contains(text);
        },
        ms);
  }
  // How it ended: its exit code, or -1 while it runs or when it did not end normally.
  int ExitCode() {
    if (IsRunning()) return -1;
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
  }
  void Stop() {
    if (Process.state() == QProcess::NotRunning) return;
    Process.terminate();
    if (!Process.waitForFinished(3000)) {
      Process.kill();
      Process.waitForFinished(3000);
    }
  }

private:
  QProcess Process;
  QString Text;
};

// Runs a command to its end; its exit code, or -1 if it did not end normally.
inline int RunToEnd(const QStringList &command, const QProcessEnvironment &env, QString *output = nullptr) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(command.first(), command.mid(1));
  const bool ended = p.waitForFinished(15000);
  if (output) *output = QString::fromLocal8Bit(p.readAll()).trimmed();
  return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}


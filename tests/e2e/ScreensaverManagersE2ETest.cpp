// The screensaver under the screensaver managers people run it with, set up as
// the README says: the real xscreensaver daemon (and its settings program) and
// the real xss-lock, on a private Xvfb.

#include "DisplayTest.h"
#include "UserSession.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int StartMs = 20000; // a manager starting up, then the program under it
constexpr int EndMs = 5000;

// The size of `window`, empty when it is not there.
QSize WindowSize(const QString &display, xcb_window_t window) {
  xcb_connection_t *conn = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  QSize size;
  if (!xcb_connection_has_error(conn)) {
    if (auto *geometry = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr)) {
      size = QSize(geometry->width, geometry->height);
      free(geometry);
    }
  }
  xcb_disconnect(conn);
  return size;
}

// The dashboard's background is a dark blue gradient; the managers' own
// windows are black.
bool IsDashboardBlue(quint32 pixel) {
  const quint32 r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return pixel != 0xFFFFFFFF && b >= 0x10 && b > r && b > g;
}

std::string Hex(quint32 pixel) { return QStringLiteral("0x%1").arg(pixel, 6, 16, QLatin1Char('0')).toStdString(); }

// ~/.xscreensaver with the README's line for the program at `exe` as the one
// and only display mode, no locking, and a timeout that never comes by itself.
QString XScreenSaverSettings(const QString &exe) {
  return QStringLiteral("timeout:\t1:00:00\n"
                        "cycle:\t\t0:00:00\n"
                        "lock:\t\tFalse\n"
                        "fade:\t\tFalse\n"
                        "unfade:\t\tFalse\n"
                        "splash:\t\tFalse\n"
                        "dpmsEnabled:\tFalse\n"
                        "mode:\t\tone\n"
                        "selected:\t0\n"
                        "programs:\t\t\t\t\t\t\t\t      \\\n"
                        "  \"Orvotron\"  %1 /p $XSCREENSAVER_WINDOW  \\n\\\n"
                        "\n")
      .arg(exe);
}

// The hack file shipped for xscreensaver's settings program.
QString HackFile() {
  return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
      QStringLiteral("../../resources/xscreensaver/orvotron-screensaver.xml"));
}

// What xscreensaver-settings prints when a hack file is malformed.
const char *const HackFileComplaints[] = {"does not exist", "is not a valid option", "is required",
                                          "random text present", "unknown tag", "duplicate switch"};

// systemd-logind as far as xss-lock uses it. xss-lock asks logind for its
// session when it starts and marks the session locked there whenever it starts
// the locker; with no session to mark, Debian 12's xss-lock aborts on an
// assertion right after starting the locker, and is gone for the next time.
// Containers and CI jobs have no logind (it needs systemd as process 1), so a
// private dbus-daemon plays the system bus and this answers the calls xss-lock
// makes on it, printing each.
constexpr char LoginManagerScript[] = R"py(import sys
from gi.repository import Gio, GLib

NODE = Gio.DBusNodeInfo.new_for_xml("""<node>
<interface name="org.freedesktop.login1.Manager">
  <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="out"/></method>
  <signal name="PrepareForSleep"><arg type="b"/></signal>
</interface>
<interface name="org.freedesktop.login1.Session">
  <method name="SetIdleHint"><arg type="b" direction="in"/></method>
  <method name="SetLockedHint"><arg type="b" direction="in"/></method>
  <signal name="Lock"/><signal name="Unlock"/>
</interface>
</node>""")
SESSION = "/org/freedesktop/login1/session/c1"

def call(connection, sender, path, interface, method, args, invocation):
    print("call", method, args, flush=True)
    if method in ("GetSessionByPID", "GetSession"):
        invocation.return_value(GLib.Variant("(o)", (SESSION,)))
    elif method == "Inhibit":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "no sleep here")
    else:
        invocation.return_value(None)

def acquired(connection, name):
    connection.register_object("/org/freedesktop/login1", NODE.interfaces[0], call, None, None)
    connection.register_object(SESSION, NODE.interfaces[1], call, None, None)
    print("ready", flush=True)

Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE,
                 None, acquired, lambda connection, name: sys.exit("lost the name"))
GLib.MainLoop().run()
)py";

class TLoginManager {
public:
  // Starts the bus and the login manager on it, in `folder`.
  bool Start(const QString &folder) {
    Bus.Start({QStringLiteral("dbus-daemon"), QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--print-address"), QStringLiteral("--address=unix:path=%1/system_bus").arg(folder)},
              QProcessEnvironment::systemEnvironment());
    if (!Bus.WaitForOutput(QStringLiteral("unix:"), 10000)) return false;
    Address = Bus.Output().trimmed().section('\n', 0, 0);
    const QString script = folder + QStringLiteral("/login-manager.py");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(LoginManagerScript);
    file.close();
    // The system's own Python, which has the GObject bindings.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), Address);
    Manager.Start({python, script}, env);
    return Manager.WaitForOutput(QStringLiteral("ready"), 10000);
  }
  QString SystemBusAddress() const { return Address; }
  bool WaitForCall(const QString &method, int ms) { return Manager.WaitForOutput(QStringLiteral("call ") + method, ms); }
  QString Output() { return Bus.Output() + Manager.Output(); }

private:
  TBackground Bus;
  TBackground Manager;
  QString Address;
};

class ScreensaverManagersE2E : public TDisplayTest {
protected:
  // Lets `user` on the display the way a desktop session lets its own user on.
  static void LetOnDisplay(const TUser &user) {
    if (user.Switched) Display->Run(QStringLiteral("xhost"), {QStringLiteral("+si:localuser:") + user.Name});
  }
  static bool WindowShown(const QString &title) {
    int code = -1;
    const QString ids = Display->Run(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                      QStringLiteral("^%1$").arg(title)},
                                     &code);
    return code == 0 && !ids.isEmpty();
  }
  // Whether `pid` has a child, running or ended and not yet collected.
  static bool HasChildren(qint64 pid) {
    for (const qint64 other : ProcessIds()) {
      QFile stat(QStringLiteral("/proc/%1/stat").arg(other));
      if (!stat.open(QIODevice::ReadOnly)) continue;
      // "pid (name) state ppid ...": the name may hold spaces and brackets.
      const QByteArray line = stat.readAll();
      const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (fields.size() > 1 && fields[1].toLongLong() == pid) return true;
    }
    return false;
  }
};

TEST_F(ScreensaverManagersE2E, XScreenSaverRunsItInItsWindowUntilItUnblanks) {
  if (!Installed(QStringLiteral("xscreensaver")) || !Installed(QStringLiteral("xscreensaver-command")))
    GTEST_SKIP() << "xscreensaver is not installed";
  const TUser user = TUser::NotRoot();
  TSaverFolder folder(user);
  folder.Write(QStringLiteral("home/.xscreensaver"), XScreenSaverSettings(folder.Exe()));
  folder.GiveToUser();
  LetOnDisplay(user);
  const QProcessEnvironment env = folder.Environment(*Display);
  const auto command = [&](const QString &what) {
    QString output;
    const int code = RunToEnd(user.Command(QStringLiteral("xscreensaver-command"), {what}), env, &output);
    EXPECT_EQ(code, 0) << "xscreensaver-command " << what.toStdString() << ": " << output.toStdString();
    return code == 0;
  };

  TBackground daemon;
  ASSERT_TRUE(daemon.Start(user.Command(QStringLiteral("xscreensaver"), {QStringLiteral("-no-splash"), QStringLiteral("-verbose")}), env));
  ASSERT_TRUE(WaitFor(
      [&] { return RunToEnd(user.Command(QStringLiteral("xscreensaver-command"), {QStringLiteral("-version")}), env) == 0; },
      StartMs, 200))
      << "xscreensaver did not come up: " << daemon.Output().toStdString();

  // It unblanks on its command and on input; either way it kills the program.
  const struct {
    const char *name;
    bool byCommand;
  } endings[] = {{"xscreensaver-command -deactivate", true}, {"the mouse moved", false}};
  for (const auto &ending : endings) {
    SCOPED_TRACE(ending.name);
    MouseTo(600, 600);
    ASSERT_TRUE(command(QStringLiteral("-activate")));
    ASSERT_TRUE(WaitFor([&] { return folder.IsRunning(); }, StartMs))
        << "xscreensaver did not start the program: " << daemon.Output().toStdString();
    quint32 top = 0;
    EXPECT_TRUE(WaitFor([&] { return IsDashboardBlue(top = Display->Pixel(960, 2)); }, StartMs))
        << "the screen shows " << Hex(top) << ", not the dashboard";
    EXPECT_NE(Display->Pixel(960, 2), Display->Pixel(960, 1077)) << "no gradient on the screen";
    EXPECT_TRUE(folder.IsRunning()) << "the program did not stay";

    if (ending.byCommand) {
      command(QStringLiteral("-deactivate"));
      EXPECT_TRUE(WaitFor([&] { return !folder.IsRunning(); }, EndMs)) << "the program outlived the screensaver";
    } else {
      // xscreensaver takes no notice of the pointer jumping to a place
      // (xdotool's mousemove), only of motion as a mouse makes it, and of
      // little of that; a user moves the mouse on until the screen wakes.
      EXPECT_TRUE(WaitFor(
          [&] {
            Xdo({QStringLiteral("mousemove_relative"), QStringLiteral("20"), QStringLiteral("0")});
            return !folder.IsRunning();
          },
          StartMs, 500))
          << "the program outlived the screensaver: " << daemon.Output().toStdString();
    }
    ASSERT_TRUE(daemon.IsRunning()) << daemon.Output().toStdString();
  }
  command(QStringLiteral("-exit"));
  EXPECT_TRUE(WaitFor([&] { return !daemon.IsRunning(); }, EndMs));
}

TEST_F(ScreensaverManagersE2E, XScreenSaverSettingsReadsTheHackFileAndPreviewsWithIt) {
  if (!Installed(QStringLiteral("xscreensaver-settings"))) GTEST_SKIP() << "xscreensaver-settings is not installed";
  ASSERT_TRUE(QFile::exists(HackFile())) << HackFile().toStdString();
  const TUser user = TUser::NotRoot();
  TSaverFolder folder(user);
  folder.Write(QStringLiteral("home/.xscreensaver"), XScreenSaverSettings(folder.Exe()));
  QDir(folder.Path()).mkpath(QStringLiteral("config"));
  QFile::copy(HackFile(), folder.Path(QStringLiteral("config/orvotron-screensaver.xml")));
  folder.GiveToUser();
  LetOnDisplay(user);

  // It reads hack files only from the folder it was built with, so it runs in
  // a mount namespace of its own that shows our file there. Without root, the
  // namespace comes with a user namespace in which the user is root for the
  // mount, and then the user again: it runs no preview as root.
  const QString configDir = QStringLiteral("/usr/share/xscreensaver/config");
  const QStringList settings = user.Command(QStringLiteral("xscreensaver-settings"), {QStringLiteral("--debug")});
  QStringList command{QStringLiteral("unshare")};
  QString asUser;
  if (geteuid() != 0) {
    command << QStringLiteral("--map-root-user");
    asUser = QStringLiteral("unshare --map-user=%1 --map-group=%2 ").arg(user.Uid).arg(user.Gid);
  }
  command << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
          << QStringLiteral("mount --bind \"$0\" %1 && exec %2\"$@\"").arg(configDir, asUser)
          << folder.Path(QStringLiteral("config")) << settings;
  TBackground settingsProgram;
  ASSERT_TRUE(settingsProgram.Start(command, folder.Environment(*Display)));
  const QString reading = QStringLiteral("reading %1/orvotron-screensaver.xml").arg(configDir);
  if (!settingsProgram.WaitForOutput(reading, StartMs)) {
    const QString output = settingsProgram.Output();
    if (output.contains(QStringLiteral("unshare:")) || output.contains(QStringLiteral("mount:")))
      GTEST_SKIP() << "no private mount namespace here: " << output.left(400).toStdString();
    FAIL() << "xscreensaver-settings did not read the hack file: " << output.toStdString();
  }

  // The preview runs the program with the window in $XSCREENSAVER_WINDOW.
  ASSERT_TRUE(settingsProgram.WaitForOutput(QStringLiteral("XSCREENSAVER_WINDOW=0x"), StartMs));
  ASSERT_TRUE(WaitFor([&] { return folder.IsRunning(); }, StartMs)) << settingsProgram.Output().toStdString();
  // The latest preview window, should it have made more than one.
  QString previewId;
  for (const QRegularExpressionMatch &match :
       QRegularExpression(QStringLiteral("XSCREENSAVER_WINDOW=0x([0-9A-Fa-f]+)")).globalMatch(settingsProgram.Output()))
    previewId = match.captured(1);
  const xcb_window_t preview = previewId.toUInt(nullptr, 16);
  const QSize size = WindowSize(Display->Name(), preview);
  ASSERT_FALSE(size.isEmpty()) << "no preview window";
  quint32 pixel = 0;
  EXPECT_TRUE(WaitFor(
      [&] { return IsDashboardBlue(pixel = Display->Pixel(size.width() / 2, 2, preview)); }, StartMs))
      << "the preview shows " << Hex(pixel) << ", not the dashboard";

  const QString output = settingsProgram.Output();
  for (const char *complaint : HackFileComplaints)
    EXPECT_FALSE(output.contains(QLatin1String(complaint))) << complaint << " in:\n" << output.toStdString();

  settingsProgram.Stop();
  EXPECT_TRUE(WaitFor([&] { return !folder.IsRunning(); }, EndMs)) << "the preview outlived the settings program";
}

TEST_F(ScreensaverManagersE2E, XssLockStartsItOnXsetActivateAndInputEndsIt) {
  if (!Installed(QStringLiteral("xss-lock"))) GTEST_SKIP() << "xss-lock is not installed";
  const TUser user = TUser::Current();
  TSaverFolder folder(user);
  TLoginManager logind;
  ASSERT_TRUE(logind.Start(folder.Path())) << logind.Output().toStdString();

  int code = -1;
  Display->Run(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("600"), QStringLiteral("0")}, &code);
  ASSERT_EQ(code, 0) << "xset s 600 0";
  QProcessEnvironment env = folder.Environment(*Display);
  env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), logind.SystemBusAddress());
  TBackground xssLock;
  ASSERT_TRUE(xssLock.Start({QStringLiteral("xss-lock"), QStringLiteral("--"), folder.Exe(), QStringLiteral("/s")}, env));
  ASSERT_TRUE(logind.WaitForCall(QStringLiteral("GetSessionByPID"), StartMs))
      << "xss-lock did not ask for its session: " << xssLock.Output().toStdString();
  QThread::msleep(1000); // it makes its proxy of the session right after the answer

  // Twice: after the first time it must still be there for the next.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    MouseTo(600, 600);
    Display->Run(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("activate")}, &code);
    ASSERT_EQ(code, 0) << "xset s activate";
    ASSERT_TRUE(WaitFor([&] { return WindowShown(QStringLiteral("ScreenForm")); }, StartMs))
        << "no full-screen window; xss-lock: " << xssLock.Output().toStdString();
    ASSERT_TRUE(folder.IsRunning()) << "the window is not the program's";
    QThread::msleep(300); // let the keyboard and pointer grabs settle
    MouseTo(611, 600);
    EXPECT_TRUE(WaitFor([&] { return !folder.IsRunning(); }, EndMs)) << "an 11-pixel move did not end it";
    // It starts no locker while it has not yet collected the last one, and
    // it collects it in its own time: under load that came after the next
    // activation, which it then ignored.
    ASSERT_TRUE(WaitFor([&] { return !HasChildren(xssLock.Pid()); }, EndMs)) << "xss-lock kept its locker";
    ASSERT_TRUE(xssLock.IsRunning()) << "xss-lock is gone: " << xssLock.Output().toStdString();
  }
}

} // namespace

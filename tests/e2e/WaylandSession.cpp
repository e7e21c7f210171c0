/*
 * Brings up a private sway for a test and drives it from outside: the constructor writes the
 * configs, starts one sway, or a second inside the first, and finds their sockets by watching the
 * runtime folder. Once those are stored, Environment() passes them on, so that Run() and what
 * builds on it reach the sway the clients use. Keys, grabs and queries each run a tool to its end,
 * while the pointer is one helper process kept alive and spoken to line by line.
 */
#include "WaylandSession.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int StartMs = 10000;

// Places the outputs side by side: the first covers x 0 to 1919 and the second starts at 1920. An
// output that does not exist yet gets its line when it is created.
QString BaseConfig(const QString &first, const QString &second) {
  return QStringLiteral("output %1 resolution 1920x1080 position 0 0\n"
                        "output %2 resolution 1280x720 position 1920 0\n"
                        "focus_follows_mouse no\n")
      .arg(first, second);
}

// The entry of the folder matching `pattern` that is not in `known`.
QString NewEntry(const QString &folder, const QString &pattern, const QStringList &known) {
  // Sockets are listed only with QDir::System. A lock such as wayland-1.lock matches wayland-*
  // too, but nothing can connect to it. An empty result means not there yet, and StartSway() polls
  // on that.
  for (const QString &name : QDir(folder).entryList({pattern}, QDir::System))
    if (!name.endsWith(QStringLiteral(".lock")) && !known.contains(name)) return name;
  return QString();
}

} // namespace

TWaylandSession::TWaylandSession(const TUser &user, const QString &config, bool nested)
    : User(user), Nested(nested) {
  QDir root(Root.path());
  for (const char *sub : {"run", "home"}) root.mkpath(QString::fromLatin1(sub));
  // Access for the owner alone is what the XDG rules ask of a runtime folder.
  QFile::setPermissions(RuntimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The temporary folder is closed to other users, so a sway running as nobody could neither enter
  // it nor create its sockets until all three are handed over.
  for (const QString &path : {Root.path(), RuntimeDir(), Root.filePath(QStringLiteral("home"))})
    if (User.Switched && ::chown(QFile::encodeName(path).constData(), User.Uid, User.Gid) != 0) return;

  QProcessEnvironment env = Environment();
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  // Software rendering, no input devices and no real screen: sway starts on a machine without a
  // graphics card or a seat.
  env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
  env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
  env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
  // In the nested case the outer sway is only a large desk on which the inner one's outputs lie as
  // borderless windows; closing such a window is what lets Unplug() take an output away. The
  // caller's config goes to the sway the clients see, so here to the inner one.
  const QString outerConfig = nested ? QStringLiteral("output HEADLESS-1 resolution 3840x2160\n"
                                                      "floating_maximum_size -1 x -1\n"
                                                      "default_floating_border none\n"
                                                      "for_window [app_id=\"wlroots\"] floating enable, border none, resize set 1920 1080\n")
                                     : BaseConfig(QStringLiteral("HEADLESS-1"), QStringLiteral("HEADLESS-2")) + config;
  Outer = StartSway(Sway, QStringLiteral("outer"), outerConfig, env);
  TSockets clients = Outer;
  if (nested && !Outer.Wayland.isEmpty()) {
    // The inner sway is a client of the outer one and opens a single output; a test adds the
    // second with create_output.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), Outer.Wayland);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WLR_WL_OUTPUTS"), QStringLiteral("1"));
    clients = StartSway(Inner, QStringLiteral("inner"), BaseConfig(FirstOutput(), SecondOutput()) + config, env);
  }
  // Must come before the first Swaymsg(), as Environment() reads both members. If a sway failed to
  // start, the Wayland name is empty and the session does not count as up.
  WaylandSocket = clients.Wayland;
  IpcSocket = clients.Ipc;
  Up = !WaylandSocket.isEmpty() &&
       Swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).contains(FirstOutput());
  // The seat has a pointer from the start, as a desktop's has: one added
  // later reaches clients only after they have bound it, and its first
  // events would be lost.
  Up = Up && MovePointer(0, 0);
}

// Starts a sway and waits until both its sockets are there: clients connect
// to the one, swaymsg to the other.
TWaylandSession::TSockets TWaylandSession::StartSway(QProcess &sway, const QString &name, const QString &config,
                                                     QProcessEnvironment env) {
  QFile file(Root.filePath(name + QStringLiteral(".cfg")));
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(config.toUtf8());
  file.close();
  if (User.Switched && ::chown(QFile::encodeName(file.fileName()).constData(), User.Uid, User.Gid) != 0) return {};
  // Listed before the start, so that what appears afterwards is this sway's. Both sways share the
  // folder: with wayland-1 known from the outer, wayland-2 is the inner's.
  const QStringList wayland = QDir(RuntimeDir()).entryList({QStringLiteral("wayland-*")}, QDir::System);
  const QStringList ipc = QDir(RuntimeDir()).entryList({QStringLiteral("sway-ipc.*")}, QDir::System);
  sway.setProcessEnvironment(env);
  sway.setProcessChannelMode(QProcess::MergedChannels);
  sway.setStandardOutputFile(Root.filePath(name + QStringLiteral(".log")));
  const QStringList command = User.Command(QStringLiteral("sway"), {QStringLiteral("-c"), file.fileName()});
  sway.start(command.first(), command.mid(1));
  if (!sway.waitForStarted(5000)) return {};
  TSockets sockets;
  WaitFor(
      [&] {
        sockets.Wayland = NewEntry(RuntimeDir(), QStringLiteral("wayland-*"), wayland);
        const QString found = NewEntry(RuntimeDir(), QStringLiteral("sway-ipc.*"), ipc);
        // SWAYSOCK needs the full path, whereas a bare name in WAYLAND_DISPLAY is looked up in
        // XDG_RUNTIME_DIR.
        sockets.Ipc = found.isEmpty() ? QString() : QDir(RuntimeDir()).filePath(found);
        return !sockets.Wayland.isEmpty() && !sockets.Ipc.isEmpty();
      },
      StartMs, 50);
  // When the time runs out, either name may still be empty.
  return sockets;
}

// Asks the outer sway to close the window that stands for the output. True means the request was
// accepted; clients may notice the loss later, so callers poll for its effect.
bool TWaylandSession::Unplug(const QString &output) const {
  if (!Nested) return false;
  QString answer;
  RunIn(Outer, QStringLiteral("swaymsg"), {QStringLiteral("[title=\"wlroots - %1\"] kill").arg(output)}, &answer);
  return answer.contains(QStringLiteral("\"success\": true"));
}

// Ends clients before what they connect to: the pointer helper first, then the inner sway, then
// the outer.
TWaylandSession::~TWaylandSession() {
  if (PointerHelper.state() != QProcess::NotRunning) {
    PointerHelper.closeWriteChannel();
    if (!PointerHelper.waitForFinished(2000)) PointerHelper.kill();
  }
  for (QProcess *sway : {&Inner, &Sway}) {
    if (sway->state() == QProcess::NotRunning) continue;
    sway->terminate();
    if (!sway->waitForFinished(3000)) {
      sway->kill();
      sway->waitForFinished(3000);
    }
  }
}

QString TWaylandSession::Log() const {
  QString log;
  for (const char *name : {"outer.log", "inner.log"}) {
    QFile file(Root.filePath(QString::fromLatin1(name)));
    if (file.open(QIODevice::ReadOnly)) log += QString::fromLocal8Bit(file.readAll());
  }
  return log;
}

// Removes the caller's own display variables first, so no program lands on the desktop the tests
// were started from. XDG_RUNTIME_DIR is always replaced, but a HOME already set survives unless
// the user is switched.
QProcessEnvironment TWaylandSession::Environment(QProcessEnvironment env) const {
  for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_SOCKET", "WAYLAND_DISPLAY", "SWAYSOCK"}) env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());
  env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
  if (!WaylandSocket.isEmpty()) env.insert(QStringLiteral("WAYLAND_DISPLAY"), WaylandSocket);
  if (!IpcSocket.isEmpty()) env.insert(QStringLiteral("SWAYSOCK"), IpcSocket);
  if (!env.contains(QStringLiteral("HOME")) || User.Switched)
    env.insert(QStringLiteral("HOME"), Root.filePath(QStringLiteral("home")));
  if (User.Switched) {
    env.insert(QStringLiteral("USER"), User.Name);
    env.insert(QStringLiteral("LOGNAME"), User.Name);
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
  }
  return env;
}

int TWaylandSession::Run(const QString &program, const QStringList &args, QString *output) const {
  return RunToEnd(User.Command(program, args), Environment(), output);
}

int TWaylandSession::RunIn(const TSockets &sockets, const QString &program, const QStringList &args,
                           QString *output) const {
  QProcessEnvironment env = Environment();
  // Overrides the clients' sockets that Environment() has just put in.
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), sockets.Wayland);
  env.insert(QStringLiteral("SWAYSOCK"), sockets.Ipc);
  return RunToEnd(User.Command(program, args), env, output);
}

QString TWaylandSession::Swaymsg(const QStringList &args) const {
  QString output;
  Run(QStringLiteral("swaymsg"), args, &output);
  return output;
}

QImage TWaylandSession::Grab() const {
  const QString path = Root.filePath(QStringLiteral("home/grab.png"));
  // Without this a failed grim could leave the previous picture to be taken for the new one. A
  // failure gives a null image, whose width is 0.
  QFile::remove(path);
  if (Run(QStringLiteral("grim"), {path}) != 0) return QImage();
  return QImage(path);
}

// wtype adds a keyboard to a seat that has none (a headless sway), and the
// clients bind it only once told so: keys sent at once would be lost.
bool TWaylandSession::Type(const QString &text) const {
  return Run(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"), text}) == 0;
}

bool TWaylandSession::MovePointer(int dx, int dy) {
  return Pointer(QStringLiteral("move %1 %2\n").arg(dx).arg(dy).toLatin1());
}

bool TWaylandSession::Click() { return Pointer("click\n"); }

// Sends one command and reads its one answer, so the two stay in step. The helper starts on the
// first call, greets with "ready", and is kept because its virtual pointer goes when its
// connection does.
bool TWaylandSession::Pointer(const QByteArray &command) {
  if (PointerHelper.state() == QProcess::NotRunning) {
    PointerHelper.setProcessEnvironment(Environment());
    const QStringList line = User.Command(BinDir() + QStringLiteral("/orvo-wl-pointer"));
    PointerHelper.start(line.first(), line.mid(1));
    if (!WaitFor([&] { PointerHelper.waitForReadyRead(50); return PointerHelper.canReadLine(); }, 5000, 0))
      return false;
    if (PointerHelper.readLine().trimmed() != "ready") return false;
  }
  PointerHelper.write(command);
  if (!WaitFor([&] { PointerHelper.waitForReadyRead(50); return PointerHelper.canReadLine(); }, 5000, 0))
    return false;
  return PointerHelper.readLine().trimmed() == "ok";
}

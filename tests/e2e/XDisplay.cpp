/*
 * Starts an X server as a child process, learns its display number from a pipe, and runs programs
 * against that display. TXDisplay holds one connection open from start to destruction, while each
 * helper run and pixel read opens its own. TSaverRun builds its environment from a TXDisplay it
 * only refers to, so the display must outlive the run. Failures show up as Up staying false, a
 * false result or a special value, not as exceptions.
 */
#include "XDisplay.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdlib>
#include <xcb/xcb.h>

// The default is a relative path, so without ORVO_BIN the tests depend on the working directory.
QString BinDir() { return qEnvironmentVariable("ORVO_BIN", QStringLiteral("build/bin")); }

// Xvfb picks a free display number itself and writes it to our end of the
// pipe once it accepts clients: choosing the number here raced with other
// Xvfbs started at the same moment, and could end up testing on theirs.
TXDisplay::TXDisplay(const QString &size, const QStringList &options) {
  Start(QStringLiteral("Xvfb"), QStringList{QStringLiteral("-screen"), QStringLiteral("0"), size} + options);
}

TXDisplay::TXDisplay(const TXServer &server, const QStringList &arguments) { Start(server.Program, arguments); }

void TXDisplay::Start(const QString &program, const QStringList &arguments) {
  Server.start(program, QStringList{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                    QStringLiteral("tcp")} + arguments);
  if (!Server.waitForStarted(5000)) return;
  // The number can arrive in pieces, so reading goes on until the line break: "9" followed by
  // "9\n" is display 99, not 9.
  QByteArray number;
  while (!number.contains('\n') && Server.waitForReadyRead(10000)) number += Server.readAllStandardOutput();
  bool ok = false;
  const int display = number.trimmed().toInt(&ok);
  if (!ok) return;
  DisplayName = QStringLiteral(":%1").arg(display);
  Up = true;
  MapDesktopWindow();
}

// Xvfb does not move its pointer for synthetic motion while no window at all
// is mapped; a small window in a corner stands in for the desktop.
void TXDisplay::MapDesktopWindow() {
  Desktop = xcb_connect(DisplayName.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(Desktop)) return;
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(Desktop)).data;
  const xcb_window_t window = xcb_generate_id(Desktop);
  xcb_create_window(Desktop, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 4, 4, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(Desktop, window);
  // Waiting for any reply makes the server work through the earlier requests first, so the window
  // is mapped before the constructor returns.
  free(xcb_get_input_focus_reply(Desktop, xcb_get_input_focus(Desktop), nullptr));
}

TXDisplay::~TXDisplay() {
  if (Desktop) xcb_disconnect(Desktop);
  Server.terminate();
  Server.waitForFinished(3000);
}

QProcessEnvironment TXDisplay::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), DisplayName);
  // An inherited platform choice or Wayland session could draw a Qt program away from DISPLAY.
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return env;
}

QString TXDisplay::Run(const QString &program, const QStringList &args, int *exitCode) const {
  QProcess p;
  p.setProcessEnvironment(Environment());
  p.start(program, args);
  p.waitForFinished(10000);
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Xvfb forgets its monitors when it resets, which it does whenever its last
// client leaves: the desktop window's connection keeps them.
bool TXDisplay::SetMonitor(const QString &name, const QRect &area, const QString &output) const {
  // At 96 dpi, 1920 x 1080 at the origin becomes "1920/508x1080/286+0+0".
  const auto mm = [](int pixels) { return QString::number(qRound(pixels * 25.4 / 96)); };
  const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                               .arg(area.width())
                               .arg(mm(area.width()))
                               .arg(area.height())
                               .arg(mm(area.height()))
                               .arg(area.x())
                               .arg(area.y());
  // The star only marks the primary and is not part of the stored name. The result is ignored
  // because the first definition has nothing to delete.
  DeleteMonitor(QString(name).remove(QLatin1Char('*'))); // X refuses a second monitor of the same name
  int code = -1;
  Run(QStringLiteral("xrandr"), {QStringLiteral("--setmonitor"), name, geometry, output}, &code);
  return code == 0;
}

bool TXDisplay::DeleteMonitor(const QString &name) const {
  int code = -1;
  Run(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), name}, &code);
  return code == 0;
}

// Folder is declared before Runtime, so its path is ready for the initializer. Passing another
// run's RuntimeDir() makes both share one runtime folder.
TSaverRun::TSaverRun(const TXDisplay &display, const QString &iniText, const QString &runtimeDir)
    : Display(display), Runtime(runtimeDir.isEmpty() ? Folder.path() : runtimeDir) {
  const QString exe = Folder.filePath(QStringLiteral("orvotron-screensaver"));
  QFile::copy(BinDir() + QStringLiteral("/orvotron-screensaver"), exe);
  QFile ini(Folder.filePath(QStringLiteral("orvotron-screensaver.ini")));
  if (ini.open(QIODevice::WriteOnly)) ini.write(iniText.isEmpty() ? "[Settings]\nPort=1\n" : iniText.toUtf8());
}

// The program is stopped here, before the members go and Folder deletes the files it runs from.
TSaverRun::~TSaverRun() {
  if (IsRunning()) {
    Process.kill();
    Process.waitForFinished(3000);
  }
}

void TSaverRun::Start(const QStringList &args) {
  QProcessEnvironment env = Display.Environment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
  // Inserted last, so SetEnvironment can override even DISPLAY and XDG_RUNTIME_DIR.
  env.insert(Extra);
  Process.setProcessEnvironment(env);
  Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process.start(Folder.filePath(QStringLiteral("orvotron-screensaver")), args);
  Process.waitForStarted(5000);
}

// Only the sleeps count towards ms, so 5000 allows up to 100 searches and the time xdotool takes
// comes on top. The title goes into a regular expression, where special characters act as a
// pattern.
bool TSaverRun::WaitForWindow(const QString &title, int ms) {
  for (int waited = 0; waited < ms; waited += 50) {
    int code = -1;
    const QString ids = Display.Run(QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                      QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)},
                                     &code);
    if (code == 0 && !ids.isEmpty()) return true;
    if (!IsRunning()) return false;
    QThread::msleep(50);
  }
  return false;
}

bool TSaverRun::WaitForExit(int ms) {
  // waitForFinished returns false for a process that has already ended, which would look like a
  // timeout.
  if (!IsRunning()) return true;
  return Process.waitForFinished(ms);
}

quint32 TXDisplay::Pixel(int x, int y, quint32 window) const {
  xcb_connection_t *conn = xcb_connect(DisplayName.toLocal8Bit().constData(), nullptr);
  // Colours are masked to 24 bits, so none can equal this value. It stays when the connection
  // fails or the server refuses the request, as for a point outside the window.
  quint32 value = 0xFFFFFFFF;
  if (!xcb_connection_has_error(conn)) {
    if (!window) window = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    auto *reply = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u), nullptr);
    if (reply) {
      // The top byte carries no colour: 0xFF336699 becomes 0x336699.
      value = *reinterpret_cast<const quint32 *>(xcb_get_image_data(reply)) & 0xFFFFFF;
      free(reply);
    }
  }
  xcb_disconnect(conn);
  return value;
}

#pragma once
// A private Wayland session for end-to-end tests: a headless sway with the
// pixman renderer and no input devices, run as a user other than root (sway
// refuses root), its screen read with grim and its input driven with wtype
// (keys) and orvo-wl-pointer (a virtual pointer).

#include "UserSession.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

class TWaylandSession {
public:
  // `config` is added to sway's configuration, which otherwise sets the first
  // output to 1920 x 1080 and a second one (swaymsg create_output) of
  // 1280 x 720 beside it. Outputs of a headless sway 1.7 can be added but
  // never removed (disabling one fails); a session that must unplug one is
  // `nested`: a second sway runs on the first one's Wayland backend, each of
  // its outputs a window of the first, and closing that window unplugs it.
  explicit TWaylandSession(const TUser &user, const QString &config = QString(), bool nested = false);
  ~TWaylandSession();
  TWaylandSession(const TWaylandSession &) = delete;
  TWaylandSession &operator=(const TWaylandSession &) = delete;

  bool IsUp() const { return Up; }
  QString RuntimeDir() const { return Root.filePath(QStringLiteral("run")); }
  QString Log() const;
  // What a client of the session needs, on top of `base`: the compositor's
  // socket, its runtime folder, a session type of wayland, and no X display.
  QProcessEnvironment Environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
  // Runs a program of the session's user to its end; its exit code.
  int Run(const QString &program, const QStringList &args, QString *output = nullptr) const;
  // The whole layout as grim reads it; a null image when it could not.
  QImage Grab() const;
  // Asks sway over its IPC socket.
  QString Swaymsg(const QStringList &args) const;
  // The name of the first output, and of the one `create_output` adds next.
  QString FirstOutput() const { return Nested ? QStringLiteral("WL-1") : QStringLiteral("HEADLESS-1"); }
  QString SecondOutput() const { return Nested ? QStringLiteral("WL-2") : QStringLiteral("HEADLESS-2"); }
  // Unplugs an output of a nested session.
  bool Unplug(const QString &output) const;

  // The virtual pointer, made with the session. Each returns once sway has
  // handled the motion or the click.
  bool MovePointer(int dx, int dy);
  bool Click();
  // Types `text` as keys of a virtual keyboard.
  bool Type(const QString &text) const;

private:
  struct TSockets {
    QString Wayland, Ipc;
  };
  TSockets StartSway(QProcess &sway, const QString &name, const QString &config, QProcessEnvironment env);
  bool Pointer(const QByteArray &command);
  int RunIn(const TSockets &sockets, const QString &program, const QStringList &args, QString *output) const;

  TUser User;
  bool Nested = false;
  QTemporaryDir Root;
  QProcess Sway;
  QProcess Inner; // the nested sway
  TSockets Outer;
  QProcess PointerHelper;
  QString WaylandSocket;
  QString IpcSocket;
  bool Up = false;
};

#pragma once
// Windows: a frameless, topmost window the size of the monitor covers it,
// taskbar included; other programs' windows are named by their HWND, and a
// program may capture the mouse and take the keyboard focus. Frames go
// through Qt's backing store (GDI).

#include "app/PlatformQt.h"

#include <QPointer>
#include <QWindow>
#include <basetsd.h>

class TWinPlatform : public TQtPlatform {
public:
  void ShowFullScreenOn(QWindow *window, QScreen *screen) override;
  std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) override;
  // The monitors go off and on as the system's own power plan turns them:
  // SC_MONITORPOWER through the full-screen window. Input turns them on too.
  bool DisplayPowerOff() override;
  void DisplayPowerOn() override;

private:
  bool MonitorPower(LONG_PTR state);
  QPointer<QWindow> FullScreen;
  bool PoweredOff = false;
};

#pragma once
// Windows: a frameless, topmost window the size of the monitor covers it,
// taskbar included; other programs' windows are named by their HWND, and a
// program may capture the mouse and take the keyboard focus. Frames go
// through Qt's backing store (GDI).

#include "app/PlatformQt.h"

class TWinPlatform : public TQtPlatform {
public:
  std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) override;
  // Windows turns monitors off through its own power plan; at a night
  // brightness of 0 the dashboard shows a black frame there, as on servers
  // without DPMS.
};

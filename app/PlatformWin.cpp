#include "app/PlatformWin.h"

#include <QTimer>
#include <QWindow>
#include <windows.h>

// The owner of a top-level window is its GWLP_HWNDPARENT, which Windows keeps
// below it and whose end closes it. Qt takes only its own windows as transient
// parents, and its show sets the owner to the transient parent (none) after
// telling that the window is visible, so the owner is set again once the show
// is over.
std::shared_ptr<void> TWinPlatform::OwnByForeignWindow(QWindow *dialog, quint32 ownerId) {
  if (!ownerId) return {};
  const auto own = [dialog, ownerId] {
    SetWindowLongPtrW(reinterpret_cast<HWND>(dialog->winId()), GWLP_HWNDPARENT, LONG_PTR(ownerId));
  };
  own();
  const auto shown = std::make_shared<QMetaObject::Connection>(
      QObject::connect(dialog, &QWindow::visibleChanged, dialog, [dialog, own](bool visible) {
        if (visible) QTimer::singleShot(0, dialog, own);
      }));
  return std::shared_ptr<void>(nullptr, [shown](void *) { QObject::disconnect(*shown); });
}

void TWinPlatform::ShowFullScreenOn(QWindow *window, QScreen *screen) {
  FullScreen = window;
  TQtPlatform::ShowFullScreenOn(window, screen);
}

// Posted, not sent: the system's handling broadcasts to every top-level
// window, and a hung one must not hold the screen.
bool TWinPlatform::MonitorPower(LONG_PTR state) {
  if (!FullScreen || !FullScreen->handle()) return false;
  return PostMessageW(reinterpret_cast<HWND>(FullScreen->winId()), WM_SYSCOMMAND, SC_MONITORPOWER, state) != 0;
}

bool TWinPlatform::DisplayPowerOff() {
  PoweredOff = MonitorPower(2); // 2: off, 1: low power, -1: on
  return PoweredOff;
}

void TWinPlatform::DisplayPowerOn() {
  if (!PoweredOff) return;
  PoweredOff = false;
  MonitorPower(-1);
}

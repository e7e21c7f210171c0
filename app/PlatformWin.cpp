#include "app/Platform.h"

#include "app/BackingStoreOutput.h"

#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <windows.h>

// Windows places a window where it is asked to; a frameless, topmost window
// the size of the monitor covers it, taskbar included.
QSize FramePixels(const QScreen *screen) { return screen->geometry().size(); }

void ShowFullScreenOn(QWindow *window, QScreen *screen) {
  window->setScreen(screen);
  window->setGeometry(screen->geometry());
  window->show();
}

// Widgets are placed in the screen's pixels (DesignSize scales a layout on
// purpose): Qt's scaling by the monitor's DPI setting would draw every frame
// at 100 % and stretch it, blurred, to 125 % or 150 %. An explicit setting of
// the user's wins.
void PrepareForFullScreen() {
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

// Windows are named by their HWND, and a program may capture the mouse and
// take the keyboard focus; a dialog shown over a topmost window gets both.
bool ForeignWindowsExist() { return true; }

// The owner of a top-level window is its GWLP_HWNDPARENT, which Windows keeps
// below it and whose end closes it. Qt takes only its own windows as transient
// parents, and its show sets the owner to the transient parent (none) after
// telling that the window is visible, so the owner is set again once the show
// is over.
std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) {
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

bool CanGrabInput() { return true; }

bool DialogsShowOverFullScreen() { return true; }

bool PointerPlaceKnown() { return true; }

std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) {
  return std::make_unique<TBackingStoreOutput>(window);
}

TBlackFill::TBlackFill(QWindow *window) : Window(window) {}

TBlackFill::~TBlackFill() = default;

void TBlackFill::Exposed() { FillBlack(Window, Store); }

// Windows turns monitors off through its own power plan; at a night
// brightness of 0 the dashboard shows a black frame there, as on servers
// without DPMS.
bool DisplayPowerOff() { return false; }

void DisplayPowerOn() {}

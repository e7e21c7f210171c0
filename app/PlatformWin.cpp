#include "app/Platform.h"

#include "app/BackingStoreOutput.h"

#include <QScreen>
#include <QWindow>

// Windows places a window where it is asked to; a frameless, topmost window
// the size of the monitor covers it, taskbar included.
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

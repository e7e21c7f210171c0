// Windows has one display server: the choice is made at build time.

#include "app/Platform.h"
#include "app/PlatformWin.h"

TPlatform &Platform() {
  static TWinPlatform platform;
  return platform;
}

// Widgets are placed in the screen's pixels (DesignSize scales a layout on
// purpose): Qt's scaling by the monitor's DPI setting would draw every frame
// at 100 % and stretch it, blurred, to 125 % or 150 %. An explicit setting of
// the user's wins.
void PrepareForFullScreen() {
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

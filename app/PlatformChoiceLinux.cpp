// Which display server Qt draws on, asked once: the one place that asks.

#include "app/Platform.h"
#include "app/PlatformWayland.h"
#include "app/PlatformX11.h"

#include <QGuiApplication>

namespace {

std::unique_ptr<TPlatform> ChoosePlatform() {
  const QString name = QGuiApplication::platformName();
  if (name == QLatin1String("xcb")) return std::make_unique<TX11Platform>();
  if (name.startsWith(QLatin1String("wayland"))) return std::make_unique<TWaylandPlatform>();
  return std::make_unique<TQtPlatform>();
}

} // namespace

TPlatform &Platform() {
  static const std::unique_ptr<TPlatform> platform = ChoosePlatform();
  return *platform;
}

// Qt's Wayland plugin would load EGL and a software OpenGL (tens of MB, most
// of a start) merely to learn whether it could draw window frames itself; a
// compositor that offers server-side frames (the wlroots ones, KDE) still
// frames the dialog that C opens. Set before the plugin is chosen, so for
// whichever it will be; an explicit setting of the user's wins.
void PrepareForFullScreen() {
  if (!qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION"))
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

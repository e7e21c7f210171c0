#include "app/PlatformWayland.h"

#include "app/WaylandOutputPower.h"
#include "app/WaylandPresenter.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

namespace {

// Qt's own connection and its objects for the screens (Qt 6.4 names them
// only through the platform's native interface).
wl_display *QtDisplay() {
  QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

QList<wl_output *> QtOutputs() {
  QList<wl_output *> outputs;
  QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
  if (!native) return outputs;
  for (QScreen *screen : QGuiApplication::screens())
    if (auto *output = static_cast<wl_output *>(native->nativeResourceForScreen("output", screen)))
      outputs << output;
  return outputs;
}

} // namespace

TWaylandPlatform::TWaylandPlatform() = default;
TWaylandPlatform::~TWaylandPlatform() = default;

void TWaylandPlatform::ShowFullScreenOn(QWindow *window, QScreen *screen) {
  window->setScreen(screen);
  window->showFullScreen();
}

// Qt 6.4 knows only whole scales on Wayland: its device pixel ratio is the
// output's integer scale.
QSize TWaylandPlatform::FramePixels(const QScreen *screen) const {
  const int scale = qMax(1, qRound(screen->devicePixelRatio()));
  return screen->geometry().size() * scale;
}

QCursor TWaylandPlatform::NoCursor() const {
  QPixmap clear(1, 1);
  clear.fill(Qt::transparent);
  return QCursor(clear, 0, 0);
}

// Every output the program covers: the dashboard's and the blank ones.
bool TWaylandPlatform::DisplayPowerOff() {
  if (!Power) Power = std::make_unique<TWaylandOutputPower>(QtDisplay());
  return Power->Offered() && Power->Off(QtOutputs());
}

void TWaylandPlatform::DisplayPowerOn() {
  if (Power) Power->On();
}

std::unique_ptr<TFrameOutput> TWaylandPlatform::NewFrameOutput(QWindow *window) {
  const auto surfaceOf = [window]() -> wl_surface * {
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    return native && window->handle()
               ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window))
               : nullptr;
  };
  if (auto presenter = TWaylandPresenter::Make(window, QtDisplay(), surfaceOf)) return presenter;
  return TQtPlatform::NewFrameOutput(window);
}

#include "app/PlatformWayland.h"

#include "app/WaylandBlackSurface.h"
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

// The window's surface as it is now: Qt makes a new one each time the window
// is shown again.
wl_surface *WindowSurface(QWindow *window) {
  QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
  return native && window->handle()
             ? static_cast<wl_surface *>(native->nativeResourceForWindow("surface", window))
             : nullptr;
}

// A blank window's black: a few bytes stretched over it.
class TWaylandBlackFill : public TBlackFill {
public:
  TWaylandBlackFill(QWindow *window, std::unique_ptr<TWaylandBlackSurface> black)
      : Window(window), Black(std::move(black)) {}
  void Exposed() override {
    if (Window->isExposed()) Black->Show(WindowSurface(Window), Window->size());
  }

private:
  QWindow *Window;
  std::unique_ptr<TWaylandBlackSurface> Black;
};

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
  const bool outputs = Power->Offered() && Power->Off(QtOutputs());
  return Backlight.PowerOff() || outputs;
}

void TWaylandPlatform::DisplayPowerOn() {
  Backlight.PowerOn();
  if (Power) Power->On();
}

std::unique_ptr<TFrameOutput> TWaylandPlatform::NewFrameOutput(QWindow *window) {
  if (auto presenter = TWaylandPresenter::Make(window, QtDisplay(), [window] { return WindowSurface(window); }))
    return presenter;
  return TQtPlatform::NewFrameOutput(window);
}

std::unique_ptr<TBlackFill> TWaylandPlatform::NewBlackFill(QWindow *window) {
  if (auto black = TWaylandBlackSurface::Make(QtDisplay()))
    return std::make_unique<TWaylandBlackFill>(window, std::move(black));
  return TQtPlatform::NewBlackFill(window);
}

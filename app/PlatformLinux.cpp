#include "app/Platform.h"

#include "app/BackingStoreOutput.h"
#include "app/HostWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

namespace {

enum class TDisplayServer { X11, Wayland, Other };

// The server of the platform plugin Qt chose; Other for offscreen and the rest.
TDisplayServer DisplayServer() {
  const QString name = QGuiApplication::platformName();
  if (name == QLatin1String("xcb")) return TDisplayServer::X11;
  if (name.startsWith(QLatin1String("wayland"))) return TDisplayServer::Wayland;
  return TDisplayServer::Other;
}

// Frames by reference from shared memory, through an X connection of the
// output's own.
class TX11Output : public TFrameOutput {
public:
  explicit TX11Output(QWindow *window) : Host(static_cast<quint32>(window->winId())) {}
  void Put(const QImage &frame, const QRegion &region) override { Host.PutRegion(frame, region); }

private:
  THostWindow Host;
};

} // namespace

// On X11 the window bypasses the window manager and is placed over the screen
// exactly, also where no window manager runs. A Wayland client cannot place a
// window at all: it asks to be full screen on the screen's output, and the
// compositor puts it there, above every other window of that output.
void ShowFullScreenOn(QWindow *window, QScreen *screen) {
  if (DisplayServer() == TDisplayServer::Wayland) {
    window->setScreen(screen);
    window->showFullScreen();
    return;
  }
  window->setGeometry(screen->geometry());
  window->show();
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

bool ForeignWindowsExist() { return DisplayServer() != TDisplayServer::Wayland; }

// Wayland has no grabs; the compositor sends input to the window on top.
bool CanGrabInput() { return DisplayServer() != TDisplayServer::Wayland; }

bool DialogsShowOverFullScreen() { return DisplayServer() != TDisplayServer::Wayland; }

bool PointerPlaceKnown() { return DisplayServer() != TDisplayServer::Wayland; }

std::unique_ptr<TFrameOutput> NewFrameOutput(QWindow *window) {
  if (DisplayServer() == TDisplayServer::X11) return std::make_unique<TX11Output>(window);
  return std::make_unique<TBackingStoreOutput>(window);
}

// Qt makes its X windows without a background and leaves them to painting;
// with a black background pixel the server fills the window itself.
TBlackFill::TBlackFill(QWindow *window) : Window(window) {
  auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  xcb_connection_t *connection = x11->connection();
  const quint32 black = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->black_pixel;
  xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()), XCB_CW_BACK_PIXEL,
                               &black);
}

TBlackFill::~TBlackFill() = default;

void TBlackFill::Exposed() {
  if (DisplayServer() != TDisplayServer::X11) FillBlack(Window, Store);
}

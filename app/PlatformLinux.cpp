#include "app/Platform.h"

#include "app/BackingStoreOutput.h"
#include "app/HostWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <xcb/dpms.h>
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

xcb_connection_t *X11Connection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Whether the server has DPMS and can use it; enabled tells whether it is on.
bool DpmsOffered(xcb_connection_t *connection, bool &enabled) {
  const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_dpms_id);
  if (!extension || !extension->present) return false;
  auto *capable = xcb_dpms_capable_reply(connection, xcb_dpms_capable(connection), nullptr);
  const bool offered = capable && capable->capable;
  free(capable);
  auto *info = xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr);
  const bool known = info != nullptr;
  enabled = known && info->state;
  free(info);
  return offered && known;
}

bool PoweredOff = false;
bool DpmsFoundEnabled = false;

} // namespace

// A level can be forced only while DPMS is enabled; where it was disabled, it
// is enabled for the night alone, so the server's own timeouts never turn a
// dashboard off by day.
bool DisplayPowerOff() {
  xcb_connection_t *connection = DisplayServer() == TDisplayServer::X11 ? X11Connection() : nullptr;
  bool enabled = false;
  if (!connection || !DpmsOffered(connection, enabled)) return false;
  if (!PoweredOff) DpmsFoundEnabled = enabled;
  if (!enabled) xcb_dpms_enable(connection);
  xcb_generic_error_t *error =
      xcb_request_check(connection, xcb_dpms_force_level_checked(connection, XCB_DPMS_DPMS_MODE_OFF));
  PoweredOff = !error;
  free(error);
  if (!PoweredOff && !DpmsFoundEnabled) xcb_dpms_disable(connection);
  xcb_flush(connection);
  return PoweredOff;
}

void DisplayPowerOn() {
  xcb_connection_t *connection = X11Connection();
  if (!PoweredOff || !connection) return;
  PoweredOff = false;
  xcb_dpms_force_level(connection, XCB_DPMS_DPMS_MODE_ON);
  if (!DpmsFoundEnabled) xcb_dpms_disable(connection);
  xcb_flush(connection);
}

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

QSize FramePixels(const QScreen *screen) {
  const QSize logical = screen->geometry().size();
  if (DisplayServer() != TDisplayServer::X11) return logical;
  const qreal ratio = screen->devicePixelRatio();
  return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

bool ForeignWindowsExist() { return DisplayServer() != TDisplayServer::Wayland; }

// The X11 platform makes the foreign window the dialog's WM_TRANSIENT_FOR;
// the window object is released with the token.
std::shared_ptr<void> OwnByForeignWindow(QWindow *dialog, quint32 ownerId) {
  if (!ownerId) return {};
  std::shared_ptr<QWindow> owner(QWindow::fromWinId(ownerId));
  dialog->setTransientParent(owner.get());
  QPointer<QWindow> owned(dialog);
  return std::shared_ptr<void>(nullptr, [owned, owner](void *) {
    if (owned) owned->setTransientParent(nullptr);
  });
}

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

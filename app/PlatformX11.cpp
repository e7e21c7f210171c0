#include "app/PlatformX11.h"

#include "app/HostWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cstdlib>
#include <xcb/dpms.h>
#include <xcb/xcb.h>

namespace {

// Frames by reference from shared memory, through an X connection of the
// output's own.
class TX11Output : public TFrameOutput {
public:
  explicit TX11Output(QWindow *window) : Host(static_cast<quint32>(window->winId())) {}
  void Put(const QImage &frame, const QRegion &region) override { Host.PutRegion(frame, region); }

private:
  THostWindow Host;
};

// Qt makes its X windows without a background and leaves them to painting;
// with a black background pixel the server fills the window itself, and no
// image memory is needed at all.
class TServerBlackFill : public TBlackFill {
public:
  TServerBlackFill(QWindow *window, xcb_connection_t *connection) {
    const quint32 black = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->black_pixel;
    xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window->winId()), XCB_CW_BACK_PIXEL,
                                 &black);
  }
  void Exposed() override {}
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

} // namespace

// The window bypasses the window manager and is placed over the screen
// exactly, also where no window manager runs.
void TX11Platform::ShowFullScreenOn(QWindow *window, QScreen *screen) {
  window->setGeometry(screen->geometry());
  window->show();
}

// The screen's own pixels, whatever scale factor Qt applies to its windows
// (QT_SCALE_FACTOR and the like): frames go to the server unscaled.
QSize TX11Platform::FramePixels(const QScreen *screen) const {
  const QSize logical = screen->geometry().size();
  const qreal ratio = screen->devicePixelRatio();
  return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

// A level can be forced only while DPMS is enabled; where it was disabled, it
// is enabled for the night alone, so the server's own timeouts never turn a
// dashboard off by day. A server without DPMS (Xvfb) turns nothing off.
bool TX11Platform::DisplayPowerOff() {
  const bool dpms = DpmsOff();
  return Backlight.PowerOff() || dpms;
}

void TX11Platform::DisplayPowerOn() {
  Backlight.PowerOn();
  DpmsOn();
}

bool TX11Platform::DpmsOff() {
  xcb_connection_t *connection = X11Connection();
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

void TX11Platform::DpmsOn() {
  xcb_connection_t *connection = X11Connection();
  if (!PoweredOff || !connection) return;
  PoweredOff = false;
  xcb_dpms_force_level(connection, XCB_DPMS_DPMS_MODE_ON);
  if (!DpmsFoundEnabled) xcb_dpms_disable(connection);
  xcb_flush(connection);
}

std::unique_ptr<TFrameOutput> TX11Platform::NewFrameOutput(QWindow *window) {
  return std::make_unique<TX11Output>(window);
}

std::unique_ptr<TBlackFill> TX11Platform::NewBlackFill(QWindow *window) {
  xcb_connection_t *connection = X11Connection();
  if (!connection) return TQtPlatform::NewBlackFill(window);
  return std::make_unique<TServerBlackFill>(window, connection);
}

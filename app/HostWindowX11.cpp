#include "app/HostWindow.h"

#include "util/SharedMemoryImage.h"

#include <QSize>
#include <QSocketNotifier>
#include <cstdlib>
#include <fcntl.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

struct THostWindow::TNative {
  explicit TNative(THostWindow *owner, quint32 windowId);
  ~TNative();
  void ReadEvents();
  void TakeEvents(bool queuedOnly);
  bool QueryGeometry();
  bool Draw(const QImage &frame);
  void PutRegion(const QImage &frame, const QRegion &region);
  void PutImage(const QImage &image, QPoint at);
  void PutRows(const QImage &image, int top, int rows, QPoint at);
  bool SharedMemoryOffered();
  bool AttachShared(const QImage &frame);
  void PutShared(const QImage &frame, const QRegion &region);

  THostWindow *Owner;
  xcb_connection_t *Connection = nullptr;
  QSocketNotifier *Notifier = nullptr;
  quint32 Window = 0;
  quint32 Gc = 0;
  quint8 Depth = 0;
  QSize Size;
  bool Valid = false;
  bool ShmOffered = false;
  quint32 Segment = 0;       // the server's name for the attached memory
  quint64 SegmentSerial = 0; // which memory that is
};

THostWindow::THostWindow(quint32 windowId) : Native(std::make_unique<TNative>(this, windowId)) {}

THostWindow::~THostWindow() = default;

bool THostWindow::Exists() const { return Native->Valid; }

bool THostWindow::Draw(const QImage &frame) { return Native->Draw(frame); }

void THostWindow::PutRegion(const QImage &frame, const QRegion &region) { Native->PutRegion(frame, region); }

THostWindow::TNative::TNative(THostWindow *owner, quint32 windowId) : Owner(owner), Window(windowId) {
  Connection = xcb_connect(nullptr, nullptr);
  if (!Connection || xcb_connection_has_error(Connection) || !QueryGeometry()) return;
  // Structure events of the host tell us when it is resized or destroyed,
  // exposure events when part of it needs drawing again.
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
  xcb_change_window_attributes(Connection, Window, XCB_CW_EVENT_MASK, &mask);
  Gc = xcb_generate_id(Connection);
  xcb_create_gc(Connection, Gc, Window, 0, nullptr);
  xcb_flush(Connection);
  Notifier = new QSocketNotifier(xcb_get_file_descriptor(Connection), QSocketNotifier::Read, Owner);
  QObject::connect(Notifier, &QSocketNotifier::activated, Owner, [this] { ReadEvents(); });
  ShmOffered = SharedMemoryOffered();
  Valid = true;
}

// Memory handed over as a file needs MIT-SHM 1.2; a server across the network
// has no use for it and says so (or lacks the extension).
bool THostWindow::TNative::SharedMemoryOffered() {
  const xcb_query_extension_reply_t *extension = xcb_get_extension_data(Connection, &xcb_shm_id);
  if (!extension || !extension->present) return false;
  auto *reply = xcb_shm_query_version_reply(Connection, xcb_shm_query_version(Connection), nullptr);
  const bool offered =
      reply && (reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 2));
  free(reply);
  return offered;
}

THostWindow::TNative::~TNative() {
  delete Notifier;
  if (Connection) xcb_disconnect(Connection);
}

bool THostWindow::TNative::QueryGeometry() {
  xcb_generic_error_t *error = nullptr;
  auto *reply = xcb_get_geometry_reply(Connection, xcb_get_geometry(Connection, Window), &error);
  free(error);
  if (!reply) return false;
  Size = QSize(reply->width, reply->height);
  Depth = reply->depth;
  free(reply);
  return true;
}

void THostWindow::TNative::ReadEvents() { TakeEvents(false); }

// Events that arrived while we waited for a reply are already in xcb's queue,
// where the socket notifier cannot see them: the queue is checked after every
// request, the socket when it has data.
void THostWindow::TNative::TakeEvents(bool queuedOnly) {
  bool redraw = false;
  while (xcb_generic_event_t *event =
             queuedOnly ? xcb_poll_for_queued_event(Connection) : xcb_poll_for_event(Connection)) {
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY) Valid = false;
    if (type == XCB_CONFIGURE_NOTIFY) {
      const auto *e = reinterpret_cast<xcb_configure_notify_event_t *>(event);
      redraw |= QSize(e->width, e->height) != Size;
      Size = QSize(e->width, e->height);
    }
    if (type == XCB_EXPOSE) redraw |= reinterpret_cast<xcb_expose_event_t *>(event)->count == 0;
    free(event);
  }
  if (xcb_connection_has_error(Connection)) Valid = false;
  if (!Valid) {
    Notifier->setEnabled(false);
    emit Owner->Gone();
  } else if (redraw) {
    emit Owner->NeedsRedraw();
  }
}

bool THostWindow::TNative::Draw(const QImage &frame) {
  if (!Valid || !QueryGeometry()) {
    Valid = false;
    return false;
  }
  if (Size.isEmpty()) return true;
  PutImage(
      frame.scaled(Size, Qt::IgnoreAspectRatio, Qt::FastTransformation).convertToFormat(QImage::Format_RGB32),
      QPoint(0, 0));
  QMetaObject::invokeMethod(
      Owner, [this] { TakeEvents(true); }, Qt::QueuedConnection);
  return true;
}

void THostWindow::TNative::PutRegion(const QImage &frame, const QRegion &region) {
  if (!Valid) return;
  if (AttachShared(frame)) {
    PutShared(frame, region);
    return;
  }
  for (const QRect &r : region &frame.rect()) {
    // Whole rows lie one after the other in the frame; a narrower part is
    // copied out first so its rows do.
    if (r.width() == frame.width())
      PutRows(frame, r.top(), r.height(), r.topLeft());
    else
      PutImage(frame.copy(r), r.topLeft());
  }
  xcb_flush(Connection);
}

void THostWindow::TNative::PutImage(const QImage &image, QPoint at) {
  PutRows(image, 0, image.height(), at);
  xcb_flush(Connection);
}

// ZPixmap rows of 32-bit pixels match Qt's 32-bit formats on the usual 24/32-bit
// TrueColor visuals (the top byte is ignored); sent in bands so no request
// exceeds the server's limit.
void THostWindow::TNative::PutRows(const QImage &image, int top, int rows, QPoint at) {
  const uint32_t maxBytes = xcb_get_maximum_request_length(Connection) * 4 - 64;
  const int rowsPerBand = qMax(1, static_cast<int>(maxBytes / image.bytesPerLine()));
  for (int y = 0; y < rows; y += rowsPerBand) {
    const int band = qMin(rowsPerBand, rows - y);
    xcb_put_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, Gc, image.width(), band, at.x(), at.y() + y,
                  0, Depth, band * image.bytesPerLine(), image.constScanLine(top + y));
  }
}

// The server maps the frame's memory once; a frame in other memory (a new
// buffer after a resize) replaces it. A refusal ends the attempts: frames
// then go through the socket.
bool THostWindow::TNative::AttachShared(const QImage &frame) {
  const TSharedMemory memory = SharedMemoryOf(frame);
  if (!ShmOffered || memory.File < 0) return false;
  if (Segment && SegmentSerial == memory.Serial) return true;
  if (Segment) xcb_shm_detach(Connection, Segment);
  Segment = 0;
  const int file = fcntl(memory.File, F_DUPFD_CLOEXEC, 0); // xcb closes the one it sends
  if (file < 0) return false;
  const quint32 segment = xcb_generate_id(Connection);
  if (xcb_generic_error_t *error =
          xcb_request_check(Connection, xcb_shm_attach_fd_checked(Connection, segment, file, 1))) {
    free(error);
    ShmOffered = false;
    return false;
  }
  Segment = segment;
  SegmentSerial = memory.Serial;
  return true;
}

// The server reads the pixels when it handles the request, which may be after
// we have begun drawing the next frame into them. That needs no wait: every
// drawing is followed by a put of all it changed, handled after this one, so
// whatever this one reads, the screen ends up with the newest frame. Frames
// thus go out without a round trip to the server.
void THostWindow::TNative::PutShared(const QImage &frame, const QRegion &region) {
  for (const QRect &r : region &frame.rect())
    xcb_shm_put_image(Connection, Window, Gc, frame.width(), frame.height(), r.x(), r.y(), r.width(),
                      r.height(), r.x(), r.y(), Depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, Segment, 0);
  xcb_flush(Connection);
}

#include "app/HostWindow.h"

#include <QSize>
#include <QTimer>
#include <windows.h>

namespace {

// Windows tells of another process's window neither its destruction nor its
// resizing; both are looked for this often.
constexpr int WatchMs = 250;

// Window handles are 32-bit values that 64-bit Windows sign-extends, so the
// decimal id of the command line names the same window in either width.
HWND HandleOf(quint32 windowId) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<qint32>(windowId)));
}

QSize ClientSize(HWND window) {
  RECT client{};
  if (!GetClientRect(window, &client)) return {};
  return QSize(client.right - client.left, client.bottom - client.top);
}

// GDI's description of rows of 32-bit pixels, top row first: the memory of
// Qt's 32-bit formats on a little-endian machine (blue, green, red, unused).
BITMAPINFO TopDownInfo(QSize size) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.width();
  info.bmiHeader.biHeight = -size.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// GDI wants rows without padding; Qt's may have some.
QImage PackedRows(const QImage &image) {
  if (image.bytesPerLine() == qsizetype(image.width()) * 4 && image.depth() == 32) return image;
  return image.convertToFormat(QImage::Format_RGB32).copy();
}

} // namespace

struct THostWindow::TNative {
  TNative(THostWindow *owner, quint32 windowId);
  void Watch();
  bool Draw(const QImage &frame);
  void PutRegion(const QImage &frame, const QRegion &region);

  THostWindow *Owner;
  HWND Window;
  QSize Size;
  bool Valid = false;
  QTimer Watcher;
};

THostWindow::THostWindow(quint32 windowId) : Native(std::make_unique<TNative>(this, windowId)) {}

THostWindow::~THostWindow() = default;

bool THostWindow::Exists() const { return Native->Valid; }

bool THostWindow::Draw(const QImage &frame) { return Native->Draw(frame); }

void THostWindow::PutRegion(const QImage &frame, const QRegion &region) { Native->PutRegion(frame, region); }

THostWindow::TNative::TNative(THostWindow *owner, quint32 windowId)
    : Owner(owner), Window(HandleOf(windowId)) {
  if (!windowId || !IsWindow(Window)) return;
  Valid = true;
  Size = ClientSize(Window);
  QObject::connect(&Watcher, &QTimer::timeout, Owner, [this] { Watch(); });
  Watcher.start(WatchMs);
}

void THostWindow::TNative::Watch() {
  if (!IsWindow(Window)) {
    Valid = false;
    Watcher.stop();
    emit Owner->Gone();
    return;
  }
  const QSize size = ClientSize(Window);
  if (size == Size) return;
  Size = size;
  emit Owner->NeedsRedraw();
}

// GDI scales the whole frame into the client area; HALFTONE averages the
// pixels it leaves out, so a 1920 x 1080 dashboard stays legible in a
// preview a tenth of its size.
bool THostWindow::TNative::Draw(const QImage &frame) {
  if (!Valid || !IsWindow(Window)) {
    Valid = false;
    return false;
  }
  Size = ClientSize(Window);
  if (Size.isEmpty() || frame.isNull()) return true;
  const QImage rows = PackedRows(frame);
  const BITMAPINFO info = TopDownInfo(rows.size());
  const HDC dc = GetDC(Window);
  if (!dc) return IsWindow(Window);
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, 0, 0, Size.width(), Size.height(), 0, 0, rows.width(), rows.height(), rows.constBits(),
                &info, DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(Window, dc);
  return true;
}

void THostWindow::TNative::PutRegion(const QImage &frame, const QRegion &region) {
  if (!Valid) return;
  const HDC dc = GetDC(Window);
  if (!dc) return;
  for (const QRect &r : region &frame.rect()) {
    const QImage part = PackedRows(frame.copy(r));
    const BITMAPINFO info = TopDownInfo(part.size());
    SetDIBitsToDevice(dc, r.x(), r.y(), DWORD(r.width()), DWORD(r.height()), 0, 0, 0, UINT(r.height()),
                      part.constBits(), &info, DIB_RGB_COLORS);
  }
  ReleaseDC(Window, dc);
}

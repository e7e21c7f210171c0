#include "app/BackingStoreOutput.h"

#include <QPainter>
#include <QWindow>

namespace {

// The window's pixels that show the frame's rectangle `r`.
QRect ToLogical(const QRect &r, qreal scale) {
  if (scale == 1) return r;
  return QRectF(r.topLeft() / scale, r.size() / scale).toAlignedRect();
}

} // namespace

TBackingStoreOutput::TBackingStoreOutput(QWindow *window) : Window(window), Store(window) {}

// A frame of more pixels than the window (a scaled output) is drawn at the
// backing store's device pixels, which are the frame's.
void TBackingStoreOutput::Put(const QImage &frame, const QRegion &region) {
  const qreal scale = Window->width() > 0 ? qreal(frame.width()) / Window->width() : 1;
  const QRect logical(QPoint(0, 0), Window->size());
  QRegion area = region & QRect(QPoint(0, 0), frame.size());
  if (Store.size() != Window->size()) {
    // A new buffer holds nothing yet: all of it is drawn.
    Store.resize(Window->size());
    area = QRect(QPoint(0, 0), frame.size());
  }
  if (area.isEmpty() || logical.isEmpty()) return;
  QRegion target;
  for (const QRect &r : area) target += ToLogical(r, scale);
  Store.beginPaint(target);
  if (QPaintDevice *device = Store.paintDevice()) {
    QPainter painter(device);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : area) painter.drawImage(QRectF(r.topLeft() / scale, r.size() / scale), frame, r);
  }
  Store.endPaint();
  Store.flush(target);
}

void FillBlack(QWindow *window, std::unique_ptr<QBackingStore> &store) {
  if (!window->isExposed()) return;
  if (!store) store = std::make_unique<QBackingStore>(window);
  const QRect all(QPoint(0, 0), window->size());
  if (all.isEmpty()) return;
  store->resize(all.size());
  store->beginPaint(all);
  // The temporary painter ends with this statement, before endPaint().
  if (QPaintDevice *device = store->paintDevice()) QPainter(device).fillRect(all, Qt::black);
  store->endPaint();
  store->flush(all);
}

/*
 * Copies the changed part of a frame to a window at the same coordinates, or fills a window with
 * black; both paint between beginPaint() and endPaint() and then flush the same area.
 */
#include "app/BackingStoreOutput.h"

#include <QPainter>
#include <QWindow>

TBackingStoreOutput::TBackingStoreOutput(QWindow *window) : Window(window), Store(window) {}

void TBackingStoreOutput::Put(const QImage &frame, const QRegion &region) {
  QRegion area = region & QRect(QPoint(0, 0), Window->size());
  if (Store.size() != Window->size()) {
    // A new buffer holds nothing yet: all of it is drawn.
    Store.resize(Window->size());
    area = QRect(QPoint(0, 0), Window->size());
  }
  if (area.isEmpty()) return;
  Store.beginPaint(area);
  if (QPaintDevice *device = Store.paintDevice()) {
    QPainter painter(device);
    // Replaces the old pixels, alpha included, rather than blending with what the buffer still
    // holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : area)
      painter.drawImage(r, frame, r);
  }
  Store.endPaint();
  Store.flush(area);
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

#include "render/Compositor.h"

#include "render/Graphic.h"
#include "util/Images.h"
#include "widgets/Widgets.h"

#include <QPainter>
#include <cstring>

bool StaticLayerIsStale() {
  for (const auto &w : WidgetList)
    if (w->IsStatic && w->Changed) return true;
  return false;
}

namespace {

bool HasDynamicSurface() {
  for (const auto &w : WidgetList)
    if (!w->IsStatic && !w->Surface.isNull()) return true;
  return false;
}

// Unscaled, clipped to the layer, blended by the surface's alpha.
void DrawSurface(QPainter &painter, const TWidget &w) {
  if (!w.Surface.isNull()) painter.drawImage(w.Left, w.Top, w.Surface);
}

bool SameLayout(const QImage &a, const QImage &b) {
  return a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine();
}

// Copies the pixels into the image's own buffer when it has the same layout
// and nobody shares it: no allocation, so no fresh pages to fault in, and no
// detach that would copy the old content first. Otherwise into a new layer.
void CopyPixels(QImage &to, const QImage &from) {
  if (!to.isDetached() || !SameLayout(to, from))
    to = from.format() == QImage::Format_ARGB32_Premultiplied ? NewLayerImage(from.size()) : QImage();
  if (!from.isNull() && SameLayout(to, from))
    memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
  else
    to = from.copy();
}

// Copies the rows of each rectangle; the rest of `to` keeps what it holds.
void CopyRegion(QImage &to, const QImage &from, const QRegion &region) {
  const int bytesPerPixel = from.depth() / 8;
  for (const QRect &r : region & from.rect()) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      memcpy(to.scanLine(y) + r.left() * bytesPerPixel, from.constScanLine(y) + r.left() * bytesPerPixel,
             size_t(r.width()) * bytesPerPixel);
  }
}

// With a region, only that part of the layer is built again: the rest
// still shows the static widgets that did not render anew.
void RebuildStaticLayer(const QRegion &changed) {
  const bool partial = !changed.isEmpty() && SameLayout(StaticLayer, BaseLayer);
  if (partial)
    CopyRegion(StaticLayer, BaseLayer, changed);
  else
    CopyPixels(StaticLayer, BaseLayer);
  if (StaticLayer.isNull()) return;
  QPainter painter(&StaticLayer);
  if (partial) painter.setClipRegion(changed);
  for (const auto &w : WidgetList) {
    if (!w->IsStatic) continue;
    DrawSurface(painter, *w);
    w->Changed = false;
  }
}

} // namespace

void ComposeFrame(QImage &target, const QRegion &changed) {
  const bool rebuild = StaticLayerIsStale();
  if (rebuild) RebuildStaticLayer(changed);
  // A rebuilt static layer differs from the old one only where static
  // widgets rendered anew, which `changed` covers: a new value on the screen
  // costs a copy of where it is, not of the whole screen.
  const bool partial = !changed.isEmpty() && target.isDetached() && SameLayout(target, StaticLayer);
  if (partial)
    CopyRegion(target, StaticLayer, changed);
  else
    CopyPixels(target, StaticLayer);
  if (target.isNull() || !HasDynamicSurface()) return;
  QPainter painter(&target);
  if (partial) painter.setClipRegion(changed);
  for (const auto &w : WidgetList)
    if (!w->IsStatic) DrawSurface(painter, *w);
}



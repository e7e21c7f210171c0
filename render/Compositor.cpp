#include "render/Compositor.h"

#include "render/Graphic.h"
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

// Copies the pixels into the image's own buffer when it has the same layout
// and nobody shares it: no allocation, so no fresh pages to fault in, and no
// detach that would copy the old content first. Otherwise a deep copy.
void CopyPixels(QImage &to, const QImage &from) {
  if (to.isDetached() && to.size() == from.size() && to.format() == from.format() &&
      to.bytesPerLine() == from.bytesPerLine() && !from.isNull())
    memcpy(to.bits(), from.constBits(), size_t(from.sizeInBytes()));
  else
    to = from.copy();
}

void RebuildStaticLayer() {
  CopyPixels(StaticLayer, BaseLayer);
  if (StaticLayer.isNull()) return;
  QPainter painter(&StaticLayer);
  for (const auto &w : WidgetList) {
    if (!w->IsStatic) continue;
    DrawSurface(painter, *w);
    w->Changed = false;
  }
}

} // namespace

void ComposeFrame(QImage &target) {
  if (StaticLayerIsStale()) RebuildStaticLayer();
  CopyPixels(target, StaticLayer);
  if (target.isNull() || !HasDynamicSurface()) return;
  QPainter painter(&target);
  for (const auto &w : WidgetList)
    if (!w->IsStatic) DrawSurface(painter, *w);
}

QRegion DynamicRegion() {
  QRegion region;
  for (const auto &w : WidgetList)
    if (!w->IsStatic && !w->Surface.isNull()) region += QRect(w->Left, w->Top, w->Surface.width(), w->Surface.height());
  return region;
}

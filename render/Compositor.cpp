#include "render/Compositor.h"

#include "render/Graphic.h"
#include "util/Images.h"
#include "widgets/Widgets.h"

#include <QPainter>

namespace {

// Unscaled, clipped to the frame, blended by the surface's alpha.
void DrawSurface(QPainter &painter, const TWidget &w) {
  if (!w.Surface.isNull()) painter.drawImage(w.Left, w.Top, w.Surface);
}

// Composing in place keeps the rest of the previous frame; a target shared
// with someone else must not be written through.
bool ComposableInPlace(const QImage &target) {
  return target.isDetached() && target.size() == BaseLayer.size();
}

} // namespace

// A seconds clock thus costs, each second, the base layer's rows under it and
// the few surfaces that overlap it, drawn clipped: less than a copy of a
// cached screen-sized layer of the static widgets, and no such layer in memory.
void ComposeFrame(QImage &target, const QRegion &changed) {
  QRegion region = changed;
  if (!ComposableInPlace(target)) {
    target = NewLayerImage(BaseLayer.size());
    region = QRegion();
  }
  const bool partial = !region.isEmpty();
  if (!partial) region = target.rect();
  BaseLayer.DrawInto(target, region);
  QPainter painter;
  if (!target.isNull()) painter.begin(&target);
  if (partial) painter.setClipRegion(region & target.rect());
  for (const auto &w : WidgetList) {
    if (!w->IsStatic) continue;
    if (painter.isActive()) DrawSurface(painter, *w);
    w->Changed = false;
  }
  if (!painter.isActive()) return;
  for (const auto &w : WidgetList)
    if (!w->IsStatic) DrawSurface(painter, *w);
}

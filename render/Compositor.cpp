#include "render/Compositor.h"

#include "render/Graphic.h"
#include "util/Images.h"
#include "widgets/Widgets.h"

#include <QPainter>

namespace {

// Pixel for pixel (a surface made for a scaled layout already has the
// screen's resolution), clipped to the frame, blended by the surface's alpha.
void DrawSurface(QPainter &painter, const TWidget &w) {
  if (!w.Surface.isNull()) painter.drawImage(SurfaceRect(w).topLeft(), w.Surface);
}

// Composing in place keeps the rest of the previous frame; a target shared
// with someone else must not be written through.
bool ComposableInPlace(const QImage &target) {
  return target.isDetached() && target.size() == BaseLayer.size();
}

// Every static surface in list order, then every dynamic one over them;
// only inside clip, when there is one.
void DrawWidgets(QImage &target, const QRegion &clip) {
  QPainter painter(&target);
  if (!clip.isEmpty()) painter.setClipRegion(clip & target.rect());
  for (const auto &w : WidgetList)
    if (w->IsStatic) DrawSurface(painter, *w);
  for (const auto &w : WidgetList)
    if (!w->IsStatic) DrawSurface(painter, *w);
}

} // namespace

QRect SurfaceRect(const TWidget &w) {
  if (w.Surface.isNull()) return {};
  return QRect(Layout.Place(QRect(ClampPlace(w.Left), ClampPlace(w.Top), 1, 1)).topLeft(), w.Surface.size());
}

// A seconds clock thus costs, each second, the base layer's rows under it and
// the few surfaces that overlap it, drawn clipped: less than a copy of a
// cached screen-sized layer of the static widgets, and no such layer in memory.
void ComposeFrame(QImage &target, const QRegion &changed) {
  QRegion region = changed;
  if (!ComposableInPlace(target)) {
    target = NewLayerImage(BaseLayer.size());
    region = QRegion();
  }
  BaseLayer.DrawInto(target, region.isEmpty() ? QRegion(target.rect()) : region);
  if (!target.isNull()) DrawWidgets(target, region);
  for (const auto &w : WidgetList)
    if (w->IsStatic) w->Changed = false;
}

#include "render/Compositor.h"

#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QPainter>

namespace {

bool StaticLayerIsStale() {
  for (const auto &w : WidgetList)
    if (w->IsStatic && w->Changed) return true;
  return false;
}

bool HasDynamicSurface() {
  for (const auto &w : WidgetList)
    if (!w->IsStatic && !w->Surface.isNull()) return true;
  return false;
}

// Unscaled, clipped to the layer, blended by the surface's alpha.
void DrawSurface(QPainter &painter, const TWidget &w) {
  if (!w.Surface.isNull()) painter.drawImage(w.Left, w.Top, w.Surface);
}

void RebuildStaticLayer() {
  StaticLayer = BaseLayer.copy();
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
  if (target.size() == StaticLayer.size() && target.format() == StaticLayer.format()) {
    // Same geometry: copy the bytes into the existing buffer instead of
    // detaching a new one every frame.
    memcpy(target.bits(), StaticLayer.constBits(), StaticLayer.sizeInBytes());
  } else {
    target = StaticLayer.copy();
  }
  if (target.isNull() || !HasDynamicSurface()) return;
  QPainter painter(&target);
  for (const auto &w : WidgetList)
    if (!w->IsStatic) DrawSurface(painter, *w);
}

bool FrameIsStale() { return StaticLayerIsStale() || HasDynamicSurface(); }

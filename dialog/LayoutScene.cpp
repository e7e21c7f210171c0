#include "dialog/LayoutScene.h"

#include "render/Background.h"
#include "render/Compositor.h"
#include "util/Images.h"

#include <QMetaProperty>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Every published property past QObject's own, in declaration order.
QVariantList PropertiesOf(const QObject &w) {
  QVariantList values;
  const QMetaObject *meta = w.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
    values.append(meta->property(i).read(&w));
  return values;
}

// The bounds of the pixels a surface shows; transparent margins (the clock's
// screen-wide strip, a turned photo's corners) are no part of the widget.
QRect VisibleBounds(const QImage &surface) {
  if (surface.isNull()) return {};
  int top = surface.height(), bottom = -1, left = surface.width(), right = -1;
  for (int y = 0; y < surface.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(surface.constScanLine(y));
    int x = 0;
    while (x < surface.width() && qAlpha(row[x]) == 0)
      ++x;
    if (x == surface.width()) continue;
    int last = surface.width() - 1;
    while (qAlpha(row[last]) == 0)
      --last;
    top = std::min(top, y);
    bottom = y;
    left = std::min(left, x);
    right = std::max(right, last);
  }
  return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

TLayoutScene::TLayoutScene() : SavedLayout(Layout), SavedBase(BaseLayer) {}

TLayoutScene::~TLayoutScene() {
  for (TEntry &entry : Entries)
    GiveBack(entry);
  Layout = SavedLayout;
  BaseLayer = SavedBase;
}

// The widget draws for the screen it drew for before, as it did.
void TLayoutScene::GiveBack(TEntry &entry) const {
  TWidget *w = entry.Widget;
  if (!w) return;
  w->ScreenWidth = entry.ScreenWidth;
  w->ScreenHeight = entry.ScreenHeight;
  w->Scale = entry.Scale;
  w->MeasureDC = entry.MeasureDC;
}

void TLayoutScene::SetLayout(QSize layout, const QString &picture) {
  if (layout == Design && picture == Picture) return;
  Design = layout;
  Picture = picture;
  Built = false;
}

void TLayoutScene::Fit(QSize room) {
  if (Design.isEmpty() || room.isEmpty()) return;
  const QSize frame = FitLayout(room, Design).Fitted().size().boundedTo(room);
  if (Built && frame == FrameImage.size()) return;
  Fit_ = FitLayout(frame, Design);
  Layout = Fit_;
  FrameImage = NewLayerImage(frame);
  InstallBaseLayer(FrameImage, BuildBaseLayer(Picture, frame, Design));
  Built = false; // the widgets taken in now are drawn with the others below
  TakeList();
  Built = true;
  for (TEntry &entry : Entries)
    if (entry.Widget) {
      DrawFor(entry.Widget);
      entry.Properties = PropertiesOf(*entry.Widget);
    }
  ComposeFrame(FrameImage);
  for (TEntry &entry : Entries)
    if (entry.Widget) {
      entry.DrawnAt = SurfaceRect(*entry.Widget);
      entry.SurfaceKey = entry.Widget->Surface.cacheKey();
      entry.Visible = VisibleBounds(entry.Widget->Surface);
    }
}

// The widget measures and draws for the scene's frame, as it would for a
// screen of that size, and renders with its values as they are known.
void TLayoutScene::DrawFor(TWidget *w) const {
  w->ScreenWidth = Fit_.Design.width();
  w->ScreenHeight = Fit_.Design.height();
  w->Scale = Fit_.Scale;
  w->MeasureDC = &FrameImage;
  RunGuarded(*w, [w] { w->Refresh(); });
}

void TLayoutScene::Adopt(TWidget *w) {
  TEntry entry{w, {}, {}, 0, {}, w->ScreenWidth, w->ScreenHeight, w->Scale, w->MeasureDC};
  if (Built) DrawFor(w);
  entry.Properties = PropertiesOf(*w);
  Entries.push_back(std::move(entry));
}

const TLayoutScene::TEntry *TLayoutScene::EntryOf(const TWidget *w) const {
  for (const TEntry &entry : Entries)
    if (entry.Widget == w) return &entry;
  return nullptr;
}

// Left and Top only say where the compositor puts the surface: a widget
// moved by them is placed again, unless its surface was cut at the frame's
// right or bottom edge (or shows nothing), when it needs the part it could
// not show before. Any other change (the clock's place inside its strip,
// a size, a style) is drawn anew.
bool TLayoutScene::NeedsRendering(const TEntry &entry, const QVariantList &now) const {
  const QMetaObject *meta = entry.Widget->metaObject();
  const int first = QObject::staticMetaObject.propertyCount();
  bool moved = false;
  for (int i = 0; i < now.size() && i < entry.Properties.size(); ++i) {
    if (now[i] == entry.Properties[i]) continue;
    const char *name = meta->property(first + i).name();
    if (std::strcmp(name, "Left") != 0 && std::strcmp(name, "Top") != 0) return true;
    moved = true;
  }
  if (!moved) return now.size() != entry.Properties.size();
  const QRect was = entry.DrawnAt;
  return was.isEmpty() || was.right() >= FrameImage.width() - 1 || was.bottom() >= FrameImage.height() - 1;
}

// Widgets deleted, added or reordered in the dialog since the last pass.
QRegion TLayoutScene::TakeList() {
  QRegion changed;
  std::vector<TEntry> next;
  next.reserve(WidgetList.Count());
  bool reordered = false;
  for (int i = 0; i < WidgetList.Count(); ++i) {
    TWidget *w = WidgetList.Item(i);
    auto it = std::find_if(Entries.begin(), Entries.end(), [w](const TEntry &e) { return e.Widget == w; });
    if (it == Entries.end()) {
      Adopt(w);
      it = Entries.end() - 1;
    }
    // Kept in order, each is the first of those left.
    reordered |= it != Entries.begin();
    next.push_back(std::move(*it));
    Entries.erase(it);
  }
  for (TEntry &gone : Entries) {
    changed += gone.DrawnAt;
    GiveBack(gone);
  }
  Entries = std::move(next);
  if (reordered) changed += FrameImage.rect();
  return changed;
}

QRegion TLayoutScene::Sync() {
  if (!Built) return {};
  QRegion changed = TakeList();
  for (TEntry &entry : Entries) {
    TWidget *w = entry.Widget;
    const QVariantList now = PropertiesOf(*w);
    if (now != entry.Properties) {
      if (NeedsRendering(entry, now)) RunGuarded(*w, [w] { w->Refresh(); });
      entry.Properties = PropertiesOf(*w);
    }
    const QRect at = SurfaceRect(*w);
    const qint64 key = w->Surface.cacheKey();
    if (at == entry.DrawnAt && key == entry.SurfaceKey) continue;
    changed += entry.DrawnAt;
    changed += at;
    entry.DrawnAt = at;
    if (key != entry.SurfaceKey) entry.Visible = VisibleBounds(w->Surface);
    entry.SurfaceKey = key;
  }
  changed &= FrameImage.rect();
  if (!changed.isEmpty()) ComposeFrame(FrameImage, changed);
  return changed;
}

QRect TLayoutScene::FrameBox(const TWidget *w) const {
  const TEntry *entry = EntryOf(w);
  if (!entry || entry->Visible.isEmpty()) return {};
  return entry->Visible.translated(entry->DrawnAt.topLeft());
}

QPoint TLayoutScene::ToLayout(QPoint framePoint) const {
  const QPointF p = QPointF(framePoint - Fit_.Offset) / Fit_.Scale;
  return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

QPoint TLayoutScene::ToFrame(QPoint layoutPoint) const { return Fit_.Place(QRect(layoutPoint, QSize(1, 1))).topLeft(); }

QRect TLayoutScene::LayoutBox(const TWidget *w) const {
  const QRect box = FrameBox(w);
  if (box.isEmpty()) return {};
  return QRect(ToLayout(box.topLeft()), ToLayout(box.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
}

std::vector<TWidget *> TLayoutScene::DrawingOrder() const {
  std::vector<TWidget *> order;
  for (const bool statics : {true, false})
    for (const TEntry &entry : Entries)
      if (entry.Widget && entry.Widget->IsStatic == statics) order.push_back(entry.Widget);
  return order;
}

TWidget *TLayoutScene::WidgetAt(QPoint framePoint) const {
  const std::vector<TWidget *> order = DrawingOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (FrameBox(*it).contains(framePoint)) return *it;
  return nullptr;
}

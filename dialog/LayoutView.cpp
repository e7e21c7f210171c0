/*
 * Shows the scene's frame centred in the widget and turns mouse and key input into changes of the
 * widgets' place and size properties. A press records the starting geometries, each mouse move
 * writes new ones computed from those starts, and the release pushes the difference as one undo
 * step; arrow keys and aligning go straight to the undo stack. Each of these paths ends in
 * Applied, which has the scene compose what changed, repaints and signals the panel. The scene
 * exists only between show and hide, so code that needs it relies on that or checks for null.
 * Mouse positions are view pixels, while geometries and snapping are layout pixels.
 */
#include "dialog/LayoutView.h"

#include "widgets/Widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace {

// The pass also picks up changes made outside the view, so this is about the longest they take to
// appear.
constexpr int PassMs = 100;
constexpr int FitDelayMs = 120;
constexpr int HandleSize = 7;
constexpr int MinSide = 10; // the smallest size a handle leaves, in layout pixels

// The eight handles, clockwise from the top-left corner, and the edges each moves.
constexpr int HandleEdges[8] = {1 | 4, 4, 2 | 4, 2, 2 | 8, 8, 1 | 8, 1};

// Takes edge bits as HandleEdges combines them: 1 | 4 is the top-left corner and shares its
// diagonal with the bottom-right one, 2 | 8. The default serves the top and bottom edges, 4 and 8.
Qt::CursorShape CursorFor(int edges) {
  switch (edges) {
  case 1 | 4:
  case 2 | 8:
    return Qt::SizeFDiagCursor;
  case 2 | 4:
  case 1 | 8:
    return Qt::SizeBDiagCursor;
  case 1:
  case 2:
    return Qt::SizeHorCursor;
  default:
    return Qt::SizeVerCursor;
  }
}

// Halves go away from zero, so equal drags left and right give equal distances: 2.5 becomes 3 and
// -2.5 becomes -3.
int Rounded(double v) { return int(std::lround(v)); }

} // namespace

TLayoutView::TLayoutView(QUndoStack *undo, QWidget *parent) : QWidget(parent), Undo(undo) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is held, and the cursor could not
  // change when hovering over a handle.
  setMouseTracking(true);
  setMinimumSize(160, 90);
  Band = new QRubberBand(QRubberBand::Rectangle, this);
  PassTimer.setInterval(PassMs);
  connect(&PassTimer, &QTimer::timeout, this, &TLayoutView::Pass);
  FitTimer.setSingleShot(true);
  FitTimer.setInterval(FitDelayMs);
  connect(&FitTimer, &QTimer::timeout, this, [this] {
    if (!SceneData) return;
    SceneData->Fit(size());
    update();
  });
}

TLayoutView::~TLayoutView() = default;

// The values are kept even without a scene, because Build hands them to the next one. The scene's
// SetLayout only marks its frame as outdated; the Fit after it makes the new one.
void TLayoutView::SetLayout(QSize layout, const QString &picture) {
  LayoutSize = layout;
  Picture = picture;
  if (!SceneData) return;
  SceneData->SetLayout(layout, picture);
  SceneData->Fit(size());
  update();
}

void TLayoutView::Build() {
  SceneData = std::make_unique<TLayoutScene>();
  SceneData->SetLayout(LayoutSize, Picture);
  SceneData->Fit(size());
}

void TLayoutView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!SceneData) Build();
  PassTimer.start();
}

// Hidden, the view lets the widgets draw for the screen again.
void TLayoutView::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  PassTimer.stop();
  FitTimer.stop();
  Drag = TDrag::None;
  Band->hide();
  // Ending the scene restores the widgets and the compositor's state, so nothing may use SceneData
  // from here until the next show builds another.
  SceneData.reset();
}

void TLayoutView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Starting a running timer begins its wait again, so a series of resize events leads to one Fit,
  // after the last of them. Until then the old frame is painted, centred in the new size.
  if (SceneData) FitTimer.start();
}

// Added to a frame point this gives a view point, and subtracted it gives the way back. A frame
// 640 wide in a view 800 wide starts at x = 80.
QPoint TLayoutView::FrameOrigin() const {
  if (!SceneData) return {};
  const QSize frame = SceneData->Frame().size();
  return QPoint((width() - frame.width()) / 2, (height() - frame.height()) / 2);
}

QRect TLayoutView::ViewBox(const TWidget *w) const {
  return SceneData ? SceneData->FrameBox(w).translated(FrameOrigin()) : QRect();
}

void TLayoutView::Pass() {
  if (!SceneData) return;
  // Pointers to deleted widgets have become null. They go first, so that the last one left is a
  // live widget that can take over as current.
  Selected.removeAll(nullptr);
  if (!CurrentWidget && !Selected.isEmpty()) SetCurrent(Selected.last());
  if (!SceneData->Sync().isEmpty()) update();
}

void TLayoutView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  if (!SceneData) return;
  const QPoint origin = FrameOrigin();
  painter.drawImage(origin, SceneData->Frame());
  for (const QPointer<TWidget> &w : Selected) {
    if (!w) continue;
    const bool current = w == CurrentWidget;
    painter.setPen(QPen(palette().color(QPalette::Highlight), current ? 2 : 1, current ? Qt::SolidLine : Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom lines one past the rectangle. A box over pixels
    // 10 to 19 becomes 9 to 19, whose lines fall on 9 and 20, just outside the widget.
    painter.drawRect(ViewBox(w).adjusted(-1, -1, 0, 0));
  }
  // The same condition as in HandleAt; the two must agree, or handles would show that cannot be
  // grabbed, or the reverse.
  if (CurrentWidget && Selected.size() == 1 && PlaceKeysFor(CurrentWidget->TypeName).Resizable()) {
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    for (const QRect &handle : Handles(ViewBox(CurrentWidget)))
      painter.drawRect(handle.adjusted(0, 0, -1, -1));
  }
  // The line a dragged edge or centre snapped to, across the whole frame.
  painter.setPen(QPen(QColor(0, 220, 255), 1));
  const QRect frame(origin, SceneData->Frame().size());
  if (Guides.X.Guided) {
    const int x = origin.x() + SceneData->ToFrame({Guides.X.Guide, 0}).x();
    painter.drawLine(x, frame.top(), x, frame.bottom());
  }
  if (Guides.Y.Guided) {
    const int y = origin.y() + SceneData->ToFrame({0, Guides.Y.Guide}).y();
    painter.drawLine(frame.left(), y, frame.right(), y);
  }
}

// The order of the centres must match HandleEdges, since HandleAt uses one index for both. Right
// and bottom are taken one past the last pixel: a box at 100 with width 50 has its edges at 100
// and 150 and its middle at 125, and the handle on the left edge covers 97 to 103. A widget that
// shows nothing gets no handles.
QList<QRect> TLayoutView::Handles(const QRect &box) const {
  QList<QRect> handles;
  if (box.isEmpty()) return handles;
  const int l = box.left(), r = box.right() + 1, t = box.top(), b = box.bottom() + 1;
  const int cx = (l + r) / 2, cy = (t + b) / 2;
  const QPoint centres[8] = {{l, t}, {cx, t}, {r, t}, {r, cy}, {r, b}, {cx, b}, {l, b}, {l, cy}};
  for (const QPoint &c : centres)
    handles.append(QRect(c - QPoint(HandleSize / 2, HandleSize / 2), QSize(HandleSize, HandleSize)));
  return handles;
}

int TLayoutView::HandleAt(QPoint p) const {
  if (!CurrentWidget || Selected.size() != 1 || !PlaceKeysFor(CurrentWidget->TypeName).Resizable()) return NoEdge;
  const QList<QRect> handles = Handles(ViewBox(CurrentWidget));
  // Where the handles of a small box overlap, the first in clockwise order from the top-left wins.
  for (int i = 0; i < handles.size(); ++i)
    if (handles[i].contains(p)) return HandleEdges[i];
  return NoEdge;
}

// The member is set before the signal goes out, so a receiver that asks for Current() gets the new
// widget. Setting the same widget again sends nothing.
void TLayoutView::SetCurrent(TWidget *w) {
  if (CurrentWidget == w) return;
  CurrentWidget = w;
  emit CurrentChanged(w);
}

void TLayoutView::SelectOnly(TWidget *w) {
  Selected.clear();
  if (w) Selected.append(w);
  SetCurrent(w);
  update();
}

QList<TWidget *> TLayoutView::Selection() const {
  QList<TWidget *> widgets;
  for (const QPointer<TWidget> &w : Selected)
    if (w) widgets.append(w);
  return widgets;
}

// Selected widgets are left out because they move along with the drag and would otherwise be
// snapping targets for themselves.
QList<QRect> TLayoutView::OtherBoxes() const {
  QList<QRect> boxes;
  for (TWidget *w : SceneData->DrawingOrder())
    if (!Selected.contains(w))
      if (const QRect box = SceneData->LayoutBox(w); !box.isEmpty()) boxes.append(box);
  return boxes;
}

void TLayoutView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !SceneData) return;
  setFocus();
  const QPoint at = event->position().toPoint();
  // Handles are tested before widgets, as they reach beyond the box and may lie over a neighbour.
  if (const int edges = HandleAt(at)) {
    DragEdges = edges;
    BeginDrag(TDrag::Resize, at);
    return;
  }
  TWidget *hit = SceneData->WidgetAt(at - FrameOrigin());
  const bool adding = event->modifiers() & Qt::ControlModifier;
  if (!hit) {
    if (!adding) SelectOnly(nullptr);
    BeginDrag(TDrag::Band, at);
    Band->setGeometry(QRect(at, QSize()));
    Band->show();
    return;
  }
  if (adding && Selected.contains(hit)) {
    Selected.removeAll(hit);
    SetCurrent(Selected.isEmpty() ? nullptr : Selected.last().data());
    update();
    return;
  }
  // A plain press on a widget already selected keeps the whole selection, so that the group can be
  // dragged; the release narrows it if no move followed.
  if (adding)
    Selected.append(hit);
  else if (!Selected.contains(hit))
    Selected = {hit};
  // Must come before BeginDrag, which puts the current widget at the front of Starts.
  SetCurrent(hit);
  update();
  BeginDrag(TDrag::Move, at);
}

// Keeps geometries and visible boxes as they are at the press. Later moves are computed from these
// and the total pointer offset, so rounding and snapping do not add up from event to event.
void TLayoutView::BeginDrag(TDrag drag, QPoint at) {
  Drag = drag;
  PressAt = at;
  Starts.clear();
  // The grabbed widget first: it is the one that snaps.
  QList<TWidget *> widgets = Selection();
  if (CurrentWidget && widgets.removeAll(CurrentWidget.data())) widgets.prepend(CurrentWidget);
  for (TWidget *w : widgets) {
    const TPlaceKeys keys = PlaceKeysFor(w->TypeName);
    Starts.push_back({w, keys, GeometryOf(*w, keys), SceneData->LayoutBox(w)});
  }
}

void TLayoutView::mouseMoveEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  switch (Drag) {
  case TDrag::None:
    if (const int edges = HandleAt(at))
      setCursor(CursorFor(edges));
    else
      unsetCursor();
    return;
  case TDrag::Band:
    Band->setGeometry(QRect(PressAt, at).normalized());
    return;
  case TDrag::Move:
    MoveBy(at - PressAt);
    return;
  case TDrag::Resize:
    ResizeBy(at - PressAt);
    return;
  }
}

// The selection follows the pointer in whole layout pixels; the grabbed
// widget snaps and the others keep their distance to it.
void TLayoutView::MoveBy(QPoint viewDelta) {
  if (Starts.empty() || !SceneData) return;
  const double scale = SceneData->Scale();
  // At a scale of 0.5, 15 view pixels are 30 layout pixels.
  const QPoint delta(Rounded(viewDelta.x() / scale), Rounded(viewDelta.y() / scale));
  const TStart &lead = Starts.front();
  Guides = SnapMove(lead.Box, lead.Geometry.Place, delta, OtherBoxes(), Snap);
  for (const TStart &start : Starts) {
    if (!start.Widget) continue;
    TGeometry g = start.Geometry;
    // Every widget gets the lead's snapped distance, not one of its own, which keeps the group's
    // spacing.
    g.Place += Guides.Delta();
    SetGeometry(*start.Widget, start.Keys, g);
  }
  Applied();
}

void TLayoutView::ResizeBy(QPoint viewDelta) {
  if (Starts.size() != 1 || !Starts.front().Widget || !SceneData) return;
  const TStart &start = Starts.front();
  const double scale = SceneData->Scale();
  const QPoint delta(Rounded(viewDelta.x() / scale), Rounded(viewDelta.y() / scale));
  const QList<QRect> others = OtherBoxes();
  TGeometry g = start.Geometry;
  Guides = {};
  // One axis: the far or the near edge moves; the near one takes the place along.
  const auto axis = [&](bool horizontal, int nearEdge, int farEdge, TSnapLine &guide) {
    // Snapping works on the visible box and the growth on the size property, since the two need
    // not be equal. SnapEdge is given the edge already moved by d, so its Delta is only the
    // correction added to d.
    const int d = horizontal ? delta.x() : delta.y();
    const int side = horizontal ? g.Size.width() : g.Size.height();
    const int boxStart = horizontal ? start.Box.left() : start.Box.top();
    const int boxEnd = boxStart + (horizontal ? start.Box.width() : start.Box.height());
    int grown = 0;
    if (DragEdges & farEdge) {
      guide = SnapEdge(boxEnd + d, horizontal, others, Snap);
      // The limit applies to the resulting side: from 40 with d = -35 and no snap, the larger of
      // 10 and 5 is 10, so grown is -30.
      grown = std::max(MinSide, side + d + guide.Delta) - side;
    } else if (DragEdges & nearEdge) {
      guide = SnapEdge(boxStart + d, horizontal, others, Snap);
      // Moving the near edge inwards shrinks the side, hence the minus signs. From 40 with d = 35,
      // grown is -30 and the place advances by 30, so the far edge stays where it was even at the
      // limit.
      grown = std::max(MinSide, side - d - guide.Delta) - side;
      (horizontal ? g.Place.rx() : g.Place.ry()) -= grown;
    }
    (horizontal ? g.Size.rwidth() : g.Size.rheight()) += grown;
  };
  axis(true, LeftEdge, RightEdge, Guides.X);
  axis(false, TopEdge, BottomEdge, Guides.Y);
  SetGeometry(*start.Widget, start.Keys, g);
  Applied();
}

void TLayoutView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  // Cleared first, so the drag is already over when Commit sets off signals and a repaint. Starts
  // must last until after Commit, which reads it.
  const TDrag drag = std::exchange(Drag, TDrag::None);
  Guides = {};
  if (drag == TDrag::Band) {
    Band->hide();
    SelectInBand(Band->geometry(), event->modifiers() & Qt::ControlModifier);
  } else if (drag == TDrag::Move) {
    Commit(tr("Move"));
    // A click on one of several selected widgets, without a move, selects it alone.
    if (event->position().toPoint() == PressAt && !(event->modifiers() & Qt::ControlModifier))
      SelectOnly(CurrentWidget);
  } else if (drag == TDrag::Resize) {
    Commit(tr("Resize"));
  }
  Starts.clear();
  update();
}

// Touching the band is enough to be selected. Of the widgets newly caught, the last drawn becomes
// current; if none is caught while adding, the current one stays.
void TLayoutView::SelectInBand(const QRect &band, bool adding) {
  if (!adding) Selected.clear();
  TWidget *last = nullptr;
  for (TWidget *w : SceneData->DrawingOrder())
    if (!Selected.contains(w) && ViewBox(w).intersects(band)) {
      Selected.append(w);
      last = w;
    }
  if (last) SetCurrent(last);
  if (Selected.isEmpty()) SetCurrent(nullptr);
  update();
}

// The finished drag becomes one undo step: from where it started to where
// it ended (already there, so doing it again changes nothing).
void TLayoutView::Commit(const QString &text) {
  std::vector<TGeometryChange> changes;
  for (const TStart &start : Starts)
    if (start.Widget) {
      const TGeometry now = GeometryOf(*start.Widget, start.Keys);
      // Widgets that ended where they began are left out, so a mere click adds no undo step.
      if (now != start.Geometry) changes.push_back({start.Widget.data(), start.Keys, start.Geometry, now});
    }
  if (!changes.empty()) Undo->push(new TLayoutCommand(text, std::move(changes), [this] { Applied(); }));
}

// Pairs moves with Selection() by index, so callers must build the list in that order. Nothing is
// moved here directly: pushing a command runs its redo, which sets the new geometries.
void TLayoutView::Apply(const QList<QPoint> &moves, const QString &text) {
  const QList<TWidget *> widgets = Selection();
  std::vector<TGeometryChange> changes;
  for (int i = 0; i < widgets.size() && i < moves.size(); ++i) {
    if (moves[i].isNull()) continue;
    const TPlaceKeys keys = PlaceKeysFor(widgets[i]->TypeName);
    TGeometry after = GeometryOf(*widgets[i], keys);
    const TGeometry before = after;
    after.Place += moves[i];
    changes.push_back({widgets[i], keys, before, after});
  }
  if (!changes.empty()) Undo->push(new TLayoutCommand(text, std::move(changes), [this] { Applied(); }));
}

void TLayoutView::Align(TAlign how) {
  if (!SceneData) return;
  // A widget that shows nothing has no edge to align; it stays.
  const QList<TWidget *> widgets = Selection();
  QList<QRect> boxes;
  for (TWidget *w : widgets)
    if (const QRect box = SceneData->LayoutBox(w); !box.isEmpty()) boxes.append(box);
  const QList<QPoint> shown = AlignMoves(boxes, how);
  QList<QPoint> moves;
  qsizetype next = 0;
  // Walks the selection again to put the results back at their widgets' indexes. If the second of
  // three shows nothing, boxes and shown hold two entries, and moves becomes the first result, a
  // null point, and the second result.
  for (TWidget *w : widgets)
    moves.append(SceneData->LayoutBox(w).isEmpty() ? QPoint() : shown.value(next++));
  Apply(moves, tr("Align"));
}

void TLayoutView::Applied() {
  Pass();
  // Pass repaints only if the frame changed, but the outlines and guide lines are drawn over the
  // frame and may need it anyway.
  update();
  emit GeometryChanged(CurrentWidget);
}

void TLayoutView::keyPressEvent(QKeyEvent *event) {
  const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
  QPoint move;
  switch (event->key()) {
  case Qt::Key_Left:
    move = {-step, 0};
    break;
  case Qt::Key_Right:
    move = {step, 0};
    break;
  case Qt::Key_Up:
    move = {0, -step};
    break;
  case Qt::Key_Down:
    move = {0, step};
    break;
  default:
    QWidget::keyPressEvent(event);
    return;
  }
  // Each key press is a step of its own and ignores snapping. With nothing selected the list is
  // empty and nothing is pushed.
  Apply(QList<QPoint>(Selection().size(), move), tr("Move"));
}

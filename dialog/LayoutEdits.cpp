/*
 * Works out the numbers behind moving, resizing and aligning widgets: which properties hold a
 * kind's place and size, and how far a drag is pulled onto another box's line or onto the grid.
 * The snapping and aligning functions calculate on rectangles and return offsets without touching
 * a widget. Widgets change through SetGeometry, which TLayoutCommand uses for both undo and redo.
 * The keys passed along with a widget must be those of its own kind.
 */
#include "dialog/LayoutEdits.h"

#include "dialog/Panels.h"

#include <QVariant>
#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>

// The panel table is where a kind says what its "Left" and "Top" edit (the
// clock's "Left" is the place of its time inside the screen-wide strip), so
// the layout window moves the same numbers the user types.
TPlaceKeys PlaceKeysFor(const QString &typeName) {
  TPlaceKeys keys;
  const TPanelTable *table = PanelTableFor(typeName);
  if (!table) return keys;
  for (const TPanelRow &row : table->Rows) {
    // The place is found by the row's caption, since the property behind "Left:" differs between
    // kinds; the size is found by the property name itself.
    if (std::strcmp(row.Caption, "Left:") == 0) keys.X = row.Property;
    if (std::strcmp(row.Caption, "Top:") == 0) keys.Y = row.Property;
    if (std::strcmp(row.Property, "Width") == 0) keys.Width = row.Property;
    if (std::strcmp(row.Property, "Height") == 0) keys.Height = row.Property;
  }
  // Both size keys go together, so a kind that is not resizable does not keep a single one.
  if (!keys.Resizable()) keys.Width = keys.Height = nullptr;
  return keys;
}

TGeometry GeometryOf(const QObject &widget, const TPlaceKeys &keys) {
  TGeometry g;
  g.Place = QPoint(widget.property(keys.X).toInt(), widget.property(keys.Y).toInt());
  // Without size keys the size stays at its default, and SetGeometry does not write it.
  if (keys.Resizable()) g.Size = QSize(widget.property(keys.Width).toInt(), widget.property(keys.Height).toInt());
  return g;
}

void SetGeometry(QObject &widget, const TPlaceKeys &keys, const TGeometry &geometry) {
  widget.setProperty(keys.X, geometry.Place.x());
  widget.setProperty(keys.Y, geometry.Place.y());
  if (keys.Resizable() && geometry.Size.isValid()) {
    widget.setProperty(keys.Width, geometry.Size.width());
    widget.setProperty(keys.Height, geometry.Size.height());
  }
}

namespace {

// Left, centre and right of a box (or top, centre and bottom), as lines
// between pixels: a box at 10 of width 20 has its edges at 10 and 30.
std::array<int, 3> Lines(const QRect &box, bool horizontal) {
  const int start = horizontal ? box.left() : box.top();
  const int length = horizontal ? box.width() : box.height();
  // The far edge is start + length because QRect::right() is one pixel less. Halves round down: a
  // box at 10 of width 21 gives 10, 20 and 31.
  return {start, start + length / 2, start + length};
}

// The nearest of the others' lines to any of `moving`, within reach.
TSnapLine NearestLine(const std::array<int, 3> &moving, std::size_t count, bool horizontal,
                      const QList<QRect> &others, int reach) {
  TSnapLine best;
  // One more than the reach, so that a line exactly at the reach still counts: with reach 5, a
  // distance of 5 is below 6. On a tie the line found first stays.
  int bestDistance = reach + 1;
  for (const QRect &other : others)
    for (const int target : Lines(other, horizontal))
      for (std::size_t i = 0; i < count; ++i) {
        const int distance = std::abs(target - moving[i]);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = {target - moving[i], true, target};
        }
      }
  return best;
}

int OntoGrid(int value, int grid) {
  if (grid <= 1) return value;
  // Rounds to the nearest multiple, halves upwards, also below zero: on a grid of 10, 14 gives 10,
  // 15 gives 20 and -15 gives -10. The check above also keeps a grid of 0 from dividing.
  return int(std::floor(double(value) / grid + 0.5)) * grid;
}

TSnapLine SnapAxis(const QRect &box, int place, int delta, bool horizontal, const QList<QRect> &others,
                   const TSnapOptions &options) {
  if (!options.On) return {delta};
  const QRect moved = horizontal ? box.translated(delta, 0) : box.translated(0, delta);
  // A line of another box wins over the grid, which is tried only when none is within reach.
  const TSnapLine near = NearestLine(Lines(moved, horizontal), 3, horizontal, others, options.Reach);
  if (near.Guided) return {delta + near.Delta, true, near.Guide};
  // The grid applies to the place the user types, which need not be the box's corner. With place
  // 13, delta 4 and grid 10, 17 goes to 20 and the result is 7.
  return {OntoGrid(place + delta, options.Grid) - place};
}

} // namespace

TSnappedMove SnapMove(const QRect &box, QPoint place, QPoint delta, const QList<QRect> &others,
                      const TSnapOptions &options) {
  // The axes are independent: one may catch a line while the other falls onto the grid.
  return {SnapAxis(box, place.x(), delta.x(), true, others, options),
          SnapAxis(box, place.y(), delta.y(), false, others, options)};
}

TSnapLine SnapEdge(int edge, bool horizontal, const QList<QRect> &others, const TSnapOptions &options) {
  if (!options.On) return {};
  // Only the first of the three entries is compared, as the count is 1. The result is the
  // correction to the edge, not a whole move: edge 47 on a grid of 10 gives 3.
  const TSnapLine near = NearestLine({edge, edge, edge}, 1, horizontal, others, options.Reach);
  if (near.Guided) return near;
  return {OntoGrid(edge, options.Grid) - edge};
}

// Returns one move per box in the order given, measured against the rectangle around them all, so
// the outermost box stays put when aligning to its side.
QList<QPoint> AlignMoves(const QList<QRect> &boxes, TAlign how) {
  QList<QPoint> moves;
  if (boxes.isEmpty()) return moves;
  QRect all;
  for (const QRect &box : boxes)
    all |= box;
  for (const QRect &box : boxes) {
    switch (how) {
    case TAlign::Left:
      moves.append({all.left() - box.left(), 0});
      break;
    case TAlign::Right:
      moves.append({all.right() - box.right(), 0});
      break;
    case TAlign::HCentre:
      // With all from 0 to 100 wide and a box at 10 of width 20, the centres are 50 and 20 and the
      // box moves by 30.
      moves.append({(all.left() + all.width() / 2) - (box.left() + box.width() / 2), 0});
      break;
    case TAlign::Top:
      moves.append({0, all.top() - box.top()});
      break;
    case TAlign::Bottom:
      moves.append({0, all.bottom() - box.bottom()});
      break;
    case TAlign::VCentre:
      moves.append({0, (all.top() + all.height() / 2) - (box.top() + box.height() / 2)});
      break;
    }
  }
  return moves;
}

TLayoutCommand::TLayoutCommand(const QString &text, std::vector<TGeometryChange> changes,
                               std::function<void()> applied)
    : QUndoCommand(text), Changes(std::move(changes)), Applied(std::move(applied)) {}

void TLayoutCommand::undo() { Apply(false); }
// QUndoStack calls redo() when a command is pushed, so the new geometry is written then too. Apply
// sets absolute values, so writing them over a finished drag changes nothing.
void TLayoutCommand::redo() { Apply(true); }

void TLayoutCommand::Apply(bool after) {
  for (const TGeometryChange &change : Changes)
    if (change.Widget) SetGeometry(*change.Widget, change.Keys, after ? change.After : change.Before);
  // Called once after all the changes, so the listener sees the finished state. An empty function
  // is allowed.
  if (Applied) Applied();
}

#pragma once
// What the layout window does to widgets, apart from how it draws them: which
// properties hold a kind's place and size, snapping a move to a grid or to
// other widgets' edges, aligning several widgets, and the undoable change of
// places. All figures are layout pixels.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUndoCommand>
#include <functional>
#include <vector>

// The properties a kind's panel edits as its place ("Left:", "Top:") and, for
// kinds whose size the user sets, its size; Width and Height are null where
// the kind measures itself (a text is as large as it is).
struct TPlaceKeys {
  const char *X = "Left";
  const char *Y = "Top";
  const char *Width = nullptr;
  const char *Height = nullptr;
  bool Resizable() const { return Width && Height; }
};
TPlaceKeys PlaceKeysFor(const QString &typeName);

struct TGeometry {
  QPoint Place;
  QSize Size; // invalid for kinds that are not resizable
  bool operator==(const TGeometry &) const = default;
};
TGeometry GeometryOf(const QObject &widget, const TPlaceKeys &keys);
void SetGeometry(QObject &widget, const TPlaceKeys &keys, const TGeometry &geometry);

struct TSnapOptions {
  bool On = false;
  int Grid = 10;  // the places' step when no edge is near
  int Reach = 6;  // how near another widget's edge or centre pulls
};

// One axis of a snapped move: how far to go, and the line it snapped to.
struct TSnapLine {
  int Delta = 0;
  bool Guided = false; // snapped to another widget, at Guide
  int Guide = 0;
};

// Moving `box` (whose place property is `place`) by `delta`: with snapping
// on, an edge or the centre of the box that lands within reach of another
// box's edge or centre goes onto it (the nearest wins); otherwise the place
// goes onto the grid.
struct TSnappedMove {
  TSnapLine X, Y;
  QPoint Delta() const { return {X.Delta, Y.Delta}; }
};
TSnappedMove SnapMove(const QRect &box, QPoint place, QPoint delta, const QList<QRect> &others,
                      const TSnapOptions &options);
// The same for one edge that a resize moves (its position after the change).
TSnapLine SnapEdge(int edge, bool horizontal, const QList<QRect> &others, const TSnapOptions &options);

enum class TAlign { Left, HCentre, Right, Top, VCentre, Bottom };
// How far each box moves so that they line up: edges on the outermost of
// them, centres on the centre of the area they cover together.
QList<QPoint> AlignMoves(const QList<QRect> &boxes, TAlign how);

// One undoable step of the layout: the geometries of some widgets before and
// after. `applied` runs after each undo and redo, so the view follows; a
// widget deleted meanwhile is passed over.
struct TGeometryChange {
  QPointer<QObject> Widget;
  TPlaceKeys Keys;
  TGeometry Before, After;
};
class TLayoutCommand : public QUndoCommand {
public:
  TLayoutCommand(const QString &text, std::vector<TGeometryChange> changes, std::function<void()> applied);
  void undo() override;
  void redo() override;

private:
  void Apply(bool after);
  std::vector<TGeometryChange> Changes;
  std::function<void()> Applied;
};

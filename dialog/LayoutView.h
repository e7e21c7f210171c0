#pragma once
// The dashboard in the layout window, scaled to fit it: a click selects the
// topmost widget under the pointer (Ctrl+click adds or takes away, a drag over
// empty space selects with a rubber band), a drag moves the selection, the
// handles of a widget whose size the user sets resize it, and the arrow keys
// move the selection by one layout pixel (ten with Shift). Every finished
// change is one step of the undo stack.

#include "dialog/LayoutEdits.h"
#include "dialog/LayoutScene.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

class QRubberBand;
class QUndoStack;
class TWidget;

class TLayoutView : public QWidget {
  Q_OBJECT
public:
  TLayoutView(QUndoStack *undo, QWidget *parent = nullptr);
  ~TLayoutView() override;

  // The layout's size and background picture; they take effect at once
  // while the view shows.
  void SetLayout(QSize layout, const QString &picture);
  TSnapOptions Snap;

  // The selection; the current widget is the one the panel shows.
  void SelectOnly(TWidget *w);
  QList<TWidget *> Selection() const;
  TWidget *Current() const { return CurrentWidget; }
  void Align(TAlign how);

  // The scene, while the view shows (else null): its frame is the picture.
  const TLayoutScene *Scene() const { return SceneData.get(); }
  // Where the frame lies in the view, and a widget's visible box there.
  QPoint FrameOrigin() const;
  QRect ViewBox(const TWidget *w) const;
  // Takes in what the dialog changed (places typed, widgets added) and
  // repaints what that touched; runs by itself a few times a second.
  void Pass();

signals:
  void CurrentChanged(TWidget *w);
  // The place or size of the current widget changed here.
  void GeometryChanged(TWidget *w);

protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

private:
  enum TEdge { NoEdge = 0, LeftEdge = 1, RightEdge = 2, TopEdge = 4, BottomEdge = 8 };
  enum class TDrag { None, Move, Resize, Band };
  struct TStart {
    QPointer<TWidget> Widget;
    TPlaceKeys Keys;
    TGeometry Geometry;
    QRect Box; // layout pixels
  };

  void Build();
  void SetCurrent(TWidget *w);
  int HandleAt(QPoint p) const;
  QList<QRect> Handles(const QRect &box) const;
  QList<QRect> OtherBoxes() const;
  void BeginDrag(TDrag drag, QPoint at);
  void MoveBy(QPoint viewDelta);
  void ResizeBy(QPoint viewDelta);
  void SelectInBand(const QRect &band, bool adding);
  void Commit(const QString &text);
  void Apply(const QList<QPoint> &moves, const QString &text);
  void Applied();

  QUndoStack *Undo;
  std::unique_ptr<TLayoutScene> SceneData;
  QSize LayoutSize;
  QString Picture;
  QList<QPointer<TWidget>> Selected;
  QPointer<TWidget> CurrentWidget;
  TDrag Drag = TDrag::None;
  int DragEdges = NoEdge;
  QPoint PressAt;
  std::vector<TStart> Starts;
  TSnappedMove Guides;
  QRubberBand *Band = nullptr;
  QTimer PassTimer;
  QTimer FitTimer; // a resize settles before the widgets draw at the new size
};

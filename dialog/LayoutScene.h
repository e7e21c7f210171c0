#pragma once
// The dashboard as the layout window shows it: the base layer and every
// widget of the list composed into one frame by the screensaver's own
// background and compositor code, at the size the window has room for.
//
// While a scene lives, the widgets draw for its frame and the compositor's
// layout fit and base layer are the scene's; it gives both back when it ends.
// Each pass notices what changed: a widget that moved is placed again, one
// whose other properties changed is rendered again, and a new surface (a
// value that came) is composed where it lies; only that region is composed.

#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QVariant>
#include <vector>

class TLayoutScene {
public:
  TLayoutScene();
  ~TLayoutScene();
  TLayoutScene(const TLayoutScene &) = delete;
  TLayoutScene &operator=(const TLayoutScene &) = delete;

  // The layout's own size (the design size, else the screen's) and the
  // background picture; the frame is made anew at the next Fit.
  void SetLayout(QSize layout, const QString &picture);
  // Makes the frame as large as the layout scaled to fit `room`, and every
  // widget draws for it again; nothing happens when that size stays.
  void Fit(QSize room);
  const QImage &Frame() const { return FrameImage; }
  QSize LayoutSize() const { return Design; }
  // Frame pixels per layout pixel.
  double Scale() const { return Fit_.Scale; }

  // Takes the list's changes in and composes what they touched; returns
  // that region of the frame (empty when nothing changed).
  QRegion Sync();

  // What a widget shows, in frame pixels: the bounds of its surface's
  // visible pixels; empty when it shows nothing.
  QRect FrameBox(const TWidget *w) const;
  // The same in layout pixels.
  QRect LayoutBox(const TWidget *w) const;
  // The topmost widget whose visible part holds the point, in drawing order.
  TWidget *WidgetAt(QPoint framePoint) const;
  // The widgets in the order the compositor draws them.
  std::vector<TWidget *> DrawingOrder() const;
  // A frame point as a layout point, and back.
  QPoint ToLayout(QPoint framePoint) const;
  QPoint ToFrame(QPoint layoutPoint) const;

private:
  struct TEntry {
    QPointer<TWidget> Widget;
    QVariantList Properties; // as they were when it was last drawn
    QRect DrawnAt;           // its surface's place in the frame
    qint64 SurfaceKey = 0;
    QRect Visible;           // within the surface
    // What it drew for before the scene took it.
    int ScreenWidth = 0, ScreenHeight = 0;
    double Scale = 1;
    const QPaintDevice *MeasureDC = nullptr;
  };

  void Adopt(TWidget *w);
  void DrawFor(TWidget *w) const;
  bool NeedsRendering(const TEntry &entry, const QVariantList &now) const;
  QRegion TakeList();
  void GiveBack(TEntry &entry) const;
  const TEntry *EntryOf(const TWidget *w) const;

  QSize Design;
  QString Picture;
  TLayoutFit Fit_;
  QImage FrameImage;
  std::vector<TEntry> Entries; // in list order
  bool Built = false;
  // The compositor's state from before the scene.
  TLayoutFit SavedLayout;
  TBaseLayer SavedBase;
};

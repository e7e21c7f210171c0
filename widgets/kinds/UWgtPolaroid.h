#pragma once
// A photo named by a server variable, mounted in an instant-photo print
// (Style 0) or a flat-panel television (Style 1), cropped to the frame's
// window without distortion, scaled by Zoom percent and tilted by Angle
// degrees (positive clockwise).

#include "widgets/Widgets.h"

#include <QRect>

// The centred part of a photo with the window's proportions, in the photo's
// pixels.
QRect CropToWindow(QSize photo, QSize window);

class TWgtPolaroid : public TWidget {
  Q_OBJECT
  Q_PROPERTY(int PathVar MEMBER PathVar)
  Q_PROPERTY(int Style MEMBER Style)
  Q_PROPERTY(int Zoom MEMBER Zoom)
  Q_PROPERTY(int Angle MEMBER Angle)

public:
  enum { Print = 0, TV = 1 };
  static inline const QString PlaceholderText = QStringLiteral("File not found...");

  TWgtPolaroid(const QString &host, int port);

  // Reads the path and loads the frame for the current Style; a Style that
  // is neither keeps the frame there was.
  void Refresh() override;
  void VariableChanged(int varId, const QString &value) override;
  void Render();

  int PathVar = 0;
  int Style = Print;
  int Zoom = 100;
  int Angle = 0;

  QString ImagePath;
  QImage FrameImage;
  QRect PhotoRect; // where the photo goes, in the frame picture's pixels

private:
  QImage DrawFramed(QSize size) const;
  void DrawPhoto(QPainter &painter, QSizeF drawn) const;
};

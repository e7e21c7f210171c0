#pragma once
// Text laid out the way the text kinds show it: left and top aligned in a box of
// the screen's size, the text's own line breaks kept, lines wider than the box
// wrapped at word boundaries.

#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QSize>
#include <QString>
#include <QTextLayout>

class TTextLayout {
public:
  // device gives the font metrics (the screen's back buffer); null uses a
  // plain image's.
  TTextLayout(const QString &text, const QFont &font, QSize box, const QPaintDevice *device);
  TTextLayout(const TTextLayout &) = delete;
  TTextLayout &operator=(const TTextLayout &) = delete;

  // Whole pixels that cover every laid-out line, at most the box; 0 x 0 for
  // an empty text.
  QSize Size() const { return Measured; }
  void Draw(QPainter &painter) const;

private:
  void LayOutLines(qreal boxWidth, qreal boxHeight);

  QTextLayout Layout;
  QSize Measured;
};

// A fresh transparent premultiplied surface exactly the size of the laid-out
// text, with the text drawn on it anti-aliased in colour. Null for an empty
// text or a font without a usable size. Sizes are the layout's; the surface
// has `scale` pixels for each of them, and laidOut (when given) receives its
// size in layout pixels. `room` bounds the surface as NewSurface's does.
QImage RenderTextSurface(const QString &text, const QFont &font, QRgb colour, QSize box,
                         const QPaintDevice *device, double scale = 1, QSize *laidOut = nullptr,
                         QSize room = QSize());

// How a text sits in a fixed box on a kind's picture.
struct TBoxText {
  bool Centred = false;  // each line centred, the block centred vertically; else left and top
  qreal TabStep = 0;     // tab stops every TabStep pixels from the box's left edge; 0: the font's own
};

// Draws text into box with the painter's pen: wrapped at word boundaries (a
// word wider than the box breaks anywhere), the text's own line breaks kept.
// Only whole lines that fit are drawn, and nothing falls outside the box; a
// block taller than the box starts at its top.
void DrawTextInBox(QPainter &painter, const QString &text, const QFont &font, const QRectF &box, TBoxText how);

#pragma once
// Drawing helpers the artwork shares: canvases, soft shadows and paper grain.
// Everything is deterministic so that running the generator twice gives the
// same bytes and the committed pictures only change when the drawing does.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

// A transparent premultiplied canvas.
QImage Canvas(int w, int h);

// Three box-blur passes (close to a Gaussian of about radius / 1.7 sigma),
// on every channel of a premultiplied image.
void Blur(QImage &img, int radius);

// The path filled with colour, moved by offset and blurred: a soft shadow
// layer of the given size, ready to draw under the shape.
QImage SoftShadow(const QPainterPath &path, QSize size, QPointF offset, int radius,
                  const QColor &colour);

// Adds fine luminance noise (plus or minus amount) to every pixel that has
// any alpha, scaled by that alpha, so flat fills look like material.
void AddGrain(QImage &img, int amount, quint32 seed);

// A QPainter set up the way every piece of artwork draws: antialiased shapes
// and smooth picture transforms.
class QPainter;
void Smooth(QPainter &p);

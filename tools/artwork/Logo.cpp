// The logo: a house outline holding a signal mark, beside the word mark, in
// white on a transparent ground. It sits in the dark header band, so it needs
// no shadow of its own.

#include "Artwork.h"
#include "ArtworkUtil.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

void DrawHouse(QPainter &p) {
  QPen pen(Qt::white, 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);

  QPainterPath roof;
  roof.moveTo(5, 38);
  roof.lineTo(37.5, 8);
  roof.lineTo(70, 38);
  p.drawPath(roof);

  QPainterPath body;
  body.moveTo(13, 33);
  body.lineTo(13, 72);
  body.lineTo(62, 72);
  body.lineTo(62, 33);
  p.drawPath(body);

  p.drawLine(QPointF(55, 13), QPointF(55, 22)); // chimney

  // Signal arcs rising from a dot: the house that talks.
  const QPointF centre(37.5, 62);
  p.setBrush(Qt::white);
  p.setPen(Qt::NoPen);
  p.drawEllipse(centre, 3.6, 3.6);
  p.setBrush(Qt::NoBrush);
  pen.setWidthF(4.0);
  p.setPen(pen);
  for (double r : {10.5, 19.0}) {
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    p.drawArc(box, 45 * 16, 90 * 16);
  }
}

// The text as a path scaled to exactly fill the box's width, baseline at its bottom.
void DrawFitted(QPainter &p, const QString &text, const QFont &font, const QRectF &box,
                const QColor &colour) {
  QPainterPath path;
  path.addText(0, 0, font, text);
  const QRectF bounds = path.boundingRect();
  const double scale = box.width() / bounds.width();
  QTransform t;
  t.translate(box.left() - bounds.left() * scale, box.bottom());
  t.scale(scale, scale);
  p.fillPath(t.map(path), colour);
}

} // namespace

QImage MakeLogo() {
  QImage img = Canvas(285, 79);
  QPainter p(&img);
  Smooth(p);
  DrawHouse(p);

  QFont mark(QStringLiteral("URW Gothic"));
  mark.setPixelSize(48);
  mark.setWeight(QFont::DemiBold);
  DrawFitted(p, QStringLiteral("Orvotron"), mark, QRectF(88, 10, 194, 43), Qt::white);

  QFont tag(QStringLiteral("URW Gothic"));
  tag.setPixelSize(12);
  tag.setLetterSpacing(QFont::AbsoluteSpacing, 3.2);
  DrawFitted(p, QStringLiteral("HOME AUTOMATION"), tag, QRectF(90, 62, 190, 10),
             QColor(255, 255, 255, 200));
  return img;
}

// The sticky note: pale yellow paper whose lower right corner lifts a little
// off the wall, held by a blue pushpin at the top. Text is written on it later
// between 10 pixels from the sides and 40 pixels from the top, so the paper
// stays plain there.

#include "Artwork.h"
#include "ArtworkUtil.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

// The sheet, its lower right corner curled up and in by a few pixels.
QPainterPath NotePaper() {
  QPainterPath paper;
  paper.moveTo(5, 12);
  paper.lineTo(245, 12);
  paper.lineTo(245, 228);
  paper.cubicTo(244.5, 243, 242, 251, 236, 254.5);
  paper.cubicTo(200, 256.5, 120, 256.5, 5, 256);
  paper.closeSubpath();
  return paper;
}

void DrawPaper(QPainter &p, const QPainterPath &paper) {
  QLinearGradient fill(0, 12, 0, 256);
  fill.setColorAt(0.0, QColor(0xFF, 0xF4, 0x9C));
  fill.setColorAt(0.12, QColor(0xFF, 0xF6, 0xA6));
  fill.setColorAt(1.0, QColor(0xFA, 0xE8, 0x82));
  p.fillPath(paper, fill);

  // The glued strip along the top edge lies flat and reads a touch darker.
  QLinearGradient glue(0, 12, 0, 30);
  glue.setColorAt(0.0, QColor(0xB0, 0x90, 0x10, 34));
  glue.setColorAt(1.0, QColor(0xB0, 0x90, 0x10, 0));
  p.fillRect(QRectF(5, 12, 240, 18), glue);

  // The lifted corner: the fold line catches the light, the tip turns away
  // from it and darkens.
  QPainterPath corner;
  corner.moveTo(198, 257);
  corner.lineTo(246, 209);
  corner.lineTo(246, 257);
  corner.closeSubpath();
  QLinearGradient curl(222, 233, 244, 255);
  curl.setColorAt(0.0, QColor(255, 255, 235, 0));
  curl.setColorAt(0.25, QColor(255, 255, 235, 80));
  curl.setColorAt(1.0, QColor(0xA0, 0x84, 0x20, 70));
  p.save();
  p.setClipPath(paper.intersected(corner));
  p.fillRect(QRectF(195, 205, 55, 55), curl);
  p.restore();
}

void DrawPushpin(QPainter &p) {
  QPainterPath pinShadow;
  pinShadow.addEllipse(QPointF(137, 27), 11, 9);
  p.drawImage(0, 0, SoftShadow(pinShadow, QSize(250, 265), QPointF(0, 0), 7,
                               QColor(0x40, 0x30, 0, 110)));
  // Needle, seen at a slant below the head.
  p.setPen(QPen(QColor(0x8C, 0x90, 0x96), 2.0, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(133, 20), QPointF(137, 37));
  p.setPen(Qt::NoPen);

  const QPointF head(132, 14);
  QRadialGradient ball(head + QPointF(-4, -5), 16, head + QPointF(-5, -6));
  ball.setColorAt(0.0, QColor(0xA8, 0xCC, 0xFF));
  ball.setColorAt(0.3, QColor(0x3C, 0x78, 0xE6));
  ball.setColorAt(0.8, QColor(0x16, 0x3F, 0xA8));
  ball.setColorAt(1.0, QColor(0x0B, 0x24, 0x6A));
  p.setBrush(ball);
  p.drawEllipse(head, 13, 13);
  p.setBrush(QColor(255, 255, 255, 200));
  p.drawEllipse(head + QPointF(-5, -6), 3.2, 2.2);
}

} // namespace

QImage MakeNote() {
  QImage img = Canvas(250, 265);
  const QPainterPath paper = NotePaper();

  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  p.drawImage(0, 0, SoftShadow(paper, img.size(), QPointF(1, 3), 6, QColor(0, 0, 0, 90)));
  QPainterPath lift;
  lift.addEllipse(QPointF(232, 252), 16, 7);
  p.drawImage(0, 0, SoftShadow(lift, img.size(), QPointF(2, 3), 8, QColor(0, 0, 0, 110)));
  DrawPaper(p, paper);
  p.end();
  AddGrain(img, 2, 0x4E6F7465u);

  p.begin(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  DrawPushpin(p);
  return img;
}

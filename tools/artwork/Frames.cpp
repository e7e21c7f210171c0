// The two photo frames: an instant-photo print and a flat-panel television.
// Each has a window where the photo shows through; the frame widget draws the
// photo first and the frame over it.

#include "Artwork.h"
#include "ArtworkUtil.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace {

// Strength of an inner shadow at distance d from an edge that casts it over
// reach pixels, weighted by how much that edge faces away from the light.
double EdgeShade(int d, double reach, double weight) {
  if (d < 0 || d >= reach)
    return 0.0;
  const double t = 1.0 - d / reach;
  return weight * t * t;
}

// The paper's window: cut out, then darkened towards its rim as the thick
// print border would shade the photo under a light from the top left.
void CutPolaroidWindow(QImage &img, const QRect &hole) {
  for (int y = hole.top(); y <= hole.bottom(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = hole.left(); x <= hole.right(); ++x) {
      const double s = std::max({EdgeShade(x - hole.left(), 14, 0.92),
                                 EdgeShade(y - hole.top(), 12, 1.0),
                                 EdgeShade(hole.right() - x, 12, 0.62),
                                 EdgeShade(hole.bottom() - y, 12, 0.55)});
      const int a = int(std::lround(235 * s));
      line[x] = qPremultiply(qRgba(20, 16, 10, a));
    }
  }
}

} // namespace

QImage MakePolaroid() {
  QImage img = Canvas(350, 340);
  QPainterPath paper;
  paper.addRoundedRect(QRectF(2, 3, 334, 327), 2.5, 2.5);

  QPainter p(&img);
  Smooth(p);
  p.drawImage(0, 0, SoftShadow(paper, img.size(), QPointF(3, 4), 9, QColor(0, 0, 0, 120)));
  QLinearGradient stock(0, 3, 336, 330);
  stock.setColorAt(0.0, QColor(0xFC, 0xFB, 0xF7));
  stock.setColorAt(1.0, QColor(0xEC, 0xE9, 0xE1));
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillPath(paper, stock);
  p.end();
  AddGrain(img, 3, 0x504F4C41u);

  // A faint darker rim gives the card its thickness.
  p.begin(&img);
  Smooth(p);
  p.setPen(QPen(QColor(0, 0, 0, 40), 1.0));
  p.drawPath(paper.translated(0.5, 0.5));
  p.end();

  CutPolaroidWindow(img, QRect(QPoint(13, 28), QPoint(324, 251)));
  return img;
}

namespace {

const QRect TvScreen(28, 30, 426, 245); // the hard-edged window

void DrawTvStand(QPainter &p) {
  QPainterPath floorShadow;
  floorShadow.addEllipse(QPointF(242, 356), 118, 7);
  p.drawImage(0, 0, SoftShadow(floorShadow, QSize(485, 373), QPointF(0, 0), 10,
                               QColor(0, 0, 0, 150)));

  QLinearGradient neck(226, 0, 258, 0);
  neck.setColorAt(0.0, QColor(0x1A, 0x1C, 0x1F));
  neck.setColorAt(0.45, QColor(0x4A, 0x4E, 0x55));
  neck.setColorAt(1.0, QColor(0x16, 0x18, 0x1B));
  QPainterPath neckPath;
  neckPath.moveTo(228, 300);
  neckPath.lineTo(256, 300);
  neckPath.lineTo(262, 338);
  neckPath.lineTo(222, 338);
  neckPath.closeSubpath();
  p.fillPath(neckPath, neck);

  QPainterPath foot;
  foot.addRoundedRect(QRectF(146, 334, 192, 18), 9, 9);
  QLinearGradient footFill(0, 334, 0, 352);
  footFill.setColorAt(0.0, QColor(0x5A, 0x5F, 0x67));
  footFill.setColorAt(0.3, QColor(0x2C, 0x2F, 0x34));
  footFill.setColorAt(1.0, QColor(0x0E, 0x0F, 0x11));
  p.fillPath(foot, footFill);
  p.setPen(QPen(QColor(255, 255, 255, 50), 1.0));
  p.drawLine(QPointF(156, 334.8), QPointF(328, 334.8));
  p.setPen(Qt::NoPen);
}

void DrawTvBezel(QPainter &p, const QPainterPath &bezel) {
  QLinearGradient body(0, 10, 0, 304);
  body.setColorAt(0.0, QColor(0x32, 0x35, 0x3A));
  body.setColorAt(0.08, QColor(0x1C, 0x1E, 0x22));
  body.setColorAt(1.0, QColor(0x0B, 0x0C, 0x0E));
  p.fillPath(bezel, body);

  // Gloss: a soft diagonal sheen across the upper left of the frame.
  QLinearGradient sheen(8, 10, 260, 300);
  sheen.setColorAt(0.0, QColor(255, 255, 255, 38));
  sheen.setColorAt(0.35, QColor(255, 255, 255, 10));
  sheen.setColorAt(0.36, QColor(255, 255, 255, 0));
  p.fillPath(bezel, sheen);

  p.setPen(QPen(QColor(0x6A, 0x70, 0x78), 1.2));
  p.drawPath(bezel);
  p.setPen(Qt::NoPen);

  // The screen sits a little deeper than the bezel: a dark rebate around it.
  p.fillRect(TvScreen.adjusted(-4, -4, 4, 4), QColor(0x05, 0x05, 0x06));
  p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
  const QRectF rebate = QRectF(TvScreen).adjusted(-4.5, -4.5, 4.5, 4.5);
  p.drawLine(rebate.bottomLeft(), rebate.bottomRight());
  p.setPen(Qt::NoPen);

  // Power light, centred under the screen.
  QRadialGradient led(242, 290, 5);
  led.setColorAt(0.0, QColor(0x9F, 0xE0, 0xFF, 255));
  led.setColorAt(0.35, QColor(0x2F, 0x9B, 0xF0, 220));
  led.setColorAt(1.0, QColor(0x2F, 0x9B, 0xF0, 0));
  p.setBrush(led);
  p.drawEllipse(QPointF(242, 290), 5, 5);
}

} // namespace

QImage MakeTV() {
  QImage img = Canvas(485, 373);
  QPainterPath bezel;
  bezel.addRoundedRect(QRectF(8, 10, 468, 294), 7, 7);

  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  DrawTvStand(p);
  p.drawImage(0, 0, SoftShadow(bezel, img.size(), QPointF(0, 4), 6, QColor(0, 0, 0, 120)));
  DrawTvBezel(p, bezel);

  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(TvScreen, Qt::transparent);
  return img;
}

// The glass pane behind text boxes: pale and translucent so the background
// shows through, with a lit top edge, a dark rim and a few diagonal streaks of
// reflected light. White text is drawn on it, so it is kept clear of bright
// spots in the middle and never more than 0xD8 opaque.

#include "Artwork.h"
#include "ArtworkUtil.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int MaxAlpha = 0xD8;

void DrawStreak(QPainter &p, double x, double width, int alpha) {
  QPainterPath band;
  band.moveTo(x, 0);
  band.lineTo(x + width, 0);
  band.lineTo(x + width - 150, 272);
  band.lineTo(x - 150, 272);
  band.closeSubpath();
  QImage soft = SoftShadow(band, QSize(519, 272), QPointF(0, 0), 10, QColor(255, 255, 255, alpha));
  p.drawImage(0, 0, soft);
}

// Scales down any pixel more opaque than the limit, keeping its colour.
void CapAlpha(QImage &img) {
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int a = qAlpha(line[x]);
      if (a > MaxAlpha) {
        auto s = [&](int v) { return v * MaxAlpha / a; };
        line[x] = qRgba(s(qRed(line[x])), s(qGreen(line[x])), s(qBlue(line[x])), MaxAlpha);
      }
    }
  }
}

} // namespace

QImage MakeTextbox() {
  QImage img = Canvas(519, 272);
  QPainterPath pane;
  pane.addRoundedRect(QRectF(4, 3, 511, 264), 16, 16);

  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  p.drawImage(0, 0, SoftShadow(pane, img.size(), QPointF(0, 2), 6, QColor(0, 0, 0, 60)));

  QLinearGradient body(0, 3, 0, 267);
  body.setColorAt(0.0, QColor(0xF2, 0xF6, 0xFF, 0x78));
  body.setColorAt(0.35, QColor(0xDC, 0xE6, 0xF5, 0x4C));
  body.setColorAt(1.0, QColor(0xC8, 0xD4, 0xE6, 0x50));
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillPath(pane, body);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);

  p.save();
  p.setClipPath(pane);
  DrawStreak(p, 60, 46, 34);
  DrawStreak(p, 122, 14, 26);
  DrawStreak(p, 470, 60, 22);
  p.restore();

  // Rim: a dark outer line, and a light inner line that is brightest on top.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x08, 0x10, 0x1C, 0xB0), 1.5));
  p.drawPath(pane);
  QLinearGradient lit(0, 4, 0, 266);
  lit.setColorAt(0.0, QColor(255, 255, 255, 0xB0));
  lit.setColorAt(0.5, QColor(255, 255, 255, 0x38));
  lit.setColorAt(1.0, QColor(255, 255, 255, 0x60));
  p.setPen(QPen(QBrush(lit), 1.2));
  QPainterPath inner;
  inner.addRoundedRect(QRectF(5.5, 4.5, 508, 261), 14.5, 14.5);
  p.drawPath(inner);
  p.end();
  CapAlpha(img);
  return img;
}

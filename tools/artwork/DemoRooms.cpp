// The living-room photo of the demo: an evening interior lit by a floor lamp,
// whose light is added as a layer over the room.

#include "DemoPictures.h"

namespace {

// Paints an evening room back to front onto one opaque image, then screens the lamp's glow over it
// and finishes with lens and film effects. Later shapes cover earlier ones, so the call order in
// LivingRoomPhoto is the depth order. The helpers share only the image and the constants below.
// Those taking a QImage open their own painter, so no other painter may be active on the image
// when they are called. Fixed coordinates and seeds make the picture repeatable.
constexpr int kW = 800, kH = 600;
constexpr double kSkirting = 440;  // where the wall meets the floor
const QColor kLamp(255, 176, 96);

void WallAndFloor(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  p.fillRect(QRectF(0, 0, kW, kSkirting), Vertical(0, kSkirting, QColor(0x5e, 0x48, 0x3a), QColor(0x74, 0x58, 0x44)));
  p.fillRect(QRectF(0, kSkirting, kW, kH - kSkirting),
             Vertical(kSkirting, kH, QColor(0x6a, 0x42, 0x26), QColor(0x4a, 0x2c, 0x18)));
  const QPointF vanish(400, 250);  // floorboards run towards it
  p.setPen(QPen(QColor(0x2a, 0x18, 0x0c, 110), 1.2));
  // xb is where a board seam meets the bottom edge. The range runs far past both sides because
  // seams converge: the one reaching x = 0 at the wall starts near xb = -337.
  for (double xb = -1400; xb < kW + 1400; xb += 70) {
    // Fraction of the way from the vanishing point to the bottom edge at which the wall cuts a
    // seam: 190 / 350, about 0.54, so boards 70 wide in front are 38 wide at the wall.
    const double t = (kSkirting - vanish.y()) / (kH - vanish.y());
    p.drawLine(QPointF(vanish.x() + (xb - vanish.x()) * t, kSkirting), QPointF(xb, kH));
  }
  p.fillRect(QRectF(0, kSkirting - 12, kW, 12), QColor(0xd8, 0xcc, 0xba));
}

void Window(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  const QRectF glass(80, 70, 210, 260);
  QLinearGradient dusk(0, glass.top(), 0, glass.bottom());
  dusk.setColorAt(0, QColor(0x1c, 0x2a, 0x5a));
  dusk.setColorAt(0.6, QColor(0x6a, 0x4e, 0x7c));
  dusk.setColorAt(1, QColor(0xd8, 0x8c, 0x5c));
  p.fillRect(glass, dusk);
  // Crowns and hedge spill past the pane, so they are clipped to it.
  p.setClipRect(glass);
  Rng r(81);
  for (double x = 70; x < 300; x += r.In(14, 26)) {  // trees outside
    const QPointF c(x, r.In(290, 320));
    Leaves(p, c, QSizeF(r.In(18, 30), r.In(30, 50)), r, QColor(0x14, 0x12, 0x26),
           QColor(0x2e, 0x24, 0x40), QPointF(0.5, -0.6), 260, 3);
  }
  p.fillRect(QRectF(glass.left(), 318, glass.width(), 20), QColor(0x18, 0x16, 0x2c));
  // No pen is set here: the stars have no outline because Leaves left the painter with NoPen.
  p.setBrush(QColor(255, 250, 240, 160));
  for (int i = 0; i < 12; ++i)
    p.drawEllipse(QPointF(r.In(85, 285), r.In(75, 160)), 0.8, 0.8);
  // The frame's 10 pixel pen is centred on the pane's edge, so its outer half would be lost if the
  // clip stayed on.
  p.setClipping(false);
  const QColor frame(0xe8, 0xe0, 0xd2);
  p.setPen(QPen(frame, 10));
  p.setBrush(Qt::NoBrush);
  p.drawRect(glass);
  p.setPen(QPen(frame, 7));
  p.drawLine(QPointF(glass.center().x(), glass.top()), QPointF(glass.center().x(), glass.bottom()));
  p.drawLine(QPointF(glass.left(), 190), QPointF(glass.right(), 190));
  p.fillRect(QRectF(64, 334, 242, 10), frame.darker(110));
}

// Closed outline that hangs from y = 44 to 430 and flares by 10 pixels on either side at the hem.
QPainterPath Curtain(double x, double w) {
  QPainterPath c(QPointF(x, 44));
  c.lineTo(x + w, 44);
  c.cubicTo(x + w, 200, x + w + 6, 340, x + w + 10, 430);
  c.lineTo(x - 10, 430);
  c.cubicTo(x - 6, 340, x, 200, x, 44);
  return c;
}

void Curtains(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  for (double x : {30.0, 282.0}) {
    // Seven alternating stops make the folds. The gradient spans only the top width; the flared
    // hem beyond it takes the light end colour.
    QLinearGradient folds(x, 0, x + 70, 0);
    for (int k = 0; k <= 6; ++k)
      folds.setColorAt(k / 6.0, k % 2 ? QColor(0x6a, 0x2a, 0x1a) : QColor(0xa0, 0x4c, 0x2c));
    p.fillPath(Curtain(x, 70), folds);
  }
  p.fillRect(QRectF(18, 38, 350, 5), QColor(0x2a, 0x22, 0x1c));
}

void Painting(QPainter &p) {
  const QRectF art(400, 104, 180, 120);
  p.fillRect(art.adjusted(-10, -10, 10, 10), QColor(0x3a, 0x2a, 0x1e));
  p.fillRect(art, QColor(0xee, 0xe6, 0xd6));
  const QRectF canvas = art.adjusted(14, 14, -14, -14);
  p.fillRect(canvas, Vertical(canvas.top(), canvas.bottom(), QColor(0x3a, 0x5a, 0x8a), QColor(0xe8, 0xa0, 0x60)));
  // The ridges are built from x = 0 across the whole photo width, so only this clip keeps them
  // inside the picture.
  p.setClipRect(canvas);
  p.fillPath(Ridge(kW, 190, 10, canvas.bottom(), 91), QColor(0x4a, 0x3a, 0x5a));
  p.fillPath(Ridge(kW, 202, 6, canvas.bottom(), 92), QColor(0x2a, 0x22, 0x34));
  p.setClipping(false);
}

// Draws in coordinates centred on the cushion, so the highlight up and left of the middle turns
// with it. The caller must have set NoPen, as Sofa does.
void Cushion(QPainter &p, QPointF centre, QSizeF size, double angle, const QColor &colour) {
  p.save();
  p.translate(centre);
  p.rotate(angle);
  QRadialGradient g(QPointF(-size.width() * 0.2, -size.height() * 0.2), size.width() * 0.8);
  g.setColorAt(0, colour.lighter(120));
  g.setColorAt(1, colour.darker(140));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), 16, 16);
  p.restore();
}

void Sofa(QImage &img) {
  // The floor shadow goes first, since SoftLayer opens its own painter on img and the sofa must
  // cover the shadow.
  SoftLayer(img, 14, [](QPainter &p) {
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(QPointF(420, 452), 250, 18);
  });
  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  const QColor fabric(0x2e, 0x6a, 0x6c);
  p.setBrush(Vertical(262, 380, fabric.lighter(110), fabric.darker(130)));
  p.drawRoundedRect(QRectF(230, 262, 380, 120), 22, 22);
  for (double x : {262.0, 430.0}) {
    p.setBrush(Vertical(276, 366, fabric.lighter(125), fabric.darker(110)));
    p.drawRoundedRect(QRectF(x, 276, 156, 92), 18, 18);
  }
  p.setBrush(Vertical(356, 420, fabric.lighter(130), fabric.darker(120)));
  p.drawRoundedRect(QRectF(222, 356, 396, 62), 14, 14);
  p.setBrush(fabric.darker(150));
  p.drawRoundedRect(QRectF(214, 404, 412, 42), 8, 8);
  // The arms come after back, seat and front panel to hide their ends.
  for (double x : {200.0, 582.0}) {
    QLinearGradient arm(x, 0, x + 58, 0);
    arm.setColorAt(0, fabric.lighter(115));
    arm.setColorAt(1, fabric.darker(150));
    p.setBrush(arm);
    p.drawRoundedRect(QRectF(x, 318, 58, 128), 24, 24);
  }
  p.fillRect(QRectF(419, 360, 2, 44), fabric.darker(160));
  p.fillRect(QRectF(230, 446, 8, 12), QColor(0x22, 0x16, 0x0e));
  p.fillRect(QRectF(602, 446, 8, 12), QColor(0x22, 0x16, 0x0e));
  Cushion(p, QPointF(300, 330), QSizeF(84, 74), -10, QColor(0xd8, 0xa2, 0x42));
  Cushion(p, QPointF(548, 330), QSizeF(80, 72), 9, QColor(0xb4, 0x56, 0x38));
}

void RugAndTable(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  const QPolygonF rug{{170, 468}, {670, 468}, {780, kH}, {60, kH}};
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(468, kH, QColor(0x9c, 0x86, 0x6c), QColor(0xb4, 0x9c, 0x7c)));
  p.drawPolygon(rug);
  p.setPen(QPen(QColor(0x8a, 0x56, 0x40), 5));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(QPolygonF{{196, 480}, {644, 480}, {734, 590}, {106, 590}});
  p.setPen(QPen(QColor(0x6a, 0x3a, 0x2a), 2));
  p.drawPolygon(QPolygonF{{212, 488}, {628, 488}, {708, 580}, {132, 580}});
  // Ends this painter before SoftLayer opens another on the same image. The table shadow has to
  // fall on the finished rug but under the table.
  p.end();
  SoftLayer(img, 8, [](QPainter &q) {
    q.setBrush(QColor(0, 0, 0, 120));
    q.drawEllipse(QPointF(430, 530), 160, 12);
  });
  QPainter t(&img);
  Smooth(t);
  const QColor wood(0x7a, 0x4a, 0x2a);
  t.fillRect(QRectF(290, 500, 8, 38), wood.darker(160));
  t.fillRect(QRectF(562, 500, 8, 38), wood.darker(160));
  t.fillRect(QRectF(280, 488, 300, 14), wood.darker(130));
  t.fillRect(QRectF(288, 470, 284, 20), Vertical(470, 490, wood.lighter(125), wood));
  t.setBrush(QColor(0xee, 0xea, 0xe2));  // a mug and a couple of books
  t.drawRoundedRect(QRectF(360, 452, 20, 24), 3, 3);
  t.setPen(QPen(QColor(0xee, 0xea, 0xe2), 3));
  t.setBrush(Qt::NoBrush);
  // The left of this ring merges with the mug in the same colour, leaving only the handle showing.
  t.drawEllipse(QPointF(382, 463), 5, 6);
  t.setPen(Qt::NoPen);
  t.fillRect(QRectF(450, 468, 70, 8), QColor(0x3a, 0x5a, 0x8a));
  t.fillRect(QRectF(455, 460, 62, 8), QColor(0xc8, 0x8a, 0x3a));
}

void FloorLamp(QImage &img) {
  {
    QPainter p(&img);
    Smooth(p);
    const QColor metal(0x2a, 0x26, 0x22);
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawEllipse(QPointF(700, 468), 30, 7);
    p.fillRect(QRectF(698, 200, 4, 268), metal);
    const QPolygonF shade{{664, 150}, {736, 150}, {754, 222}, {646, 222}};
    QLinearGradient cloth(646, 0, 754, 0);
    cloth.setColorAt(0, QColor(0xf6, 0xd6, 0x9a));
    cloth.setColorAt(0.5, QColor(0xff, 0xee, 0xc8));
    cloth.setColorAt(1, QColor(0xe4, 0xb0, 0x70));
    p.setBrush(cloth);
    p.drawPolygon(shade);
  }
  // Screen can only brighten, so the light lifts the room without veiling it. The glows are, in
  // order, the wide room light, the wall above the shade, the pool on the floor and the shade's
  // lower rim.
  SoftLayer(img, 8, [](QPainter &p) {
    Glow(p, QPointF(690, 200), 520, 420, WithAlpha(kLamp, 150));
    Glow(p, QPointF(700, 110), 110, 150, WithAlpha(kLamp, 150));
    Glow(p, QPointF(680, 478), 260, 60, WithAlpha(kLamp, 120));
    Glow(p, QPointF(700, 224), 60, 10, QColor(255, 240, 210, 200));
  }, QPainter::CompositionMode_Screen);
}

void Plant(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  Rng r(83);
  for (int i = 0; i < 16; ++i) {  // long leaves fanning out of the pot
    p.save();
    // The origin moves to a point 6 pixels below the pot's rim. Leaves grow upwards from it before
    // rotation, and the pot, painted afterwards, hides where they meet.
    p.translate(140, 424);
    p.rotate(r.In(-75, 75));
    const double len = r.In(60, 110);
    p.setBrush(Vertical(-len, 0, QColor(0x5a, 0x8a, 0x3c), QColor(0x1e, 0x3a, 0x1a)));
    p.drawEllipse(QRectF(-7, -len, 14, len));
    p.restore();
  }
  const QPolygonF pot{{112, 418}, {168, 418}, {160, 472}, {120, 472}};
  QLinearGradient clay(112, 0, 168, 0);
  clay.setColorAt(0, QColor(0xc0, 0x6a, 0x40));
  clay.setColorAt(1, QColor(0x6a, 0x32, 0x1c));
  p.setBrush(clay);
  p.drawPolygon(pot);
}

} // namespace

QImage LivingRoomPhoto() {
  QImage img = Opaque(kW, kH);
  WallAndFloor(img);
  Window(img);
  Curtains(img);
  {
    QPainter p(&img);
    Smooth(p);
    Painting(p);
  }
  Sofa(img);
  RugAndTable(img);
  Plant(img);
  // The lamp follows all the furniture so that its light falls on it.
  FloorLamp(img);
  Vignette(img, 150);
  Mottle(img, 40, 10, 0x2001u);
  // Grain comes last so that no later layer softens or tints it.
  AddGrain(img, 4, 0x2002u);
  return img;
}

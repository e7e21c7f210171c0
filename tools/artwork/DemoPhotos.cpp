// Two of the photos the demo's image widget cycles through, both outdoors:
// the garden by day and the front door at dusk, painted like the band.

#include "DemoPictures.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kW = 800, kH = 600;

// ---------------------------------------------------------------- garden

constexpr double kFenceFoot = 354;

// The bed's lower edge swings between rows 382 and 414; at x = 0 it is 398 + 16 * sin(0.6), about
// 407. Flowerbed uses it for the soil, the kerb and the lowest plants, so these move together.
double BedEdge(double x) { return 398 + 16 * std::sin(x * 0.007 + 0.6); }

void DaySky(QImage &img) {
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, 280);
  g.setColorAt(0, QColor(0x3a, 0x78, 0xc8));
  g.setColorAt(0.55, QColor(0x84, 0xb6, 0xe4));
  g.setColorAt(1, QColor(0xd4, 0xe6, 0xf2));
  p.fillRect(img.rect(), g);
}

// Fair-weather clouds: round tops, flat grey bases.
void DayClouds(QImage &img) {
  SoftLayer(img, 3, [](QPainter &p) {
    Rng r(31);
    const QPointF clouds[] = {{120, 80}, {420, 52}, {700, 118}, {300, 160}};
    for (const QPointF &c : clouds) {
      const double s = r.In(0.6, 1.1);
      // Circles can hang well below the cloud's base, and this cut makes it flat. With s = 1, a
      // radius of 30 and a factor of 0.4, a circle would reach 32 rows below c.y, but the clip
      // ends it at 16.
      p.setClipRect(QRectF(0, 0, kW, c.y() + 16 * s));
      for (int k = 0; k < 30; ++k) {
        const double dx = r.In(-1, 1), x = c.x() + dx * 100 * s;
        const double rad = r.In(16, 34) * s * (1.1 - std::abs(dx) * 0.6);
        const double y = c.y() + 14 * s - rad * r.In(0.4, 1.0);
        p.setBrush(Vertical(y - rad, y + rad, QColor(255, 255, 255, 240), QColor(0xc2, 0xd0, 0xe2, 240)));
        p.drawEllipse(QPointF(x, y), rad, rad);
      }
    }
  });
}

void Backdrop(QImage &img) {
  SoftLayer(img, 2, [](QPainter &p) {
    Rng r(41);
    for (double x = -40; x < kW + 40; x += r.In(40, 70)) {
      const QPointF c(x, r.In(214, 240));
      const QSizeF size(r.In(45, 70), r.In(40, 60));
      const QColor dark(0x3c, 0x66, 0x4a), lit(0x96, 0xb8, 0x86);
      Foliage(p, c, size, r, dark, lit.darker(115), QPointF(-0.5, -0.6), 30);
      Leaves(p, c, size, r, dark, lit, QPointF(-0.6, -0.7), 500, 3);
    }
    // Reaches row 362, past the fence foot at 354, so no sky can show between hedge and grass;
    // Lawn later paints over the extra rows.
    p.fillRect(QRectF(0, 262, kW, 100), QColor(0x2c, 0x52, 0x30));
    for (double x = -10; x < kW + 20; x += 26)  // the hedge behind the fence
      Foliage(p, QPointF(x, 266), QSizeF(34, 20), r, QColor(0x2a, 0x52, 0x2e),
              QColor(0x6a, 0x98, 0x50), QPointF(-0.4, -0.7), 26);
  });
}

// A picket is 18 wide with its shoulders at row 270 and its tip at 257. Fence sets one every 27
// pixels, which leaves gaps of 9 where the rails and the hedge show through.
QPolygonF Picket(double x) {
  return QPolygonF{{x, kFenceFoot}, {x, 270}, {x + 9, 257}, {x + 18, 270}, {x + 18, kFenceFoot}};
}

void Fence(QImage &img) {
  SoftLayer(img, 3, [](QPainter &p) {  // their shadows on the hedge
    p.setBrush(QColor(0x10, 0x24, 0x12, 110));
    for (double x = -6; x < kW; x += 27)
      p.drawPolygon(Picket(x).translated(7, 3));
  });
  QPainter p(&img);
  Smooth(p);
  p.fillRect(QRectF(0, 284, kW, 9), QColor(0xb3, 0xa8, 0x96));
  p.fillRect(QRectF(0, 328, kW, 9), QColor(0xb3, 0xa8, 0x96));
  p.setPen(Qt::NoPen);
  for (double x = -6; x < kW; x += 27) {  // lit from the left, shaded on the right
    QLinearGradient g(x, 0, x + 18, 0);
    g.setColorAt(0, QColor(0xfa, 0xf6, 0xee));
    g.setColorAt(0.65, QColor(0xd8, 0xcc, 0xbb));
    g.setColorAt(1, QColor(0xae, 0xa2, 0x90));
    p.setBrush(g);
    p.drawPolygon(Picket(x));
  }
}

void Lawn(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  const QRectF lawn(0, kFenceFoot, kW, kH - kFenceFoot);
  p.fillRect(lawn, Vertical(kFenceFoot, kH, QColor(0x8a, 0xbe, 0x5a), QColor(0x48, 0x86, 0x32)));
  // Keeps blades that start near the fence foot from growing up over the pickets.
  p.setClipRect(lawn);
  p.setPen(Qt::NoPen);
  // A stripe is 30 wide at the fence and 150 at the bottom edge, so their sides all aim at one
  // point above the fence foot. At the top the fan spans only x = 40 to 790; the bare corners end
  // by row 361, where Flowerbed covers them.
  for (int i = -12; i <= 12; ++i) {  // mowing stripes running away from us
    const QPolygonF band{{400 + i * 30.0, kFenceFoot}, {400 + (i + 1) * 30.0, kFenceFoot},
                        {400 + (i + 1) * 150.0, kH}, {400 + i * 150.0, kH}};
    // An odd negative i gives -1, which also counts as true, so light and dark keep alternating
    // through zero.
    p.setBrush(i % 2 ? QColor(255, 255, 220, 18) : QColor(0, 40, 0, 18));
    p.drawPolygon(band);
  }
  Rng r(51);
  for (int i = 0; i < 16000; ++i) {  // blades, longer towards the viewer
    // The power below 1 puts more blades in the foreground. A draw of 0.5 gives near = 0.57, hence
    // row 495 and a blade about 8 long; at near = 0 it is 2 long and upright.
    const double near = std::pow(r.Unit(), 0.8), y = kFenceFoot + near * (kH - kFenceFoot);
    const double x = r.In(0, kW), len = 2 + 11 * near;
    p.setPen(QPen(WithAlpha(Mix(QColor(0x3a, 0x74, 0x28), QColor(0xbc, 0xe0, 0x7c), r.Unit()),
                            int(50 + 90 * near)),
                  0.6 + near));
    p.drawLine(QPointF(x, y), QPointF(x + r.In(-2.5, 2.5) * near, y - len));
  }
}

// A bloom is three discs: a dark one set down and right, the petals, and a small highlight up and
// left. Only the brush is set here, so callers must turn the pen off first or each disc gets an
// outline.
void Flower(QPainter &p, QPointF at, double size, const QColor &petals) {
  p.setBrush(petals.darker(125));
  p.drawEllipse(at + QPointF(0.5, 0.8), size, size);
  p.setBrush(petals);
  p.drawEllipse(at, size, size);
  p.setBrush(petals.lighter(135));
  p.drawEllipse(at - QPointF(size * 0.3, size * 0.3), size * 0.45, size * 0.45);
}

void Plant(QPainter &p, QPointF foot, int kind, Rng &r) {
  static const QColor colours[] = {{0xe0, 0x3a, 0x52}, {0xf4, 0xa0, 0xc0}, {0xf6, 0xd0, 0x40},
                                   {0xff, 0xff, 0xf4}, {0xf0, 0x86, 0x38}, {0xc0, 0x4a, 0x9a}};
  const QColor leaf(0x2a, 0x5a, 0x26), leafLit(0x7c, 0xb0, 0x4e);
  if (kind == 1) {  // lavender
    for (int i = 0; i < 14; ++i) {
      const QPointF tip = foot + QPointF(r.In(-14, 14), -r.In(26, 44));
      p.setPen(QPen(QColor(0x5a, 0x7a, 0x4a), 1.2));
      p.drawLine(foot, tip);
      // Flower draws with the current pen, so the stem's pen must go before the florets; this also
      // leaves the painter without a pen for the next plant.
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 6; ++k)
        Flower(p, tip + (foot - tip) * (k * 0.06), 2.2, QColor(0x8e, 0x6c, 0xd0));
    }
    return;
  }
  const double s = kind == 2 ? 24 : 16;
  Foliage(p, foot - QPointF(0, s * 0.5), QSizeF(s, s * 0.75), r, leaf, leafLit, QPointF(-0.5, -0.6), 20);
  const QColor bloom = colours[int(r.In(0, 6))];
  const int blooms = kind == 2 ? 9 : 6;
  for (int i = 0; i < blooms; ++i)
    Flower(p, foot + QPointF(r.In(-s, s) * 0.8, -s * r.In(0.4, 1.2)), r.In(3, 4.6), bloom);
}

void Flowerbed(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  QPainterPath bed(QPointF(0, kFenceFoot - 2));
  bed.lineTo(kW, kFenceFoot - 2);
  // Soil and kerb both sample BedEdge at multiples of 10, so their outlines coincide and the
  // 5-pixel kerb sits centred on the soil's edge.
  for (double x = kW; x >= 0; x -= 10)
    bed.lineTo(x, BedEdge(x));
  bed.closeSubpath();
  p.fillPath(bed, Vertical(kFenceFoot, 420, QColor(0x44, 0x2e, 0x20), QColor(0x6a, 0x48, 0x30)));
  QPainterPath edging(QPointF(0, BedEdge(0)));  // a stone kerb along the lawn
  for (double x = 10; x <= kW; x += 10)
    edging.lineTo(x, BedEdge(x));
  p.strokePath(edging, QPen(QColor(0xb0, 0xa6, 0x94), 5, Qt::SolidLine, Qt::RoundCap));
  p.setPen(Qt::NoPen);
  Rng r(61);
  struct Spot { QPointF foot; int kind; };
  std::vector<Spot> spots;
  for (int i = 0; i < 70; ++i) {
    const double x = r.In(-10, kW + 10);
    // BedEdge is at least 382, so the upper limit is at least 376 and stays above the lower one of
    // 358. The kinds take turns: 24 plants of kind 0 and 23 of each other kind.
    spots.push_back({QPointF(x, r.In(kFenceFoot + 4, BedEdge(x) - 6)), i % 3});
  }
  // Farther plants have a smaller y and must be drawn first so that nearer ones overlap them.
  // Plant also takes its random values in this order, so changing the sort changes how the plants
  // look.
  std::sort(spots.begin(), spots.end(), [](const Spot &a, const Spot &b) { return a.foot.y() < b.foot.y(); });
  for (const Spot &spot : spots)
    Plant(p, spot.foot, spot.kind, r);
}

void GardenTree(QImage &img) {
  SoftLayer(img, 12, [](QPainter &p) {  // its shade on the lawn
    p.setBrush(QColor(0x14, 0x30, 0x10, 110));
    p.drawEllipse(QPointF(600, 520), 210, 40);
  });
  QPainter p(&img);
  Smooth(p);
  QPainterPath trunk(QPointF(676, 530));
  trunk.cubicTo(690, 420, 660, 330, 672, 190);
  trunk.lineTo(688, 190);
  trunk.cubicTo(684, 330, 716, 420, 712, 530);
  trunk.closeSubpath();
  QLinearGradient bark(670, 0, 714, 0);
  bark.setColorAt(0, QColor(0x8a, 0x72, 0x5a));
  bark.setColorAt(1, QColor(0x3a, 0x2c, 0x20));
  p.fillPath(trunk, bark);
  p.setPen(QPen(QColor(0x4a, 0x3a, 0x2a), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(684, 300), QPointF(610, 200));
  p.drawLine(QPointF(686, 260), QPointF(760, 170));
  Rng r(71);
  const QColor dark(0x22, 0x4a, 0x20), lit(0xb4, 0xd8, 0x70);
  Foliage(p, QPointF(672, 140), QSizeF(190, 140), r, dark, lit.darker(130), QPointF(-0.6, -0.6), 90);
  Leaves(p, QPointF(672, 140), QSizeF(200, 148), r, dark, lit, QPointF(-0.7, -0.7), 5000, 4);
}

void SteppingStones(QImage &img) {
  SoftLayer(img, 2, [](QPainter &p) {
    for (int i = 0; i < 6; ++i) {
      // t runs from 0 at the nearest stone to 1 at the farthest. The last one lies at row 435 with
      // half-axes 28 and 8, so its top is at row 427, clear of the bed, whose edge reaches row 414
      // at most.
      const double t = i / 5.0, y = 585 - t * 150, x = 300 + 60 * t + 22 * std::sin(t * 3);
      const double w = 58 - 30 * t, h = 17 - 9 * t;
      p.setBrush(QColor(0x24, 0x40, 0x1c, 140));
      p.drawEllipse(QPointF(x + 3, y + 3), w, h);
      p.setBrush(Vertical(y - h, y + h, QColor(0xd6, 0xd0, 0xc4), QColor(0x9c, 0x96, 0x8a)));
      p.drawEllipse(QPointF(x, y), w, h);
    }
  });
}

// ---------------------------------------------------------------- front door

const QColor kPorch(255, 184, 104);

// Cedar boards, dim in the dusk; the lamps warm them up later.
void Cladding(QImage &img) {
  QPainter p(&img);
  Rng r(101);
  for (double y = 0; y < 530; y += 22) {
    const QColor board = Mix(QColor(0x3e, 0x34, 0x30), QColor(0x4c, 0x3e, 0x36), r.Unit());
    p.fillRect(QRectF(0, y, kW, 22), Vertical(y, y + 22, board.lighter(112), board.darker(115)));
    p.fillRect(QRectF(0, y + 20, kW, 2), QColor(0x14, 0x10, 0x10, 150));
  }
  p.fillRect(QRectF(286, 100, 236, 430), QColor(0x6e, 0x6a, 0x66));  // rendered panel
}

void Door(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  // Door and side light both end at row 482, where the top step begins in Steps; if one moves, the
  // other must follow.
  p.fillRect(QRectF(312, 132, 176, 350), QColor(0x16, 0x17, 0x1a));
  p.fillRect(QRectF(318, 138, 164, 344), Vertical(138, 482, QColor(0x30, 0x33, 0x38), QColor(0x22, 0x24, 0x28)));
  for (double x : {350.0, 386.0})
    p.fillRect(QRectF(x, 150, 1.5, 320), QColor(0x16, 0x17, 0x1a));
  const QRectF strip(446, 164, 18, 290);
  p.fillRect(strip, Vertical(strip.top(), strip.bottom(), QColor(0xff, 0xd8, 0x96), QColor(0xe8, 0x9a, 0x52)));
  const QRectF side(500, 132, 46, 350);  // frosted side light
  p.fillRect(side, QColor(0x16, 0x17, 0x1a));
  p.fillRect(side.adjusted(5, 5, -5, 0), Vertical(side.top(), side.bottom(), QColor(0xd8, 0xa8, 0x70), QColor(0xa8, 0x70, 0x44)));
  for (double x = side.left() + 7; x < side.right() - 5; x += 4)  // reeded glass
    p.fillRect(QRectF(x, side.top() + 5, 1.5, side.height() - 5), QColor(0x60, 0x30, 0x10, 60));
  for (double x = strip.left() + 2; x < strip.right(); x += 4)
    p.fillRect(QRectF(x, strip.top(), 1.5, strip.height()), QColor(0x60, 0x30, 0x10, 50));
  // The canopy's shadow on the wall, fading out over 24 rows. It starts at row 106, where the
  // canopy painted at the end of this function stops.
  p.fillRect(QRectF(286, 106, 236, 24), Vertical(106, 130, QColor(0, 0, 0, 110), QColor(0, 0, 0, 0)));
  QLinearGradient steel(424, 0, 434, 0);
  steel.setColorAt(0, QColor(0xe0, 0xe2, 0xe6));
  steel.setColorAt(1, QColor(0x6a, 0x6e, 0x76));
  p.setPen(Qt::NoPen);
  p.setBrush(steel);
  p.drawRoundedRect(QRectF(424, 250, 9, 130), 4, 4);
  p.fillRect(QRectF(252, 92, 306, 14), Vertical(92, 106, QColor(0xb8, 0xb4, 0xac), QColor(0x8a, 0x86, 0x80)));
}

void WallLamp(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  p.fillRect(QRectF(255, 214, 14, 70), QColor(0x1a, 0x1b, 0x1e));
  p.fillRect(QRectF(244, 226, 36, 46), QColor(0x22, 0x23, 0x26));
  p.fillRect(QRectF(249, 231, 26, 36), Vertical(231, 267, QColor(0xff, 0xf2, 0xd0), QColor(0xff, 0xc8, 0x80)));
  p.fillRect(QRectF(600, 270, 56, 76), Vertical(270, 346, QColor(0x3a, 0x3c, 0x40), QColor(0x22, 0x23, 0x26)));
  p.fillRect(QRectF(610, 290, 36, 3), QColor(0x10, 0x10, 0x12));  // letterbox slot
}

void Steps(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  p.fillRect(QRectF(0, 530, kW, kH - 530), Vertical(530, kH, QColor(0x3a, 0x3a, 0x3e), QColor(0x24, 0x24, 0x28)));
  p.setPen(QPen(QColor(0x18, 0x18, 0x1c), 1.5));
  // The upper ends are pulled in towards x = 400 by 0.55, so the range must go far past both
  // sides: the joint that meets x = 0 at row 530 starts from about xb = -327.
  for (double xb = -800; xb < kW + 800; xb += 110)
    p.drawLine(QPointF(400 + (xb - 400) * 0.55, 530), QPointF(xb, kH));
  p.drawLine(QPointF(0, 562), QPointF(kW, 562));
  p.setPen(Qt::NoPen);
  const QColor stone(0x86, 0x82, 0x7c);
  p.fillRect(QRectF(290, 482, 220, 8), stone.lighter(115));
  p.fillRect(QRectF(290, 490, 220, 16), stone.darker(130));
  p.fillRect(QRectF(262, 506, 276, 8), stone.lighter(105));
  p.fillRect(QRectF(262, 514, 276, 18), stone.darker(145));
  p.fillRect(QRectF(352, 483, 96, 6), QColor(0x6a, 0x50, 0x32));  // doormat
}

void Planters(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  Rng r(103);
  for (double x : {170.0, 566.0}) {
    p.fillRect(QRectF(x, 430, 70, 102), Vertical(430, 532, QColor(0x4a, 0x4c, 0x50), QColor(0x2a, 0x2b, 0x2e)));
    p.fillRect(QRectF(x, 430, 70, 4), QColor(0x6a, 0x6c, 0x70));
    const QPointF ball(x + 35, 392);
    // The wall lamp is at x = 262, so the left ball is lit from its right and the right ball from
    // its left. The left one is only 57 pixels away from it and gets the brighter colour below.
    const QPointF light = x < 400 ? QPointF(0.6, -0.6) : QPointF(-0.6, -0.6);
    p.setBrush(QColor(0x14, 0x24, 0x16));
    p.drawEllipse(ball, 44, 42);
    const QColor lit = x < 400 ? QColor(0x7a, 0x8a, 0x40) : QColor(0x4e, 0x62, 0x34);
    Leaves(p, ball, QSizeF(44, 42), r, QColor(0x12, 0x22, 0x14), lit, light, 1400, 3);
  }
}

// The porch lamp throws light up and down the wall; a down light in the
// canopy lights the door and the steps; the glass glows from the hall.
void DoorLights(QImage &img) {
  // Screen mode never darkens what is beneath, just as added light would not, so this must follow
  // everything the lamps should fall on, planters and steps included.
  SoftLayer(img, 10, [](QPainter &p) {
    const QPointF lamp(262, 250);
    // Both gradients start at the lamp housing and fade away from it, so up runs towards smaller
    // y. Beyond row 110 its last, fully transparent stop holds, which leaves the cone no visible
    // edge at 106.
    QLinearGradient up(0, 226, 0, 110), down(0, 272, 0, 470);
    for (QLinearGradient *g : {&up, &down}) {
      g->setColorAt(0, WithAlpha(kPorch, 170));
      g->setColorAt(1, WithAlpha(kPorch, 0));
    }
    p.setBrush(up);
    p.drawPolygon(QPolygonF{{250, 226}, {274, 226}, {306, 106}, {218, 106}});
    p.setBrush(down);
    p.drawPolygon(QPolygonF{{250, 272}, {274, 272}, {330, 470}, {194, 470}});
    Glow(p, lamp, 240, 220, WithAlpha(kPorch, 150));
    Glow(p, lamp, 40, 40, QColor(255, 236, 200, 230));
    Glow(p, QPointF(400, 300), 220, 260, WithAlpha(kPorch, 60));
    Glow(p, QPointF(400, 500), 260, 50, WithAlpha(kPorch, 110));
    // This glow and the next sit on the centres of the glass strip and the side light in Door: 446
    // + 9 = 455 and 500 + 23 = 523.
    Glow(p, QPointF(455, 300), 40, 180, WithAlpha(kPorch, 90));
    Glow(p, QPointF(523, 300), 50, 190, WithAlpha(kPorch, 70));
  }, QPainter::CompositionMode_Screen);
}

} // namespace

QImage GardenPhoto() {
  // The steps run from back to front, and several cover rows that an earlier one painted too far,
  // so their order is part of the picture.
  QImage img = Opaque(kW, kH);
  DaySky(img);
  DayClouds(img);
  Backdrop(img);
  Fence(img);
  Lawn(img);
  SoftLayer(img, 6, [](QPainter &p) {  // the fence's shadow on the lawn
    p.fillRect(QRectF(0, kFenceFoot, kW, 14), QColor(0x10, 0x30, 0x0c, 90));
  });
  Flowerbed(img);
  SteppingStones(img);
  GardenTree(img);
  {
    // The braces end this painter before Vignette and the later steps work on the same image.
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    Glow(p, QPointF(0, 0), 620, 460, QColor(255, 240, 200, 70));  // sunlight from the left
  }
  Vignette(img, 70);
  Mottle(img, 40, 10, 0x6A4Du);
  AddGrain(img, 3, 0x6A4Eu);
  return img;
}


QImage FrontDoorPhoto() {
  QImage img = Opaque(kW, kH);
  Cladding(img);
  Door(img);
  WallLamp(img);
  Steps(img);
  Planters(img);
  DoorLights(img);
  Vignette(img, 160);
  Mottle(img, 40, 10, 0xD001u);
  AddGrain(img, 4, 0xD002u);
  return img;
}

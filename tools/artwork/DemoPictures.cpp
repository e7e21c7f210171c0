// Paints the pictures the demo shows: the photo band behind the dashboard and
// the photos its image widget cycles through. We may not ship real photos, so
// these are painted, with soft layers and grain so they read like photos.
// Run it by hand after a change and commit its output:
//   <build>/bin/orvotron-demo-pictures [project folder]

#include "DemoPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

// The band covers rows 202 to 878 of a 1080p screen; the lake starts here.
constexpr int kBandW = 1920, kBandH = 676, kHorizon = 430;
// The image widget of the demo covers this part of the band, so the house
// and the sunset sit to its left.
constexpr double kSunX = 1250;

// ---------------------------------------------------------------- evening band

void DuskSky(QImage &img) {
  // The gradient stops at kHorizon, and the rows below repeat its last colour. Neither they nor
  // the lower halves of the glows last, as LakeReflection overwrites every row from kHorizon down.
  QPainter p(&img);
  QLinearGradient g(0, 0, 0, kHorizon);
  g.setColorAt(0.0, QColor(0x0a, 0x12, 0x30));
  g.setColorAt(0.35, QColor(0x18, 0x24, 0x52));
  g.setColorAt(0.62, QColor(0x3b, 0x37, 0x6e));
  g.setColorAt(0.82, QColor(0x86, 0x4e, 0x74));
  g.setColorAt(0.94, QColor(0xc2, 0x6c, 0x62));
  g.setColorAt(1.0, QColor(0xd8, 0x8a, 0x5c));
  p.fillRect(img.rect(), g);
  Glow(p, QPointF(kSunX, kHorizon), 760, 300, QColor(255, 170, 100, 110));
  Glow(p, QPointF(kSunX, kHorizon), 200, 60, QColor(255, 200, 130, 120));
}

void Stars(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  p.setPen(Qt::NoPen);
  Rng r(7);
  const double band = kHorizon * 0.6;
  for (int i = 0; i < 190; ++i) {
    // The power above 1 crowds the stars towards the top, and their alpha falls to 0 at row 258. A
    // draw of 0.5 puts a star at about row 98 with an alpha of at most 145.
    const double x = r.In(0, kBandW), y = std::pow(r.Unit(), 1.4) * band;
    const int a = int(235 * (1.0 - y / band) * r.In(0.25, 1.0));
    const double size = r.In(0.5, 1.3);
    p.setBrush(QColor(255, 248, 232, a));
    p.drawEllipse(QPointF(x, y), size, size);
    if (r.Unit() < 0.1)
      Glow(p, QPointF(x, y), 7, 7, QColor(200, 212, 255, a / 3));
  }
}

// Long thin evening clouds: dull blue high up, lit pink from below lower down.
void DuskClouds(QImage &img) {
  SoftLayer(img, 14, [](QPainter &p) {
    Rng r(11);
    for (int c = 0; c < 13; ++c) {
      const double cx = r.In(-100, kBandW + 100), cy = r.In(60, 340);
      const double len = r.In(260, 640), thick = r.In(12, 30);
      const double warm = std::clamp((cy - 60) / 280, 0.0, 1.0);
      const QColor top = Mix(QColor(0x22, 0x28, 0x55, 80), QColor(0x5a, 0x40, 0x72, 90), warm);
      const QColor low = Mix(QColor(0x4a, 0x45, 0x7a, 80), QColor(0xf0, 0x9a, 0x7a, 110), warm);
      for (int k = 0; k < 20; ++k) {
        const double ex = cx + r.In(-0.5, 0.5) * len, ey = cy + r.In(-0.4, 0.4) * thick;
        const double rx = r.In(0.1, 0.25) * len, ry = thick * r.In(0.4, 1.0);
        p.setBrush(Vertical(ey - ry, ey + ry, top, low));
        p.drawEllipse(QPointF(ex, ey), rx, ry);
      }
    }
  });
}

void FarHills(QImage &img) {
  SoftLayer(img, 3, [](QPainter &p) {
    p.fillPath(Ridge(kBandW, 372, 34, kHorizon, 21),
               Vertical(330, kHorizon, QColor(0x7a, 0x56, 0x84), QColor(0xa0, 0x6a, 0x7c)));
  });
  // This haze lies over the farthest ridge but under the two painted next, so only the farthest
  // looks veiled.
  SoftLayer(img, 20, [](QPainter &p) {
    p.fillRect(QRectF(0, 372, kBandW, 50), QColor(0xd8, 0x90, 0x80, 50));
  });
  SoftLayer(img, 1, [](QPainter &p) {
    p.fillPath(Ridge(kBandW, 396, 24, kHorizon, 33),
               Vertical(360, kHorizon, QColor(0x4c, 0x3c, 0x6c), QColor(0x62, 0x48, 0x70)));
    p.fillPath(Ridge(kBandW, 418, 12, kHorizon + 1, 45),
               Vertical(400, kHorizon, QColor(0x2e, 0x29, 0x52), QColor(0x36, 0x2c, 0x56)));
  });
}

// The lake mirrors the sky and hills, with rows shifted sideways by ripples
// that grow towards the viewer, and darkens into the foreground.
void LakeReflection(QImage &img) {
  const int w = img.width(), depthRows = img.height() - kHorizon;
  for (int y = kHorizon; y < img.height(); ++y) {
    const int d = y - kHorizon;
    const double near = double(d) / depthRows;
    // Mirrors about the horizon, squeezed to 0.9: row 430 copies row 429, and row 530 copies row
    // 339. The source always lies above kHorizon, so the loop never reads a row it has already
    // written and the image can be its own source.
    const int src = std::max(0, kHorizon - 1 - int(d * 0.9));
    // The two waves add up to at most 1.6, so the shift grows from under 2 pixels at the horizon
    // to about 13 at the bottom. Where it leaves the row, the clamp below repeats the edge pixel.
    const int shift = int(std::lround((1 + 7 * near) * (std::sin(d * 0.5) + 0.6 * std::sin(d * 0.21 + 1))));
    const double dim = (0.8 - 0.3 * near) * (1.0 + 0.05 * std::sin(d * 1.3));
    auto *out = reinterpret_cast<QRgb *>(img.scanLine(y));
    const auto *in = reinterpret_cast<const QRgb *>(img.constScanLine(src));
    for (int x = 0; x < w; ++x) {
      const QRgb c = in[std::clamp(x + shift, 0, w - 1)];
      // dim falls from about 0.8 to 0.5 while the blue tint grows towards 30. Half way down, a
      // blue of 100 becomes about 65 + 15 = 80.
      auto ch = [&](int v, int tint) { return std::clamp(int(v * dim + tint * near), 0, 255); };
      out[x] = qRgb(ch(qRed(c), 6), ch(qGreen(c), 10), ch(qBlue(c), 30));
    }
  }
}

void WaterGlints(QImage &img) {
  SoftLayer(img, 1, [](QPainter &p) {
    Rng r(5);
    for (int i = 0; i < 260; ++i) {
      const double near = std::pow(r.Unit(), 1.3), y = kHorizon + 3 + near * (kBandH - kHorizon);
      // The sum of two draws less 1 favours 0, so the glints crowd below the sun and thin out
      // sideways, up to 40 pixels away at the horizon and 300 at the bottom edge.
      const double spread = 40 + 260 * near, x = kSunX + (r.Unit() + r.Unit() - 1) * spread;
      const double len = r.In(10, 60) * (0.5 + near);
      const int a = int(r.In(40, 130) * (1.0 - 0.6 * near));
      p.setBrush(QColor(255, 190, 130, a));
      p.drawRoundedRect(QRectF(x - len / 2, y, len, 1 + near * 1.5), 1, 1);
    }
    p.fillRect(QRectF(0, kHorizon, kBandW, 1.5), QColor(255, 190, 150, 60));
  });
}

// HillAndGarden uses this outline for the rim, the shadow on the water, the fill and the clip. Its
// flat part, x = 660 to 1090 at rows 446 to 443, carries the house, whose walls end at row 444, so
// the two must be moved together.
QPainterPath NearHill() {
  QPainterPath hill(QPointF(0, kBandH));
  hill.lineTo(0, 560);
  hill.cubicTo(220, 540, 430, 462, 660, 446);
  hill.lineTo(1090, 443);
  hill.cubicTo(1150, 447, 1200, 500, 1228, 556);
  hill.cubicTo(1250, 600, 1268, 640, 1280, kBandH);
  hill.closeSubpath();
  return hill;
}

// A wooded hill between the lake and the garden, on the left.
void MiddleHill(QImage &img) {
  SoftLayer(img, 1, [](QPainter &p) {
    const QColor ground(0x23, 0x1f, 0x44), trees(0x1e, 0x1b, 0x3c);
    p.fillPath(Ridge(760, 454, 8, kBandH, 57), ground);
    Rng r(13);
    p.setBrush(trees);
    for (double x = -10; x < 700; x += r.In(4, 9)) {
      const double h = (10 + 7 * std::sin(x * 0.021) + 4 * std::sin(x * 0.07)) * r.In(0.8, 1.2);
      p.drawEllipse(QPointF(x, 454 - h * 0.4), r.In(5, 9), h * (1.0 - x / 1400));
    }
  });
}

void Tree(QPainter &p, QPointF foot, double height, Rng &r, const QColor &dark,
          const QColor &lit) {
  // The trunk stops at 55% of the height and the crown, centred at 68%, is painted over its top:
  // 82 and 102 above the foot for a height of 150. The light comes from the right, where the sun
  // is.
  p.fillRect(QRectF(foot.x() - 3, foot.y() - height * 0.55, 6, height * 0.55), dark);
  const QPointF crown(foot.x(), foot.y() - height * 0.68);
  Foliage(p, crown, QSizeF(height * 0.5, height * 0.36), r, dark, lit, QPointF(0.5, -0.4), 110);
}

void HillAndGarden(QImage &img) {
  const QPainterPath hill = NearHill();
  // Painted first so that the hill's fill covers the inner half of the 2-pixel line and leaves 1
  // pixel of rim outside.
  SoftLayer(img, 3, [&](QPainter &p) {  // a faint warm rim from the sunset
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 160, 120, 80), 2));
    p.drawPath(hill);
  });
  SoftLayer(img, 12, [&](QPainter &p) {  // the hill darkens the water beside it
    p.fillPath(hill.translated(26, 6), QColor(0x08, 0x08, 0x18, 120));
  });
  SoftLayer(img, 1, [&](QPainter &p) {
    p.fillPath(hill, Vertical(440, kBandH, QColor(0x20, 0x1d, 0x40), QColor(0x0c, 0x0c, 0x1e)));
    // The clip holds to the end of this layer. It trims the lawn's glow, the path and the shrubs
    // to the hill, and cuts off whatever part of the hedge rises above the outline.
    p.setClipPath(hill);
    Glow(p, QPointF(860, 450), 320, 60, QColor(120, 70, 60, 120));  // lawn lit by the windows
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x34, 0x2c, 0x52), 8, Qt::SolidLine, Qt::RoundCap));
    QPainterPath walk(QPointF(1040, 446));  // the garden path down to the jetty
    walk.cubicTo(1120, 460, 1170, 500, 1196, 546);
    p.drawPath(walk);
    p.setPen(Qt::NoPen);
    Rng r(3);
    const QPointF bushes[] = {{700, 468}, {760, 460}, {1010, 466}, {1068, 484}, {1112, 528}};
    for (const QPointF &at : bushes) {  // round shrubs, larger towards the viewer
      // A shrub at row 468 gets s = 9.8, one at row 528 gets 15.8. depth covers the same range as
      // the hill's fill gradient, so ground is the hill's own colour at that row and the shrub
      // differs only by its shading.
      const double s = 8 + (at.y() - 450) * 0.1, depth = (at.y() - 440) / (kBandH - 440);
      const QColor ground = Mix(QColor(0x20, 0x1d, 0x40), QColor(0x0c, 0x0c, 0x1e), depth);
      const QColor shade = ground.darker(170), top = ground.lighter(125);
      p.setBrush(shade);
      p.drawEllipse(at, s * 1.5, s);
      Foliage(p, at, QSizeF(s * 1.5, s), r, shade, top, QPointF(0.2, -0.8), 18);
    }
    const QColor hedge(0x13, 0x12, 0x2c);
    for (double x = 690; x < 1090; x += r.In(9, 16))  // hedge along the terrace
      p.setBrush(hedge), p.drawEllipse(QPointF(x, 444), r.In(7, 12), r.In(5, 9));
  });
  QPainter p(&img);
  Smooth(p);
  Rng r(4);
  const QColor leaf(0x11, 0x10, 0x28), leafLit(0x1c, 0x19, 0x38);
  Tree(p, QPointF(608, 448), 150, r, leaf, leafLit);
  Tree(p, QPointF(520, 462), 96, r, leaf, leafLit);
  for (int i = 0; i < 3; ++i) {  // slim cypresses on the right
    // Centre and half-height change by the same 9 a step, so all three end at row 444: 396 + 48,
    // 405 + 39 and 414 + 30.
    const QPointF centre(1098 + 24 * i, 444 - 48 + 9 * i);
    const QSizeF size(10 - i, 48 - 9 * i);
    p.setBrush(leaf);
    p.drawEllipse(centre, size.width(), size.height());
    Foliage(p, centre, size, r, leaf, leafLit, QPointF(0.4, -0.3), 30);
  }
}

// brightness is a percentage: at 100 the top of the pane is hi, at 0 the whole pane is lo. The
// bottom edge is lo in either case.
void LitWindow(QPainter &p, const QRectF &pane, int brightness) {
  const QColor hi(255, 214, 140), lo(240, 150, 74);
  p.fillRect(pane, Vertical(pane.top(), pane.bottom(), Mix(lo, hi, brightness / 100.0), lo));
}

// A modern two-storey house: a glazed ground floor and a cantilevered box.
void House(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  const QColor wall(0x15, 0x14, 0x2b), upper(0x1c, 0x1a, 0x36), slab(0x2a, 0x26, 0x44);
  p.fillRect(QRectF(760, 376, 300, 68), wall);
  p.fillRect(QRectF(700, 322, 240, 54), upper);
  p.fillRect(QRectF(692, 316, 256, 7), slab);
  p.fillRect(QRectF(936, 371, 130, 6), slab);
  LitWindow(p, QRectF(775, 388, 155, 48), 80);
  LitWindow(p, QRectF(970, 388, 70, 38), 30);
  LitWindow(p, QRectF(715, 334, 145, 30), 60);
  p.fillRect(QRectF(880, 334, 40, 30), QColor(0x2c, 0x32, 0x54));
  const QColor room(0x4a, 0x2a, 0x22, 210);  // a sofa, a lamp and a plant inside
  p.setBrush(room);
  p.drawRoundedRect(QRectF(790, 418, 58, 18), 5, 5);
  p.drawEllipse(QPointF(912, 424), 9, 12);
  p.fillRect(QRectF(872, 388, 1, 14), room);
  Glow(p, QPointF(872, 405), 9, 7, QColor(255, 240, 200, 230));
  // The bars come after the furniture so that the room seems to lie behind the glass. They split
  // the large ground-floor pane into four, 155 / 4 or about 39 each, and the upper one into three,
  // 145 / 3 or about 48 each.
  p.setPen(QPen(wall, 2.5));
  for (double x : {814.0, 853.0, 892.0})
    p.drawLine(QPointF(x, 388), QPointF(x, 436));
  p.drawLine(QPointF(763, 334), QPointF(763, 364));
  p.drawLine(QPointF(811, 334), QPointF(811, 364));
}

void HouseGlow(QImage &img) {
  // The boxes repeat the panes of House with a margin of 8 to 10 pixels at the sides, so they must
  // change along with them. The weaker colour goes to the dimmer window on the right.
  SoftLayer(img, 26, [](QPainter &p) {
    p.setBrush(QColor(255, 150, 70, 150));
    p.drawRect(QRectF(765, 380, 175, 62));
    p.drawRect(QRectF(705, 328, 165, 40));
    p.setBrush(QColor(255, 150, 70, 80));
    p.drawRect(QRectF(962, 382, 86, 50));
    p.drawEllipse(QPointF(850, 452), 130, 12);
  }, QPainter::CompositionMode_Screen);
}

// Lamps along the path down to the jetty, each with its glow and reflection.
void PathLights(QImage &img) {
  const QPointF lamps[] = {{1090, 448}, {1136, 466}, {1170, 496}, {1188, 526}, {1326, 530}};
  {
    QPainter p(&img);
    Smooth(p);
    p.fillRect(QRectF(1200, 544, 132, 5), QColor(0x12, 0x10, 0x24));
    for (double x : {1240.0, 1290.0, 1328.0})
      p.fillRect(QRectF(x, 548, 3, 12), QColor(0x12, 0x10, 0x24));
    p.fillRect(QRectF(1325, 530, 2.5, 15), QColor(0x12, 0x10, 0x24));
  }
  SoftLayer(img, 2, [&](QPainter &p) {
    for (const QPointF &at : lamps) {
      Glow(p, at, 16, 12, QColor(255, 180, 100, 160));
      p.setBrush(QColor(255, 230, 180));
      p.drawEllipse(at, 2.2, 2.2);
    }
    p.setBrush(QColor(255, 180, 110, 70));
    // Nine dashes below the jetty lamp, 9 rows apart and 12, 10 and 8 wide in turn. The left end
    // moves in while the right stays at x = 1332, which makes the reflection look broken.
    for (int i = 0; i < 9; ++i)
      p.drawRect(QRectF(1326 - 6 + (i % 3) * 2, 566 + i * 9, 12 - (i % 3) * 2, 2));
  }, QPainter::CompositionMode_Screen);
}

QPainterPath Pine(double x, double base, double top, Rng &r) {
  QPainterPath pine;
  // The tiers overlap, and the default odd-even rule would leave holes where two of them cross.
  pine.setFillRule(Qt::WindingFill);
  const double h = base - top, w = h * 0.2;
  pine.addRect(QRectF(x - 2, top + h * 0.2, 4, h * 0.8));
  // About one tier for each 14 rows: a pine from row 560 up to 190 has h = 370 and 26 tiers. The
  // last one has t = 1 and its base at 85% of the height, so bare trunk shows beneath it.
  const int tiers = int(h / 14);
  for (int i = 0; i < tiers; ++i) {
    const double t = double(i + 1) / tiers, y = top + h * 0.85 * t;
    const double half = w * (0.12 + 0.88 * t) * r.In(0.8, 1.15);
    QPolygonF tier{QPointF(x + r.In(-2, 2), y - 26 * (0.5 + t)), QPointF(x - half, y + r.In(-3, 3)),
                   QPointF(x + half, y + r.In(-3, 3))};
    pine.addPolygon(tier);
  }
  return pine;
}

void Foreground(QImage &img) {
  QPainter p(&img);
  Smooth(p);
  const QColor dark(0x0a, 0x0a, 0x1a);
  QPainterPath mound(QPointF(0, 540));
  mound.cubicTo(160, 548, 360, 600, 470, kBandH);
  mound.lineTo(0, kBandH);
  p.fillPath(mound, dark);
  Rng r(9);
  const double pines[][3] = {{38, 560, 190}, {112, 572, 268}, {176, 586, 352}, {236, 604, 430}};
  for (const auto &pine : pines)
    p.fillPath(Pine(pine[0], pine[1], pine[2], r), dark);
  p.setPen(QPen(dark, 1.6));
  for (int i = 0; i < 90; ++i) {  // reeds at the water's edge, both corners
    const bool left = i < 45;
    const double x = left ? r.In(280, 480) : r.In(1700, 1920);
    // Reeds on the left step down with x, from row 600 at x = 280 to row 680 at x = 480; those on
    // the right grow from the bottom edge.
    const double base = left ? 600 + (x - 280) * 0.4 : kBandH, len = r.In(30, 90);
    QPainterPath reed(QPointF(x, base));
    reed.quadTo(x + r.In(-4, 4), base - len * 0.6, x + r.In(-14, 14), base - len);
    p.drawPath(reed);
  }
}

} // namespace

// LakeReflection copies what stands above the horizon at that moment, so sky, stars, clouds and
// far hills must come before it. The near hill, the house and the lamps come after it and are not
// mirrored; PathLights paints a reflection of its own.
QImage EveningBand() {
  QImage img = Opaque(kBandW, kBandH);
  DuskSky(img);
  Stars(img);
  DuskClouds(img);
  FarHills(img);
  LakeReflection(img);
  WaterGlints(img);
  MiddleHill(img);
  HillAndGarden(img);
  House(img);
  HouseGlow(img);
  PathLights(img);
  Foreground(img);
  Mottle(img, 64, 16, 0xC10Du);
  Mottle(img, 12, 8, 0xF11Eu);
  AddGrain(img, 4, 0xBA5Du);
  return img;
}

namespace {

bool SaveJpeg(const QImage &img, const QDir &dir, const QString &name) {
  const QString path = dir.filePath(name);
  if (!QDir().mkpath(QFileInfo(path).path())) {
    std::fprintf(stderr, "cannot create the folder of %s\n", qPrintable(path));
    return false;
  }
  QImageWriter writer(path, "jpeg");
  writer.setQuality(88);
  writer.setOptimizedWrite(true);
  if (!writer.write(img.convertToFormat(QImage::Format_RGB32))) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
  }
  std::printf("%s %dx%d %lld bytes\n", qPrintable(path), img.width(), img.height(),
              QFileInfo(path).size());
  return true;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);  // for the JPEG image plugin
  const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVO_DEMO_OUT));
  // The table holds functions rather than finished images, so each picture is painted only when
  // its turn comes and is freed once saved.
  const std::pair<const char *, std::function<QImage()>> pictures[] = {
      {"docs/demo/background.jpg", EveningBand},
      // The reference server's demo shows these through the camera widget.
      {"server/demo/photos/garden.jpg", GardenPhoto},
      {"server/demo/photos/living-room.jpg", LivingRoomPhoto},
      {"server/demo/photos/front-door.jpg", FrontDoorPhoto},
  };
  bool ok = true;
  // SaveJpeg stands to the left of &&, so a failure turns the exit code to 1 but the remaining
  // pictures are still painted and saved.
  for (const auto &[name, make] : pictures)
    ok = SaveJpeg(make(), dir, QString::fromLatin1(name)) && ok;
  return ok ? 0 : 1;
}

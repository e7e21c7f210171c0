#pragma once
// Small painting helpers for the demo pictures: a seeded random source, soft
// blurred layers, glows, hill ridges and foliage. All of it is deterministic,
// so running the generator twice writes the same pictures.

#include "ArtworkUtil.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

// The finished pictures, opaque, at the size they are stored in.
QImage EveningBand();     // 1920 x 676 dusk over a lake, a lit house on the hill
QImage GardenPhoto();     // 800 x 600 lawn, flowerbed and fence in daylight
QImage LivingRoomPhoto(); // 800 x 600 sofa, floor lamp and window in the evening
QImage FrontDoorPhoto();  // 800 x 600 front door under a porch light at dusk

inline QImage Opaque(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  return img;
}

// xorshift32: the same numbers on every compiler, unlike the distributions
// of <random>, so the committed pictures do not depend on the toolchain.
class Rng {
public:
  explicit Rng(quint32 seed) : state_(seed ? seed : 1u) {}
  double Unit() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_ >> 8) / double(1u << 24);
  }
  double In(double lo, double hi) { return lo + (hi - lo) * Unit(); }

private:
  quint32 state_;
};

inline QColor Mix(const QColor &a, const QColor &b, double t) {
  auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                lerp(a.alpha(), b.alpha()));
}

inline QColor WithAlpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

inline QLinearGradient Vertical(double y0, double y1, const QColor &top, const QColor &bottom) {
  QLinearGradient g(0, y0, 0, y1);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// Paints on a transparent layer of the picture's size, blurs it and lays it
// over the picture: soft edges read as depth of field and atmosphere.
template <class Draw>
void SoftLayer(QImage &dst, int blur, Draw draw,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver) {
  QImage layer = Canvas(dst.width(), dst.height());
  {
    QPainter p(&layer);
    Smooth(p);
    p.setPen(Qt::NoPen);
    draw(p);
  }
  Blur(layer, blur);
  QPainter p(&dst);
  p.setCompositionMode(mode);
  p.drawImage(0, 0, layer);
}

// An elliptical light that fades smoothly to nothing at its rim.
inline void Glow(QPainter &p, QPointF centre, double rx, double ry, const QColor &colour) {
  p.save();
  p.translate(centre);
  p.scale(rx, ry);
  QRadialGradient g(QPointF(0, 0), 1);
  g.setColorAt(0, colour);
  g.setColorAt(0.35, WithAlpha(colour, colour.alpha() * 45 / 100));
  g.setColorAt(1, WithAlpha(colour, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(0, 0), 1, 1);
  p.restore();
}

// The area under a rolling ridge line: three sines of seeded phase around
// `base`, closed along `bottom`.
inline QPainterPath Ridge(double width, double base, double amp, double bottom, quint32 seed) {
  Rng r(seed);
  const double f[3] = {r.In(0.002, 0.004), r.In(0.006, 0.01), r.In(0.02, 0.03)};
  const double ph[3] = {r.In(0, 6.3), r.In(0, 6.3), r.In(0, 6.3)};
  QPainterPath path(QPointF(0, bottom));
  for (double x = 0; x <= width + 4; x += 4) {
    const double wave = 0.6 * std::sin(x * f[0] + ph[0]) + 0.3 * std::sin(x * f[1] + ph[1]) +
                        0.1 * std::sin(x * f[2] + ph[2]);
    path.lineTo(x, base - amp * wave);
  }
  path.lineTo(width + 4, bottom);
  path.closeSubpath();
  return path;
}

// A clump of leaves: dark dabs over the whole crown, then lighter ones pushed
// towards the light (`light` is the direction it comes from, as a unit step).
inline void Foliage(QPainter &p, QPointF c, QSizeF radius, Rng &r, const QColor &dark,
                    const QColor &lit, QPointF light, int dabs) {
  p.setPen(Qt::NoPen);
  for (int pass = 0; pass < 3; ++pass) {
    const double shift = 0.25 * pass, spread = 1.0 - 0.22 * pass;
    for (int i = 0; i < dabs; ++i) {
      const double a = r.In(0, 6.2832), d = std::sqrt(r.Unit()) * spread;
      const QPointF at(c.x() + (std::cos(a) * d + light.x() * shift) * radius.width(),
                       c.y() + (std::sin(a) * d + light.y() * shift) * radius.height());
      const double s = r.In(0.12, 0.26) * radius.width() * (1.0 - 0.2 * pass);
      p.setBrush(Mix(dark, lit, pass / 2.0 * r.In(0.7, 1.0)));
      p.drawEllipse(at, s, s * r.In(0.7, 1.0));
    }
  }
}

// Soft blotches of light and shade about `cell` pixels across, like uneven
// paint or film: flat fills stop looking drawn. `strength` is the peak alpha.
inline void Mottle(QImage &img, int cell, int strength, quint32 seed) {
  Rng r(seed);
  QImage spots(img.width() / cell + 2, img.height() / cell + 2, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < spots.height(); ++y)
    for (int x = 0; x < spots.width(); ++x) {
      const double v = r.Unit();
      const int a = int(std::abs(v - 0.5) * 2 * strength), c = v > 0.5 ? a : 0;
      spots.setPixel(x, y, qRgba(c, c, c, a));
    }
  QImage soft = spots.scaled(spots.width() * cell, spots.height() * cell, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
  Blur(soft, cell);
  QPainter p(&img);
  p.drawImage(-cell / 2, -cell / 2, soft);
}

// Darker corners, the way a lens falls off towards its rim.
inline void Vignette(QImage &img, int alpha) {
  QPainter p(&img);
  const QPointF centre(img.width() / 2.0, img.height() / 2.0);
  QRadialGradient g(centre, std::hypot(centre.x(), centre.y()));
  g.setColorAt(0.5, QColor(0, 0, 0, 0));
  g.setColorAt(1, QColor(0, 0, 0, alpha));
  p.fillRect(img.rect(), g);
}

// Many small leaf dabs over an elliptical crown, lit on the side facing
// `light` (a unit step) and shaded on the far side: texture after Foliage.
inline void Leaves(QPainter &p, QPointF c, QSizeF radius, Rng &r, const QColor &dark,
                   const QColor &lit, QPointF light, int count, double size) {
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count; ++i) {
    const double a = r.In(0, 6.2832), d = std::sqrt(r.Unit());
    const double dx = std::cos(a) * d, dy = std::sin(a) * d;
    const double facing = std::clamp(0.5 + 0.6 * (dx * light.x() + dy * light.y()), 0.0, 1.0);
    p.setBrush(Mix(dark, lit, std::clamp(facing * r.In(0.6, 1.25), 0.0, 1.0)));
    const QPointF at(c.x() + dx * radius.width(), c.y() + dy * radius.height());
    p.drawEllipse(at, size * r.In(0.6, 1.2), size * r.In(0.4, 0.8));
  }
}

/*
 * Works on 32-bit premultiplied pixels in memory. SoftShadow fills a path on a Canvas and hands it
 * to Blur, which sends the rows and then the columns through BoxLine three times, sharing one
 * scratch line. AddGrain edits colours in place and keeps each at or below its pixel's alpha, as
 * premultiplied data requires. Blur and AddGrain treat rows as 32-bit values, so callers must pass
 * images with four bytes a pixel.
 */
#include "ArtworkUtil.h"

#include <QPainter>
#include <algorithm>
#include <vector>

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void Smooth(QPainter &p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

namespace {

// One running-sum pass along a line of n pixels, `stride` quint32s apart.
void BoxLine(quint32 *line, int n, int stride, int r, std::vector<quint32> &tmp) {
  // The window still needs old pixels after line has been overwritten, so the sums read this copy.
  tmp.resize(n);
  for (int i = 0; i < n; ++i)
    tmp[i] = line[i * stride];
  int sum[4] = {0, 0, 0, 0};
  auto add = [&](int idx, int sign) {
    const quint32 px = tmp[std::clamp(idx, 0, n - 1)];
    for (int c = 0; c < 4; ++c)
      sum[c] += sign * int((px >> (8 * c)) & 0xFF);
  };
  for (int i = -r; i <= r; ++i)
    add(i, 1);
  const int span = 2 * r + 1;
  for (int i = 0; i < n; ++i) {
    quint32 out = 0;
    for (int c = 0; c < 4; ++c)
      out |= quint32((sum[c] + span / 2) / span) << (8 * c);
    line[i * stride] = out;
    add(i + r + 1, 1);
    add(i - r, -1);
  }
}

} // namespace

void Blur(QImage &img, int radius) {
  if (radius <= 0)
    return;
  const int r = std::max(1, radius / 2);
  std::vector<quint32> tmp;
  const int w = img.width(), h = img.height();
  const int stride = img.bytesPerLine() / 4;
  auto *bits = reinterpret_cast<quint32 *>(img.bits());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y)
      BoxLine(bits + y * stride, w, 1, r, tmp);
    for (int x = 0; x < w; ++x)
      BoxLine(bits + x, h, stride, r, tmp);
  }
}

QImage SoftShadow(const QPainterPath &path, QSize size, QPointF offset, int radius,
                  const QColor &colour) {
  QImage shadow = Canvas(size.width(), size.height());
  QPainter p(&shadow);
  Smooth(p);
  p.translate(offset);
  p.fillPath(path, colour);
  p.end();
  Blur(shadow, radius);
  return shadow;
}

void AddGrain(QImage &img, int amount, quint32 seed) {
  quint32 state = seed;
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      // The state steps on for transparent pixels too, so a pixel's noise depends only on its
      // place, the image width and the seed.
      state = state * 1664525u + 1013904223u;
      const int a = qAlpha(line[x]);
      if (a == 0)
        continue;
      // An amount of 3 gives -3 to 3; at alpha 128 a noise of 3 becomes 384 / 255 = 1.
      const int noise = int((state >> 16) % quint32(2 * amount + 1)) - amount;
      const int d = noise * a / 255;
      auto ch = [&](int v) { return std::clamp(v + d, 0, a); };
      line[x] = qRgba(ch(qRed(line[x])), ch(qGreen(line[x])), ch(qBlue(line[x])), a);
    }
  }
}

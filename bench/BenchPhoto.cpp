/*
 * Computes each pixel from its coordinates alone, so each call encodes the same picture.
 */
#include "BenchPhoto.h"

#include <QImage>
#include <QImageWriter>

bool WriteBenchPhoto(const QString &path) {
  QImage img(6000, 4000, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int detail = ((x * 7) ^ (y * 13)) & 31;
      // The mask wraps sums past 255: at x = 5999, 249 plus a detail of 31 gives 24.
      line[x] = qRgb((x / 24 + detail) & 255, (y / 16 + detail) & 255, ((x + y) / 40) & 255);
    }
  }
  QImageWriter writer(path, "jpeg");
  writer.setQuality(90);
  return writer.write(img);
}

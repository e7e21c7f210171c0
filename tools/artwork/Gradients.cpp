// The two pictures of the background whose every value is fixed: the screen
// gradient and the fade that frames a background picture.

#include "Artwork.h"

#include <cmath>

namespace {

int Lerp(int from, int to, int step, int steps) {
  return int(std::lround(from + double(to - from) * step / steps));
}

} // namespace

QImage MakeBackground() {
  // Opaque RGB so the stored PNG has no alpha channel at all.
  QImage img(2, 480, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    const int last = img.height() - 1;
    const QRgb c = qRgb(Lerp(0x1D, 0x09, y, last), Lerp(0x29, 0x10, y, last),
                        Lerp(0x41, 0x1A, y, last));
    img.setPixel(0, y, c);
    img.setPixel(1, y, c);
  }
  return img;
}

QImage MakeBGFade() {
  // Straight (not premultiplied) alpha: these exact values are what the PNG holds.
  QImage img(2, 300, QImage::Format_ARGB32);
  for (int x = 0; x < 2; ++x) {
    img.setPixel(x, 0, qRgba(0x7D, 0x7D, 0x7D, 0x95));
    // The lower rule's right pixel is one step lighter; the base layer only
    // ever shows the left column, so the step never reaches the screen.
    const int grey = x == 0 ? 0x55 : 0x56;
    img.setPixel(x, 1, qRgba(grey, grey, grey, 0x96));
  }
  for (int y = 2; y < img.height(); ++y) {
    const int alpha = Lerp(0xFC, 0x02, y - 2, img.height() - 3);
    img.setPixel(0, y, qRgba(0, 0, 0, alpha));
    img.setPixel(1, y, qRgba(0, 0, 0, alpha));
  }
  return img;
}

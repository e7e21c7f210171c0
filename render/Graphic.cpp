/*
 * Paints the shared base layer into frames: the region is clipped first, then rows are written
 * straight into 32-bit targets, while other formats go through QPainter with the layer expanded to
 * full width.
 */
#include "render/Graphic.h"

#include "util/Images.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

// Short until the first display starts, so the connection timer's first tick
// (FrameInterval + 100 ms) comes soon after start-up.
int FrameInterval = 50;
TBaseLayer BaseLayer;

namespace {

// Formats whose opaque pixels are stored alike: 0xFFRRGGBB in a 32-bit word.
bool StoresOpaqueAsXrgb(QImage::Format format) {
  return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32 ||
         format == QImage::Format_ARGB32;
}

} // namespace

TBaseLayer::TBaseLayer(QImage pixels, int width) : Pixels(std::move(pixels)), Width(width) {
  // A null image is 0 wide, so this keeps IsColumn() false and size() empty.
  if (Pixels.isNull()) Width = 0;
}

QRgb TBaseLayer::pixel(int x, int y) const { return Pixels.pixel(IsColumn() ? 0 : x, y); }

void TBaseLayer::DrawInto(QImage &target, const QRegion &region) const {
  if (isNull() || target.isNull()) return;
  // Keeps the raw row pointers below inside both buffers: a 100-pixel-wide target under a
  // 1920-wide layer gets columns 0 to 99.
  const QRegion area = region & target.rect() & QRect(QPoint(0, 0), size());
  if (!StoresOpaqueAsXrgb(target.format())) {
    QPainter painter(&target);
    painter.setClipRegion(area);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, ToImage());
    return;
  }
  for (const QRect &r : area) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto *to = reinterpret_cast<QRgb *>(target.scanLine(y)) + r.left();
      const auto *from = reinterpret_cast<const QRgb *>(Pixels.constScanLine(y));
      if (IsColumn())
        std::fill_n(to, r.width(), from[0]);
      else
        std::memcpy(to, from + r.left(), size_t(r.width()) * sizeof(QRgb));
    }
  }
}

QImage TBaseLayer::ToImage() const {
  if (!IsColumn()) return Pixels;
  // DrawInto calls ToImage for other formats, so this image needs one it writes directly, or the
  // two would recurse endlessly.
  QImage image = NewLayerImage(size());
  DrawInto(image, image.rect());
  return image;
}

#include "widgets/kinds/UWgtPolaroid.h"

#include "util/Images.h"
#include "util/TextNumbers.h"

#include <QFileInfo>
#include <QPainter>
#include <cmath>

namespace {

void DrawPlaceholder(QPainter &painter, const QRectF &window) {
  painter.fillRect(window, Qt::black);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(20);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(window, Qt::AlignCenter | Qt::TextWordWrap, TWgtPolaroid::PlaceholderText);
}

// The crop of the photo at path decoded at the size it is drawn (never
// larger than the file holds). Null when there is no picture to show.
struct TDecodedCrop {
  QImage Picture;
  QRectF Crop; // in Picture's pixels
};

// The size to decode a picture at so that it is no smaller than needed: the
// full size halved while that still suffices, which JPEG decoders do for free
// (and a further scale to the exact size would only cost time).
QSize HalvedAtLeast(QSize full, QSizeF needed) {
  QSize size = full;
  for (int step = 0; step < 3; ++step) {
    const QSize half((size.width() + 1) / 2, (size.height() + 1) / 2);
    if (half.width() < needed.width() || half.height() < needed.height()) break;
    size = half;
  }
  return size;
}

TDecodedCrop DecodeCrop(const QString &path, QSize window, QSizeF drawn) {
  if (!QFileInfo(path).isFile()) return {};
  TUprightPicture file(path);
  const QSize full = file.Size();
  if (full.isEmpty()) return {};
  const QRect crop = CropToWindow(full, window);
  // The whole picture scaled so that the crop comes out at least at its drawn size.
  const double scale = std::max(drawn.width() / crop.width(), drawn.height() / crop.height());
  const QSize decoded = HalvedAtLeast(full, QSizeF(full) * scale);
  const QImage picture = file.Read(decoded == full ? QSize() : decoded);
  if (picture.isNull()) return {};
  const double sx = double(picture.width()) / full.width(), sy = double(picture.height()) / full.height();
  return {picture, QRectF(crop.x() * sx, crop.y() * sy, crop.width() * sx, crop.height() * sy)};
}

} // namespace

QRect CropToWindow(QSize photo, QSize window) {
  if (photo.isEmpty() || window.isEmpty()) return {};
  const float photoRatio = float(photo.width()) / float(photo.height());
  const float windowRatio = float(window.width()) / float(window.height());
  if (photoRatio >= windowRatio) {
    const int w = RoundHalfEven(photo.height() * windowRatio);
    return QRect((photo.width() - w) / 2, 0, w, photo.height());
  }
  const int h = RoundHalfEven(photo.width() / windowRatio);
  return QRect(0, (photo.height() - h) / 2, photo.width(), h);
}

TWgtPolaroid::TWgtPolaroid(const QString &host, int port) : TWidget(QStringLiteral("Polaroid"), host, port) {
  IsStatic = true;
}

void TWgtPolaroid::Refresh() {
  ImagePath = ReadVariable(quint16(PathVar));
  if (Style == Print) {
    FrameImage = LoadResourceImage(QStringLiteral("Polaroid"));
    PhotoRect = QRect(10, 25, 318, 230);
  } else if (Style == TV) {
    FrameImage = LoadResourceImage(QStringLiteral("TV"));
    PhotoRect = QRect(28, 30, 428, 250);
  }
  Render();
}

void TWgtPolaroid::VariableChanged(int varId, const QString &value) {
  if (varId != PathVar) return;
  ImagePath = value;
  Render();
}

void TWgtPolaroid::DrawPhoto(QPainter &painter, QSizeF drawn) const {
  const TDecodedCrop photo = DecodeCrop(ImagePath, PhotoRect.size(), drawn);
  // A missing file, an error text in place of a path, or a file that does
  // not decode: the frame shows a black window saying so.
  if (photo.Picture.isNull())
    DrawPlaceholder(painter, QRectF(PhotoRect));
  else
    painter.drawImage(QRectF(PhotoRect), photo.Picture, photo.Crop);
}

// The photo in its frame at the zoomed size. Drawing straight at that size,
// instead of framing at 100 % and scaling the result, keeps a zoomed photo
// as sharp as the file allows.
QImage TWgtPolaroid::DrawFramed(QSize size) const {
  QImage framed = NewSurface(size, Scale);
  if (framed.isNull()) return {};
  QPainter painter(&framed);
  painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  const double sx = double(size.width()) / FrameImage.width(),
               sy = double(size.height()) / FrameImage.height();
  painter.scale(sx * Scale, sy * Scale);
  DrawPhoto(painter, QSizeF(PhotoRect.width() * sx * Scale, PhotoRect.height() * sy * Scale));
  painter.drawImage(0, 0, FrameImage);
  return framed;
}

void TWgtPolaroid::Render() {
  Surface = QImage();
  if (FrameImage.isNull()) return; // no frame was ever loaded: nothing to show
  const QSize room = ScreenRoom();
  if (room.isValid() && room.isEmpty()) { // wholly off the screen: nothing to draw
    MarkChanged();
    return;
  }
  const double zoom = Zoom / 100.0;
  const double w = FrameImage.width() * zoom, h = FrameImage.height() * zoom;
  // The turn's canvas is the diagonal squared: a zoom that makes it too large
  // draws nothing, decided before anything is allocated.
  if (Zoom > 0 && (w * w + h * h) * Scale * Scale <= double(MaxSurfacePixels)) {
    const QSize size(RoundHalfEven(w), RoundHalfEven(h));
    if (!size.isEmpty()) Surface = CutToRoom(RotateBitmap(DrawFramed(size), Angle), room);
  }
  MarkChanged();
}

#include "widgets/kinds/UWgtImage.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

namespace {

// What one decoded picture may allocate. Pictures decode to the box's size, so
// only a file that cannot scale while decoding comes near it.
constexpr int DecodeLimitMB = 256;
// Width and Height come from the settings file; a box beyond this would be a
// surface no screen shows.
constexpr qint64 MaxBoxPixels = 64LL * 1024 * 1024;

void DrawPlaceholder(QImage &surface) {
  QPainter painter(&surface);
  painter.fillRect(surface.rect(), QColor::fromRgba(TWgtImage::PlaceholderColour));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(surface.rect()), Qt::AlignCenter | Qt::TextWordWrap, TWgtImage::PlaceholderText);
}

void DrawPicture(QImage &surface, const QImage &picture) {
  QPainter painter(&surface);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(surface.rect()), picture);
}

} // namespace

QImage DecodePictureForBox(const QString &path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(DecodeLimitMB);
  // The decoder scales before it turns the picture upright, so a quarter turn
  // asks for the box on its side.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  if (reader.size().isValid()) reader.setScaledSize(turned ? box.transposed() : box);
  return reader.read();
}

TWgtImage::TWgtImage(const QString &host, int port) : TWidget(QStringLiteral("Image"), host, port) {
  IsStatic = true;
  Width = 250;
  Height = 250;
}

void TWgtImage::Refresh() {
  ImagePath = ReadFromVariable ? ReadVariable(quint16(PathVar)) : StaticPath;
  Render();
}

void TWgtImage::VariableChanged(int varId, const QString &value) {
  if (!ReadFromVariable || varId != PathVar) return;
  ImagePath = value;
  Render();
}

void TWgtImage::Render() {
  Surface = QImage();
  if (Width > 0 && Height > 0 && qint64(Width) * Height <= MaxBoxPixels) {
    QImage surface(Width, Height, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    // A file that is there but does not decode leaves the box transparent;
    // only a missing file (or a folder) gets the placeholder.
    if (!QFileInfo(ImagePath).isFile())
      DrawPlaceholder(surface);
    else if (const QImage picture = DecodePictureForBox(ImagePath, surface.size()); !picture.isNull())
      DrawPicture(surface, picture);
    Surface = surface;
  }
  MarkChanged();
}

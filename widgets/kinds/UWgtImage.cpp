#include "widgets/kinds/UWgtImage.h"

#include "util/Images.h"

#include <QFileInfo>
#include <QPainter>

namespace {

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

QImage DecodePictureForBox(const QString &path, QSize box) { return TUprightPicture(path).Read(box); }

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
  if (FitsSurface(Width, Height)) {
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

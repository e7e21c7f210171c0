#include "widgets/kinds/UWgtImage.h"

#include "util/Images.h"

#include <QFileInfo>
#include <QPainter>

namespace {

// Painted in layout units over the box, whatever the surface's pixels.
void DrawPlaceholder(QImage &surface, const QRect &box, double scale) {
  QPainter painter(&surface);
  painter.scale(scale, scale);
  painter.fillRect(box, QColor::fromRgba(TWgtImage::PlaceholderColour));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(14);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(box), Qt::AlignCenter | Qt::TextWordWrap, TWgtImage::PlaceholderText);
}

// Over the whole box, of which the surface may hold only the part on the screen.
void DrawPicture(QImage &surface, const QImage &picture, QSize box) {
  QPainter painter(&surface);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), box), picture);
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
  if (QImage surface = NewSurface(QSize(Width, Height), Scale, ScreenRoom()); !surface.isNull()) {
    const QSize box = SurfacePixels(QSize(Width, Height), Scale);
    // A file that is there but does not decode leaves the box transparent;
    // only a missing file (or a folder) gets the placeholder.
    if (!QFileInfo(ImagePath).isFile())
      DrawPlaceholder(surface, QRect(0, 0, Width, Height), Scale);
    else if (const QImage picture = DecodePictureForBox(ImagePath, box); !picture.isNull())
      DrawPicture(surface, picture, box);
    Surface = surface;
  }
  MarkChanged();
}

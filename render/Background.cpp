#include "render/Background.h"

#include "render/Graphic.h"
#include "util/Images.h"
#include "widgets/Widgets.h"

#include <QFileInfo>
#include <algorithm>
#include <QImageReader>
#include <QPainter>
#include <stdexcept>

namespace {

constexpr int HeaderHeight = 200;
constexpr int RuleHeight = 2; // the grey rows of the fade, just outside the picture
constexpr int LogoMargin = 20;

// A built-in picture with straight alpha, so blending can use its stored values.
// Read as PNG and nothing else: a reader left to guess loads every image
// plugin there is to ask it, which costs memory for the program's whole life.
QImage ResourcePng(const char *name) {
  QImageReader reader(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage img = reader.read();
  if (img.isNull())
    throw std::runtime_error(std::string("Missing built-in picture ") + name);
  return img.convertToFormat(QImage::Format_ARGB32);
}

// Every row takes the colour of the gradient row at the same relative height
// (nearest row, no smoothing); the gradient's columns are equal.
void FillGradient(QImage &layer, int top, int height) {
  static const QImage gradient = ResourcePng("Background");
  const int h = layer.height();
  for (int y = 0; y < h; ++y) {
    // Rows above and below a fitted layout carry on its first and last colour.
    const int row = std::clamp(int(qint64(y - top) * gradient.height() / height), 0, gradient.height() - 1);
    const QRgb colour = gradient.pixel(0, row) | 0xFF000000u;
    std::fill_n(reinterpret_cast<QRgb *>(layer.scanLine(y)), layer.width(), colour);
  }
}

// Stretches src over dst by nearest pixel (source offset = destination offset
// / scale, rounded down) and blends each pixel by its alpha over the opaque
// layer as (a * s + (255 - a) * d + 127) / 255 per channel.
void BlendStretched(QImage &layer, const QImage &src, const QRect &dst, const QRect &clip) {
  const QRect visible = dst.intersected(clip).intersected(layer.rect());
  for (int y = visible.top(); y <= visible.bottom(); ++y) {
    const int sy = int(qint64(y - dst.top()) * src.height() / dst.height());
    const auto *from = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
    auto *to = reinterpret_cast<QRgb *>(layer.scanLine(y));
    for (int x = visible.left(); x <= visible.right(); ++x) {
      const QRgb s = from[qint64(x - dst.left()) * src.width() / dst.width()];
      const int a = qAlpha(s);
      auto mix = [a](int sc, int dc) { return (a * sc + (255 - a) * dc + 127) / 255; };
      to[x] = qRgb(mix(qRed(s), qRed(to[x])), mix(qGreen(s), qGreen(to[x])),
                   mix(qBlue(s), qBlue(to[x])));
    }
  }
}

// The user's picture, decoded no larger than the band it fills.
void DrawPicture(QImage &layer, const QString &path, const TLayoutFit &fit) {
  const QRect band = fit.Place(BackgroundPictureRect(fit.Design.width(), fit.Design.height()));
  if (band.isEmpty())
    return;
  const std::optional<QImage> picture = LoadImageFile(path, band.size());
  if (!picture || picture->isNull())
    return;
  QPainter p(&layer);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(band, *picture);
}

void DrawFadesAndLogo(QImage &layer, const TLayoutFit &fit) {
  const int w = fit.Design.width(), h = fit.Design.height();
  const QRect clip = fit.Fitted();
  QImage fade = ResourcePng("BGFade");
  const int fh = fade.height();
  BlendStretched(layer, fade, fit.Place(QRect(0, HeaderHeight, w, fh)), clip);
  RotatePng(fade, 180);
  // Twice the layer's width: only the turned fade's left column lands on it.
  BlendStretched(layer, fade, fit.Place(QRect(0, h - HeaderHeight - fh, 2 * w, fh)), clip);
  const QImage logo = ResourcePng("Logo");
  const QRect place = fit.Place(QRect(QPoint(w - logo.width() - LogoMargin, LogoMargin), logo.size()));
  const QRect shown = place.intersected(clip).intersected(layer.rect());
  if (shown.isEmpty()) return;
  // Scaled smoothly once, then blended pixel for pixel: stretched by nearest
  // pixels, a logo's edges would step.
  if (shown == place) {
    BlendStretched(layer, place.size() == logo.size() ? logo : logo.scaled(place.size(), Qt::IgnoreAspectRatio,
                                                                           Qt::SmoothTransformation),
                   place, clip);
    return;
  }
  // A layout far larger than the screen scales the logo far beyond it: only
  // the part on the layer is made.
  QImage piece(shown.size(), QImage::Format_ARGB32);
  piece.fill(Qt::transparent);
  QPainter painter(&piece);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(place.translated(-shown.topLeft())), logo);
  painter.end();
  BlendStretched(layer, piece, shown, clip);
}

// A target of the layer's size keeps its own buffer and format (it may be the
// screen's back buffer); any other target becomes a new picture of the layer.
void CopyInto(QImage &target, const TBaseLayer &layer) {
  if (target.size() != layer.size()) target = NewLayerImage(layer.size());
  layer.DrawInto(target, target.rect());
}

} // namespace

QRect BackgroundPictureRect(int w, int h) {
  const int top = HeaderHeight + RuleHeight;
  return QRect(0, top, w, h - 2 * top);
}

TBaseLayer BuildBaseLayer(const QString &picturePath, QSize size, QSize design) {
  if (size.isEmpty()) return {};
  const TLayoutFit fit = FitLayout(size, design);
  const QRect fitted = fit.Fitted();
  // The gradient alone has rows of one colour each: one column holds it.
  const bool picture = !picturePath.isEmpty() && QFileInfo(picturePath).isFile();
  QImage layer = NewLayerImage(QSize(picture ? size.width() : 1, size.height()));
  FillGradient(layer, fitted.top(), fitted.height());
  if (picture) {
    DrawPicture(layer, picturePath, fit);
    DrawFadesAndLogo(layer, fit);
  }
  return TBaseLayer(std::move(layer), size.width());
}

void InstallBaseLayer(QImage &target, TBaseLayer layer) {
  FrameInterval = 1000;
  BaseLayer = std::move(layer);
  CopyInto(target, BaseLayer);
  // The target holds the bare base layer now: the next frame must draw
  // every static widget on it again.
  for (const auto &widget : WidgetList)
    if (widget->IsStatic) widget->MarkChanged();
}

void ComposeBaseLayer(QImage &target, int w, int h) {
  InstallBaseLayer(target, BuildBaseLayer(Settings.BGImage, QSize(w, h), LayoutDesignSize()));
}

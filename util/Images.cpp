#include "util/Images.h"

#include "util/TextNumbers.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// The characters after the last "." of the file name, upper-cased; the whole
// name when it has no ".".
QString Extension(const QString &path) {
  const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')),
                                  path.lastIndexOf(QLatin1Char(':'))});
  const QString name = path.mid(cut + 1);
  const int dot = LastPos(QStringLiteral("."), name);
  return (dot == 0 ? name : name.mid(dot)).toUpper();
}

QByteArray FormatFor(const QString &ext) {
  if (ext == QLatin1String("PNG")) return "png";
  if (ext == QLatin1String("GIF")) return "gif";
  if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")) return "jpeg";
  if (ext == QLatin1String("BMP")) return "bmp";
  return {};
}

// The decoder of a JPEG scales by 1/2, 1/4 or 1/8 while decoding, so only the
// reduced picture is ever allocated; the others decode in full first.
qint64 PixelBudget(const QByteArray &format) {
  return format == "jpeg" ? MaxScaledImagePixels : MaxImagePixels;
}

// The size the decoder will make. Qt's GIF reader tells the size of the first
// frame but decodes onto the whole logical screen that the file's header
// declares, which may be far larger: the checks on size must count that one.
QSize StoredSize(QImageReader &reader, const QString &path) {
  const QSize size = reader.size();
  if (!size.isValid() || reader.format() != "gif") return size;
  QFile file(path);
  const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(10) : QByteArray();
  if (head.size() < 10) return size;
  const auto word = [&head](int at) { return int(quint8(head[at])) | int(quint8(head[at + 1])) << 8; };
  return size.expandedTo(QSize(word(6), word(8)));
}

std::optional<QImage> Decode(const QString &path, const QByteArray &format, QSize maxSize) {
  QImageReader reader(path, format);
  // A file that is not what its name says is refused, not guessed at.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(ImageAllocationLimitMB);
  if (!reader.canRead()) return std::nullopt;
  // Photos stand as their orientation tag says. The decoder scales before it
  // turns, so a quarter turn bounds the stored picture by the limit on its side.
  reader.setAutoTransform(true);
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  const QSize size = StoredSize(reader, path);
  const QSize limit = turned ? maxSize.transposed() : maxSize;
  if (size.isEmpty() || qint64(size.width()) * size.height() > PixelBudget(format)) return std::nullopt;
  if (!limit.isEmpty() && (size.width() > limit.width() || size.height() > limit.height()))
    reader.setScaledSize(size.boundedTo(limit));
  QImage img;
  if (!reader.read(&img) || img.isNull()) return std::nullopt;
  return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                   : QImage::Format_RGB32);
}

} // namespace

std::optional<QImage> LoadImageFile(const QString &path, QSize maxSize) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return std::nullopt;
  const QByteArray format = FormatFor(Extension(path));
  if (format.isEmpty()) return QImage();
  return Decode(path, format, maxSize);
}

namespace {

// Ceiling that ignores what the trigonometric functions leave behind: a value
// within a few ulps above a whole number is that number.
int CeilClean(double v) {
  const double whole = std::round(v);
  if (std::abs(v - whole) <= 1e-9 * std::max(1.0, std::abs(v))) return int(whole);
  return int(std::ceil(v));
}

enum class Layout { Rgb, Rgba, Unsupported };

Layout LayoutOf(QImage::Format f) {
  switch (f) {
  case QImage::Format_RGB32:
  case QImage::Format_RGB888:
  case QImage::Format_RGBX8888:
    return Layout::Rgb;
  case QImage::Format_ARGB32:
  case QImage::Format_RGBA8888:
  case QImage::Format_ARGB32_Premultiplied:
    return Layout::Rgba;
  default:
    return Layout::Unsupported;
  }
}

// Bilinear value of one channel around (x0, y0) with the offsets fx, fy as
// the turning routine defines them (the far neighbours are x0 + 1, y0 + 1).
int Sample(int p00, int p10, int p01, int p11, double fx, double fy) {
  const double top = p00 + (p10 - p00) * fx;
  const double bottom = p01 + (p11 - p01) * fx;
  return std::clamp(RoundHalfEven(top + (bottom - top) * fy), 0, 255);
}

QRgb Interpolate(const QImage &src, double x, double y, bool alpha) {
  const int x0 = RoundHalfEven(x), y0 = RoundHalfEven(y);
  const double fx = x - x0, fy = y - y0;
  const int x1 = std::clamp(x0 + 1, 0, src.width() - 1);
  const int y1 = std::clamp(y0 + 1, 0, src.height() - 1);
  const QRgb p00 = src.pixel(x0, y0), p10 = src.pixel(x1, y0);
  const QRgb p01 = src.pixel(x0, y1), p11 = src.pixel(x1, y1);
  auto ch = [&](int (*get)(QRgb)) { return Sample(get(p00), get(p10), get(p01), get(p11), fx, fy); };
  return qRgba(ch(qRed), ch(qGreen), ch(qBlue), alpha ? ch(qAlpha) : 255);
}

} // namespace

QSize RotatedSize(QSize size, long double angle) {
  const long double rad = angle * 2.0L * std::numbers::pi_v<long double> / 360.0L;
  const double c = double(std::fabs(std::cos(rad)));
  const double s = double(std::fabs(std::sin(rad)));
  const double w = size.width(), h = size.height();
  return QSize(CeilClean(w * c + h * s), CeilClean(w * s + h * c));
}

void RotatePng(QImage &image, long double angle) {
  const Layout layout = LayoutOf(image.format());
  if (layout == Layout::Unsupported)
    throw std::runtime_error("Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
  const bool alpha = layout == Layout::Rgba;
  const QImage::Format original = image.format();
  // pixel() and setPixel() speak straight ARGB, the PNG's own channel values.
  const QImage src = alpha ? image.convertToFormat(QImage::Format_ARGB32) : image;
  const int w = src.width(), h = src.height();

  const QSize box = RotatedSize(src.size(), angle);
  QImage out(box, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  out.fill(alpha ? 0u : 0xFF000000u);
  // Each target pixel centre, taken relative to the box's centre, turned back
  // by the angle and placed relative to the source's centre. Using the exact
  // centres (not whole-pixel ones) keeps odd sizes centred too, so 180 degrees
  // is a point mirror for every size.
  const double ox = box.width() / 2.0, oy = box.height() / 2.0;
  const double sx = w / 2.0 - 0.5, sy = h / 2.0 - 0.5;
  const double e = -double(angle) * std::numbers::pi / 180.0;
  const double sn = std::sin(e), cs = std::cos(e);

  for (int j = 0; j < box.height(); ++j) {
    for (int i = 0; i < box.width(); ++i) {
      const double a = i + 0.5 - ox, b = j + 0.5 - oy;
      const double x = a * cs - b * sn + sx;
      const double y = a * sn + b * cs + sy;
      const int x0 = RoundHalfEven(x), y0 = RoundHalfEven(y);
      if (x0 < 0 || x0 >= w || y0 < 0 || y0 >= h) continue;
      out.setPixel(i, j, Interpolate(src, x, y, alpha));
    }
  }
  image = out.convertToFormat(original);
}

TUprightPicture::TUprightPicture(const QString &path) : Reader(path) {
  Reader.setAutoTransform(true);
  Reader.setAllocationLimit(ImageAllocationLimitMB);
  Turned = Reader.transformation() & QImageIOHandler::TransformationRotate90;
  const QSize stored = StoredSize(Reader, path);
  Upright = Turned ? stored.transposed() : stored;
  Refused = Upright.isValid() && qint64(Upright.width()) * Upright.height() > MaxScaledImagePixels;
}

QImage TUprightPicture::Read(QSize size) {
  if (Refused) return {};
  // The decoder scales before it turns the picture upright, so a quarter turn
  // asks for the size on its side.
  if (size.isValid() && Upright.isValid()) Reader.setScaledSize(Turned ? size.transposed() : size);
  return Reader.read();
}

QImage NewLayerImage(QSize size) { return QImage(size, QImage::Format_ARGB32_Premultiplied); }

QImage RotateBitmap(const QImage &source, int angle) {
  if (source.isNull()) return {};
  const double w = source.width(), h = source.height();
  if (!FitsTurned(source.size())) return {};
  const int side = RoundHalfEven(std::sqrt(w * w + h * h));
  const double turn = std::sin(std::abs(double(angle)) * 0.017453292519943295769);
  const QPointF offset =
      angle >= 0 ? QPointF(RoundHalfEven(h * turn), 0) : QPointF(0, RoundHalfEven(w * turn));

  QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // Filtered, so the turned content is smooth. The picture's own border is
  // not antialiased (that costs twice the time): the pictures turned here
  // fade out to transparent before their edge.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.rotate(float(angle));
  painter.drawImage(offset, source);
  return canvas;
}

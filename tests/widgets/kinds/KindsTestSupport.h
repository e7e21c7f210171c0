#pragma once
// Shared pieces of the widget kind tests: a screen to measure on, picture
// files in a scratch folder, and questions about a rendered surface.

#include "../../util/ExifJpeg.h"
#include "resources/ResourceFonts.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace kinds_test {

inline constexpr int ScreenW = 1280;
inline constexpr int ScreenH = 720;

// The back buffer every widget measures its text on.
inline const QImage &Screen() {
  static const QImage screen(ScreenW, ScreenH, QImage::Format_ARGB32_Premultiplied);
  return screen;
}

template <class Kind> void PlaceOnScreen(Kind &widget, QSize screen = QSize(ScreenW, ScreenH)) {
  widget.ScreenWidth = screen.width();
  widget.ScreenHeight = screen.height();
  widget.MeasureDC = &Screen();
}

// The smallest rectangle holding every pixel whose alpha passes minAlpha.
inline QRect OpaqueBounds(const QImage &image, int minAlpha = 1) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) >= minAlpha) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// The smallest rectangle holding every pixel where two same-sized pictures
// differ: what a text drew over an empty rendering.
inline QRect Difference(const QImage &a, const QImage &b) {
  QRect bounds;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

inline bool IsTransparent(const QImage &image) { return OpaqueBounds(image).isNull(); }

// Premultiplied pixel as stored in the surface.
inline QRgb Stored(const QImage &image, int x, int y) {
  return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
}

inline bool HasPixel(const QImage &image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) return true;
  return false;
}

// A scratch folder for the pictures a test writes.
class PictureFolder {
public:
  QString Path(const QString &name) const { return Dir.filePath(name); }
  QString Save(const QImage &image, const QString &name) const {
    const QString path = Path(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
  }
  QString Write(const QString &name, const QByteArray &bytes) const;

private:
  QTemporaryDir Dir;
};

// A picture split into blocks of solid colour: 'columns' and 'rows' give the
// edges in pixels, colours run row by row.
QImage BlockPicture(QSize size, const QList<int> &columns, const QList<int> &rows, const QList<QRgb> &colours);

using exif_test::JpegWithOrientation;

// Premultiplied colours are compared loosely: JPEG and smoothing move them.
inline bool Near(QRgb a, QRgb b, int tolerance = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace kinds_test

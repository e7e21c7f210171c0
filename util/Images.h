#pragma once
// Reading picture files and turning PNG pictures, for the background layer.

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <optional>

// Pictures whose header claims more pixels than this are refused before any
// decoding: it bounds what a hostile or broken file can make the program
// allocate. Formats that can decode straight to a smaller size (JPEG) get the
// larger budget, since only their reduced size is ever held in memory.
inline constexpr qint64 MaxImagePixels = 16'000'000;       // fully decoded formats: 64 MB while decoding
inline constexpr qint64 MaxScaledImagePixels = 64'000'000; // JPEG, which scales while decoding
inline constexpr int ImageAllocationLimitMB = 256;

// No surface is made larger than this (sizes come from the settings file and
// from arithmetic on them); a surface beyond it would be one no screen shows.
inline constexpr qint64 MaxSurfacePixels = 64LL * 1024 * 1024;
inline bool FitsSurface(qint64 w, qint64 h) { return w > 0 && h > 0 && w * h <= MaxSurfacePixels; }
// Whether the square canvas a picture of this size is turned onto fits.
inline bool FitsTurned(QSize size) {
  const double w = size.width(), h = size.height();
  return w > 0 && h > 0 && w * w + h * h <= double(MaxSurfacePixels);
}

// A fresh premultiplied ARGB image for a screen-sized layer, its pixels
// undefined. Plain 4 KiB pages: 2 MiB ones would round a 1920 x 1080 layer up
// to 10 MiB, all of it resident.
QImage NewLayerImage(QSize size);

// A picture file as the viewer should see it: turned upright by its
// orientation tag, decoded straight to the size asked for where the format
// allows it (a large photo then never exists in memory at full size). The
// format is found from the content.
class TUprightPicture {
public:
  explicit TUprightPicture(const QString &path);
  // The upright size from the file's header; invalid when it cannot be read
  // or claims more pixels than MaxScaledImagePixels (such a file is refused).
  QSize Size() const { return Refused ? QSize() : Upright; }
  // The whole picture scaled to size (upright); an invalid size decodes at
  // full size. Null when the file does not decode.
  QImage Read(QSize size);

private:
  QImageReader Reader;
  bool Turned = false;
  bool Refused = false;
  QSize Upright;
};

// Reads a picture file, the format chosen by its extension (case does not
// matter): PNG, GIF, JPG or JPEG, BMP. The file must be what its extension says.
// A photo is turned upright by its orientation tag; maxSize bounds the upright
// picture.
//   nullopt       no file at path, or it could not be decoded (damaged,
//                 mislabelled, empty, or larger than the limits above);
//   null QImage   (0 x 0) any other extension: a picture that draws nothing;
//   a picture     Format_ARGB32_Premultiplied if the file has alpha,
//                 otherwise opaque Format_RGB32.
// With a valid maxSize a picture larger than it in either direction is decoded
// straight to maxSize (aspect ratio not kept: the caller stretches it there
// anyway), so a huge photo never exists in memory at full size.
std::optional<QImage> LoadImageFile(const QString &path, QSize maxSize = QSize());

// The size of the box that holds a w x h picture turned by angle degrees.
// Trigonometric rounding noise never adds a pixel: multiples of 90 degrees
// give exactly (w, h) or (h, w).
QSize RotatedSize(QSize size, long double angle);

// Turns a picture by angle degrees (positive clockwise on screen) about its
// centre into the box of RotatedSize, bilinear, corners left transparent black.
// Works on 8-bit RGB (Format_RGB32, RGB888, RGBX8888) or RGBA (Format_ARGB32,
// RGBA8888; premultiplied ARGB32 is turned in straight alpha and returned
// premultiplied). Anything else, such as grey or palette pictures, throws
// std::runtime_error and leaves the picture unchanged. 180 degrees is an exact
// point mirror.
void RotatePng(QImage &image, long double angle);

// A new square picture, the source's diagonal on each side, with the source
// turned by angle degrees (positive turns clockwise on screen) about the
// canvas's top-left corner. The source is placed at an offset that the turn
// carries along, so it lands in the room the turn opens: (h sin a, 0) for a
// clockwise turn, (0, w sin |a|) for an anticlockwise one. Corners that swing
// past the canvas are cut off. Null for a null source or a canvas beyond
// MaxSurfacePixels.
QImage RotateBitmap(const QImage &source, int angle);

// Picture files: the first input byte picks the file's extension, the rest is
// its content. LoadImageFile reads it (in full and bounded to a small size),
// and TUprightPicture reads the same file; what they give must be what their
// declarations promise.

#include "tests/fuzz/FuzzSupport.h"
#include "util/Images.h"

#include <QFile>

namespace {

using fuzz::Finding;

const char *const Extensions[] = {"png", "gif", "jpg", "jpeg", "bmp", "txt"};
constexpr int ExtensionCount = int(std::size(Extensions));
const QSize Bound(40, 30);

// The extension the byte picks; every other choice in upper case, which
// must not matter.
QString ExtensionFor(quint8 choice) {
  const QString ext = QLatin1String(Extensions[choice % ExtensionCount]);
  return (choice / ExtensionCount) % 2 ? ext.toUpper() : ext;
}

QString WritePicture(const QString &ext, const QByteArray &content) {
  const QString path = fuzz::ScratchFolder().filePath(QStringLiteral("picture.") + ext);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
    Finding(QStringLiteral("cannot write %1").arg(path));
  return path;
}

bool Within(QSize size, QSize bound) {
  return size.width() <= bound.width() && size.height() <= bound.height();
}

QString SizeText(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

void CheckLoaded(const std::optional<QImage> &image, bool known, QSize bound) {
  if (!image) return;
  if (!known) {
    if (!image->isNull()) Finding(QStringLiteral("an unknown extension gave a picture"));
    return;
  }
  if (image->isNull()) Finding(QStringLiteral("a known extension gave a null picture"));
  const auto format = image->format();
  if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32)
    Finding(QStringLiteral("LoadImageFile gave format %1").arg(int(format)));
  if (bound.isValid() && !Within(image->size(), bound))
    Finding(
        QStringLiteral("LoadImageFile bounded to %1 gave %2").arg(SizeText(bound), SizeText(image->size())));
}

qint64 Pixels(QSize size) { return qint64(size.width()) * size.height(); }

void CheckLoadImageFile(const QString &path, bool known, bool jpeg) {
  const auto whole = LoadImageFile(path);
  CheckLoaded(whole, known, QSize());
  if (whole && Pixels(whole->size()) > (jpeg ? MaxScaledImagePixels : MaxImagePixels))
    Finding(QStringLiteral("LoadImageFile made a %1 picture").arg(SizeText(whole->size())));
  if (!known && !whole) Finding(QStringLiteral("a file with an unknown extension gave nullopt"));
  const auto bounded = LoadImageFile(path, Bound);
  CheckLoaded(bounded, known, Bound);
  // A picture within the bound is read as it is.
  if (whole && bounded && Within(whole->size(), Bound) && whole->size() != bounded->size())
    Finding(QStringLiteral("a %1 picture read as %2 when bounded")
                .arg(SizeText(whole->size()), SizeText(bounded->size())));
}

void CheckUprightPicture(const QString &path) {
  TUprightPicture whole(path);
  const QSize size = whole.Size();
  if (size.isValid() && Pixels(size) > MaxScaledImagePixels)
    Finding(QStringLiteral("TUprightPicture took a %1 picture").arg(SizeText(size)));
  const QImage full = whole.Read(QSize());
  if (Pixels(full.size()) > MaxScaledImagePixels)
    Finding(QStringLiteral("TUprightPicture made a %1 picture").arg(SizeText(full.size())));
  TUprightPicture scaled(path);
  const QSize asked(24, 32);
  const QImage image = scaled.Read(asked);
  if (scaled.Size().isValid() && !image.isNull() && image.size() != asked)
    Finding(
        QStringLiteral("TUprightPicture asked for %1 gave %2").arg(SizeText(asked), SizeText(image.size())));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::StartGuiApplication(); // Qt's image plugins, found as the program finds them
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const QString ext = ExtensionFor(data[0]);
  const QString path = WritePicture(ext, fuzz::Bytes(data + 1, size - 1));
  const int kind = data[0] % ExtensionCount;
  CheckLoadImageFile(path, kind != ExtensionCount - 1, kind == 2 || kind == 3);
  CheckUprightPicture(path);
  return 0;
}

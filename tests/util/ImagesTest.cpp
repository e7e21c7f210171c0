// Reading picture files by extension, refusing hostile ones, and turning PNG
// pictures. Fixture files are written by the real encoders into a temporary
// folder; the one GIF comes from tests/data since Qt cannot write GIF.

#include "ExifJpeg.h"
#include "util/Images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ImageFiles : public ::testing::Test {
protected:
  QTemporaryDir dir;

  QString Path(const QString &name) const { return dir.filePath(name); }

  QString Write(const QString &name, const QByteArray &bytes) {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return Path(name);
  }

  static QByteArray Encode(const QImage &img, const char *format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, format);
    EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    return bytes;
  }

  static QImage Opaque(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0x30, 0x80, 0xC0));
    return img;
  }

  static QImage WithHole(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(255, 0, 0, 255));
    img.setPixel(0, 0, qRgba(0, 0, 0, 0));
    return img;
  }
};

// A big-endian 32-bit value in a byte array.
void Put32(QByteArray &b, int at, quint32 v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = char(v >> (24 - 8 * i));
}

quint32 Crc32(const QByteArray &data) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : data) {
    crc ^= quint8(c);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A valid PNG whose header claims w x h (the pixel data stays the small one).
QByteArray PngClaiming(QByteArray png, quint32 w, quint32 h) {
  Put32(png, 16, w); // IHDR data follows the 8-byte signature, length and type
  Put32(png, 20, h);
  Put32(png, 29, Crc32(png.mid(12, 17)));
  return png;
}

// A JPEG whose frame header claims w x h.
QByteArray JpegClaiming(QByteArray jpeg, quint16 w, quint16 h) {
  const int sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
  EXPECT_GT(sof, 0);
  jpeg[sof + 5] = char(h >> 8);
  jpeg[sof + 6] = char(h);
  jpeg[sof + 7] = char(w >> 8);
  jpeg[sof + 8] = char(w);
  return jpeg;
}

} // namespace

TEST_F(ImageFiles, FormatFollowsTheExtensionWhateverItsCase) {
  const QByteArray jpeg = Encode(Opaque(40, 30), "jpeg");
  const QByteArray png = Encode(WithHole(40, 30), "png");
  const QByteArray bmp = Encode(Opaque(40, 30), "bmp");
  const struct {
    QString name;
    QByteArray bytes;
    bool alpha;
  } cases[] = {{"photo.JPEG", jpeg, false}, {"photo.jpg", jpeg, false},
               {"photo.Jpeg", jpeg, false}, {"shot.PnG", png, true},
               {"shot.png", png, true},     {"pic.BMP", bmp, false}};
  for (const auto &c : cases) {
    const auto img = LoadImageFile(Write(c.name, c.bytes));
    ASSERT_TRUE(img.has_value()) << c.name.toStdString();
    EXPECT_EQ(img->size(), QSize(40, 30)) << c.name.toStdString();
    EXPECT_EQ(img->format(), c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
        << c.name.toStdString();
  }
  // Premultiplied alpha survives: the hole stays a hole.
  EXPECT_EQ(qAlpha(LoadImageFile(Path("shot.png"))->pixel(0, 0)), 0);
}

TEST_F(ImageFiles, GifIsRead) {
  QFile::copy(QStringLiteral(ORVO_TEST_DATA "/images/small.gif"), Path("anim.GIF"));
  const auto img = LoadImageFile(Path("anim.GIF"));
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->size(), QSize(6, 4));
  EXPECT_EQ(qRed(img->pixel(0, 0)), 255);
}

TEST_F(ImageFiles, OtherExtensionsGiveAnEmptyPicture) {
  const QByteArray png = Encode(Opaque(8, 8), "png");
  QDir(dir.path()).mkdir(QStringLiteral("holiday.jpg"));
  // The extension is taken from the file name alone, never from a folder.
  for (const QString name : {"photo.tif", "photo", "holiday.jpg/photo", "archive.png.zip"}) {
    const auto img = LoadImageFile(Write(name, png));
    ASSERT_TRUE(img.has_value()) << name.toStdString();
    EXPECT_TRUE(img->isNull()) << name.toStdString();
    EXPECT_EQ(img->size(), QSize(0, 0));
  }
}

TEST_F(ImageFiles, NothingWithoutAFile) {
  EXPECT_FALSE(LoadImageFile(QString()).has_value());
  EXPECT_FALSE(LoadImageFile(Path("missing.png")).has_value());
  QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
  EXPECT_FALSE(LoadImageFile(Path("folder.png")).has_value());
}

TEST_F(ImageFiles, DamagedOrMislabelledOrOversizedFilesGiveNothing) {
  const QByteArray png = Encode(Opaque(64, 64), "png");
  const QByteArray jpeg = Encode(Opaque(64, 64), "jpeg");
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {
      {"empty.png", QByteArray()},
      {"empty.jpg", QByteArray()},
      {"cut.png", png.left(png.size() / 2)},
      {"header-only.png", png.left(40)},
      {"png-inside.jpg", png},
      {"jpeg-inside.png", jpeg},
      {"text.bmp", QByteArray("BM this is not a bitmap at all")},
      {"huge.png", PngClaiming(png, 30000, 30000)},
      {"wide.png", PngClaiming(png, 0x7FFFFFFF, 1)},
      {"bomb.jpg", JpegClaiming(jpeg, 65000, 65000)},
  };
  for (const auto &c : cases)
    EXPECT_FALSE(LoadImageFile(Write(QString::fromLatin1(c.name), c.bytes)).has_value()) << c.name;
}

TEST_F(ImageFiles, LargePicturesAreDecodedAtMostAtTheRequestedSize) {
  const QString big = Write("big.jpg", Encode(Opaque(3000, 2000), "jpeg"));
  const QString tall = Write("tall.png", Encode(Opaque(1000, 2000), "png"));
  const QString small = Write("small.jpg", Encode(Opaque(300, 200), "jpeg"));
  const struct {
    QString path;
    QSize limit, expected;
  } cases[] = {
      {big, {1920, 676}, {1920, 676}},   // both directions reduced, aspect not kept
      {big, {}, {3000, 2000}},           // no limit asked for
      {tall, {1920, 676}, {1000, 676}},  // only the direction that is too large
      {small, {1920, 676}, {300, 200}},  // never enlarged while decoding
  };
  for (const auto &c : cases) {
    const auto img = LoadImageFile(c.path, c.limit);
    ASSERT_TRUE(img.has_value()) << c.path.toStdString();
    EXPECT_EQ(img->size(), c.expected) << c.path.toStdString();
  }
}

// Photos stand as the camera's orientation tag says, as in the image widget,
// and the size limit applies to the upright picture.
TEST_F(ImageFiles, PhotosAreTurnedUprightByTheirOrientationTag) {
  QImage wide(300, 200, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) wide.setPixel(x, y, qRgb(255, 0, 0)); // red on the left
  const QString turned = Write("turned.jpg", exif_test::JpegWithOrientation(wide, 6)); // show turned clockwise
  const auto upright = LoadImageFile(turned);
  ASSERT_TRUE(upright.has_value());
  ASSERT_EQ(upright->size(), QSize(200, 300));
  EXPECT_GT(qRed(upright->pixel(100, 40)), 200) << "the left edge is now on top";
  EXPECT_GT(qBlue(upright->pixel(100, 260)), 200);
  const auto bounded = LoadImageFile(turned, QSize(100, 150));
  ASSERT_TRUE(bounded.has_value());
  EXPECT_EQ(bounded->size(), QSize(100, 150));
}

// A GIF decodes onto the whole screen its header declares, which may be far
// larger than its first frame: the limits count the screen.
TEST_F(ImageFiles, GifLimitsCountTheWholeScreen) {
  QFile seed(QStringLiteral(ORVO_TEST_DATA "/../fuzz/corpus/fuzz_images/gif-screen-larger-than-frame"));
  ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
  const QString gif = Write("screen.gif", seed.readAll().mid(1)); // the first byte picks the extension
  const auto bounded = LoadImageFile(gif, QSize(40, 30));
  ASSERT_TRUE(bounded.has_value());
  EXPECT_LE(bounded->width(), 40);
  EXPECT_LE(bounded->height(), 30);
  EXPECT_EQ(TUprightPicture(gif).Size(), QSize(6, 2052));
}

TEST(RotatedSize, QuarterTurnsAreExactOtherAnglesRoundUp) {
  const struct {
    QSize size;
    long double angle;
    QSize expected;
  } cases[] = {
      {{2, 300}, 0, {2, 300}},     {{2, 300}, 90, {300, 2}},   {{2, 300}, 180, {2, 300}},
      {{2, 300}, 270, {300, 2}},   {{2, 300}, -90, {300, 2}},  {{2, 300}, 360, {2, 300}},
      {{1920, 1080}, 90, {1080, 1920}}, {{7, 3}, 540, {7, 3}},
      {{2, 300}, 30, {152, 261}},  // 2 cos30 + 300 sin30 = 151.7; 2 sin30 + 300 cos30 = 260.8
      {{100, 100}, 45, {142, 142}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(RotatedSize(c.size, c.angle), c.expected)
        << c.size.width() << "x" << c.size.height() << " by " << double(c.angle);
}

namespace {

// Every pixel different, alpha included.
QImage Numbered(int w, int h, QImage::Format format) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgba(x * 40 + 1, y % 256, (y * 7 + x) % 256, 0x10 + (y * 3 + x) % 0xE0));
  return img.convertToFormat(format);
}

} // namespace

TEST(RotatePng, HalfTurnIsAnExactPointMirror) {
  const struct {
    QSize size;
    QImage::Format format;
  } cases[] = {{{2, 300}, QImage::Format_ARGB32},
               {{2, 300}, QImage::Format_RGB32},
               {{3, 5}, QImage::Format_ARGB32}, // odd sizes stay centred too
               {{4, 7}, QImage::Format_RGB888}};
  for (const auto &c : cases) {
    const QImage src = Numbered(c.size.width(), c.size.height(), c.format);
    QImage img = src;
    RotatePng(img, 180);
    ASSERT_EQ(img.size(), src.size());
    EXPECT_EQ(img.format(), c.format);
    const int w = src.width(), h = src.height();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(img.pixel(w - 1 - x, h - 1 - y), src.pixel(x, y))
            << w << "x" << h << " format " << c.format << " at " << x << "," << y;
  }
}

TEST(RotatePng, QuarterTurnGoesClockwise) {
  const QImage src = Numbered(2, 3, QImage::Format_ARGB32);
  QImage img = src;
  RotatePng(img, 90);
  ASSERT_EQ(img.size(), QSize(3, 2));
  // Clockwise: the bottom-left corner comes to the top-left.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(img.pixel(x, y), src.pixel(y, 2 - x)) << x << "," << y;
}

TEST(RotatePng, SmallAngleKeepsTheMiddleAndClearsTheCorners) {
  QImage img(40, 40, QImage::Format_ARGB32);
  img.fill(qRgba(200, 100, 50, 255));
  RotatePng(img, 30);
  EXPECT_EQ(img.size(), RotatedSize(QSize(40, 40), 30));
  EXPECT_EQ(img.pixel(img.width() / 2, img.height() / 2), qRgba(200, 100, 50, 255));
  EXPECT_EQ(img.pixel(0, 0), 0u);
  EXPECT_EQ(img.pixel(img.width() - 1, img.height() - 1), 0u);
}

TEST(RotatePng, GreyAndPalettePngsAreRefusedUntouched) {
  // Real PNG files of those colour types, decoded as the program would.
  QImage grey(4, 3, QImage::Format_Grayscale8);
  grey.fill(0x80);
  QImage palette(4, 3, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  palette.fill(1);
  for (const QImage &original : {grey, palette}) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(original.save(&buf, "png"));
    QImage decoded = QImage::fromData(bytes, "png");
    const QImage before = decoded;
    try {
      RotatePng(decoded, 180);
      FAIL() << "format " << decoded.format() << " was turned";
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), "Only COLOR_RGBALPHA and COLOR_RGB formats are supported");
    }
    EXPECT_EQ(decoded, before);
  }
}

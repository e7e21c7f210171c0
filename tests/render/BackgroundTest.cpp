// The base layer on real pixels: the gradient, the user's picture in its
// band, the two fades with their grey rules, and the logo.

#include "render/Background.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int W = 1920, H = 1080;

QImage Resource(const char *name) {
  return QImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)))
      .convertToFormat(QImage::Format_ARGB32);
}

// The gradient colour of screen row y on an h-row screen.
QRgb GradientRow(int y, int h = H) {
  static const QImage g = Resource("Background");
  return g.pixel(0, y * g.height() / h);
}

int Mix(int a, int s, int d) { return (a * s + (255 - a) * d + 127) / 255; }

QRgb Blend(QRgb src, QRgb dst) {
  const int a = qAlpha(src);
  return qRgb(Mix(a, qRed(src), qRed(dst)), Mix(a, qGreen(src), qGreen(dst)),
              Mix(a, qBlue(src), qBlue(dst)));
}

QRgb Shade(int alpha, QRgb dst) { return Blend(qRgba(0, 0, 0, alpha), dst); }
QRgb Grey(int v, int alpha, QRgb dst) { return Blend(qRgba(v, v, v, alpha), dst); }

QRgb Px(const TBaseLayer &layer, int x, int y) { return layer.pixel(x, y) | 0xFF000000u; }

std::string Hex(QRgb c) { return QString::number(c, 16).toStdString(); }

class BaseLayerTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QImage target;

  void TearDown() override { Settings.BGImage.clear(); }

  QString Write(const QString &name, const QByteArray &bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }

  static QByteArray Encode(const QImage &img, const char *format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buf, format).write(img));
    return bytes;
  }

  static QImage Solid(int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
  }

  void Compose(const QString &path, int w = W, int h = H) {
    Settings.BGImage = path;
    FrameInterval = 50;
    ComposeBaseLayer(target, w, h);
  }

  // Rows a to b (inclusive) hold exactly the expected colour at a few columns.
  template <typename Expected>
  void ExpectRows(int a, int b, Expected expected, const char *what) {
    for (int y = a; y <= b; ++y)
      for (int x : {0, 700, W - 1}) {
        ASSERT_EQ(Hex(Px(BaseLayer, x, y)), Hex(expected(x, y))) << what << " at " << x << "," << y;
      }
  }

  void ExpectGradientOnly() {
    ExpectRows(0, H - 1, [](int, int y) { return GradientRow(y); }, "gradient");
  }

  // Fades and logo over whatever the band holds (band(y): its colour in row
  // y): checks the rules, the strongest shadow rows and the logo.
  template <typename Band>
  void ExpectFadesAndLogo(Band band) {
    ExpectRows(200, 200, [](int, int y) { return Grey(0x7D, 0x95, GradientRow(y)); }, "top rule");
    EXPECT_EQ(Px(BaseLayer, 0, 201), Grey(0x55, 0x96, GradientRow(201)));
    EXPECT_EQ(Px(BaseLayer, W - 1, 201), Grey(0x56, 0x96, GradientRow(201)));
    ExpectRows(202, 202, [&](int, int y) { return Shade(0xFC, band(y)); }, "top shadow");
    ExpectRows(H - 203, H - 203, [&](int, int y) { return Shade(0xFC, band(y)); }, "bottom shadow");
    ExpectRows(H - 202, H - 202, [](int, int y) { return Grey(0x56, 0x96, GradientRow(y)); },
               "bottom rule");
    ExpectRows(H - 201, H - 201, [](int, int y) { return Grey(0x7D, 0x95, GradientRow(y)); },
               "bottom rule");
    ExpectRows(H - 200, H - 1, [](int, int y) { return GradientRow(y); }, "footer");
    ExpectLogoAt(W - 285 - 20, 20);
  }

  void ExpectLogoAt(int left, int top) {
    static const QImage logo = Resource("Logo");
    for (int y = 0; y < logo.height(); ++y)
      for (int x = 0; x < logo.width(); ++x)
        ASSERT_EQ(Hex(Px(BaseLayer, left + x, top + y)),
                  Hex(Blend(logo.pixel(x, y), GradientRow(top + y))))
            << "logo pixel " << x << "," << y;
  }
};

} // namespace

TEST_F(BaseLayerTest, WithoutAPictureFileTheLayerIsTheGradientAlone) {
  QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
  for (const QString &path : {QString(), dir.filePath("missing.jpg"), dir.filePath("folder.png")}) {
    Compose(path);
    EXPECT_EQ(FrameInterval, 1000);
    ASSERT_EQ(BaseLayer.size(), QSize(W, H));
    ASSERT_EQ(target.size(), QSize(W, H));
    EXPECT_EQ(target.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(target, BaseLayer.ToImage());
    ExpectGradientOnly();
  }
  EXPECT_EQ(Px(BaseLayer, 0, 0), qRgb(0x1D, 0x29, 0x41));
  EXPECT_EQ(Px(BaseLayer, 0, H - 1), qRgb(0x09, 0x10, 0x1A));
}

TEST_F(BaseLayerTest, PictureFillsRows202To877BetweenFadesOn1080p) {
  const QRgb colour = qRgb(0x60, 0xB0, 0x80);
  Compose(Write("photo.png", Encode(Solid(800, 600, colour), "png")));
  EXPECT_EQ(BackgroundPictureRect(W, H), QRect(QPoint(0, 202), QPoint(1919, 877)));
  ExpectFadesAndLogo([&](int) { return colour; });
  // The top shadow weakens row by row and is gone by row 499 ...
  for (int y = 203; y <= 499; ++y)
    ASSERT_GE(qGreen(Px(BaseLayer, 5, y)), qGreen(Px(BaseLayer, 5, y - 1))) << y;
  EXPECT_LE(qGreen(colour) - qGreen(Px(BaseLayer, 5, 499)), 1);
  // ... the picture is untouched between the shadows ...
  ExpectRows(500, H - 501, [&](int, int) { return colour; }, "picture");
  // ... and the bottom shadow starts at row 580.
  EXPECT_LE(qGreen(colour) - qGreen(Px(BaseLayer, 5, H - 500)), 1);
  for (int y = H - 499; y <= H - 203; ++y)
    ASSERT_LE(qGreen(Px(BaseLayer, 5, y)), qGreen(Px(BaseLayer, 5, y - 1))) << y;
  // Header beside the logo is plain gradient.
  ExpectRows(0, 199, [](int, int y) { return GradientRow(y); }, "header");
}

TEST_F(BaseLayerTest, TheTargetReceivesTheLayer) {
  Compose(Write("photo.bmp", Encode(Solid(64, 48, qRgb(200, 40, 40)), "bmp")));
  EXPECT_EQ(target, BaseLayer.ToImage());

  // A back buffer of the right size keeps its own memory and format.
  QImage buffer(W, H, QImage::Format_RGB32);
  const uchar *memory = buffer.constBits();
  target = buffer;
  buffer = QImage();
  ComposeBaseLayer(target, W, H);
  EXPECT_EQ(target.constBits(), memory);
  EXPECT_EQ(target.format(), QImage::Format_RGB32);
  EXPECT_EQ(target.convertToFormat(QImage::Format_ARGB32_Premultiplied), BaseLayer.ToImage());
  Compose(QString()); // the gradient alone, from its one column
  EXPECT_EQ(target.constBits(), memory);
  EXPECT_EQ(target.convertToFormat(QImage::Format_ARGB32_Premultiplied), BaseLayer.ToImage());
}

TEST_F(BaseLayerTest, JpegIsReadWhateverTheCaseOfItsExtension) {
  const QByteArray jpeg = Encode(Solid(320, 240, qRgb(40, 90, 200)), "jpeg");
  for (const char *name : {"photo.JPEG", "photo.jpg", "photo.Jpg"}) {
    Compose(Write(QString::fromLatin1(name), jpeg));
    const QRgb mid = Px(BaseLayer, 960, 540);
    EXPECT_NEAR(qRed(mid), 40, 3) << name;
    EXPECT_NEAR(qGreen(mid), 90, 3) << name;
    EXPECT_NEAR(qBlue(mid), 200, 3) << name;
  }
}

// Every file here exists but yields no picture: the band keeps the gradient,
// and the fades and logo are drawn as with a picture.
TEST_F(BaseLayerTest, UnreadableFilesGiveFadesAndLogoWithoutPicture) {
  const QByteArray png = Encode(Solid(64, 64, qRgb(255, 0, 0)), "png");
  QByteArray huge = png; // IHDR claims 30000 x 30000; its checksum no longer matches
  huge[16] = 0, huge[17] = 0, huge[18] = 0x75, huge[19] = 0x30;
  huge[20] = 0, huge[21] = 0, huge[22] = 0x75, huge[23] = 0x30;
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {{"photo.tif", png},
               {"photo", png},
               {"empty.png", {}},
               {"cut.png", png.left(png.size() / 2)},
               {"png-inside.jpg", png},
               {"huge.png", huge},
               {"garbage.jpeg", QByteArray(5000, '\x5A')}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Compose(Write(QString::fromLatin1(c.name), c.bytes));
    ExpectRows(500, H - 501, [](int, int y) { return GradientRow(y); }, "empty band");
    ExpectFadesAndLogo([](int y) { return GradientRow(y); });
  }
}

TEST_F(BaseLayerTest, TransparentAreasOfAPngShowTheGradient) {
  QImage img(200, 100, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < 100; ++y)
    for (int x = 100; x < 200; ++x)
      img.setPixel(x, y, qRgba(255, 255, 255, 255));
  Compose(Write("half.png", Encode(img, "png")));
  ExpectRows(540, 540, [](int x, int y) { return x < 900 ? GradientRow(y) : qRgb(255, 255, 255); },
             "half transparent");
}

TEST_F(BaseLayerTest, SmallAndEmptyLayersDoNotBreak) {
  const QString path = Write("photo.png", Encode(Solid(64, 64, qRgb(9, 9, 9)), "png"));
  const QSize sizes[] = {{152, 112}, {300, 404}, {1, 1}, {0, 0}, {-5, 10}};
  for (const QSize s : sizes) {
    Compose(path, s.width(), s.height());
    EXPECT_EQ(BaseLayer.size(), s.isEmpty() ? QSize(0, 0) : s);
    EXPECT_EQ(target.size(), BaseLayer.size());
    EXPECT_EQ(FrameInterval, 1000);
  }
  // A preview-sized layer keeps the gradient where no fade reaches.
  Compose(path, 152, 112);
  EXPECT_EQ(Px(BaseLayer, 0, 0), GradientRow(0, 112));
}

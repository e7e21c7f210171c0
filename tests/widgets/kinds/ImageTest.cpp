#include "KindsTestSupport.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtImage.h"

#include <QDir>
#include <QFile>

using namespace kinds_test;

namespace {

constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, Yellow = 0xFFFFFF00;
constexpr QRgb Placeholder = 0xA0303030;

class ImageTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override { PlaceOnScreen(Image); }

  void ShowStatic(const QString &path) {
    Image.ReadFromVariable = false;
    Image.StaticPath = path;
    Image.Refresh();
  }
  QRgb At(int x, int y) const { return Stored(Image.Surface, x, y); }
  bool ShowsPlaceholder() const {
    const QRgb grey = qPremultiply(Placeholder);
    // Grey in the corners, white letters across the middle.
    return Image.Surface.size() == QSize(Image.Width, Image.Height) && At(0, 0) == grey &&
           At(Image.Width - 1, Image.Height - 1) == grey &&
           !IsTransparent(Image.Surface.copy(0, Image.Height / 2 - 8, Image.Width, 16)) &&
           OpaqueBounds(Image.Surface.copy(0, Image.Height / 2 - 10, Image.Width, 20), 0xF0).width() > 50;
  }

  PictureFolder Folder;
  TWgtImage Image{QStringLiteral("127.0.0.1"), 1};
};

} // namespace

TEST_F(ImageTest, DefaultsShowThePlaceholderForTheInvalidId) {
  EXPECT_EQ(Image.TypeName, "Image");
  EXPECT_TRUE(Image.IsStatic);
  EXPECT_EQ(QSize(Image.Width, Image.Height), QSize(250, 250));
  Image.Refresh();
  EXPECT_EQ(Image.ImagePath, ErrVarIdInvalid);
  EXPECT_TRUE(ShowsPlaceholder());
  EXPECT_TRUE(Image.Changed);
  // The words are centred both ways: pixels at least half covered by them
  // (the grey fill is 0xA0 opaque), so that how a font rasteriser shades the
  // thin full stops does not move the middle.
  const QRect words = OpaqueBounds(Image.Surface, 0xD0);
  EXPECT_NEAR(words.center().x(), 125, 3);
  EXPECT_NEAR(words.center().y(), 125, 3);
}

TEST_F(ImageTest, NoFileAtThePathShowsThePlaceholder) {
  const QString folder = Folder.Path(QStringLiteral("photos"));
  QDir().mkpath(folder);
  for (const QString &path : {QString(), Folder.Path(QStringLiteral("missing.jpg")), folder}) {
    ShowStatic(path);
    EXPECT_TRUE(ShowsPlaceholder()) << path.toStdString();
  }
}

TEST_F(ImageTest, PictureIsStretchedToFillTheBox) {
  // 400 x 300 with a 100-pixel red band on the left and on the top: scaled by
  // 0.625 across and by 0.833 down, they become 62.5 and 83.3 pixels.
  const QImage picture = BlockPicture({400, 300}, {100}, {100}, {Red, Green, Blue, Yellow});
  ShowStatic(Folder.Save(picture, QStringLiteral("blocks.png")));
  ASSERT_EQ(Image.Surface.size(), QSize(250, 250));
  EXPECT_TRUE(Near(At(0, 0), Red));
  EXPECT_TRUE(Near(At(60, 80), Red));
  EXPECT_TRUE(Near(At(65, 80), Green));
  EXPECT_TRUE(Near(At(60, 86), Blue));
  EXPECT_TRUE(Near(At(249, 249), Yellow)); // nothing cropped
  EXPECT_TRUE(Near(At(249, 0), Green));
  EXPECT_TRUE(Near(At(0, 249), Blue));
}

TEST_F(ImageTest, BoxSizeComesFromWidthAndHeight) {
  const QString path = Folder.Save(BlockPicture({40, 40}, {20}, {}, {Red, Blue}), QStringLiteral("small.bmp"));
  Image.Width = 300;
  Image.Height = 30;
  ShowStatic(path);
  ASSERT_EQ(Image.Surface.size(), QSize(300, 30));
  EXPECT_TRUE(Near(At(140, 15), Red));
  EXPECT_TRUE(Near(At(160, 15), Blue));
  for (QSize box : {QSize(0, 250), QSize(250, -1), QSize(-5, -5)}) {
    Image.Width = box.width();
    Image.Height = box.height();
    Image.Render();
    EXPECT_TRUE(Image.Surface.isNull());
  }
}

TEST_F(ImageTest, FileThatIsNoPictureLeavesTheBoxTransparent) {
  for (const char *name : {"notes.jpg", "empty.png", "notes.txt"}) {
    const QByteArray bytes = QByteArray(name).startsWith("empty") ? QByteArray() : QByteArray("hello, not a picture");
    ShowStatic(Folder.Write(QString::fromLatin1(name), bytes));
    EXPECT_EQ(Image.Surface.size(), QSize(250, 250)) << name;
    EXPECT_TRUE(IsTransparent(Image.Surface)) << name;
  }
}

TEST_F(ImageTest, PhoneOrientationTagIsHonoured) {
  // Stored 40 x 20, red left and blue right; tag 6 says "turn a quarter
  // clockwise to view", so upright the red half is on top.
  const QImage stored = BlockPicture({40, 20}, {20}, {}, {Red, Blue});
  const struct {
    quint16 tag;
    QRgb top, bottom, left, right;
  } cases[] = {
      {1, 0, 0, Red, Blue},
      {6, Red, Blue, 0, 0},
      {8, Blue, Red, 0, 0},
      {3, 0, 0, Blue, Red},
  };
  for (const auto &c : cases) {
    ShowStatic(Folder.Write(QStringLiteral("phone%1.jpg").arg(c.tag), JpegWithOrientation(stored, c.tag)));
    ASSERT_EQ(Image.Surface.size(), QSize(250, 250));
    if (c.top) {
      EXPECT_TRUE(Near(At(125, 30), c.top, 40)) << c.tag << " " << std::hex << At(125, 30);
      EXPECT_TRUE(Near(At(125, 220), c.bottom, 40)) << c.tag;
    } else {
      EXPECT_TRUE(Near(At(30, 125), c.left, 40)) << c.tag << " " << std::hex << At(30, 125);
      EXPECT_TRUE(Near(At(220, 125), c.right, 40)) << c.tag;
    }
  }
}

TEST_F(ImageTest, LargePicturesDecodeAtTheBoxSize) {
  const QString wide = Folder.Save(BlockPicture({2400, 1600}, {1200}, {}, {Red, Blue}), QStringLiteral("big.jpg"));
  EXPECT_EQ(DecodePictureForBox(wide, {250, 250}).size(), QSize(250, 250));
  EXPECT_EQ(DecodePictureForBox(wide, {300, 100}).size(), QSize(300, 100));
  // Turned upright after decoding: the box still comes out as asked.
  const QString turned = Folder.Write(
      QStringLiteral("big6.jpg"), JpegWithOrientation(BlockPicture({2400, 1600}, {}, {}, {Green}), 6));
  EXPECT_EQ(DecodePictureForBox(turned, {300, 100}).size(), QSize(300, 100));
  EXPECT_TRUE(DecodePictureForBox(Folder.Path(QStringLiteral("none.jpg")), {250, 250}).isNull());
}

TEST_F(ImageTest, StaticModeIgnoresNotifications) {
  ShowStatic(Folder.Save(BlockPicture({10, 10}, {}, {}, {Red}), QStringLiteral("red.png")));
  Image.Changed = false;
  Image.VariableChanged(Image.PathVar, Folder.Save(BlockPicture({10, 10}, {}, {}, {Blue}), QStringLiteral("blue.png")));
  EXPECT_FALSE(Image.Changed);
  EXPECT_TRUE(Near(At(125, 125), Red));
}

TEST_F(ImageTest, VariableModeReadsTheFileAnewOnEveryNotification) {
  const QString path = Folder.Save(BlockPicture({10, 10}, {}, {}, {Red}), QStringLiteral("photo.png"));
  Image.PathVar = 70000;
  Image.VariableChanged(70000 - 65536, path); // only the whole id counts
  EXPECT_FALSE(Image.Changed);
  Image.VariableChanged(70000, path);
  EXPECT_EQ(Image.ImagePath, path);
  EXPECT_TRUE(Near(At(125, 125), Red));

  // Rewritten under the same name: not seen until the path is notified again.
  QFile::remove(path);
  Folder.Save(BlockPicture({10, 10}, {}, {}, {Green}), QStringLiteral("photo.png"));
  EXPECT_TRUE(Near(At(125, 125), Red));
  Image.VariableChanged(70000, path);
  EXPECT_TRUE(Near(At(125, 125), Green));

  Image.VariableChanged(70000, ErrOffline); // an error text names no file
  EXPECT_TRUE(ShowsPlaceholder());
}

TEST_F(ImageTest, TransparencyOfThePictureIsKept) {
  QImage picture(20, 20, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  picture.setPixel(5, 5, 0x80FF0000);
  ShowStatic(Folder.Save(picture, QStringLiteral("alpha.png")));
  EXPECT_EQ(At(249, 249), 0u);
  EXPECT_EQ(Image.Surface.format(), QImage::Format_ARGB32_Premultiplied);
}

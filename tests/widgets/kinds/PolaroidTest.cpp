/*
 * Feeds picture paths to the photo frame and samples the surface it renders. Refresh loads the
 * frame picture that Style asks for, VariableChanged takes a path and renders, and Render applies
 * the angle to what is already loaded, so the tests keep to that order. CropToWindow is checked
 * alone first, because the positions and scales expected later follow from its result. PhotoRect
 * is given in pixels of the frame before zoom and tilt.
 */
#include "KindsTestSupport.h"
#include "util/Images.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtPolaroid.h"

#include <QDir>

using namespace kinds_test;

namespace {

constexpr QRgb Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF;

class PolaroidTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }

  // Style has to be set before Refresh, which is what picks the frame. The path is pushed under
  // the frame's own id, so it is taken whatever PathVar holds.
  void Show(const QString &path, int style = TWgtPolaroid::Print) {
    Frame.Style = style;
    Frame.Refresh(); // loads the frame; the read itself fails (id 0)
    Frame.VariableChanged(Frame.PathVar, path);
  }
  QRgb At(int x, int y) const { return Stored(Frame.Surface, x, y); }
  // Black window with white words in the middle; the frame untilted in the
  // surface's top-left corner.
  bool ShowsPlaceholder() const {
    // Works only at zoom 100 and angle 0, where frame pixels and surface pixels are the same. The
    // search for white is kept well inside the window, so the light border of the print cannot be
    // mistaken for the words.
    const QRect window = Frame.PhotoRect;
    const QRgb corner = At(window.left() + 30, window.top() + 30);
    return corner == 0xFF000000 && Near(At(window.center().x(), window.center().y() + 40), 0xFF000000) &&
           HasPixel(Frame.Surface.copy(window.adjusted(30, 80, -30, -80)), 0xFFFFFFFF);
  }

  PictureFolder Folder;
  TWgtPolaroid Frame{QStringLiteral("127.0.0.1"), 1};
};

// A picture of the given size, green, with a 200 x 200 blue square in its centre.
QImage SquareInTheMiddle(QSize size) {
  // With no inner edges BlockPicture paints one green block. Both sides of the picture must be at
  // least 200 pixels, or the square would reach outside it.
  QImage picture = BlockPicture(size, {}, {}, {Green});
  for (int y = size.height() / 2 - 100; y < size.height() / 2 + 100; ++y)
    for (int x = size.width() / 2 - 100; x < size.width() / 2 + 100; ++x)
      picture.setPixel(x, y, Blue);
  return picture;
}

// The wide tolerance also takes in pixels that scaling or JPEG has blurred a little, so the bounds
// stay within about a pixel of the true edge.
QRect BlueBounds(const QImage &image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (Near(image.pixel(x, y), Blue, 60)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

} // namespace

TEST(CropToWindow, KeepsTheWindowsProportionsCentred) {
  // For 800 x 600 the full width needs 800 * 230 / 318 = 579 rows, and half of the 21 left over
  // puts the top at 10. For 1920 x 1080 the full height needs 1080 * 318 / 230 = 1493 columns,
  // starting at 213. A single pixel is kept whole, and a photo without height gives an empty crop.
  const struct {
    QSize photo, window;
    QRect crop;
  } cases[] = {
      {{800, 600}, {318, 230}, {0, 10, 800, 579}},      // taller than the window: full width
      {{1920, 1080}, {318, 230}, {213, 0, 1493, 1080}}, // wider: full height
      {{600, 800}, {428, 250}, {0, 225, 600, 350}},     // portrait in the television
      {{636, 460}, {318, 230}, {0, 0, 636, 460}},       // the window's own proportions
      {{1, 1}, {318, 230}, {0, 0, 1, 1}},
      {{640, 0}, {318, 230}, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CropToWindow(c.photo, c.window), c.crop) << c.photo.width() << "x" << c.photo.height();
}

TEST_F(PolaroidTest, DefaultsShowThePlaceholderInAnUntiltedPrint) {
  EXPECT_EQ(Frame.TypeName, "Polaroid");
  EXPECT_TRUE(Frame.IsStatic);
  EXPECT_EQ(QList<int>({Frame.PathVar, Frame.Style, Frame.Zoom, Frame.Angle}), QList<int>({0, 0, 100, 0}));
  Frame.Refresh();
  EXPECT_EQ(Frame.ImagePath, ErrVarIdInvalid);
  EXPECT_EQ(Frame.FrameImage.size(), QSize(350, 340));
  EXPECT_EQ(Frame.PhotoRect, QRect(10, 25, 318, 230));
  // The diagonal of 350 x 340 is 487.95, so the canvas has room for any angle. Untilted, the frame
  // fills only its top-left corner, columns 0 to 349, and the rest stays clear.
  ASSERT_EQ(Frame.Surface.size(), QSize(488, 488));
  EXPECT_TRUE(ShowsPlaceholder());
  EXPECT_TRUE(Near(At(175, 300), 0xFFF4F0EA)) << "the print's broad bottom border";
  EXPECT_EQ(At(400, 400), 0u);
  EXPECT_LE(OpaqueBounds(Frame.Surface).right(), 349);
}

TEST_F(PolaroidTest, SurfaceIsTheDiagonalOfTheZoomedFrame) {
  const struct {
    int style, zoom;
    QSize surface;
  } cases[] = {
      {0, 100, {488, 488}}, {1, 100, {612, 612}}, {0, 150, {732, 732}}, {0, 50, {244, 244}},
      {0, 0, {0, 0}},       {0, -10, {0, 0}},     {1, 100000, {0, 0}},
  };
  for (const auto &c : cases) {
    // The diagonal is taken after zooming: at 150 % the print is 525 x 510, which gives 732. Zero,
    // negative and enormous zooms must all end in an empty surface, and still count as a change.
    Frame.Zoom = c.zoom;
    Show(QString(), c.style);
    Frame.Changed = false;
    Frame.Render();
    EXPECT_EQ(Frame.Surface.size(), c.surface) << c.style << " " << c.zoom;
    EXPECT_TRUE(Frame.Changed);
  }
}

TEST_F(PolaroidTest, PhotoIsCroppedIntoTheWindowWithoutDistortion) {
  const struct {
    QSize photo;
    int style, zoom;
    double scale; // window pixels per photo pixel
  } cases[] = {
      {{800, 600}, 0, 100, 318.0 / 800},
      {{1920, 1080}, 0, 100, 230.0 / 1080},
      {{600, 800}, 1, 100, 428.0 / 600},
      {{1920, 1080}, 0, 150, 1.5 * 230.0 / 1080},
  };
  for (const auto &c : cases) {
    const QString name = QStringLiteral("square%1x%2.png").arg(c.photo.width()).arg(c.photo.height());
    Frame.Zoom = c.zoom;
    Show(Folder.Save(SquareInTheMiddle(c.photo), name), c.style);
    const QRect square = BlueBounds(Frame.Surface);
    // PhotoRect ignores the zoom, so its centre has to be scaled: at 150 % (169, 140) becomes
    // (253.5, 210). The square sits in the middle of the photo, so its centre must land there if
    // the crop is centred.
    const QPointF window = QRectF(Frame.PhotoRect).center() * (c.zoom / 100.0);
    EXPECT_NEAR(square.width(), 200 * c.scale, 1.5) << name.toStdString();
    EXPECT_NEAR(square.height(), 200 * c.scale, 1.5) << name.toStdString();
    EXPECT_NEAR(QRectF(square).center().x(), window.x(), 1.5) << name.toStdString();
    EXPECT_NEAR(QRectF(square).center().y(), window.y(), 1.5) << name.toStdString();
  }
}

TEST_F(PolaroidTest, TheCutOffBandsNeverShow) {
  // 1920 x 1080 in the print's window: 213 columns are cut on each side.
  const QImage photo = BlockPicture({1920, 1080}, {210, 1710}, {}, {Red, Green, Red});
  // The crop keeps columns 213 to 1705, and the red begins outside it, up to 209 and from 1710.
  // The few green columns between keep smoothing from drawing red into the window.
  Show(Folder.Save(photo, QStringLiteral("bands.png")));
  for (int y = 0; y < Frame.Surface.height(); ++y)
    for (int x = 0; x < Frame.Surface.width(); ++x)
      ASSERT_FALSE(Near(Frame.Surface.pixel(x, y), Red, 80)) << x << "," << y;
}

TEST_F(PolaroidTest, AngleTurnsTheZoomedFrameWithTheSharedTurn) {
  const QString path = Folder.Save(SquareInTheMiddle({800, 600}), QStringLiteral("photo.png"));
  Frame.Zoom = 80;
  Show(path);
  // The surface is larger than the frame, so only the frame is cut out; it is the picture that the
  // shared turn must start from.
  const QImage untilted = Frame.Surface.copy(0, 0, 280, 272); // 350 x 340 at 80 %
  // Every angle is compared with a single turn of the untilted frame, so turns that added up from
  // one Render to the next would fail at the second angle.
  for (int angle : {10, -10, 19, -19}) {
    Frame.Angle = angle;
    Frame.Render();
    EXPECT_EQ(Frame.Surface, RotateBitmap(untilted, angle)) << angle;
  }
}

TEST_F(PolaroidTest, EverythingThatIsNoPhotoShowsThePlaceholder) {
  const QString folder = Folder.Path(QStringLiteral("photos"));
  QDir().mkpath(folder);
  const QString paths[] = {
      QString(),
      ErrOffline,
      Folder.Path(QStringLiteral("missing.jpg")),
      folder,
      Folder.Write(QStringLiteral("notes.jpg"), "hello, not a picture"),
      Folder.Write(QStringLiteral("empty.png"), {}),
  };
  // Both styles are tried because each has its own window, and the placeholder has to fit either.
  for (const QString &path : paths) {
    for (int style : {0, 1}) {
      Show(path, style);
      EXPECT_TRUE(ShowsPlaceholder()) << path.toStdString() << " " << style;
    }
  }
}

TEST_F(PolaroidTest, PhoneOrientationTagIsHonoured) {
  // Stored on its side, red left and blue right; tag 6 turns it a quarter
  // clockwise, so upright red is on top.
  const QImage stored = BlockPicture({300, 400}, {150}, {}, {Red, Blue});
  Show(Folder.Write(QStringLiteral("phone.jpg"), JpegWithOrientation(stored, 6)));
  const QPoint centre = Frame.PhotoRect.center();
  // The samples lie above and below the centre. Without the turn the edge between the colours
  // would run upright through both of them.
  EXPECT_TRUE(Near(At(centre.x(), centre.y() - 60), Red, 40)) << std::hex << At(centre.x(), centre.y() - 60);
  EXPECT_TRUE(Near(At(centre.x(), centre.y() + 60), Blue, 40)) << std::hex << At(centre.x(), centre.y() + 60);

  // Upright 1200 x 1600, decoded at a quarter: the crop takes the upright
  // proportions, so the square stays square (200 pixels become 53).
  Show(Folder.Write(QStringLiteral("tall.jpg"), JpegWithOrientation(SquareInTheMiddle({1600, 1200}), 6)));
  const QRect square = BlueBounds(Frame.Surface);
  EXPECT_NEAR(square.width(), 200 * 318.0 / 1200, 1.5);
  EXPECT_NEAR(square.height(), 200 * 318.0 / 1200, 1.5);
  // A crop worked out from the stored 1600 x 1200 would have other proportions than the upright
  // photo and would shift or stretch the square.
  EXPECT_NEAR(QRectF(square).center().y(), QRectF(Frame.PhotoRect).center().y(), 1.5);
}

TEST_F(PolaroidTest, StyleTakesEffectAtTheNextRefresh) {
  Frame.Style = 5; // no frame ever loaded: nothing to show
  Frame.Refresh();
  EXPECT_TRUE(Frame.Surface.isNull());
  // Without a frame the refresh stops before rendering, so even the change flag stays as it was.
  EXPECT_FALSE(Frame.Changed);
  Show(QString(), TWgtPolaroid::TV);
  EXPECT_EQ(Frame.PhotoRect, QRect(28, 30, 428, 250));
  Frame.Style = TWgtPolaroid::Print;
  // Render alone goes on using the loaded frame. The television picture is 485 x 373 with a
  // diagonal of 611.8, hence 612, where the print would give 488.
  Frame.Render();
  EXPECT_EQ(Frame.Surface.size(), QSize(612, 612)) << "still the television";
  Frame.Style = -1; // keeps the frame there was
  Frame.Refresh();
  EXPECT_EQ(Frame.FrameImage.size(), QSize(485, 373));
  EXPECT_EQ(Frame.Surface.size(), QSize(612, 612));
}

TEST_F(PolaroidTest, OnlyItsOwnVariableChangesIt) {
  Frame.PathVar = 105;
  Frame.Refresh();
  Frame.Changed = false;
  // This copy shares its pixels with the surface until one of them is written to, so it keeps the
  // old picture even if the frame renders again.
  const QImage before = Frame.Surface;
  // The path names a real photo, so taking it by mistake would change the picture and not just
  // show the placeholder again.
  Frame.VariableChanged(104, Folder.Save(SquareInTheMiddle({800, 600}), QStringLiteral("other.png")));
  EXPECT_FALSE(Frame.Changed);
  EXPECT_EQ(Frame.Surface, before);
  EXPECT_EQ(Frame.ImagePath, ErrOffline);
}

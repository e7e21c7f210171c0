// A dashboard drawn for one size, shown on screens of other sizes through
// orvotron-snapshot: the layout scales uniformly to fit, centred, and text
// is drawn at the screen's resolution rather than enlarged.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// ORVO_BIN must name the folder of the built programs. If it is unset the path becomes
// "/orvotron-snapshot", and the checks in Snapshot fail.
QString Binary(const char *name) { return qEnvironmentVariable("ORVO_BIN") + u'/' + QLatin1String(name); }

// The colour doubles as the box's identity: BoundsOf finds a box in the frame by colour alone, so
// no two boxes may have colours that Near takes for the same.
struct TBox {
  QRgb Colour;
  QRect Design; // where the design puts it, in design pixels
};

// Boxes at the corners and one at odd places, in colours the gradient has not.
const TBox Boxes[] = {
    {0xFFFF0000, QRect(0, 0, 200, 100)},
    {0xFF00FF00, QRect(1700, 960, 220, 120)},
    {0xFFFFFF00, QRect(853, 517, 101, 47)},
    {0xFFFF00FF, QRect(31, 700, 333, 11)},
};

// A test writes a settings file into the temporary folder, has Snapshot run the tool on it, and
// then measures the picture that comes back. Each test gets its own folder, which goes away with
// the fixture.
class DesignSize : public ::testing::Test {
protected:
  QString Path(const QString &name) const { return Dir.filePath(name); }

  // A settings file of picture widgets, one solid picture each.
  QString BoxesSettings(const QString &designSize) {
    QString text = QStringLiteral("[Settings]\nPort=1\n");
    // An empty size leaves the key out altogether, which is how the tests ask for a layout without
    // scaling.
    if (!designSize.isEmpty()) text += QStringLiteral("DesignSize=%1\n").arg(designSize);
    int n = 0;
    for (const TBox &box : Boxes) {
      ++n;
      QImage solid(8, 8, QImage::Format_RGB32);
      // One flat colour has no inner detail, so stretching 8 x 8 pixels to 333 x 11 leaves only
      // the outline to measure.
      solid.fill(box.Colour);
      const QString picture = Path(QStringLiteral("box%1.png").arg(n));
      solid.save(picture);
      // The number is padded to two digits, giving Widget01. The path is filled in last, so a
      // percent sign in it cannot be taken for a later placeholder.
      text += QStringLiteral("[Widget%1]\nTyp=Image\nLeft=%2\nTop=%3\nWidth=%4\nHeight=%5\n"
                             "ReadFromVariable=0\nReadStaticPath=1\nStaticPath=%6\n")
                  .arg(n, 2, 10, QLatin1Char('0'))
                  .arg(box.Design.x())
                  .arg(box.Design.y())
                  .arg(box.Design.width())
                  .arg(box.Design.height())
                  .arg(picture);
    }
    return Write(QStringLiteral("boxes.ini"), text);
  }

  // The text must be white, because EdgeShare tells ink from background by brightness.
  QString TextSettings(const QString &designSize, int fontSize, QPoint at) {
    QString text = QStringLiteral("[Settings]\nPort=1\n");
    if (!designSize.isEmpty()) text += QStringLiteral("DesignSize=%1\n").arg(designSize);
    text += QStringLiteral("[Widget01]\nTyp=Text\nLeft=%1\nTop=%2\nReadTextFromVariable=0\nReadStaticText=1\n"
                           "StaticText=Sharp edges 0123 WAVE\nColor=$FFFFFF\nFontsize=%3\n")
                .arg(at.x())
                .arg(at.y())
                .arg(fontSize);
    // Both parameters are in the name, so the settings of one test do not overwrite each other.
    return Write(QStringLiteral("text-%1-%2.ini").arg(designSize).arg(fontSize), text);
  }

  // The picture is named by size alone, so a second run at the same size overwrites the first.
  // That does no harm because the image is fully loaded before returning.
  QImage Snapshot(const QString &settings, QSize size) {
    const QString out = Path(QStringLiteral("%1x%2.png").arg(size.width()).arg(size.height()));
    QProcess tool;
    tool.start(Binary("orvotron-snapshot"),
               {"--settings", settings, "--size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                "--out", out});
    // EXPECT is used because ASSERT cannot return from a function that yields a value. If no
    // picture was written, the caller gets a null image.
    EXPECT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return QImage(out).convertToFormat(QImage::Format_RGB32);
  }

  QTemporaryDir Dir;

private:
  QString Write(const QString &name, const QString &text) {
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // The file is closed as the function returns, so the text is on disk before the tool starts.
    return file.fileName();
  }
};

// The margin allows for slight smoothing but not for half-covered edges: red blended equally with
// 1D2941 has a red of about 142, which is 113 off.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 &&
         std::abs(qBlue(a) - qBlue(b)) < 48;
}

// Returns a null rectangle if the colour is nowhere in the frame, which the unscaled test relies
// on for boxes that are off the screen.
QRect BoundsOf(const QImage &frame, QRgb colour) {
  QRect bounds;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if (Near(frame.pixel(x, y), colour)) bounds |= QRect(x, y, 1, 1);
  return bounds;
}

// Where the design's box belongs on a screen: scaled by the smaller of the two
// ratios, the design centred.
QRect Expected(const QRect &box, QSize screen) {
  // At 1280 x 1024 the ratios are 0.667 and 0.948, so the width decides and the layout is 1280 x
  // 720, starting at row 152.
  const double scale = std::min(screen.width() / 1920.0, screen.height() / 1080.0);
  const double left = (screen.width() - 1920 * scale) / 2, top = (screen.height() - 1080 * scale) / 2;
  // QRect's right and bottom are the last pixels inside, so the edge one further on is scaled and
  // then stepped back. At double size, columns 853 to 953 become 1706 to 1907; scaling 953
  // directly would lose a column.
  return QRect(QPoint(int(std::lround(left + box.left() * scale)), int(std::lround(top + box.top() * scale))),
               QPoint(int(std::lround(left + (box.right() + 1) * scale)) - 1,
                      int(std::lround(top + (box.bottom() + 1) * scale)) - 1));
}

// Scaled edges often fall between pixels, such as 853 * 2 / 3 = 568.67, and may be drawn on either
// side.
void ExpectWithinAPixel(const QRect &measured, const QRect &expected) {
  EXPECT_NEAR(measured.left(), expected.left(), 1);
  EXPECT_NEAR(measured.top(), expected.top(), 1);
  EXPECT_NEAR(measured.right(), expected.right(), 1);
  EXPECT_NEAR(measured.bottom(), expected.bottom(), 1);
}

// The share of a text's pixels that are edge (neither ink nor background):
// an enlarged picture has edges twice as wide as text drawn at the size.
double EdgeShare(const QImage &frame, const QRect &area) {
  qint64 ink = 0, edge = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      // The gradient's green is at most 0x29, or 41, so the background stays well below the edge
      // threshold of 90.
      const int level = qGreen(frame.pixel(x, y)); // white text over a dark blue background
      if (level > 220)
        ++ink;
      else if (level > 90)
        ++edge;
    }
  // An area without ink counts as extremely blurred, so a scaled frame that lacks its text cannot
  // pass as sharp.
  return ink ? double(edge) / double(ink) : 1e9;
}

} // namespace

TEST_F(DesignSize, EveryBoxLandsWhereTheDesignPutsItScaled) {
  const QString settings = BoxesSettings(QStringLiteral("1920x1080"));
  // In turn: the design's own size, exactly double, two thirds, and two thirds with stripes above
  // and below.
  for (const QSize screen : {QSize(1920, 1080), QSize(3840, 2160), QSize(1280, 720), QSize(1280, 1024)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()).toStdString());
    const QImage frame = Snapshot(settings, screen);
    ASSERT_EQ(frame.size(), screen);
    for (const TBox &box : Boxes) {
      SCOPED_TRACE(QString::number(box.Colour, 16).toStdString());
      ExpectWithinAPixel(BoundsOf(frame, box.Colour), Expected(box.Design, screen));
    }
  }
}

// Rows 152 to 871 hold the layout. Row 151 is the last of the upper stripe and row 880 lies within
// the lower one, so each stripe must have a single colour, that of the nearer end of the gradient.
TEST_F(DesignSize, StripesBesideAFittedLayoutCarryOnTheGradient) {
  const QImage frame = Snapshot(BoxesSettings(QStringLiteral("1920x1080")), QSize(1280, 1024));
  // 1280 x 720 of layout, centred: 152 rows above and below.
  EXPECT_EQ(frame.pixel(640, 0) & 0xFFFFFF, 0x1D2941u) << "the gradient's first colour";
  EXPECT_EQ(frame.pixel(640, 151), frame.pixel(640, 0));
  EXPECT_EQ(frame.pixel(640, 1023) & 0xFFFFFF, 0x09101Au) << "the gradient's last colour";
  EXPECT_EQ(frame.pixel(640, 880), frame.pixel(640, 1023));
}

TEST_F(DesignSize, WithoutItTheLayoutIsPixelForPixelAtEverySize) {
  const QString settings = BoxesSettings(QString());
  for (const QSize screen : {QSize(3840, 2160), QSize(1280, 1024)}) {
    const QImage frame = Snapshot(settings, screen);
    for (const TBox &box : Boxes) {
      // On 1280 x 1024 the box at x = 1700 is wholly outside and must leave no trace; the others
      // must match exactly, as nothing is scaled.
      const QRect onScreen = box.Design & QRect(QPoint(0, 0), screen);
      if (onScreen.isEmpty())
        EXPECT_TRUE(BoundsOf(frame, box.Colour).isNull());
      else
        EXPECT_EQ(BoundsOf(frame, box.Colour), onScreen);
    }
  }
}

TEST_F(DesignSize, TextAtFourKIsAsSharpAsTextDrawnThere) {
  const QSize screen(3840, 2160);
  // Size 30 at (100, 100) doubled is size 60 at (200, 200), so this text and the native one fall
  // in the same place and one area serves both.
  const QImage scaled = Snapshot(TextSettings(QStringLiteral("1920x1080"), 30, QPoint(100, 100)), screen);
  const QImage native = Snapshot(TextSettings(QString(), 60, QPoint(200, 200)), screen);
  const QImage small = Snapshot(TextSettings(QString(), 30, QPoint(100, 100)), QSize(1920, 1080));
  // The control: the same text drawn at half the size and then enlarged as a picture. Without it,
  // a measure blind to blur would let the first check pass.
  const QImage enlarged = small.scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QRect area(180, 180, 1600, 200);
  const double scaledShare = EdgeShare(scaled, area), nativeShare = EdgeShare(native, area),
               enlargedShare = EdgeShare(enlarged, area);
  EXPECT_LT(scaledShare, nativeShare * 1.25) << scaledShare << " vs " << nativeShare;
  // The measure tells an enlarged picture apart.
  EXPECT_GT(enlargedShare, nativeShare * 1.5) << enlargedShare << " vs " << nativeShare;
}

/*
 * Checks the note in two stages. DrawNote gives the upright paper with pin and text, where text
 * positions can be measured, and Render turns that picture by 5 degrees into Surface. Most text
 * tests therefore compare DrawNote pictures with and without text, while size and change tests go
 * through Render, Refresh or VariableChanged.
 */
#include "KindsTestSupport.h"
#include "util/Images.h"
#include "widgets/ServerAccess.h"
#include "widgets/kinds/UWgtNotiz.h"

using namespace kinds_test;

namespace {

// Too long for the smaller notes, with one word that no line can hold, so both wrapping and
// cutting off are put to the test.
const QString LongText = QStringLiteral(
    "Buy milk, bread, butter, cheese, apples, pears, coffee, tea, rice, pasta, tomatoes, onions, "
    "garlic, Supercalifragilisticexpialidociouslyunbreakablewordthatneverends and then call grandma "
    "on Sunday, water the plants, feed the cat, take out the bins and fix the garden gate");

class NotizTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterResourceFonts(); }
  void SetUp() override { PlaceOnScreen(Note); }

  // What the text adds to the unturned note.
  QRect Ink(const QString &text) {
    // Draws the note twice and keeps what differs, so pin and paper drop out. The note is left
    // with the given text in DisplayText.
    Note.DisplayText.clear();
    const QImage empty = Note.DrawNote();
    Note.DisplayText = text;
    return Difference(Note.DrawNote(), empty);
  }

  TWgtNotiz Note{QStringLiteral("127.0.0.1"), 1};
};

// Blue has to lead red by more than 60, which rules out grey and the yellowish paper, and the
// alpha limit rules out half-clear edge pixels.
bool IsPinBlue(QRgb c) { return qBlue(c) > 120 && qBlue(c) > qRed(c) + 60 && qAlpha(c) > 200; }

} // namespace

TEST_F(NotizTest, DefaultsShowTheErrorTextOnATurnedNote) {
  EXPECT_EQ(Note.TypeName, "Notiz");
  EXPECT_TRUE(Note.IsStatic);
  EXPECT_EQ(QSize(Note.Width, Note.Height), QSize(250, 250));
  Note.Refresh();
  EXPECT_EQ(Note.DisplayText, ErrVarIdInvalid);
  EXPECT_TRUE(Note.Changed);
  ASSERT_EQ(Note.Surface.size(), QSize(354, 354));
  // The note is turned clockwise about the top-left corner and pushed right
  // by 22 pixels: its top-left corner lands at (22, 2), the pin's head near
  // (152, 28), and the canvas's right part and bottom stay clear.
  EXPECT_EQ(qAlpha(Note.Surface.pixel(5, 5)), 0);
  EXPECT_TRUE(IsPinBlue(Note.Surface.pixel(152, 27))) << std::hex << Note.Surface.pixel(152, 27);
  // Turned by 5 degrees, the paper covers 250 * cos 5° + 250 * sin 5° = 249 + 22 = 271 pixels each
  // way, just inside the limits below. Pixels less than half opaque are not counted.
  const QRect bounds = OpaqueBounds(Note.Surface, 128);
  EXPECT_LE(bounds.right(), 272);
  EXPECT_LE(bounds.bottom(), 274);
  EXPECT_GE(bounds.left(), 0);
}

TEST_F(NotizTest, SurfaceIsTheDiagonalOfTheNotesSize) {
  const struct {
    int w, h;
    QSize surface;
  } cases[] = {
      {250, 250, {354, 354}}, {300, 200, {361, 361}}, {100, 400, {412, 412}},   {0, 250, {0, 0}},
      {250, -1, {0, 0}},      {-5, -5, {0, 0}},       {100000, 100000, {0, 0}}, // a size no screen shows is
                                                                                // never allocated
  };
  for (const auto &c : cases) {
    Note.Width = c.w;
    Note.Height = c.h;
    // Cleared for each case, because Render has to report a change even when the size leaves it
    // with an empty surface. The sides are rounded to the nearest pixel: 300 x 200 has a diagonal
    // of 360.6 and gives 361, 100 x 400 has 412.3 and gives 412.
    Note.Changed = false;
    Note.Render();
    EXPECT_EQ(Note.Surface.size(), c.surface) << c.w << "x" << c.h;
    EXPECT_TRUE(Note.Changed);
  }
}

TEST_F(NotizTest, EmptyTextShowsThePinnedNoteAlone) {
  const QImage note = Note.DrawNote();
  ASSERT_EQ(note.size(), QSize(250, 250));
  // The same pin as in the turned note: (132, 15) turned by 5 degrees and pushed right by 22 lands
  // near (152, 27).
  EXPECT_TRUE(IsPinBlue(note.pixel(132, 15))) << std::hex << note.pixel(132, 15);
  const QRgb paper = note.pixel(125, 150);
  EXPECT_GT(qRed(paper), 200);
  EXPECT_GT(qGreen(paper), 190);
  EXPECT_LT(qBlue(paper), 190);
  EXPECT_EQ(Note.Surface, QImage()); // drawing the note is not rendering
  Note.Render();
  EXPECT_EQ(Note.Surface, RotateBitmap(note, 5));
}

TEST_F(NotizTest, TextStaysBelowThePinAndInsideThePaper) {
  const QSize sizes[] = {{250, 250}, {150, 120}, {400, 180}, {60, 80}};
  for (QSize size : sizes) {
    Note.Width = size.width();
    Note.Height = size.height();
    const QRect ink = Ink(LongText);
    ASSERT_FALSE(ink.isNull()) << size.width() << "x" << size.height();
    EXPECT_TRUE(QRectF(Note.TextRect()).contains(QRectF(ink))) << size.width() << "x" << size.height();
    // The top 40 pixels belong to the pin at every size, even on the note that is only 80 high.
    EXPECT_GE(ink.top(), 40);
  }
}

TEST_F(NotizTest, ShortTextIsCentredBothWays) {
  const QRect ink = Ink(QStringLiteral("Water the plants!"));
  const QPointF centre = Note.TextRect().center();
  // The tolerance is needed because ink is measured, not line boxes: letters reach unequally far
  // above and below their line.
  EXPECT_NEAR(ink.center().x(), centre.x(), 3);
  EXPECT_NEAR(ink.center().y(), centre.y(), 4);
  // Two short lines: the same centre, twice the height.
  const QRect two = Ink(QStringLiteral("Buy milk\nand bread"));
  EXPECT_NEAR(two.center().y(), centre.y(), 4);
  EXPECT_GT(two.height(), ink.height() * 3 / 2);
}

TEST_F(NotizTest, TextIsBlackHandwriting) {
  const QRect ink = Ink(QStringLiteral("Milk"));
  Note.DisplayText = QStringLiteral("Milk");
  const QImage note = Note.DrawNote();
  // Starts at the sum for pure white and looks for the darkest pixel, since smoothing leaves thin
  // strokes mostly grey. The limit of 120 means less than 40 per channel.
  int darkest = 255 * 3;
  for (int y = ink.top(); y <= ink.bottom(); ++y)
    for (int x = ink.left(); x <= ink.right(); ++x) {
      const QRgb p = note.pixel(x, y);
      darkest = std::min(darkest, qRed(p) + qGreen(p) + qBlue(p));
    }
  EXPECT_LT(darkest, 3 * 40);
  // 22-pixel handwriting: taller than the 14-pixel type of the text box.
  EXPECT_GT(ink.height(), 13);
  EXPECT_LT(ink.height(), 30);
}

TEST_F(NotizTest, OnlyItsOwnVariableChangesIt) {
  // 70000 and 4464 share their low 16 bits. A read would treat them as the same variable, but a
  // pushed change must match the whole id.
  Note.TextVar = 70000;
  Note.VariableChanged(70000 - 65536, QStringLiteral("other"));
  EXPECT_FALSE(Note.Changed);
  EXPECT_TRUE(Note.Surface.isNull());
  Note.VariableChanged(70000, QStringLiteral("Call grandma"));
  EXPECT_EQ(Note.DisplayText, "Call grandma");
  EXPECT_TRUE(Note.Changed);
  EXPECT_EQ(Note.Surface.size(), QSize(354, 354));
}

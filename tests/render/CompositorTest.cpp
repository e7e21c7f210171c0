#include "render/Compositor.h"
#include "render/Graphic.h"
#include "widgets/Widgets.h"

#include <QPainter>
#include <limits>
#include <gtest/gtest.h>

namespace {

// A widget whose surface is a filled square of one colour.
class TSquare : public TWidget {
public:
  TSquare(QRgb colour, int left, int top, int size, bool isStatic)
      : TWidget(QStringLiteral("Square"), QString(), 0), Colour(colour) {
    Left = left;
    Top = top;
    Width = Height = size;
    IsStatic = isStatic;
  }
  void Refresh() override { Render(); }
  void VariableChanged(int, const QString &) override {}
  // Picks up Width, Height and Colour as they are now, so a test that changes one of them must
  // call this again. Left and Top do not enter the surface; a move alone needs no new one.
  void Render() {
    Surface = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
    Surface.fill(QColor::fromRgba(Colour));
    MarkChanged();
  }
  QRgb Colour;
};

constexpr QRgb Base = 0xFF102030;
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Blue = 0xFF0000FF;

class Compositor : public ::testing::Test {
protected:
  void SetUp() override {
    // The target starts black and the layer is Base, so a pixel that reads Base was really
    // composed.
    QImage base(64, 48, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor::fromRgba(Base));
    BaseLayer = TBaseLayer(base, base.width());
    Frame = QImage(64, 48, QImage::Format_ARGB32_Premultiplied);
    Frame.fill(Qt::black);
  }
  // The list outlives the fixture; widgets left in it would show up in the next test's frames.
  void TearDown() override { WidgetList.Clear(); }
  // The list owns the widget, and the returned pointer is good until TearDown. With render false
  // the widget goes in without a surface.
  TSquare *Add(QRgb colour, int left, int top, int size, bool isStatic, bool render = true) {
    auto w = std::make_unique<TSquare>(colour, left, top, size, isStatic);
    if (render) w->Render();
    auto *raw = w.get();
    WidgetList.Add(std::move(w));
    return raw;
  }
  QRgb At(int x, int y) const { return Frame.pixel(x, y); }
  QImage Frame;
};

TEST_F(Compositor, AnEmptyListGivesTheBaseLayer) {
  ComposeFrame(Frame);
  EXPECT_EQ(Frame, BaseLayer.ToImage());
}

TEST_F(Compositor, StaticWidgetsAreDrawnInListOrderAndClearTheirFlags) {
  auto *a = Add(Red, 0, 0, 10, true);
  auto *b = Add(Green, 5, 5, 10, true);
  ComposeFrame(Frame);
  EXPECT_FALSE(a->Changed);
  EXPECT_FALSE(b->Changed);
  EXPECT_EQ(At(2, 2), Red);
  EXPECT_EQ(At(7, 7), Green) << "the later widget covers the earlier one";
  EXPECT_EQ(At(30, 30), Base);
}

TEST_F(Compositor, ARegionElsewhereLeavesAWidgetAsItWasShown) {
  auto *a = Add(Red, 0, 0, 10, true);
  ComposeFrame(Frame);
  // Paints the surface behind the compositor's back, without MarkChanged, so a wrong redraw
  // outside the region would show as blue.
  a->Surface.fill(QColor::fromRgba(Blue));
  ComposeFrame(Frame, QRect(30, 30, 10, 10));
  EXPECT_EQ(At(2, 2), Red);
  ComposeFrame(Frame, QRect(0, 0, 4, 4));
  EXPECT_EQ(At(2, 2), Blue);
  EXPECT_EQ(At(6, 6), Red) << "outside the region";
}

TEST_F(Compositor, DynamicWidgetsLieAboveEveryStaticWidget) {
  auto *clock = Add(Blue, 0, 0, 10, false);
  Add(Red, 0, 0, 10, true); // later in the list, but static
  ComposeFrame(Frame);
  EXPECT_EQ(At(5, 5), Blue);
  EXPECT_TRUE(clock->Changed) << "a dynamic widget's flag is not the compositor's to clear";
}

TEST_F(Compositor, SurfacesAreClippedAndBlendedByAlpha) {
  // Of columns 60 to 69 and rows 44 to 53, just 60 to 63 and 44 to 47 are on the screen.
  Add(Red, 60, 44, 10, true);     // partly off the bottom-right edge
  // Ends at -5 + 8 - 1 = 2, so (2, 2) is green and (3, 3) is already the base.
  Add(Green, -5, -5, 8, true);    // partly off the top-left edge
  Add(Blue, 500, 500, 10, true);  // entirely off the screen
  Add(Blue, -50, 10, 10, false);  // entirely off, dynamic
  auto *veil = Add(0x80000000, 20, 20, 4, true); // half-transparent black
  ComposeFrame(Frame);
  EXPECT_EQ(At(63, 47), Red);
  EXPECT_EQ(At(59, 43), Base);
  EXPECT_EQ(At(2, 2), Green);
  EXPECT_EQ(At(3, 3), Base);
  const QRgb veiled = At(21, 21);
  // Black at alpha 128 leaves 127/255 of what lies below: red 16 becomes about 8 and blue 48 about
  // 24. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(qRed(veiled), qRed(Base) / 2, 1);
  EXPECT_NEAR(qBlue(veiled), qBlue(Base) / 2, 1);
  EXPECT_FALSE(veil->Changed);
}

TEST_F(Compositor, AWidgetWithoutSurfaceIsPassedOverAndItsFlagCleared) {
  auto *never = Add(Red, 0, 0, 10, true, false);
  // Set by hand, since Render was not called to mark it.
  never->Changed = true;
  ComposeFrame(Frame);
  EXPECT_EQ(At(2, 2), Base);
  EXPECT_FALSE(never->Changed);
}

TEST_F(Compositor, AChangedRegionGivesTheSameFrameAsAFullComposition) {
  Add(Red, 0, 0, 20, true);
  auto *clock = Add(Blue, 10, 10, 8, false);
  ComposeFrame(Frame);
  const QRect was(clock->Left, clock->Top, 8, 8);
  clock->Left = 30; // moves: where it was and where it is must both be composed
  clock->Colour = Green;
  clock->Render();
  const QRect is(clock->Left, clock->Top, 8, 8);
  // Without the old place, the blue square would stay in Frame at (10, 10).
  ComposeFrame(Frame, QRegion(was) + is);
  QImage full(Frame.size(), Frame.format());
  ComposeFrame(full);
  EXPECT_EQ(Frame, full);

  // A static widget that renders anew rebuilds the layer; only its region
  // is composed into the target, and the frame is the full one all the same.
  auto *text = Add(Green, 40, 30, 10, true);
  constexpr QRgb Marker = 0xFF123456;
  Frame.setPixel(63, 0, Marker);
  ComposeFrame(Frame, QRect(text->Left, text->Top, 10, 10));
  EXPECT_EQ(Frame.pixel(63, 0), Marker) << "composed outside the region";
  ComposeFrame(full);
  // Puts the true pixel back, or the marker alone would make the images differ.
  Frame.setPixel(63, 0, full.pixel(63, 0));
  EXPECT_EQ(Frame, full);
  EXPECT_FALSE(text->Changed);

  // A shared target is never written through: it gets a frame of its own.
  QImage shared = Frame;
  ComposeFrame(shared, is);
  shared.fill(Qt::black);
  EXPECT_EQ(Frame, full);
}

TEST_F(Compositor, AWidgetMovedUnderOthersIsComposedAsInAFullFrame) {
  Add(Red, 0, 0, 20, true);
  auto *note = Add(Green, 10, 10, 20, true); // over the red square
  Add(Blue, 24, 24, 10, true);              // over the note
  ComposeFrame(Frame);
  constexpr QRgb Marker = 0xFF123456;
  Frame.setPixel(63, 47, Marker); // outside the region: never touched
  // Taken before the move, because the old area has to be in the region too.
  const QRect was(note->Left, note->Top, note->Width, note->Height);
  note->Left = 30;
  note->Width = note->Height = 12;
  note->Render();
  ComposeFrame(Frame, QRegion(was) + QRect(note->Left, note->Top, 12, 12));
  EXPECT_EQ(At(63, 47), Marker);
  Frame.setPixel(63, 47, Base);
  QImage full;
  ComposeFrame(full);
  EXPECT_EQ(Frame, full);
  EXPECT_EQ(At(15, 15), Red) << "uncovered where the note was";
  EXPECT_EQ(At(31, 31), Blue) << "still above the note";
}

// A gradient keeps one column for each row; every frame must be the one the
// full-width layer gives.
TEST_F(Compositor, AOneColumnLayerGivesTheFramesOfTheFullLayer) {
  QImage full(64, 48, QImage::Format_ARGB32_Premultiplied), column(1, 48, full.format());
  for (int y = 0; y < 48; ++y) {
    // 4 * y runs from 0 to 188, so both channels stay within a byte and no two rows share a
    // colour.
    column.setPixel(0, y, qRgb(4 * y, 100, 255 - 4 * y));
    for (int x = 0; x < 64; ++x)
      full.setPixel(x, y, column.pixel(0, y));
  }
  // Half transparent, so the gradient shows through and a wrong row would change the blend.
  Add(0x80FF0000, 5, 5, 20, true);
  auto *clock = Add(Blue, 30, 10, 8, false);
  const auto frames = [&](const TBaseLayer &layer) {
    BaseLayer = layer;
    QList<QImage> shown;
    QImage frame;
    ComposeFrame(frame);
    // A deep copy: it keeps this frame from later changes and leaves the target unshared for the
    // next call.
    shown.append(frame.copy());
    ComposeFrame(frame, QRect(2, 2, 40, 30)); // a region across both widgets
    shown.append(frame.copy());
    clock->Left += 3;
    clock->Render();
    // Columns 30 to 40 hold both the old place, 30 to 37, and the new one, 33 to 40.
    ComposeFrame(frame, QRect(30, 10, 11, 8));
    shown.append(frame.copy());
    // Both runs use the same clock; without this the second would start 3 pixels further right.
    clock->Left -= 3;
    return shown;
  };
  const auto fromColumn = frames(TBaseLayer(column, 64));
  const auto fromFull = frames(TBaseLayer(full, 64));
  EXPECT_EQ(TBaseLayer(column, 64).ToImage(), full);
  EXPECT_EQ(TBaseLayer(column, 64).size(), QSize(64, 48));
  ASSERT_EQ(fromColumn.size(), fromFull.size());
  for (int i = 0; i < fromColumn.size(); ++i)
    EXPECT_EQ(fromColumn[i], fromFull[i]) << "frame " << i;
}

TEST_F(Compositor, TheTargetTakesTheLayerSizeWhenItDiffers) {
  Add(Red, 0, 0, 10, true);
  QImage small(8, 8, QImage::Format_RGB32);
  ComposeFrame(small);
  EXPECT_EQ(small.size(), BaseLayer.size());
  EXPECT_EQ(small.pixel(2, 2), Red);
}

} // namespace

// Places at the very ends of an int, unscaled and scaled up or down: the
// widget lies far off the screen, nothing overflows on the way (the
// sanitizer build reports any overflow), and the frame is the base layer.
TEST_F(Compositor, PlacesAtTheEndsOfAnIntLieOffTheScreen) {
  constexpr int Min = std::numeric_limits<int>::min(), Max = std::numeric_limits<int>::max();
  const std::pair<int, int> places[] = {{Min, Min}, {Max, Max}, {Min, Max}, {Max, 0}, {0, Min}, {Max - 3, Min + 3}};
  const TLayoutFit saved = Layout;
  for (const QSize design : {QSize(), QSize(32, 24), QSize(640, 480)}) {
    SCOPED_TRACE(design.width());
    Layout = FitLayout(Frame.size(), design);
    for (const auto &[left, top] : places) Add(Red, left, top, 8, true);
    ComposeFrame(Frame);
    EXPECT_EQ(Frame, BaseLayer.ToImage());
    for (const auto &w : WidgetList) EXPECT_FALSE(SurfaceRect(*w).intersects(Frame.rect()));
    WidgetList.Clear();
  }
  Layout = saved;
}

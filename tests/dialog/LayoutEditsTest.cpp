// The layout window's edits without a window: which properties place and size
// each kind, snapping, aligning, and undoing a sequence of changes on real
// widgets.

#include "dialog/LayoutEdits.h"
#include "settings/Configuration.h"

#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// PlaceKeysFor names the properties that hold a kind's X and Y, and Resizable tells whether it has
// a size to set. Clock is the one row here whose X is not Left, and an unknown kind falls back to
// Left and Top without a size.
TEST(LayoutEdits, EachKindIsPlacedAndSizedByItsPanelsProperties) {
  struct TCase {
    const char *Type, *X, *Y;
    bool Resizable;
  };
  const TCase cases[] = {
      {"Clock", "OffsetX", "Top", false}, {"Textbox", "Left", "Top", true}, {"Notiz", "Left", "Top", true},
      {"Image", "Left", "Top", true},     {"RSS", "Left", "Top", true},     {"Text", "Left", "Top", false},
      {"LCD", "Left", "Top", false},      {"Polaroid", "Left", "Top", false},
      {"NoSuchKind", "Left", "Top", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Type);
    const TPlaceKeys keys = PlaceKeysFor(QString::fromLatin1(c.Type));
    EXPECT_STREQ(keys.X, c.X);
    EXPECT_STREQ(keys.Y, c.Y);
    EXPECT_EQ(keys.Resizable(), c.Resizable);
  }
}

TEST(LayoutEdits, SnapsToTheNearestEdgeOrCentreWithinReachElseToTheGrid) {
  // The other widget spans x 300..400 (centre 350) and y 500..560 (centre 530).
  const QList<QRect> others{QRect(300, 500, 100, 60)};
  const QRect box(100, 100, 50, 20); // its place is its corner
  struct TCase {
    const char *What;
    bool On;
    QPoint Delta, Expected;
    bool GuideX, GuideY;
    int AtX;
  };
  // Traced from the box's corner at 100, 100: 148 brings the right edge to 298, 2 short of 300, so
  // the move becomes 150. With 137 the nearest edge is 287, beyond the reach of 6, so x 237 goes
  // to 240 on the grid. A move of -116 gives -16, which goes to -20: rounding is to the nearest
  // line, not towards zero.
  const TCase cases[] = {
      {"off: as dragged", false, {147, 3}, {147, 3}, false, false, 0},
      {"right edge onto its left edge", true, {148, 3}, {150, 0}, true, false, 300},
      {"left edge onto its right edge", true, {302, 3}, {300, 0}, true, false, 400},
      {"centre onto its centre", true, {226, 3}, {225, 0}, true, false, 350},
      {"out of reach: the grid", true, {137, 14}, {140, 10}, false, false, 0},
      {"negative places onto the grid", true, {-116, -104}, {-120, -100}, false, false, 0},
      {"top edge onto its bottom edge", true, {3, 462}, {0, 460}, false, true, 0},
  };
  TSnapOptions options;
  options.Grid = 10;
  options.Reach = 6;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    options.On = c.On;
    const TSnappedMove move = SnapMove(box, box.topLeft(), c.Delta, others, options);
    EXPECT_EQ(move.Delta(), c.Expected);
    EXPECT_EQ(move.X.Guided, c.GuideX);
    EXPECT_EQ(move.Y.Guided, c.GuideY);
    // AtX is only a filler in rows without an X guide, so it is not compared there.
    if (c.GuideX) {
      EXPECT_EQ(move.X.Guide, c.AtX);
    }
  }
}

TEST(LayoutEdits, AResizedEdgeSnapsLikeAMove) {
  const QList<QRect> others{QRect(300, 500, 100, 60)};
  const TSnapOptions on{true, 10, 6};
  EXPECT_EQ(SnapEdge(297, true, others, on).Delta, 3);
  // The grid alone would also pull 297 to 300, so Guided is what shows that the widget's edge did
  // it.
  EXPECT_TRUE(SnapEdge(297, true, others, on).Guided);
  EXPECT_EQ(SnapEdge(284, true, others, on).Delta, -4); // the grid
  EXPECT_EQ(SnapEdge(284, true, others, TSnapOptions{}).Delta, 0);
}

TEST(LayoutEdits, AlignsEdgesOnTheOutermostAndCentresOnTheCommonCentre) {
  // AlignMoves answers with one move for each box, in the order given, and leaves the other axis
  // at 0. For HCentre the first box has its centre at 125 and needs 85 to reach 210; the second,
  // at 270, needs -60.
  const QList<QRect> boxes{QRect(100, 40, 50, 20), QRect(220, 10, 100, 60), QRect(160, 90, 30, 10)};
  // Together they cover x 100..320 (centre 210) and y 10..100 (centre 55).
  struct TCase {
    TAlign How;
    QList<QPoint> Moves;
  };
  const TCase cases[] = {
      {TAlign::Left, {{0, 0}, {-120, 0}, {-60, 0}}},
      {TAlign::Right, {{170, 0}, {0, 0}, {130, 0}}},
      {TAlign::HCentre, {{85, 0}, {-60, 0}, {35, 0}}},
      {TAlign::Top, {{0, -30}, {0, 0}, {0, -80}}},
      {TAlign::Bottom, {{0, 40}, {0, 30}, {0, 0}}},
      {TAlign::VCentre, {{0, 5}, {0, 15}, {0, -40}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(int(c.How));
    EXPECT_EQ(AlignMoves(boxes, c.How), c.Moves);
  }
  EXPECT_TRUE(AlignMoves({}, TAlign::Left).isEmpty());
}

TEST(LayoutEdits, UndoAndRedoOfASequenceReturnEveryPlaceExactly) {
  auto box = CreateWidget(QStringLiteral("Textbox"));
  auto clock = CreateWidget(QStringLiteral("Clock"));
  const TPlaceKeys boxKeys = PlaceKeysFor(box->TypeName), clockKeys = PlaceKeysFor(clock->TypeName);
  SetGeometry(*box, boxKeys, {{10, 20}, {400, 300}});
  SetGeometry(*clock, clockKeys, {{60, 40}, {}});
  const auto places = [&] {
    return std::pair(GeometryOf(*box, boxKeys), GeometryOf(*clock, clockKeys));
  };
  int applied = 0;
  QUndoStack stack;
  // Reads each widget's present geometry as the old state before the push, because
  // QUndoStack::push runs the command's redo at once. The stack also takes ownership of the
  // command.
  const auto change = [&](std::vector<std::pair<TWidget *, TGeometry>> to) {
    std::vector<TGeometryChange> changes;
    for (auto &[w, g] : to) {
      const TPlaceKeys keys = PlaceKeysFor(w->TypeName);
      changes.push_back({w, keys, GeometryOf(*w, keys), g});
    }
    stack.push(new TLayoutCommand(QStringLiteral("Move"), std::move(changes), [&] { ++applied; }));
  };
  const auto start = places();
  change({{box.get(), {{15, 20}, {400, 300}}}});
  change({{box.get(), {{15, 25}, {420, 310}}}, {clock.get(), {{70, 41}, {}}}});
  change({{clock.get(), {{-5, 900}, {}}}});
  const auto end = places();
  EXPECT_EQ(clock->property("OffsetX").toInt(), -5);
  EXPECT_EQ(clock->Left, 0) << "the clock's strip stays where it is";
  while (stack.canUndo()) stack.undo();
  EXPECT_EQ(places(), start);
  EXPECT_EQ(clock->Left, 0);
  while (stack.canRedo()) stack.redo();
  EXPECT_EQ(places(), end);
  // Three pushes, three undos and three redos: the callback runs once for a command, even for the
  // one that changes two widgets.
  EXPECT_EQ(applied, 9);
  // A widget deleted meanwhile is passed over.
  stack.undo();
  clock.reset();
  stack.undo();
  EXPECT_EQ(GeometryOf(*box, boxKeys), (TGeometry{{15, 20}, {400, 300}}));
}

} // namespace

// The layout window opened from the dialog, driven by mouse and key events
// offscreen: moving, snapping, resizing, aligning and undoing on the real
// dashboard picture, what the dialog's buttons leave in the file, and the
// picture itself beside the snapshot tool's.

#include "dialog/ConfigForm.h"
#include "dialog/Controls.h"
#include "dialog/LayoutView.h"
#include "dialog/LayoutWindow.h"
#include "dialog/Panels.h"
#include "resources/ResourceFonts.h"
#include "settings/Configuration.h"
#include "widgets/Widgets.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString SnapshotData = QStringLiteral(ORVO_TEST_DATA "/snapshot");

// Port 0 lets the system pick a free port. The probe stops listening when it is destroyed on
// return, so the number belongs to a port where nothing answers, unless another process takes it
// meanwhile.
int ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Polls rather than sleeps: qWait runs the event loop, so timers and repaints go on meanwhile. The
// last call of done() lets a condition count that came true just at the deadline, so done must
// bear being called repeatedly.
bool WaitFor(const std::function<bool()> &done, int ms = 3000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms)
    QTest::qWait(10);
  return done();
}

// A 1920 x 1080 layout shown at half its size: one view pixel is two layout
// pixels. A comment and a key of the user's own stand in a widget's section.
QByteArray Dashboard() {
  // Tests address these widgets by index in section order, from 0 for the text box to 3 for the
  // picture. Their expected values are worked out from the places here, so the two must change
  // together.
  return "; my dashboard\n[Settings]\nServer=127.0.0.1\nPort=" + QByteArray::number(ClosedPort()) +
         "\nBGImage=" + SnapshotData.toUtf8() + "/garden.jpg\nDesignSize=1920x1080\n"
         "[Widget01]\nTyp=Textbox\nName=Box\nTextVar=0\nLeft=100\nTop=100\nWidth=400\nHeight=300\n"
         "; keep this\nMyOwnKey=1\n"
         "[Widget02]\nTyp=Notiz\nName=Note\nLeft=1000\nTop=600\nWidth=250\nHeight=250\n"
         "[Widget03]\nTyp=Text\nName=Label\nReadTextFromVariable=0\nReadStaticText=1\nStaticText=Hello\n"
         "Fontsize=40\nLeft=700\nTop=200\n"
         "[Widget04]\nTyp=Image\nName=Picture\nReadFromVariable=0\nReadStaticPath=1\nStaticPath=" +
         SnapshotData.toUtf8() + "/picture.png\nLeft=1400\nTop=100\nWidth=300\nHeight=200\n";
}

// Works on state shared by the whole process: the settings path, the error hooks, WidgetList and
// Settings. SetUp points it at a file in a temporary folder; a test calls Open before it uses
// Window, View or Drag.
class LayoutWindow : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterResourceFonts();
    Path = Dir.filePath(QStringLiteral("orvotron-screensaver.ini"));
    SetIniPath(Path);
    ReportSettingsError = [](const QString &) {};
    Saved = UserDialogs();
    UserDialogs().ShowError = [](QWidget *, const QString &) {};
    Write(Dashboard());
  }
  void TearDown() override {
    // The form goes first, because its view hands out plain pointers to the widgets that Clear
    // removes next.
    Form.reset();
    UserDialogs() = Saved;
    WidgetList.Clear();
    Settings = {};
  }
  void Write(const QByteArray &text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  QByteArray Read() const {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The dialog and its layout window, the view 960 x 540.
  TLayoutView &Open() {
    // make_unique builds the new form before the old one is destroyed, so a test that opens twice
    // resets Form first. Window and View are plain pointers and are fetched anew each time.
    Form = std::make_unique<TConfigForm>();
    Form->show();
    Form->BtnLayout->click();
    Window = Form->LayoutWindow;
    View = Window->View;
    View->setFixedSize(960, 540);
    // Boxes in view pixels can be relied on only once the scene has drawn at this size. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(WaitFor([this] { return View->Scene() && View->Scene()->Frame().size() == QSize(960, 540); }));
    return *View;
  }
  TWidget *Widget(int i) const { return WidgetList.Item(i); }
  QPoint CentreOf(int i) const { return View->ViewBox(Widget(i)).center(); }
  // Positions are in view pixels, so at the scale of 0.5 a drag by 30 moves a widget by 60. The
  // last step lands exactly on from + by, so rounding in the quarter steps does not reach the
  // result.
  void Drag(QPoint from, QPoint by, Qt::KeyboardModifiers keys = {}) {
    QTest::mousePress(View, Qt::LeftButton, keys, from);
    // In steps, as a hand moves it.
    for (int step = 1; step <= 4; ++step)
      QTest::mouseMove(View, from + by * step / 4);
    QTest::mouseRelease(View, Qt::LeftButton, keys, from + by);
  }
  // Looks on the visible panel only, so the widget must be selected first, and the control has to
  // be a QLineEdit. The fallback text makes a failed comparison readable.
  QString Field(const char *name) const {
    for (TPropertyPanel *panel : Form->Panels)
      if (panel->isVisible()) return qobject_cast<QLineEdit *>(panel->Control(name))->text();
    return QStringLiteral("(no panel)");
  }
  // Reads Left and Top, so it does not give the place of a clock, whose X is in OffsetX.
  QPoint PlaceOf(int i) const { return {Widget(i)->Left, Widget(i)->Top}; }

  // Declared first and so destroyed last, after the members that may still use a file in it.
  QTemporaryDir Dir;
  QString Path;
  TUserDialogs Saved;
  std::unique_ptr<TConfigForm> Form;
  TLayoutWindow *Window = nullptr;
  TLayoutView *View = nullptr;
};

TEST_F(LayoutWindow, OpensFromTheWidgetsPageAsAWindowOfItsOwn) {
  TLayoutView &view = Open();
  EXPECT_EQ(Form->BtnLayout->text(), "&Layout...");
  EXPECT_TRUE(Form->TabWidgets->rect().contains(Form->BtnLayout->geometry()))
      << Form->TabWidgets->width() << "x" << Form->TabWidgets->height();
  EXPECT_EQ(Window->windowTitle(), "Layout");
  EXPECT_TRUE(Window->isWindow());
  // The tests that drag by exact amounts depend on snapping being off at the start.
  EXPECT_FALSE(Window->ChkSnap->isChecked());
  EXPECT_EQ(Window->EdtGrid->value(), 10);
  EXPECT_EQ(view.Scene()->LayoutSize(), QSize(1920, 1080));
  EXPECT_DOUBLE_EQ(view.Scene()->Scale(), 0.5);
}

// A click selects the widget in the list, the list selects it in the view;
// a drag moves it by twice the view pixels and its panel shows the numbers.
TEST_F(LayoutWindow, ADragMovesByTheScaledAmountAndThePanelShowsIt) {
  Open();
  struct TCase {
    int Row;
    QPoint By;
    const char *LeftField, *TopField;
  };
  const TCase cases[] = {{0, {30, -20}, "EdtTextboxLeft", "EdtTextboxTop"},
                         {1, {-45, 13}, "EdtNotizLeft", "EdtNotizTop"},
                         {2, {7, 100}, "EdtTextLeft", "EdtTextTop"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Row);
    const QPoint before = PlaceOf(c.Row);
    const QRect box = View->ViewBox(Widget(c.Row));
    Drag(box.center(), c.By);
    EXPECT_EQ(Form->LBWidgets->currentRow(), c.Row);
    EXPECT_EQ(View->Current(), Widget(c.Row));
    EXPECT_EQ(PlaceOf(c.Row), before + c.By * 2);
    EXPECT_EQ(Field(c.LeftField), QString::number(before.x() + 2 * c.By.x()));
    EXPECT_EQ(Field(c.TopField), QString::number(before.y() + 2 * c.By.y()));
    EXPECT_EQ(View->ViewBox(Widget(c.Row)), box.translated(c.By));
  }
  Form->LBWidgets->setCurrentRow(3);
  EXPECT_EQ(View->Selection(), QList<TWidget *>{Widget(3)});
}

TEST_F(LayoutWindow, ANumberTypedInThePanelMovesTheWidgetInTheView) {
  Open();
  Form->LBWidgets->setCurrentRow(0);
  auto *left = qobject_cast<QLineEdit *>(Form->Panels.front()->Control("EdtTextboxLeft"));
  ASSERT_TRUE(left && left->isVisible());
  const QRect before = View->ViewBox(Widget(0));
  // From 100 to 300 is 200 layout pixels, 100 in the view. The view need not follow inside this
  // call, hence the wait.
  left->setText(QStringLiteral("300"));
  EXPECT_TRUE(WaitFor([&] { return View->ViewBox(Widget(0)) == before.translated(100, 0); }))
      << View->ViewBox(Widget(0)).x();
}

TEST_F(LayoutWindow, ClockMovesByItsOwnPlaceProperties) {
  // The clock is the fifth section, so it has index 4. Its X is kept in OffsetX: 50 view pixels
  // take it from 60 to 160, while Left stays 0.
  Write(Dashboard() + "[Widget05]\nTyp=Clock\nName=Clock\nShowSeconds=0\nOffsetX=60\nTop=900\n");
  Open();
  const QRect box = View->ViewBox(Widget(4));
  ASSERT_FALSE(box.isEmpty());
  EXPECT_LT(box.width(), 300) << "the time is the clock, not its screen-wide strip";
  Drag(box.center(), {50, -20});
  EXPECT_EQ(Widget(4)->property("OffsetX").toInt(), 160);
  EXPECT_EQ(Widget(4)->Top, 860);
  EXPECT_EQ(Widget(4)->Left, 0);
  EXPECT_EQ(Field("EdtSClockLeft"), "160");
  EXPECT_EQ(View->ViewBox(Widget(4)).topLeft(), box.topLeft() + QPoint(50, -20));
}

TEST_F(LayoutWindow, SnapsToTheGridAndToAnotherWidgetsEdge) {
  Open();
  Window->ChkSnap->setChecked(true);
  // The box's right edge is at 500; the note's left edge at 1000.
  struct TCase {
    const char *What;
    QPoint By;
    QPoint Place;
  };
  const TCase cases[] = {
      {"grid", {2, 1}, {100, 100}},
      {"grid, further", {7, 4}, {110, 110}},
      // 100 + 2 * 249 = 598: the right edge at 998, pulled onto the note's left.
      {"the note's left edge", {249, 0}, {600, 100}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    // Set directly, past the undo stack, so that each row starts from the same place. Pass then
    // brings the view up to date, since CentreOf needs the box where it now is.
    Widget(0)->Left = Widget(0)->Top = 100;
    View->Pass();
    Drag(CentreOf(0), c.By);
    EXPECT_EQ(PlaceOf(0), c.Place);
  }
  // With 25 the dragged 114 is nearer to 125 than to 100; the grid of 10 would have given 110.
  Window->EdtGrid->setValue(25);
  Widget(0)->Left = Widget(0)->Top = 100;
  View->Pass();
  Drag(CentreOf(0), {7, 7});
  EXPECT_EQ(PlaceOf(0), QPoint(125, 125));
}

TEST_F(LayoutWindow, ArrowsMoveByOneLayoutPixelAndShiftArrowsByTen) {
  Open();
  Form->LBWidgets->setCurrentRow(1);
  struct TCase {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    QPoint Move;
  };
  // One key press is finer than a drag at half scale, which moves by two. The rows add up to 10,
  // -10, which takes the note from 1000, 600 to 1010, 590.
  const TCase cases[] = {{Qt::Key_Right, {}, {1, 0}},       {Qt::Key_Left, {}, {-1, 0}},
                         {Qt::Key_Down, {}, {0, 1}},        {Qt::Key_Up, {}, {0, -1}},
                         {Qt::Key_Right, Qt::ShiftModifier, {10, 0}}, {Qt::Key_Up, Qt::ShiftModifier, {0, -10}}};
  for (const TCase &c : cases) {
    const QPoint before = PlaceOf(1);
    QTest::keyClick(View, c.Key, c.Mods);
    EXPECT_EQ(PlaceOf(1) - before, c.Move) << int(c.Key);
  }
  EXPECT_EQ(Field("EdtNotizLeft"), "1010");
  EXPECT_EQ(Field("EdtNotizTop"), "590");
}

// The bottom-right handle of a widget with a size resizes it; a widget
// that measures itself has no handle there, and the same drag moves it.
TEST_F(LayoutWindow, HandlesResizeOnlyTheKindsWithAWidthAndHeight) {
  Open();
  struct TCase {
    int Row;
    bool Resizes;
  };
  for (const TCase &c : {TCase{0, true}, TCase{1, true}, TCase{3, true}, TCase{2, false}}) {
    SCOPED_TRACE(c.Row);
    View->SelectOnly(Widget(c.Row));
    const QRect box = View->ViewBox(Widget(c.Row));
    const QPoint place = PlaceOf(c.Row);
    const QSize size(Widget(c.Row)->Width, Widget(c.Row)->Height);
    // bottomRight is the last pixel inside the box, so without a handle there the press lands on
    // the widget itself and drags it.
    Drag(box.bottomRight(), {20, 10});
    if (c.Resizes) {
      EXPECT_EQ(PlaceOf(c.Row), place);
      EXPECT_EQ(QSize(Widget(c.Row)->Width, Widget(c.Row)->Height), size + QSize(40, 20));
    } else {
      EXPECT_EQ(PlaceOf(c.Row), place + QPoint(40, 20));
      EXPECT_EQ(QSize(Widget(c.Row)->Width, Widget(c.Row)->Height), size);
    }
  }
  // The top-left handle moves the corner and keeps the far edges.
  View->SelectOnly(Widget(0));
  // Read anew, because the loop left the box at 440 by 320. The drag moves the place by 20, 10 and
  // takes the same from the size, so the right edge stays at 540.
  const QRect box = View->ViewBox(Widget(0));
  const QPoint place = PlaceOf(0);
  const QSize size(Widget(0)->Width, Widget(0)->Height);
  Drag(box.topLeft(), {10, 5});
  EXPECT_EQ(PlaceOf(0), place + QPoint(20, 10));
  EXPECT_EQ(QSize(Widget(0)->Width, Widget(0)->Height), size - QSize(20, 10));
}

TEST_F(LayoutWindow, SeveralSelectedMoveTogetherAndAlign) {
  Open();
  // The rubber band over the box and the label, then Ctrl+click the note.
  Drag(View->ViewBox(Widget(0)).topLeft() - QPoint(5, 5), QPoint(340, 120));
  // The band starts on empty ground at 45, 45 and ends at 165 downwards, above the box's lower
  // edge at 200, so touching a widget is enough to select it.
  ASSERT_EQ(View->Selection().size(), 2);
  QTest::mouseClick(View, Qt::LeftButton, Qt::ControlModifier, CentreOf(1));
  ASSERT_EQ(View->Selection().size(), 3);
  const QPoint box = PlaceOf(0), note = PlaceOf(1), label = PlaceOf(2);
  // Pressing on one of several selected widgets must keep the group, or the other two would stay
  // behind.
  Drag(CentreOf(1), {10, 10});
  EXPECT_EQ(PlaceOf(0), box + QPoint(20, 20));
  EXPECT_EQ(PlaceOf(1), note + QPoint(20, 20));
  EXPECT_EQ(PlaceOf(2), label + QPoint(20, 20));
  View->Align(TAlign::Left);
  const int left = View->Scene()->LayoutBox(Widget(0)).left();
  EXPECT_EQ(View->Scene()->LayoutBox(Widget(1)).left(), left);
  EXPECT_EQ(View->Scene()->LayoutBox(Widget(2)).left(), left);
  View->Align(TAlign::Bottom);
  const int bottom = View->Scene()->LayoutBox(Widget(0)).bottom();
  EXPECT_EQ(View->Scene()->LayoutBox(Widget(1)).bottom(), bottom);
  EXPECT_EQ(View->Scene()->LayoutBox(Widget(2)).bottom(), bottom);
  // A click on one of them alone selects it alone.
  QTest::mouseClick(View, Qt::LeftButton, {}, CentreOf(2));
  EXPECT_EQ(View->Selection(), QList<TWidget *>{Widget(2)});
}

TEST_F(LayoutWindow, UndoAndRedoOfASequenceReturnEveryPlaceExactly) {
  Open();
  const auto geometries = [] {
    QList<QRect> all;
    for (const auto &w : WidgetList)
      all << QRect(w->Left, w->Top, w->Width, w->Height);
    return all;
  };
  const QList<QRect> start = geometries();
  Drag(CentreOf(0), {31, 17});
  QTest::keyClick(View, Qt::Key_Left, Qt::ShiftModifier);
  View->SelectOnly(Widget(1));
  // One pixel past bottomRight still catches the handle, so this resizes the note, by -24 and 18
  // layout pixels.
  Drag(View->ViewBox(Widget(1)).bottomRight() + QPoint(1, 1), {-12, 9});
  Drag(CentreOf(3), {-100, 200});
  QTest::mouseClick(View, Qt::LeftButton, Qt::ControlModifier, CentreOf(1));
  View->Align(TAlign::Top);
  const QList<QRect> end = geometries();
  ASSERT_NE(end, start);
  int steps = 0;
  while (Window->Undo.canUndo()) {
    QTest::keyClick(View, Qt::Key_Z, Qt::ControlModifier);
    // Ends the test if Ctrl+Z does not empty the stack; otherwise the loop would run forever.
    ASSERT_LT(++steps, 20);
  }
  // Two moves by drag, one key, one resize and one alignment: a drag is one step however many
  // mouse moves it had, and selecting is none.
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(geometries(), start);
  while (Window->Undo.canRedo())
    QTest::keyClick(View, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(geometries(), end);
}

// What a file line by line differs in: the lines of each side that the
// other does not have at the same index.
QStringList DifferingLines(const QByteArray &a, const QByteArray &b) {
  const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
  QStringList differing;
  // value() gives an empty line past the end, so a missing line shows up as a difference. An
  // inserted line shifts those that follow, and they would be listed as well.
  for (qsizetype i = 0; i < std::max(la.size(), lb.size()); ++i)
    if (la.value(i) != lb.value(i)) differing << QString::fromUtf8(la.value(i) + " -> " + lb.value(i));
  return differing;
}

TEST_F(LayoutWindow, AbbrechenLeavesTheFileAndOkWritesOnlyTheMovedPlaces) {
  const QByteArray before = Read();
  Open();
  Drag(CentreOf(1), {10, -10});
  Form->BtnCancel->click();
  EXPECT_FALSE(Window->isVisible()) << "the dialog's end closes its layout window";
  EXPECT_EQ(Read(), before);

  // Saved once as it stands: how the dialog writes an unchanged file.
  Form.reset();
  Open();
  Form->BtnOK->click();
  // The baseline is the dialog's own output, so that its way of writing the handwritten file does
  // not count as a change.
  const QByteArray saved = Read();
  Form.reset();
  Open();
  Drag(CentreOf(1), {10, -10});
  Drag(CentreOf(2), {-5, 0});
  Form->BtnOK->click();
  const QByteArray after = Read();
  // The note moved by 20, -20 and the label by -10, 0, so the label's Top is not listed. The note
  // starts from 1000, which shows that the cancelled move was not kept.
  EXPECT_EQ(DifferingLines(saved, after),
            QStringList({"Left=1000 -> Left=1020", "Top=600 -> Top=580", "Left=700 -> Left=690"}));
  EXPECT_TRUE(after.startsWith("; my dashboard\n"));
  EXPECT_TRUE(after.contains("; keep this\nMyOwnKey=1\n"));
}

// The snapshot tool draws the same settings at the view's size.
TEST_F(LayoutWindow, ThePictureIsTheSnapshotToolsPictureAtTheSameSize) {
  Open();
  const QString png = Dir.filePath(QStringLiteral("snapshot.png"));
  QProcess tool;
  tool.start(qEnvironmentVariable("ORVO_BIN") + QStringLiteral("/orvotron-snapshot"),
             {"--settings", Path, "--size", "960x540", "--out", png});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QImage snapshot(png);
  // Both pictures are brought to one format, so only the pixels decide.
  const QImage view = View->Scene()->Frame().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(snapshot.size(), view.size());
  EXPECT_TRUE(snapshot.convertToFormat(QImage::Format_RGB32) == view);
  // ... and after a move the saved settings draw as the view shows them.
  Drag(CentreOf(0), {100, 50});
  const QImage moved = View->Scene()->Frame().convertToFormat(QImage::Format_RGB32);
  // Makes sure that the move changed the picture. A file left from the first run would therefore
  // fail the last comparison.
  EXPECT_FALSE(moved == view);
  Form->BtnOK->click();
  tool.start(qEnvironmentVariable("ORVO_BIN") + QStringLiteral("/orvotron-snapshot"),
             {"--settings", Path, "--size", "960x540", "--out", png});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_TRUE(QImage(png).convertToFormat(QImage::Format_RGB32) == moved);
}

} // namespace

// The configuration dialog with its real controls, offscreen: the list and
// its operations, the property panels, the key filter, and what "&Ok" and
// "&Abbrechen" leave in the settings file.

#include "dialog/ConfigForm.h"
#include "dialog/Controls.h"
#include "dialog/Panels.h"
#include "dialog/ProgramVersion.h"
#include "settings/Configuration.h"
#include "widgets/Widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Drives the real configuration dialog against a settings file in a temporary directory and judges
// it by its list, its panels, the shared WidgetList and the bytes left in the file. A test writes
// the file, opens the dialog, finds controls by name, acts on them and reads the file again after
// Ok or Cancel. WidgetList, Settings, the ini path and the functions in UserDialogs() are shared
// by the whole process, so the fixture sets them up and puts values back around each test. The
// port written to the file is one the system had just handed out and that was released again, so
// normally nothing listens on it.
int ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// googletest builds a new fixture for each test, so Errors and Asked start empty and Choice starts
// as Cancel. The temporary directory lives as long as the fixture and therefore outlasts the
// dialog, which TearDown destroys.
class ConfigDialog : public ::testing::Test {
protected:
  void SetUp() override {
    Path = Dir.filePath(QStringLiteral("orvotron-screensaver.ini"));
    SetIniPath(Path);
    ReportSettingsError = [](const QString &) {};
    // The copy has to be taken before the two assignments below, or TearDown would put the test's
    // own functions back. Those functions capture this fixture and must not stay installed once it
    // is gone.
    Saved = UserDialogs();
    UserDialogs().ShowError = [this](QWidget *, const QString &m) { Errors << m; };
    UserDialogs().AskChangedFile = [this](QWidget *, const QString &m) {
      Asked << m;
      return Choice;
    };
  }
  void TearDown() override {
    // The dialog goes first: a panel can still point to the widget it edits, and
    // WidgetList.Clear() below ends those widgets.
    Form.reset();
    UserDialogs() = Saved;
    WidgetList.Clear();
    // Loading a file changes these shared settings, so they are set back here and one test's
    // server, night hours or design size cannot show up in the next.
    Settings.Server = "127.0.0.1";
    Settings.Port = 3773;
    Settings.BGImage.clear();
    Settings.DesignSize = QSize();
    Settings.PixelShift = 0;
    Settings.NightFrom = Settings.NightTo = QTime();
    Settings.NightBrightness = 30;
    Settings.ScreenVar = Settings.BrightnessVar = 0;
  }
  // A settings file with the given widget sections after [Settings].
  void Write(const QByteArray &widgets) {
    // Truncating lets a test call this repeatedly, each call replacing the whole file. The QFile
    // closes at the end of the function, so the content is on disk before Open() reads it. A
    // failed ASSERT leaves only this helper, not the calling test.
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // BGImage is the last key of [Settings] here; the design size test relies on that when it
    // expects DesignSize on the line right after it.
    f.write("[Settings]\nServer=10.0.0.7\nPort=" + QByteArray::number(ClosedPort()) +
            "\nBGImage=/tmp/bg.jpg\n" + widgets);
  }
  // A file that is missing and one that is empty both give an empty array.
  QByteArray Read() const {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The assignment builds the new dialog before it destroys the old one, and a reference from an
  // earlier call is dead afterwards. Tests that need the old dialog gone first call Form.reset()
  // themselves. The dialog has to be shown because VisiblePanel() asks isVisible(), which is false
  // for the children of a hidden window.
  TConfigForm &Open() {
    Form = std::make_unique<TConfigForm>();
    Form->show();
    return *Form;
  }
  // One string per row as the list shows it, name and kind with a tab between them.
  QStringList Lines() const {
    QStringList lines;
    for (int i = 0; i < Form->LBWidgets->count(); ++i)
      lines << Form->LBWidgets->item(i)->text();
    return lines;
  }
  // The names come from the widgets and not from the list's rows, so comparing the two shows
  // whether they are in step.
  QStringList Names() const {
    QStringList names;
    for (const auto &w : WidgetList)
      names << w->Name;
    return names;
  }
  // The loop runs on after the first hit so that a second visible panel is reported. EXPECT is
  // used because an ASSERT cannot stand in a function that returns a value. Without a visible
  // panel the result is null.
  TPropertyPanel *VisiblePanel() const {
    TPropertyPanel *shown = nullptr;
    for (TPropertyPanel *p : Form->Panels)
      if (p->isVisible()) {
        EXPECT_EQ(shown, nullptr) << "two panels shown";
        shown = p;
      }
    return shown;
  }
  void Select(int row) { Form->LBWidgets->setCurrentRow(row); }
  // Gives null when the screen care panel has no control of that name or when it is of another
  // type than T.
  template <class T> T *Care(const char *name) const { return qobject_cast<T *>(Form->CarePanel->Control(name)); }
  // A widget with a panel must be selected first, since the visible panel is used without a check.
  // A wrong name or type records a failure and returns null.
  template <class T> T *Get(const char *name) const {
    auto *control = qobject_cast<T *>(VisiblePanel()->Control(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  QTemporaryDir Dir;
  QString Path;
  QStringList Errors;
  QStringList Asked; // what the user was asked about a file changed meanwhile
  // The function installed in SetUp reads this when the dialog asks, so a test has to set it
  // before it clicks Ok.
  TChangedFileChoice Choice = TChangedFileChoice::Cancel;
  TUserDialogs Saved;
  std::unique_ptr<TConfigForm> Form;
};

// The polaroid's zoom of 200 and angle of 30 lie beyond what its track bars can show, 150 and 19;
// the test of stored values depends on that.
const QByteArray ThreeWidgets = "[Widget01]\nTyp=Clock\nName=Kitchen clock\n"
                                "[Widget02]\nTyp=Text\nName=Status\nReadTextFromVariable=1\nTextVar=104\n"
                                "[Widget03]\nTyp=Polaroid\nName=Camera\nZoom=200\nAngle=30\n";

} // namespace

TEST_F(ConfigDialog, ShowingFillsBothPagesFromTheFileWithNoPanelShown) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  EXPECT_EQ(form.size(), QSize(480, 482));
  EXPECT_EQ(form.Pages->currentWidget(), form.TabWidgets);
  EXPECT_EQ(form.EdtServer->text(), "10.0.0.7");
  EXPECT_EQ(form.EdtBGImage->text(), "/tmp/bg.jpg");
  EXPECT_EQ(Lines(), QStringList({"Kitchen clock\tClock", "Status\tText", "Camera\tPolaroid"}));
  EXPECT_EQ(form.LBWidgets->currentRow(), -1);
  EXPECT_EQ(VisiblePanel(), nullptr);
  EXPECT_EQ(form.focusWidget(), form.BtnOK);
  // An empty version would make the comparison below succeed with a text that names no version.
  ASSERT_FALSE(VersionText(QCoreApplication::applicationFilePath()).isEmpty());
  EXPECT_EQ(form.LblVersion->text(),
            "Version " + VersionText(QCoreApplication::applicationFilePath()) + " beta");

  QFile::remove(Path);
  Form.reset();
  Open();
  EXPECT_EQ(Form->EdtServer->text(), "127.0.0.1");
  EXPECT_EQ(Form->EdtPort->text(), "3773");
  EXPECT_EQ(Form->EdtBGImage->text(), "");
  EXPECT_EQ(Form->LBWidgets->count(), 0);
}

TEST_F(ConfigDialog, AddOffersTheKindsInOrderAndAppendsWithoutTouchingTheSelection) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  EXPECT_EQ(form.WidgetTypes,
            QStringList({"Textbox", "Notiz", "Polaroid", "Clock", "LCD", "Text", "Image", "RSS", "Calendar"}));
  EXPECT_EQ(form.CBWidgets->currentText(), "Textbox");
  Select(1);
  // The index comes from WidgetTypes and is used on the combo, so both must list the kinds in the
  // same order.
  form.CBWidgets->setCurrentIndex(int(form.WidgetTypes.indexOf("Clock")));
  form.BtnAddWidget->click();
  form.BtnAddWidget->click();
  EXPECT_EQ(Lines().mid(3), QStringList({"Widget\tClock", "Widget\tClock"}));
  EXPECT_EQ(WidgetList.Count(), 5);
  EXPECT_EQ(form.LBWidgets->currentRow(), 1);
  // Typed over, the combo names no kind: nothing is added.
  form.CBWidgets->setEditText(QStringLiteral("Sundial"));
  // The widget count stays at the five reached by the two clicks above, three from the file and
  // two clocks.
  form.BtnAddWidget->click();
  EXPECT_EQ(WidgetList.Count(), 5);
}

TEST_F(ConfigDialog, MovesKeepListAndWidgetsInStepAndOkWritesTheNewOrder) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  const QStringList before = Lines();
  // The cases run on one dialog, each starting from the order the one before left. Moving row 1
  // down turns Kitchen clock, Status, Camera into Kitchen clock, Camera, Status; moving row 2 up
  // restores it; moving row 0 down ends with Status first and the selection on row 1.
  struct {
    int selected, step;
    QStringList names;
    int selectedAfter;
  } cases[] = {
      {0, -1, {"Kitchen clock", "Status", "Camera"}, 0}, // the first cannot go up
      {2, +1, {"Kitchen clock", "Status", "Camera"}, 2}, // nor the last down
      {1, +1, {"Kitchen clock", "Camera", "Status"}, 2},
      {2, -1, {"Kitchen clock", "Status", "Camera"}, 1}, // and back
      {0, +1, {"Status", "Kitchen clock", "Camera"}, 1},
  };
  for (const auto &c : cases) {
    Select(c.selected);
    form.MoveWidget(c.step);
    EXPECT_EQ(Names(), c.names) << c.selected << " " << c.step;
    EXPECT_EQ(form.LBWidgets->currentRow(), c.selectedAfter);
    EXPECT_EQ(form.focusWidget(), form.LBWidgets) << "moved or not, the focus goes to the list";
    // Each row's text up to the tab is compared with the widget at the same index, because a move
    // has to shift both the row and the widget.
    for (int i = 0; i < WidgetList.Count(); ++i)
      EXPECT_EQ(form.LBWidgets->item(i)->text().section('\t', 0, 0), WidgetList.Item(i)->Name);
  }
  // The panel shown edits the moved widget, which kept its identity.
  EXPECT_EQ(VisiblePanel()->Edited(), WidgetList.Item(1));
  form.BtnOKClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Sections are numbered by position when saved, so Status, now first, is written as Widget01.
  EXPECT_TRUE(Read().contains("[Widget01]\nTyp=Text\n")) << Read().toStdString();
  EXPECT_NE(before, Lines());
}

TEST_F(ConfigDialog, DeleteRemovesTheSelectedWidgetAndHidesItsPanel) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  // With no row selected the click handler must leave all three widgets alone.
  form.BtnDeleteWidgetClick(); // nothing selected
  EXPECT_EQ(WidgetList.Count(), 3);
  Select(1);
  ASSERT_NE(VisiblePanel(), nullptr);
  form.BtnDeleteWidget->click();
  EXPECT_EQ(Names(), QStringList({"Kitchen clock", "Camera"}));
  EXPECT_EQ(Lines(), QStringList({"Kitchen clock\tClock", "Camera\tPolaroid"}));
  // The selection is dropped after a deletion and does not pass to the neighbouring row, so a
  // second click on delete would find nothing selected.
  EXPECT_EQ(form.LBWidgets->currentRow(), -1);
  EXPECT_EQ(VisiblePanel(), nullptr);
}

TEST_F(ConfigDialog, CancelLeavesTheFileByteForByte) {
  Write(ThreeWidgets + "; a comment\n");
  const QByteArray before = Read();
  TConfigForm &form = Open();
  // One edit of each sort follows: a property, an added widget, a move and a general setting. The
  // first three change WidgetList at once, so this test shows that such changes stay in memory
  // unless Ok is clicked.
  Select(1);
  Get<QLineEdit>("EdtTextName")->setText(QStringLiteral("Edited"));
  form.BtnAddWidget->click();
  form.MoveWidget(-1);
  form.EdtServer->setText(QStringLiteral("192.168.1.9"));
  form.BtnCancel->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(Read(), before);
}

TEST_F(ConfigDialog, OkWithAPortThatIsNoNumberKeepsTheDialogAndWritesNothing) {
  Write(ThreeWidgets);
  const QByteArray before = Read();
  TConfigForm &form = Open();
  // A valid edit stands beside the invalid port. The file must not receive it alone, so the port
  // has to be checked before anything is written.
  form.EdtServer->setText(QStringLiteral("192.168.1.9"));
  form.EdtPort->clear();
  form.BtnOK->click();
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("Port:"));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(form.EdtServer->text(), "192.168.1.9");
  // Only the port is corrected here. The server address typed before the refused Ok must still be
  // in its field and reach the file with it.
  form.EdtPort->setText(QStringLiteral("3774"));
  form.BtnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(Read().contains("Server=192.168.1.9\n"));
  EXPECT_TRUE(Read().contains("Port=3774\n"));
}

TEST_F(ConfigDialog, DesignSizeIsTwoNumbersOrNoneAndThisScreenFillsThem) {
  Write(ThreeWidgets);
  const QByteArray before = Read();
  TConfigForm &form = Open();
  EXPECT_EQ(form.EdtDesignWidth->text(), "");
  EXPECT_EQ(form.EdtDesignHeight->text(), "");
  // The height is still empty, and a width alone counts as an error, not as no design size.
  form.EdtDesignWidth->setText(QStringLiteral("1920"));
  form.BtnOK->click();
  ASSERT_EQ(Errors.size(), 1) << "half a size";
  EXPECT_TRUE(Errors[0].startsWith("Design Size:"));
  EXPECT_EQ(Read(), before);
  // The pairs probe the limits: 16 x 9 is too small both ways, 99 is one below the least width,
  // and 16385 is one above the greatest height.
  for (const auto &[w, h] : {std::pair{"16", "9"}, {"99", "1080"}, {"1920", "16385"}}) {
    // Cleared each round so that the count of one below belongs to this pair alone.
    Errors.clear();
    form.EdtDesignWidth->setText(QString::fromLatin1(w));
    form.EdtDesignHeight->setText(QString::fromLatin1(h));
    form.BtnOK->click();
    ASSERT_EQ(Errors.size(), 1) << w << " x " << h;
    EXPECT_EQ(Errors[0], QStringLiteral("Design Size: \"%1 x %2\" is not a size from 100 x 100 to 16384 x 16384.")
                             .arg(QString::fromLatin1(w), QString::fromLatin1(h)));
    EXPECT_EQ(Read(), before);
  }
  form.EdtDesignWidth->setText(QStringLiteral("1920"));
  form.EdtDesignHeight->setText(QStringLiteral("1080"));
  form.BtnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Both lines are matched as one piece, which checks the place of the new key as well as its
  // value.
  EXPECT_TRUE(Read().contains("BGImage=/tmp/bg.jpg\nDesignSize=1920x1080\n"));

  TConfigForm &again = Open();
  EXPECT_EQ(again.EdtDesignWidth->text(), "1920");
  EXPECT_EQ(again.EdtDesignHeight->text(), "1080");
  again.BtnThisScreen->click();
  // The expected size comes from the screen the dialog is on, so the test holds whatever screen
  // the offscreen platform provides.
  const QSize screen = again.screen()->size();
  EXPECT_EQ(again.EdtDesignWidth->text(), QString::number(screen.width()));
  EXPECT_EQ(again.EdtDesignHeight->text(), QString::number(screen.height()));
  again.EdtDesignWidth->clear();
  again.EdtDesignHeight->clear();
  again.BtnOK->click();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_FALSE(Read().contains("DesignSize")) << "no design size again: the key goes";
}

// The screen care rows of General Settings: filled from the file, written by
// "&Ok", left out of a file that had none unless changed, and a time that is
// none is named while the dialog stays open.
TEST_F(ConfigDialog, ScreenCareControlsLoadAndSaveTheirKeys) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  auto *shift = Care<QLineEdit>("EdtPixelShift");
  auto *from = Care<QLineEdit>("EdtNightFrom");
  auto *to = Care<QLineEdit>("EdtNightTo");
  auto *brightness = Care<QSlider>("TBNightBrightness");
  EXPECT_EQ(shift->text(), "0");
  EXPECT_EQ(from->text(), "");
  EXPECT_EQ(to->text(), "");
  EXPECT_EQ(brightness->value(), 30);
  EXPECT_EQ(Care<QLabel>("LblNightBrightness")->text(), "30 %");
  // This first save gives the reference for the rest of the test: the file as the dialog itself
  // writes it, with none of the screen care keys.
  form.BtnOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const QByteArray before = Read();
  EXPECT_FALSE(before.contains("PixelShift") || before.contains("Night")) << "a file without the keys saves without them";

  TConfigForm &edit = Open();
  Care<QLineEdit>("EdtPixelShift")->setText(QStringLiteral("4"));
  Care<QLineEdit>("EdtNightFrom")->setText(QStringLiteral("22:15"));
  Care<QLineEdit>("EdtNightTo")->setText(QStringLiteral("6:00"));
  Care<QSlider>("TBNightBrightness")->setValue(0);
  EXPECT_EQ(Care<QLabel>("LblNightBrightness")->text(), "0 %");
  edit.BtnCancel->click();
  EXPECT_EQ(Read(), before) << "cancelled";

  TConfigForm &again = Open();
  Care<QLineEdit>("EdtPixelShift")->setText(QStringLiteral("4"));
  Care<QLineEdit>("EdtNightFrom")->setText(QStringLiteral("22:15"));
  // 25:00 is no time of day. The other three values are valid, yet the file must stay as it was,
  // so one bad field holds back all of them.
  Care<QLineEdit>("EdtNightTo")->setText(QStringLiteral("25:00"));
  Care<QSlider>("TBNightBrightness")->setValue(0);
  again.BtnOK->click();
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("Night Hours:")) << Errors[0].toStdString();
  EXPECT_EQ(Read(), before);
  // Only the faulty field is corrected; the shift, the start and the brightness must have survived
  // the refused Ok. The hour typed as 6:00 is written with two digits, as 06:00.
  Care<QLineEdit>("EdtNightTo")->setText(QStringLiteral("6:00"));
  again.BtnOK->click();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_TRUE(Read().contains("PixelShift=4\nNightFrom=22:15\nNightTo=06:00\nNightBrightness=0\n"))
      << Read().toStdString();

  TConfigForm &shown = Open();
  EXPECT_EQ(Care<QLineEdit>("EdtPixelShift")->text(), "4");
  EXPECT_EQ(Care<QLineEdit>("EdtNightFrom")->text(), "22:15");
  EXPECT_EQ(Care<QLineEdit>("EdtNightTo")->text(), "06:00");
  EXPECT_EQ(Care<QSlider>("TBNightBrightness")->value(), 0);
  shown.BtnOK->click();
  // The three hits are NightFrom, NightTo and NightBrightness, so each key stands in the file once
  // and a second save adds no duplicates.
  EXPECT_EQ(Read().count("Night"), 3) << "saved again unchanged";
}

// The screen's variables: empty is none and writes no key; an id goes into
// the file; one out of range is named while the dialog stays open.
TEST_F(ConfigDialog, ScreenVariablesAreIdsOrNone) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  EXPECT_EQ(Care<QLineEdit>("EdtScreenVar")->text(), "");
  EXPECT_EQ(Care<QLineEdit>("EdtBrightnessVar")->text(), "");
  form.BtnOK->click();
  const QByteArray before = Read();
  EXPECT_FALSE(before.contains("ScreenVar") || before.contains("BrightnessVar"));

  TConfigForm &edit = Open();
  QLineEdit *screen = Care<QLineEdit>("EdtScreenVar");
  // Key presses pass through the key filter, which drops the x. The setText call further down does
  // not, and so an id that is out of range can be put into the field whole.
  QTest::keyClicks(screen, QStringLiteral("4x2"));
  EXPECT_EQ(screen->text(), "42") << "digits only";
  Care<QLineEdit>("EdtBrightnessVar")->setText(QStringLiteral("70000"));
  edit.BtnOK->click();
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].startsWith("Brightness Variable:")) << Errors[0].toStdString();
  EXPECT_EQ(Read(), before);
  Care<QLineEdit>("EdtBrightnessVar")->setText(QStringLiteral("43"));
  edit.BtnOK->click();
  EXPECT_EQ(edit.result(), QDialog::Accepted);
  EXPECT_TRUE(Read().contains("ScreenVar=42\nBrightnessVar=43\n")) << Read().toStdString();

  TConfigForm &shown = Open();
  EXPECT_EQ(Care<QLineEdit>("EdtScreenVar")->text(), "42");
  // Emptying one variable must remove only its own key, so the brightness variable is checked as
  // well.
  Care<QLineEdit>("EdtScreenVar")->clear();
  shown.BtnOK->click();
  EXPECT_FALSE(Read().contains("ScreenVar=")) << "emptied: the key goes";
  EXPECT_TRUE(Read().contains("BrightnessVar=43\n"));
}

TEST_F(ConfigDialog, NumberFieldsTakeDigitsOnly) {
  Write("[Widget01]\nTyp=Notiz\n");
  TConfigForm &form = Open();
  Select(0);
  // The clipboard holds digits on purpose: if the paste got through, the field would read 1299, so
  // an unchanged 12 shows that the shortcut itself is stopped.
  QApplication::clipboard()->setText(QStringLiteral("99"));
  // Without this check an empty clipboard would let the paste test pass although nothing had been
  // tried.
  ASSERT_EQ(QApplication::clipboard()->text(), "99");
  for (QLineEdit *field : {form.EdtPort, Get<QLineEdit>("EdtNotizLeft"), Get<QLineEdit>("EdtNotizTextVar")}) {
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("12a-3"));
    EXPECT_EQ(field->text(), "123") << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "12");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); // the shortcut is a typed character too
    EXPECT_EQ(field->text(), "12");
  }
  // A name field takes anything.
  QLineEdit *name = Get<QLineEdit>("EdtNotizName");
  name->clear();
  QTest::keyClicks(name, QStringLiteral("a-1"));
  EXPECT_EQ(name->text(), "a-1");
}

// Every kind: filling its panel from a widget with unusual values and writing
// every control back leaves every property as it was.
TEST_F(ConfigDialog, FillingAndWritingBackChangesNoProperty) {
  // One section is built for each panel table, numbered 01, 02 and so on, in the order the tables
  // come. The values are unusual but within what the controls can show, such as a zoom of 130
  // where the track bar ends at 150, because a clamped value would be written back changed.
  QByteArray sections;
  int n = 0;
  for (const TPanelTable &table : PanelTables())
    sections +=
        QStringLiteral("[Widget%1]\nTyp=%2\nName=W%1\nLeft=-12\nTop=345\nTextVar=77\nPathVar=78\n"
                       "Style=%3\nZoom=130\nAngle=-7\nOffsetX=33\nDesign=2\nShowSeconds=0\nWidth=123\n"
                       "Height=45\nColor=#12AB34\nFontsize=9\nReadTextFromVariable=0\nReadStaticText=1\n"
                       "StaticText=Hello\nReadFromVariable=0\nReadStaticPath=1\nStaticPath=/p.png\n")
            .arg(++n, 2, 10, QLatin1Char('0'))
            .arg(QLatin1String(table.TypeName))
            .arg(table.TypeName == QLatin1String("RSS") ? 0 : 1) // the news list's combo has one entry
            .toUtf8();
  Write(sections);
  Open();
  ASSERT_EQ(WidgetList.Count(), int(PanelTables().size()));
  for (int i = 0; i < WidgetList.Count(); ++i) {
    TWidget *w = WidgetList.Item(i);
    QStringList before;
    // Every published property is recorded as name and value, including those the panel has no
    // control for, so a write that reaches the wrong property is noticed too.
    for (const QString &name : w->PublishedPropertyNames())
      before << name + "=" + w->property(name.toLatin1()).toString();
    Select(i);
    TPropertyPanel *panel = VisiblePanel();
    ASSERT_NE(panel, nullptr) << w->TypeName.toStdString();
    EXPECT_EQ(panel->Edited(), w);
    // A change in any control writes every control back: the name is changed
    // and changed back, so each step writes the whole panel.
    auto *name = qobject_cast<QLineEdit *>(panel->Control(panel->Table().Rows[0].Name));
    // A copy is needed, as the edit on the next line changes the widget's name at once.
    const QString kept = w->Name;
    name->setText(kept + "x");
    // This proves that the write happened. Without it the comparison at the end would also pass
    // for a panel that writes nothing.
    ASSERT_EQ(w->Name, kept + "x") << w->TypeName.toStdString();
    name->setText(kept);
    QStringList after;
    for (const QString &p : w->PublishedPropertyNames())
      after << p + "=" + w->property(p.toLatin1()).toString();
    EXPECT_EQ(after, before) << w->TypeName.toStdString();
  }
}

TEST_F(ConfigDialog, EditsReachTheirPropertiesAtOnce) {
  Write("[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Text\n[Widget03]\nTyp=Polaroid\n[Widget04]\nTyp=Textbox\n");
  Open();
  Select(0);
  TWidget *clock = WidgetList.Item(0);
  const int left = clock->Left;
  auto *offset = Get<QLineEdit>("EdtSClockLeft");
  // With the whole text selected the first digit replaces it. The field then reads 4 and after the
  // next key 40, and the property has to follow each step.
  offset->selectAll();
  offset->setFocus();
  QTest::keyClick(offset, Qt::Key_4);
  EXPECT_EQ(clock->property("OffsetX").toInt(), 4);
  QTest::keyClick(offset, Qt::Key_0);
  EXPECT_EQ(clock->property("OffsetX").toInt(), 40);
  // The field has Left in its name but edits OffsetX; the clock's own Left must not move with it.
  EXPECT_EQ(clock->Left, left);
  const bool seconds = clock->property("ShowSeconds").toBool();
  Get<QCheckBox>("CBSClockShowSeconds")->click();
  EXPECT_EQ(clock->property("ShowSeconds").toBool(), !seconds);
  // A number field emptied while the user retypes it writes nothing.
  offset->clear();
  EXPECT_EQ(clock->property("OffsetX").toInt(), 40);
  Get<QComboBox>("CmbSClockDesign")->setCurrentIndex(1);
  EXPECT_EQ(clock->property("Design").toInt(), 1);

  Select(2);
  TWidget *frame = WidgetList.Item(2);
  Get<QSlider>("TBPolaroidZoom")->setValue(120);
  Get<QSlider>("TBPolaroidAngle")->setValue(-7);
  EXPECT_EQ(frame->property("Zoom").toInt(), 120);
  EXPECT_EQ(frame->property("Angle").toInt(), -7);
  EXPECT_EQ(Get<QLabel>("LblPolaroidZoom")->text(), "120 %");
  EXPECT_EQ(Get<QLabel>("LblPolaroidAngle")->text(), "-7\u00B0");

  // Typed over, the style combo selects no entry: -1, also after Enter,
  // which adds no entry.
  Select(3);
  auto *style = Get<QComboBox>("CBTextboxStyle");
  style->setEditText(QStringLiteral("Marble"));
  EXPECT_EQ(WidgetList.Item(3)->property("Style").toInt(), -1);
  QTest::keyClick(style->lineEdit(), Qt::Key_Return);
  // By Qt's default an editable combo adds typed text as a new entry on Return. The count of two
  // shows that this does not happen here.
  EXPECT_EQ(style->count(), 2);
  EXPECT_EQ(WidgetList.Item(3)->property("Style").toInt(), -1);
}

TEST_F(ConfigDialog, AnEditedNameKeepsItsOldLineThroughMoves) {
  Write(ThreeWidgets);
  TConfigForm &form = Open();
  Select(1);
  Get<QLineEdit>("EdtTextName")->setText(QStringLiteral("Renamed"));
  EXPECT_EQ(WidgetList.Item(1)->Name, "Renamed");
  form.MoveWidget(-1);
  // The list still shows the old name while the widget already has the new one, so a move must
  // carry the row's text along and not build it again from the widget.
  EXPECT_EQ(Lines(), QStringList({"Status\tText", "Kitchen clock\tClock", "Camera\tPolaroid"}));
  EXPECT_EQ(WidgetList.Item(0)->Name, "Renamed");
}

// Every entry of every combo can be read whole: the drop-down list is wide
// enough for the longest, and the field shows the start of the chosen one.
TEST_F(ConfigDialog, CombosShowTheirEntriesWhole) {
  Write("");
  TConfigForm &form = Open();
  // The search goes down through all children, hidden panels included, so no widget has to be
  // selected to reach its combos.
  const QList<QComboBox *> combos = form.findChildren<QComboBox *>();
  ASSERT_FALSE(combos.isEmpty());
  for (QComboBox *combo : combos) {
    if (combo == form.CBWidgets) continue;
    SCOPED_TRACE(combo->objectName().toStdString());
    for (int i = 0; i < combo->count(); ++i) {
      SCOPED_TRACE(combo->itemText(i).toStdString());
      EXPECT_GE(combo->view()->minimumWidth(),
                combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
      // Setting the text of a line edit leaves the cursor at its end, which scrolls a long entry's
      // start out of view. A cursor at 0 shows that the dialog moves it back.
      combo->setCurrentIndex(i);
      ASSERT_NE(combo->lineEdit(), nullptr);
      EXPECT_EQ(combo->lineEdit()->cursorPosition(), 0) << "the field scrolled past the entry's start";
      EXPECT_LE(combo->geometry().right(), PanelSize.width()) << "the combo runs out of its panel";
    }
  }
}

TEST_F(ConfigDialog, TrackBarsAndCombosShowWhatTheyCanOfStoredValues) {
  Write(ThreeWidgets + "[Widget04]\nTyp=Textbox\nStyle=7\n");
  Open();
  Select(2);
  // The stored 200 and 30 are shown as the bars' upper ends, 150 and 19.
  EXPECT_EQ(Get<QSlider>("TBPolaroidZoom")->value(), 150);
  EXPECT_EQ(Get<QLabel>("LblPolaroidZoom")->text(), "150 %");
  EXPECT_EQ(Get<QLabel>("LblPolaroidAngle")->text(), "19\u00B0");
  // Showing does not write the clamped values back.
  EXPECT_EQ(WidgetList.Item(2)->property("Zoom").toInt(), 200);
  Select(3);
  auto *style = Get<QComboBox>("CBTextboxStyle");
  EXPECT_EQ(style->currentIndex(), -1);
  EXPECT_EQ(style->currentText(), "");
  // An edit in any field writes the whole panel back, so the combo without a selection stores its
  // index, -1, as the style.
  Get<QLineEdit>("EdtTextboxLeft")->setText(QStringLiteral("5"));
  EXPECT_EQ(WidgetList.Item(3)->property("Style").toInt(), -1);
}

TEST_F(ConfigDialog, RadioPairsFillInTheirOrderAndEnableTheirFields) {
  // When both keys are set the kinds differ: Text takes the variable, Image the static path. With
  // neither set no button is checked.
  const struct {
    const char *type;
    const char *variableKey, *staticKey;
    bool fromVariable, fromStatic;
    const char *checked; // "variable", "static" or "none"
  } cases[] = {
      {"Text", "ReadTextFromVariable", "ReadStaticText", true, false, "variable"},
      {"Text", "ReadTextFromVariable", "ReadStaticText", false, true, "static"},
      {"Text", "ReadTextFromVariable", "ReadStaticText", true, true, "variable"},
      {"Text", "ReadTextFromVariable", "ReadStaticText", false, false, "none"},
      {"Image", "ReadFromVariable", "ReadStaticPath", true, true, "static"},
      {"Image", "ReadFromVariable", "ReadStaticPath", false, false, "none"},
  };
  for (const auto &c : cases) {
    Write(QStringLiteral("[Widget01]\nTyp=%1\n%2=%3\n%4=%5\n")
              .arg(QLatin1String(c.type), QLatin1String(c.variableKey))
              .arg(int(c.fromVariable))
              .arg(QLatin1String(c.staticKey))
              .arg(int(c.fromStatic))
              .toUtf8());
    Form.reset();
    Open();
    Select(0);
    // The control names come from the panel's own radio rule, so the same checks serve both kinds.
    const TRadioRule &rule = VisiblePanel()->Table().Radios.at(0);
    auto *variable = Get<QRadioButton>(rule.VariableRadio);
    auto *fixed = Get<QRadioButton>(rule.StaticRadio);
    const QString checked = variable->isChecked() ? "variable" : fixed->isChecked() ? "static" : "none";
    EXPECT_EQ(checked, QLatin1String(c.checked)) << c.type << " " << c.fromVariable << c.fromStatic;
    EXPECT_EQ(VisiblePanel()->Control(rule.VariableField)->isEnabled(), variable->isChecked());
    // The static field is enabled whenever the variable button is not checked, which includes the
    // case where neither button is.
    EXPECT_EQ(VisiblePanel()->Control(rule.StaticField)->isEnabled(), !variable->isChecked());
  }
  // Clicking "Static text" swaps the enabling and stores both Booleans.
  Write("[Widget01]\nTyp=Text\nReadTextFromVariable=1\n");
  Form.reset();
  Open();
  Select(0);
  // The click is aimed near the left edge, where the round mark sits, because the default is the
  // widget's centre, which can lie beyond the caption where a radio button may ignore it.
  QTest::mouseClick(Get<QRadioButton>("RBTextStatic"), Qt::LeftButton, {}, QPoint(5, 8));
  TWidget *text = WidgetList.Item(0);
  EXPECT_FALSE(text->property("ReadTextFromVariable").toBool());
  EXPECT_TRUE(text->property("ReadStaticText").toBool());
  EXPECT_FALSE(Get<QLineEdit>("EdtTextVar")->isEnabled());
  EXPECT_TRUE(Get<QLineEdit>("EdtTextStaticText")->isEnabled());
}

TEST_F(ConfigDialog, PickersFillTheirFieldsThroughTheSeam) {
  Write("[Widget01]\nTyp=Text\n[Widget02]\nTyp=Image\nReadFromVariable=1\n");
  // These replace the real pickers, which would open a window and wait for a user.
  UserDialogs().PickColour = [](QWidget *) { return std::optional<QColor>(QColor(255, 0, 0)); };
  UserDialogs().PickPicture = [](QWidget *) {
    return std::optional<QString>(QStringLiteral("/photos/a.png"));
  };
  TConfigForm &form = Open();
  Select(0);
  Get<QPushButton>("BtnTextColor")->click();
  EXPECT_EQ(Get<QLineEdit>("EdtTextColor")->text(), "#FF0000");
  EXPECT_EQ(WidgetList.Item(0)->property("Color").toString(), "#FF0000");
  Select(1);
  // The path field is disabled because the image reads from a variable. The picker has to fill it
  // and reach StaticPath all the same.
  ASSERT_FALSE(Get<QLineEdit>("EdtImagePath")->isEnabled());
  Get<QPushButton>("BtnImagePath")->click();
  EXPECT_EQ(WidgetList.Item(1)->property("StaticPath").toString(), "/photos/a.png");
  form.BtnBGImage->click();
  EXPECT_EQ(form.EdtBGImage->text(), "/photos/a.png");
  // Cancelled pickers change nothing.
  UserDialogs().PickPicture = [](QWidget *) { return std::optional<QString>(); };
  form.EdtBGImage->setText(QStringLiteral("/kept.jpg"));
  form.BtnBGImage->click();
  EXPECT_EQ(form.EdtBGImage->text(), "/kept.jpg");
}

TEST(CollectControls, ListsThePageAndTheControlsBelowIt) {
  QWidget page;
  new QLabel(QStringLiteral("a"), &page);
  new QLabel(QStringLiteral("b"), &page);
  QList<QWidget *> list;
  CollectControls(&page, 0, list);
  // The two labels are not listed, only the page itself.
  EXPECT_EQ(list, QList<QWidget *>({&page}));
  auto *panel = new QWidget(&page);
  auto *edit = new QLineEdit(panel);
  auto *combo = new QComboBox(panel);
  combo->setEditable(true); // its own field is a part of it, not a control
  auto *list2 = new QListWidget(&page);
  auto *other = new QLineEdit(&page);
  // The collection is asked for help context 0, so this field with 5 is the one control left out
  // below.
  other->setProperty("helpContext", 5);
  list.clear();
  CollectControls(&page, 0, list);
  // The order is part of the result: the page, then the panel followed at once by its own
  // controls, and then the page's next control.
  EXPECT_EQ(list, QList<QWidget *>({&page, panel, edit, combo, list2}));
}

namespace {

// The controls placed directly on a page or panel, its labels included.
QList<QWidget *> PlacedOn(QWidget *parent) {
  // Property panels are skipped because they share one place and are shown one at a time, so they
  // would count as overlapping. The test checks each of them as a parent of its own.
  QList<QWidget *> placed;
  for (QObject *child : parent->children())
    if (auto *w = qobject_cast<QWidget *>(child); w && !qobject_cast<TPropertyPanel *>(w)) placed << w;
  return placed;
}

// Names a control in failure messages, by its caption if it has one and otherwise by class and
// object name.
QString Describe(const QWidget *w) {
  if (const auto *label = qobject_cast<const QLabel *>(w)) return "label " + label->text();
  if (const auto *button = qobject_cast<const QAbstractButton *>(w)) return "button " + button->text();
  return w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
}

// Every caption whole, nothing past its parent's edge, no two controls on top
// of each other (a "..." button sits over its field's right end on purpose).
void ExpectTidy(QWidget *parent, const QString &where) {
  const QList<QWidget *> placed = PlacedOn(parent);
  for (QWidget *w : placed) {
    // Labels need their size hint; a button's hint has the style's minimum
    // width in it, so its caption and a little room are what must fit.
    int needed = 0;
    // Controls that are neither labels nor buttons keep a need of 0, so only their position is
    // checked.
    if (qobject_cast<QLabel *>(w)) needed = w->sizeHint().width();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
      needed = qobject_cast<QPushButton *>(w)
                   ? w->fontMetrics().horizontalAdvance(button->text().remove('&')) + 6
                   : w->sizeHint().width();
    EXPECT_GE(w->width(), needed) << where.toStdString() << ": " << Describe(w).toStdString() << " in "
                                  << QFontInfo(w->font()).family().toStdString() << " "
                                  << QFontInfo(w->font()).pixelSize() << " px";
    EXPECT_TRUE(parent->rect().contains(w->geometry()))
        << where.toStdString() << ": " << Describe(w).toStdString();
  }
  // The inner loop starts one past the outer, so each pair is compared once and no control with
  // itself.
  for (int i = 0; i < placed.size(); ++i)
    for (int j = i + 1; j < placed.size(); ++j) {
      const auto isPick = [](QWidget *w) {
        auto *b = qobject_cast<QPushButton *>(w);
        return b && b->text() == QLatin1String("...");
      };
      if (isPick(placed[i]) || isPick(placed[j])) continue;
      // Controls whose edges merely touch share no pixel and do not count as intersecting.
      EXPECT_FALSE(placed[i]->geometry().intersects(placed[j]->geometry()))
          << where.toStdString() << ": " << Describe(placed[i]).toStdString() << " / "
          << Describe(placed[j]).toStdString();
    }
}

} // namespace

TEST_F(ConfigDialog, NothingIsCutOffOrOnTopOfAnotherControl) {
  // No file is written first: the panels can be measured without being shown, so no widget is
  // needed.
  TConfigForm &form = Open();
  ExpectTidy(&form, QStringLiteral("dialog"));
  ExpectTidy(form.TabSettings, QStringLiteral("General Settings"));
  ExpectTidy(form.CarePanel, QStringLiteral("screen care"));
  ExpectTidy(form.TabWidgets, QStringLiteral("Widgets"));
  for (TPropertyPanel *panel : form.Panels)
    ExpectTidy(panel, panel->objectName());
  // The header band's labels.
  ExpectTidy(form.LblVersion->parentWidget(), QStringLiteral("header"));
}

// Sections the dialog does not show go back through Ok byte for byte: one of
// a kind the program does not know, and one past the widgets' bound (the
// picture before it already covers more than the four screens' worth).
TEST_F(ConfigDialog, SectionsNotShownGoBackThroughOkByteForByte) {
  // These lines hold what reading and writing again would easily alter: very long values, quotes,
  // padding, an empty value, a line that is no key and a comment. In the last one the string is
  // split after \x9f because the e that follows would otherwise be read as another hex digit.
  const QByteArray lines = "Value=" + QByteArray(3000, 'x') + "\n" + "Long=" + QByteArray(100000, 'y') + "\n" +
                           "Quoted=\"abc\"\n"
                           "  Padded  =   spaced out   \n"
                           "Empty=\n"
                           "a line without an equals sign\n"
                           "; a comment\n"
                           "Umlaut=Gr\xc3\xbc\xc3\x9f""e\n";
  // In the second case Text is a known kind, so only the size of the picture before it, 3000 by
  // 3000 or nine million pixels, keeps it from being shown. The spaces around its equals sign must
  // come back too.
  const struct {
    const char *name;
    QByteArray before; // the widget sections ahead of the one not shown
    QByteArray typeLine;
  } cases[] = {
      {"an unknown kind", "[Widget01]\nTyp=Clock\n", "Typ=Sundial\n"},
      {"past the bound", "[Widget01]\nTyp=Image\nWidth=3000\nHeight=3000\n", "Typ = Text \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray section = "[Widget02]\n" + c.typeLine + lines;
    Write(c.before + section);
    TConfigForm &form = Open();
    ASSERT_EQ(WidgetList.Count(), 2);
    // A section that is not shown still takes a place in the list as an Error widget, which keeps
    // the count and order of the sections.
    EXPECT_EQ(WidgetList.Item(1)->TypeName, QStringLiteral("Error"));
    form.BtnOK->click();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    const QByteArray after = Read();
    // The section is the last in the file, so comparing the end covers all of it, from its heading
    // to the final line break.
    EXPECT_TRUE(after.endsWith(section)) << "the section came back as: "
                                         << after.mid(after.indexOf("[Widget02]")).left(300).toStdString();
  }
}

// Another program writes the file while the dialog is open, in place or by a
// rename: Ok asks, and each answer does what it says. Nothing the other
// program wrote is lost without the user's word, nor any edit of the dialog.
TEST_F(ConfigDialog, OkAsksWhenTheFileChangedWhileTheDialogWasOpen) {
  // This differs from the test's file in server, port, number of widgets and their kind, so the
  // checks below can tell whose version is in the file or on the screen.
  const QByteArray theirs = "[Settings]\nServer=10.1.1.1\nPort=1\n[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Clock\n";
  for (const bool byRename : {false, true}) {
    for (const TChangedFileChoice choice :
         {TChangedFileChoice::Reload, TChangedFileChoice::WriteAnyway, TChangedFileChoice::Cancel}) {
      SCOPED_TRACE(testing::Message() << (byRename ? "by rename" : "in place") << ", answer " << int(choice));
      // Each of the six rounds starts from a fresh file and a new dialog, since the round before
      // may have left either version behind.
      Write("[Widget01]\nTyp=Text\n");
      TConfigForm &form = Open();
      form.EdtServer->setText(QStringLiteral("10.9.9.9"));
      if (byRename) {
        const QString other = Path + QStringLiteral(".other");
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
        // Closed before the rename so that the content is complete on disk, and because Windows
        // may refuse to rename a file that is still open.
        f.close();
        // Over the file, as an editor saves: std::filesystem's rename replaces
        // an existing file on Windows too, where the C library's refuses.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(other.toStdU16String()),
                                std::filesystem::path(Path.toStdU16String()), error);
        ASSERT_FALSE(error) << error.message();
      } else {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(theirs);
      }
      // Both are set before the click: the count then covers this round alone, and the installed
      // function returns this round's answer.
      Asked.clear();
      Choice = choice;
      form.BtnOK->click();
      ASSERT_EQ(Asked.size(), 1) << "not asked";
      EXPECT_TRUE(Asked[0].contains("was changed by another program")) << Asked[0].toStdString();
      switch (choice) {
      case TChangedFileChoice::Reload:
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(Read(), theirs);
        EXPECT_EQ(form.EdtServer->text(), QStringLiteral("10.1.1.1")) << "the dialog shows the file as it is now";
        EXPECT_EQ(WidgetList.Count(), 2);
        // After a reload the dialog must take the file it just read as the known one. If it still
        // compared with the state at opening, this second Ok would ask again.
        Asked.clear();
        form.BtnOK->click(); // the reloaded file is the one known now
        EXPECT_TRUE(Asked.isEmpty());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        break;
      case TChangedFileChoice::WriteAnyway:
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_TRUE(Read().contains("Server=10.9.9.9\n")) << Read().toStdString();
        // The widget kind is checked besides the server, as the dialog's own Text widget has to
        // replace the other program's two clocks.
        EXPECT_TRUE(Read().contains("Typ=Text\n")) << Read().toStdString();
        break;
      case TChangedFileChoice::Cancel:
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_EQ(Read(), theirs);
        EXPECT_EQ(form.EdtServer->text(), QStringLiteral("10.9.9.9")) << "the dialog's edit went";
        break;
      }
    }
  }
}

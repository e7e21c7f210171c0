// Loading and saving Settings and the widget list through the settings file.

#include "settings/Configuration.h"
#include "widgets/ServerAccess.h"
#include "store/IniFile.h"
#include "widgets/kinds/KindTable.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A loopback port with nothing listening: reads fail at once, never leave the machine.
int ClosedPort() {
  // Listening on port 0 lets the system pick a free port. The number is read while the probe still
  // holds it, and the probe's destructor then closes the port on return, so a connection to it
  // finds no listener.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// Settings, WidgetList and the report callback are globals, while googletest builds a new fixture
// for each test. The fixture therefore gives each test its own folder and ini path in SetUp and
// puts the globals back in TearDown. No ini file exists until a test calls Write.
class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override {
    Path = Dir.filePath(QStringLiteral("orvotron-screensaver.ini"));
    SetIniPath(Path);
    Reported.clear();
    // Messages from loading are collected here, so that a test can count them as well as read
    // them. A test that loads several times sees them add up unless it clears the list itself.
    ReportSettingsError = [this](const QString &m) { Reported << m; };
    Port = ClosedPort();
  }
  // Settings and the widget list outlive the fixture, so a value left here would leak into the
  // next test. The values are the ones a load gives for missing keys, such as port 3773 and
  // brightness 30. A new setting that a test changes needs its line here too.
  void TearDown() override {
    WidgetList.Clear();
    Settings.Server = "127.0.0.1";
    Settings.Port = 3773;
    Settings.BGImage.clear();
    Settings.DesignSize = QSize();
    Settings.PixelShift = 0;
    Settings.NightFrom = Settings.NightTo = QTime();
    Settings.NightBrightness = 30;
  }
  // Truncate makes each call replace the whole file, so a test can write one case after another.
  // The file is closed on return, which flushes the text before LoadSettings reads it. A failed
  // ASSERT leaves only this helper: the test is marked as failed but runs on.
  void Write(const QByteArray &text) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // A file that cannot be opened reads as empty, the same as an empty file.
  QByteArray Read() const {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // The text ends with a newline inside [Settings], so a test can append further settings directly
  // or begin a widget section. The closed port keeps widgets from reaching a real server.
  QByteArray Header() const {
    return "[Settings]\nServer=127.0.0.1\nPort=" + QByteArray::number(Port) + "\n";
  }
  // A new TIniFile is made for each call, so the answer shows what is on disk now and not what an
  // earlier reader held.
  QStringList Sections() const { return TIniFile(Path).ReadSections(); }
  QStringList Types() const {
    QStringList types;
    for (const auto &w : WidgetList)
      types << w->TypeName;
    return types;
  }

  QTemporaryDir Dir;
  QString Path;
  QStringList Reported;
  int Port = 0;
};

TEST_F(SettingsFile, NumberingEndsTheListAndOneDigitNamesAreNeverRead) {
  // Widget03 is missing, so the list ends after two widgets and Widget04 is never reached.
  Write(Header() + "[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Text\n[Widget04]\nTyp=LCD\n");
  LoadSettings();
  EXPECT_EQ(Types(), QStringList({"Clock", "Text"}));

  Write(Header() + "[Widget1]\nTyp=Clock\n");
  LoadSettings();
  EXPECT_EQ(WidgetList.Count(), 0);

  Write(Header() + "[Widget01]\n[Widget02]\nTyp=Clock\n");
  LoadSettings();
  EXPECT_EQ(WidgetList.Count(), 0) << "a section without keys ends the list";
}

TEST_F(SettingsFile, TypeNamesMatchInAnyCaseAndSaveAsTheKindGivesThem) {
  // The second section also spells the key itself in lower case. The save must put right both
  // parts: "typ=TEXT" becomes "Typ=Text", which the ReadSection check below sees in the key's
  // spelling.
  Write(Header() + "[Widget01]\nTyp=clock\n[Widget02]\ntyp=TEXT\n");
  LoadSettings();
  ASSERT_EQ(Types(), QStringList({"Clock", "Text"}));
  SaveSettings();
  const TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("Widget01", "Typ", ""), "Clock");
  EXPECT_EQ(ini.ReadString("Widget02", "Typ", ""), "Text");
  EXPECT_EQ(ini.ReadSection("Widget02").first(), "Typ") << "Typ comes first";
}

TEST_F(SettingsFile, LoadingTwiceKeepsOneCopy) {
  Write(Header() + "[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Text\n");
  LoadSettings();
  LoadSettings();
  EXPECT_EQ(WidgetList.Count(), 2);
}

TEST_F(SettingsFile, MissingOrEmptyValuesGiveTheDefaults) {
  for (const QByteArray &file :
       {QByteArray(), QByteArray("[Settings]\nPort=\n"), QByteArray("[Settings]\nPort=abc\n")}) {
    Write(file);
    // Port and server are set to values that are not the defaults, so a load that merely left them
    // alone would fail. None of the three files names a server.
    Settings.Port = 1;
    Settings.Server = "x";
    LoadSettings();
    EXPECT_EQ(Settings.Port, 3773) << file.constData();
    EXPECT_EQ(Settings.Server, "127.0.0.1");
    EXPECT_TRUE(Settings.BGImage.isEmpty());
  }
  QFile::remove(Path);
  LoadSettings();
  EXPECT_EQ(Settings.Port, 3773);
  EXPECT_EQ(WidgetList.Count(), 0);
}

TEST_F(SettingsFile, SavingFewerWidgetsLeavesExactlyTheirSectionsAndKeepsTheRest) {
  // Widget06 is missing, so five widgets load. Widget100 lies beyond that gap but has a name the
  // program could give, while Widget1 has too few digits to be one of its own.
  Write(Header() + "[Mine]\nKeep=1\n[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Clock\n[Widget03]\nTyp=Clock\n"
                   "[Widget04]\nTyp=Clock\n[Widget05]\nTyp=Clock\n[Widget100]\nTyp=Clock\n[Widget1]\nX=1\n");
  LoadSettings();
  ASSERT_EQ(WidgetList.Count(), 5);
  // Indexes count from 0, so these are Widget05 and Widget04. Deleting the higher one first keeps
  // the lower index valid.
  WidgetList.Delete(4);
  WidgetList.Delete(3);
  SaveSettings();
  // The filter drops [Settings] and [Mine]. The comparison includes order: Widget1 stood last in
  // the file and now comes first, because the program's own sections are written after it.
  QStringList widgetSections = Sections().filter(QStringLiteral("Widget"));
  EXPECT_EQ(widgetSections, QStringList({"Widget1", "Widget01", "Widget02", "Widget03"}))
      << "Widget100 would come back as a deleted widget; Widget1 is not ours";
  EXPECT_EQ(TIniFile(Path).ReadString("Mine", "Keep", ""), "1");
}

TEST_F(SettingsFile, TheWorkedExampleSavesBackToTheSameKeysAndValues) {
  const QByteArray example = Header() +
                             "BGImage=/home/user/Pictures/garden.jpg\n"
                             "[Widget01]\nTyp=Clock\nDesign=1\nHeight=0\nLeft=0\nName=Clock\nOffsetX=40\n"
                             "ShowSeconds=0\nTop=20\nWidth=0\n"
                             "[Widget02]\nTyp=Text\nColor=#FFC000\nFontsize=24\nHeight=28\nLeft=100\n"
                             "Name=Outside temperature\nReadStaticText=0\nReadTextFromVariable=1\n"
                             "StaticText=This is a static text\nTextVar=12345\nTop=200\nWidth=96\n";
  Write(example);
  LoadSettings();
  SaveSettings();
  // The example goes into a second file so that both sides pass through the same TIniFile parser,
  // and only a difference in content can show.
  const QString copy = Dir.filePath("before.ini");
  QFile original(copy);
  ASSERT_TRUE(original.open(QIODevice::WriteOnly));
  original.write(example);
  // The object stays in scope, so it is closed by hand: its text must be on disk before TIniFile
  // opens the copy.
  original.close();
  const TIniFile before(copy), after(Path);
  EXPECT_EQ(after.ReadSections(), before.ReadSections());
  for (const QString &section : before.ReadSections()) {
    // Comparing the key lists covers names, number and order. A key that the save added, dropped
    // or moved fails here, before any value is compared.
    EXPECT_EQ(after.ReadSection(section), before.ReadSection(section)) << section.toStdString();
    for (const QString &key : before.ReadSection(section)) {
      // A text widget stores the size it measured at its last rendering.
      if (section == "Widget02" && (key == "Width" || key == "Height")) continue;
      // The two fallbacks differ on purpose: a key that could be read from neither file would give
      // "?" against "!" and fail instead of passing as equal.
      EXPECT_EQ(after.ReadString(section, key, "?"), before.ReadString(section, key, "!"))
          << section.toStdString() << "." << key.toStdString();
    }
  }
}

TEST_F(SettingsFile, AnUnknownTypeIsReportedAndItsSectionSurvivesInItsPlace) {
  Write(Header() + "[Widget01]\nTyp=Clock\n[Widget02]\nTyp=Sundial\nShadow=long\nLeft=5\n"
                   "[Widget03]\nTyp=Text\n");
  LoadSettings();
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].startsWith("Ganz, ganz Schlimmer Fehler.. :(")) << Reported[0].toStdString();
  EXPECT_TRUE(Reported[0].contains("1 widget of an unknown kind (\"Sundial\")")) << Reported[0].toStdString();
  // The unknown widget takes a place in the list as an "Error" widget. That keeps the numbering
  // right on saving: Text stays Widget03 and Sundial returns to Widget02.
  EXPECT_EQ(Types(), QStringList({"Clock", "Error", "Text"})) << "the load goes on after it";
  SaveSettings();
  const TIniFile ini(Path);
  EXPECT_EQ(ini.ReadSection("Widget02"), QStringList({"Typ", "Shadow", "Left"}));
  EXPECT_EQ(ini.ReadString("Widget02", "Typ", ""), "Sundial");
  EXPECT_EQ(ini.ReadString("Widget02", "Shadow", ""), "long");
  EXPECT_EQ(ini.ReadString("Widget03", "Typ", ""), "Text");
}

// Thousands of unknown widgets are one message, not one each, and the names
// it lists stay few and short.
TEST_F(SettingsFile, UnknownKindsAreReportedOnceHoweverManyThereAre) {
  QString text = QString::fromLatin1(Header()) + "[Widget01]\nTyp=Clock\n";
  for (int n = 2; n <= 10001; ++n) {
    // Section 2 gets a name of 200 letters, multiples of 3 get a name of their own (Odd3, Odd6 and
    // so on), and the others share "Bogus". Long, differing and repeated names are thus mixed in
    // one load.
    const QString type = n == 2  ? QString(200, 'x')
                         : n % 3 ? QStringLiteral("Bogus")
                                 : QStringLiteral("Odd%1").arg(n);
    // The number is padded to two digits and grows from there: 2 gives Widget02, 100 gives
    // Widget100.
    text += QStringLiteral("[Widget%1]\nTyp=%2\n").arg(n, 2, 10, QLatin1Char('0')).arg(type);
  }
  Write(text.toUtf8());
  LoadSettings();
  ASSERT_EQ(Reported.size(), 1);
  const QString &message = Reported[0];
  // The names come in the order of sections 2, 3 and 4. The first is cut to 40 letters and an
  // ellipsis. The count is 10000 because sections 2 to 10001 are unknown and Widget01 is a clock.
  EXPECT_TRUE(message.contains("10000 widgets of an unknown kind (\"" + QString(40, 'x') + QChar(0x2026) +
                               "\", \"Odd3\", \"Bogus\", "))
      << message.toStdString();
  EXPECT_TRUE(message.contains(" more)")) << message.toStdString();
  EXPECT_LT(message.size(), 1000);
  EXPECT_EQ(Types().first(), "Clock");
  EXPECT_EQ(Types().size(), 10001);
}

// Thousands of widgets of any kind, each at its defaults: the dashboard holds
// what the bound allows, says once how many were left out, and saving gives
// every section back as it was.
TEST_F(SettingsFile, ThousandsOfWidgetsOfAKindAreBoundedAndNoneIsLost) {
  const QImage screen(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  SetWidgetScreen(&screen);
  // The conversion comes first, so the whole product is computed in 64 bits. One screen here is
  // 1920 x 1080 = 2,073,600 pixels.
  const qint64 maxPixels = qint64(MaxWidgetScreens) * screen.width() * screen.height();
  for (const TKind &kind : KindTable()) {
    SCOPED_TRACE(kind.TypeName.toStdString());
    QByteArray text = Header();
    for (int n = 1; n <= 10000; ++n)
      text += QStringLiteral("[Widget%1]\nTyp=%2\nLeft=%3\n")
                  .arg(n, 2, 10, QLatin1Char('0'))
                  .arg(kind.TypeName)
                  .arg(n % 1000)
                  .toUtf8();
    Write(text);
    // The loop loads once per kind within a single test, so the messages of the previous kind must
    // go before this one's are counted.
    Reported.clear();
    LoadSettings();
    int shown = 0;
    qint64 pixels = 0, largest = 0;
    for (const auto &w : WidgetList) {
      // A widget that was left out stays in the list under another type name, so this counts only
      // those really shown. Count() below still gives 10000, and the difference is the number the
      // message must state.
      if (w->TypeName != kind.TypeName) continue;
      ++shown;
      const qint64 area = qint64(w->Surface.width()) * w->Surface.height();
      pixels += area;
      largest = std::max(largest, area);
    }
    EXPECT_LE(shown, MaxWidgets);
    EXPECT_LE(pixels, maxPixels + largest) << "the bound is passed by one widget at most";
    EXPECT_EQ(WidgetList.Count(), 10000);
    ASSERT_EQ(Reported.size(), 1);
    EXPECT_EQ(Reported[0], LeftOutMessage(10000 - shown));
    SaveSettings();
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("Widget10000", "Typ", ""), kind.TypeName);
    // The last section was written with Left = 10000 % 1000 = 0. Reading it back shows that even a
    // widget far past the bound keeps its own keys.
    EXPECT_EQ(ini.ReadString("Widget10000", "Left", ""), "0");
  }
  SetWidgetScreen(nullptr);
}

// The bound holds while values change, not only at load: sixty texts of one
// variable all get a value that fills the screen; the pictures held together
// stay within four screens, the first widgets show theirs, and it is said once.
TEST_F(SettingsFile, TheWidgetsPicturesStayWithinTheBoundWhileValuesChange) {
  const QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
  SetWidgetScreen(&screen);
  QByteArray text = Header();
  for (int n = 1; n <= 60; ++n)
    text += QStringLiteral("[Widget%1]\nTyp=Text\nReadStaticText=0\nReadTextFromVariable=1\nTextVar=7\n")
                .arg(n, 2, 10, QLatin1Char('0'))
                .toUtf8();
  Write(text);
  LoadSettings();
  EXPECT_TRUE(Reported.isEmpty()) << "the offline texts are small";
  QByteArray value;
  // 500 lines of 120 letters are far more than an 800 x 600 screen can show, so each text wants as
  // large a picture as it may have.
  for (int line = 0; line < 500; ++line) value += QByteArray(120, char('a' + line % 26)) + '\n';
  // The change is delivered by a direct call, with no server involved, so the widgets have been
  // updated when it returns.
  OnVarChange(7, 0, 0, value.constData());
  const qint64 bound = qint64(MaxWidgetScreens) * screen.width() * screen.height();
  qint64 held = 0;
  int shown = 0;
  for (const auto &w : WidgetList) {
    held += qint64(w->Surface.width()) * w->Surface.height();
    // A widget without a picture has a null Surface, which adds nothing to either sum.
    shown += !w->Surface.isNull();
  }
  EXPECT_LE(held, bound);
  // The budget keeps a running total as pictures come and go. It must match the sum counted afresh
  // from the widgets, or the bound would drift with each change.
  EXPECT_EQ(SurfaceBudget.HeldPixels, held);
  EXPECT_GE(shown, MaxWidgetScreens) << "each picture is at most a screen";
  EXPECT_FALSE(WidgetList.Item(0)->Surface.isNull());
  ASSERT_EQ(Reported.size(), 1);
  // Pictures are granted from the front of the list, so with `shown` of them the widget at index
  // `shown` is the first to go without. If 4 are shown, that is index 4, the fifth widget.
  EXPECT_EQ(Reported[0], PictureLeftOutMessage(*WidgetList.Item(shown)));
  OnVarChange(7, 0, 0, "short again");
  for (const auto &w : WidgetList) EXPECT_FALSE(w->Surface.isNull()) << "a short value shows everywhere again";
  EXPECT_EQ(Reported.size(), 1) << "said once";
  SetWidgetScreen(nullptr);
}

TEST_F(SettingsFile, BadFilesLoadWithDefaultsAndAreNotDestroyedBySaving) {
  QByteArray noise(64 * 1024, '\0');
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  QRandomGenerator gen(7);
  for (char &c : noise)
    c = static_cast<char>(gen.bounded(256));
  // The second file holds NUL bytes, so its length is passed explicitly; without it the QByteArray
  // would end at the first one. The 40 bytes run up to and including the NUL after "Clock" and
  // leave out the last newline.
  const QByteArray files[] = {
      noise,
      QByteArray("[Settings]\0Port=12\n[Widget01]\nTyp=Clock\0\n", 40),
      "[Settings]\nServer=" + QByteArray(10 * 1024 * 1024, 'x') + "\n[Widget01]\nTyp=Clock\n",
  };
  for (const QByteArray &file : files) {
    Write(file);
    LoadSettings();
    SaveSettings();
    const QByteArray saved = Read();
    // What could not be understood, or read only in part, is still there.
    if (file == noise) {
      EXPECT_TRUE(saved.contains(noise.left(noise.indexOf('['))));
    } else if (file.startsWith(QByteArray("[Settings]\0", 11))) {
      // The 19 bytes are "[Settings]" (10), the NUL (1) and "Port=12" with its newline (8). The
      // damaged header must come back with the NUL still in it.
      EXPECT_TRUE(saved.startsWith(QByteArray("[Settings]\0Port=12\n", 19)));
    } else {
      EXPECT_TRUE(saved.contains("Server=" + QByteArray(10 * 1024 * 1024, 'x') + "\n"))
          << "a value longer than a read returns was cut by the save";
    }
  }
}

TEST_F(SettingsFile, AFileThatIsAFolderLoadsDefaultsAndASaveFailsNamingIt) {
  QDir().mkpath(Path);
  LoadSettings();
  EXPECT_EQ(Settings.Port, 3773);
  // A try block is used instead of EXPECT_THROW because the text of the exception is checked too:
  // it must name the path.
  try {
    SaveSettings();
    FAIL() << "saved over a folder";
  } catch (const EIniFileError &e) {
    EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QDir::toNativeSeparators(Path))) << e.what();
  }
  EXPECT_TRUE(QFileInfo(Path).isDir());
}

TEST_F(SettingsFile, NewWidgetsGetTheServerOfThisLoadAndTheScreen) {
  Write("[Settings]\nServer=127.0.0.9\nPort=" + QByteArray::number(Port) + "\n[Widget01]\nTyp=Clock\n");
  QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
  SetWidgetScreen(&screen);
  LoadSettings();
  // The screen is withdrawn before the checks. The widget still has its size and pointer, which
  // shows that it took them during the load and does not look them up later.
  SetWidgetScreen(nullptr);
  ASSERT_EQ(WidgetList.Count(), 1);
  const TWidget *w = WidgetList.Item(0);
  EXPECT_EQ(w->ServerHost, QByteArray("127.0.0.9"));
  EXPECT_EQ(w->ServerPort, Port);
  EXPECT_EQ(w->ScreenWidth, 800);
  EXPECT_EQ(w->ScreenHeight, 600);
  EXPECT_EQ(w->MeasureDC, &screen);
}

// A design size makes the widgets draw for it, scaled to the screen; a value
// not understood is no design size and stays in the file as it is.
TEST_F(SettingsFile, DesignSizeScalesTheWidgetsAndAnUnreadableOneIsLeftAlone) {
  // The scale is the smaller of the two side ratios, so the whole design fits on the screen. For
  // 1920x1080 on 800x600 these are 0.417 and 0.556, and the width decides; for 100x100 they are 8
  // and 6, and the height decides.
  const struct {
    const char *line;
    QSize design;
    double scale;
  } cases[] = {
      {"DesignSize=1920x1080\n", QSize(1920, 1080), 800.0 / 1920},
      {"DesignSize= 400 X 600 \n", QSize(400, 600), 1.0},
      {"DesignSize=800x600\n", QSize(800, 600), 1.0},
      {"DesignSize=1920\n", QSize(), 1.0},
      {"DesignSize=0x600\n", QSize(), 1.0},
      {"DesignSize=20000x600\n", QSize(), 1.0},
      {"DesignSize=wide\n", QSize(), 1.0},
      // Aspect ratios and slivers, each side at least 100 layout pixels.
      {"DesignSize=16x9\n", QSize(), 1.0},
      {"DesignSize=10x10\n", QSize(), 1.0},
      {"DesignSize=1x1\n", QSize(), 1.0},
      {"DesignSize=3841x1\n", QSize(), 1.0},
      {"DesignSize=16384x1\n", QSize(), 1.0},
      {"DesignSize=99x99\n", QSize(), 1.0},
      {"DesignSize=100x100\n", QSize(100, 100), 6.0},
      {"DesignSize=16384x16384\n", QSize(16384, 16384), 600.0 / 16384},
      {"", QSize(), 1.0},
  };
  QImage screen(800, 600, QImage::Format_ARGB32_Premultiplied);
  SetWidgetScreen(&screen);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    Write(Header() + c.line + "[Widget01]\nTyp=Clock\n");
    LoadSettings();
    EXPECT_EQ(Settings.DesignSize, c.design);
    ASSERT_EQ(WidgetList.Count(), 1);
    // A default QSize is -1 x -1 and counts as empty, so refused values fall back to the size of
    // the screen.
    const QSize layout = c.design.isEmpty() ? screen.size() : c.design;
    EXPECT_EQ(WidgetList.Item(0)->ScreenWidth, layout.width());
    EXPECT_EQ(WidgetList.Item(0)->ScreenHeight, layout.height());
    EXPECT_DOUBLE_EQ(WidgetList.Item(0)->Scale, c.scale);
    SaveSettings();
    // The line must return byte for byte, with its odd spaces and capital X, even where the value
    // was understood. Without such a line, the save must not add the key.
    if (*c.line)
      EXPECT_TRUE(Read().contains(c.line)) << Read().toStdString();
    else
      EXPECT_FALSE(Read().contains("DesignSize")) << Read().toStdString();
  }
  SetWidgetScreen(nullptr);
  // A design that would leave the screen no pixel one way is drawn pixel for pixel.
  EXPECT_FALSE(FitLayout(QSize(50, 1), QSize(16384, 100)).Scaled());
}

} // namespace

// A file the program cannot read is said so, and left exactly as it is even
// when the dialog saves.
TEST_F(SettingsFile, AnUnreadableFileIsReportedAndLeftAlone) {
  QByteArray huge = Header() + "[Widget01]\nTyp=Clock\n";
  // The bulk is one comment line of 65 MiB, just over the limit. The settings and the widget
  // before it are well formed, so size alone is what stops the load.
  huge += "; " + QByteArray(65 << 20, 'x') + "\n";
  Write(huge);
  LoadSettings();
  EXPECT_EQ(WidgetList.Count(), 0);
  ASSERT_EQ(Reported.size(), 1);
  EXPECT_TRUE(Reported[0].contains(QDir::toNativeSeparators(Path)) && Reported[0].contains("larger than 64 MB"))
      << Reported[0].toStdString();
  // What could not be read cannot be written back, so the save throws instead of replacing the
  // file with the little the program knows.
  EXPECT_THROW(SaveSettings(), EIniFileError);
  EXPECT_EQ(QFileInfo(Path).size(), huge.size());
}

// Comments and keys of the user's own travel with their widget through moves,
// renumbering and deletions; a comment that leads to a section of the user's
// own stays above it.
TEST_F(SettingsFile, CommentsAndUnknownKeysStayWithTheirWidget) {
  Write(Header() + "[Widget01]\n; my clock, do not remove\nTyp=Clock\nMyNote=keep this\n"
                   "[Widget02]\nTyp=Text\n; status line\nmystery line without equals\nTextVar=5\n"
                   "[Widget03]\nTyp=Sundial\n; sundial comment\nShadow=long\n\n"
                   "; about my own section\n[Mine]\nKeep=1\n"
                   "[Widget04]\nTyp=Clock\nOwnKey=\xC3\xA4 umlaut\n; last words\n");
  LoadSettings();
  ASSERT_EQ(WidgetList.Count(), 4);
  WidgetList.Move(0, 1); // the text first, the clock second
  WidgetList.Delete(3);  // the last clock goes, and its lines with it
  SaveSettings();
  const QByteArray saved = Read();
  // Parts are compared instead of the whole file, because the widgets' other keys may stand
  // between them. Sundial keeps number 03, as it is still third after the move and the deletion.
  const QByteArray expected[] = {
      "; about my own section\n[Mine]\nKeep=1\n",
      "[Widget01]\nTyp=Text\n",
      "; status line\nmystery line without equals\n",
      "[Widget02]\nTyp=Clock\n",
      "; my clock, do not remove\nMyNote=keep this\n",
      "[Widget03]\nTyp=Sundial\n; sundial comment\nShadow=long\n", // not shown: as it stood
  };
  for (const QByteArray &part : expected)
    EXPECT_TRUE(saved.contains(part)) << part.toStdString() << "\nin\n" << saved.toStdString();
  EXPECT_FALSE(saved.contains("OwnKey")) << "a deleted widget's lines go with it";
  EXPECT_FALSE(saved.contains("last words"));
  // One occurrence means the comment moved with its clock, and no copy stayed behind in the
  // section where it used to be.
  EXPECT_EQ(saved.count("my clock"), 1);
  EXPECT_EQ(saved.count("about my own section"), 1);

  // A second load and save changes nothing more.
  LoadSettings();
  SaveSettings();
  EXPECT_EQ(Read(), saved);
}

// The screen care keys: what each line reads as, and a save that changes
// nothing leaves the file exactly as it was (a malformed line included).
TEST_F(SettingsFile, ScreenCareKeysReadAndUnreadableOnesAreLeftAlone) {
  // An empty QTime stands for no time. A value out of range is replaced by the default and not
  // clamped: brightness 101 gives 30, not 100, while 0 and 100 themselves are accepted. Hours may
  // have one digit, and equal start and end times are kept.
  const struct {
    const char *lines;
    int shift;
    QTime from, to;
    int brightness;
  } cases[] = {
      {"", 0, {}, {}, 30},
      {"PixelShift=4\n", 4, {}, {}, 30},
      {"PixelShift=0\n", 0, {}, {}, 30},
      {"PixelShift=-3\nNightBrightness=101\n", 0, {}, {}, 30},
      {"PixelShift=four\nNightBrightness=dim\n", 0, {}, {}, 30},
      {"NightFrom=22:30\nNightTo=6:05\nNightBrightness=0\n", 0, QTime(22, 30), QTime(6, 5), 0},
      {"NightFrom=24:00\nNightTo=07:60\n", 0, {}, {}, 30},
      {"NightFrom=10pm\nNightTo=\n", 0, {}, {}, 30},
      {"NightFrom= 08:00 \nNightTo=08:00\nNightBrightness=100\n", 0, QTime(8, 0), QTime(8, 0), 100},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    const QByteArray file = Header() + "BGImage=\n" + c.lines + "Mine=1\n";
    Write(file);
    LoadSettings();
    EXPECT_EQ(Settings.PixelShift, c.shift);
    EXPECT_EQ(Settings.NightFrom, c.from);
    EXPECT_EQ(Settings.NightTo, c.to);
    EXPECT_EQ(Settings.NightBrightness, c.brightness);
    SaveSettings();
    // The comparison covers the whole file, so a valid value is not tidied up either:
    // "NightTo=6:05" stays as typed, although a changed time is written with two digits.
    EXPECT_EQ(Read().toStdString(), file.toStdString());
  }
}

TEST_F(SettingsFile, ScreenCareKeysAreWrittenWhenChangedAndGoWhenBackToNone) {
  // "late" is no time, so NightFrom loads as none and its line stays until a real value is set.
  Write(Header() + "BGImage=\nNightFrom=late\n");
  LoadSettings();
  Settings.PixelShift = 4;
  Settings.NightFrom = QTime(22, 0);
  Settings.NightTo = QTime(6, 30);
  Settings.NightBrightness = 0;
  SaveSettings();
  // NightFrom is replaced on the line it already had, and the new keys follow at the end of the
  // section. Brightness 0 is written because it is a real setting that differs from the default of
  // 30.
  EXPECT_EQ(Read().toStdString(),
            (Header() + "BGImage=\nNightFrom=22:00\nPixelShift=4\nNightTo=06:30\nNightBrightness=0\n").toStdString());
  LoadSettings();
  EXPECT_EQ(Settings.NightTo, QTime(6, 30));
  Settings.PixelShift = 0;
  Settings.NightFrom = Settings.NightTo = QTime();
  Settings.NightBrightness = 30;
  SaveSettings();
  // Values back at their defaults remove their lines altogether, the one that once held "late"
  // included.
  EXPECT_EQ(Read().toStdString(), (Header() + "BGImage=\n").toStdString());
}

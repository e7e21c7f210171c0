// Published properties to and from one section of a settings file.

#include "store/TarnRepository.h"
#include "IniTestFiles.h"
#include "store/IniFile.h"

#include <QDir>
#include <QDateTime>
#include <QPoint>

namespace {

// Like a widget: base properties in a base class, the kind's own in a subclass,
// declared in no particular order.
class TTestBase : public TTarnRepository {
  Q_OBJECT
  Q_PROPERTY(int Width MEMBER Width)
  Q_PROPERTY(QString Name MEMBER Name)
  Q_PROPERTY(int Top MEMBER Top)
  Q_PROPERTY(int Left MEMBER Left)
  Q_PROPERTY(int Height MEMBER Height)
public:
  // These values are what a property still holds when a load finds nothing for it, and the tests
  // compare against some of them.
  QString Name = QStringLiteral("Widget");
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// Its six properties and the five inherited ones must come out as a single sorted list, so neither
// class's names may form a block of their own.
class TTestText : public TTestBase {
  Q_OBJECT
  Q_PROPERTY(bool ReadTextFromVariable MEMBER ReadTextFromVariable)
  Q_PROPERTY(QString StaticText MEMBER StaticText)
  Q_PROPERTY(int TextVar MEMBER TextVar)
  Q_PROPERTY(QString Color MEMBER Color)
  Q_PROPERTY(bool ReadStaticText MEMBER ReadStaticText)
  Q_PROPERTY(int Fontsize MEMBER Fontsize)
public:
  // 16 differs from the 24 the save test writes, so a load that left Fontsize alone would show.
  int TextVar = 0, Fontsize = 16;
  // The two flags start out opposite on purpose: a text that does not convert must leave one true
  // and the other false, which no fixed fallback could do.
  bool ReadTextFromVariable = true, ReadStaticText = false;
  QString StaticText = QStringLiteral("This is a static text"), Color = QStringLiteral("#FFFFFF");
};

// Every other stored type, and properties that must not be stored.
class TTestTypes : public TTarnRepository {
  Q_OBJECT
  Q_PROPERTY(double Scale MEMBER Scale)
  Q_PROPERTY(float Ratio MEMBER Ratio)
  Q_PROPERTY(QDate Day MEMBER Day)
  Q_PROPERTY(QTime At MEMBER At)
  Q_PROPERTY(QDateTime Stamp MEMBER Stamp)
  Q_PROPERTY(QByteArray Host MEMBER Host)
  Q_PROPERTY(QChar Mark MEMBER Mark)
  Q_PROPERTY(QPoint Where MEMBER Where)
  Q_PROPERTY(qint64 Big MEMBER Big)
  Q_PROPERTY(int Transient MEMBER Transient STORED false)
  Q_PROPERTY(int Fixed READ GetFixed)
public:
  // The stored properties start at values other than zero or empty, so a failed read that reset a
  // property could not pass for one that kept it.
  double Scale = 1;
  float Ratio = 1;
  QDate Day{2000, 1, 1};
  QTime At{1, 2, 3};
  QDateTime Stamp{QDate(2000, 1, 1), QTime(4, 5, 6)};
  QByteArray Host = "localhost";
  QChar Mark = u'A';
  // Where, Big, Transient and Fixed are the ones expected to stay out of the file: a QPoint, a
  // 64-bit integer, a property marked STORED false and one that has no setter.
  QPoint Where;
  qint64 Big = 0;
  int Transient = 0;
  int GetFixed() const { return 1; }
};

// The names differ by case, by a trailing character or by length alone, and are declared out of
// order, so neither declaration order nor a plain byte comparison gives the expected list.
class TTestOrder : public TTarnRepository {
  Q_OBJECT
  Q_PROPERTY(int zeta MEMBER zeta)
  Q_PROPERTY(int Beta_ MEMBER Beta_)
  Q_PROPERTY(int alphabet MEMBER alphabet)
  Q_PROPERTY(int BetaZ MEMBER BetaZ)
  Q_PROPERTY(int Alpha MEMBER Alpha)
  Q_PROPERTY(int beta MEMBER beta)
  Q_PROPERTY(int ALPH MEMBER ALPH)
public:
  int zeta = 0, Beta_ = 0, alphabet = 0, BetaZ = 0, Alpha = 0, beta = 0, ALPH = 0;
};

// Already in the expected order. The save test also walks this list to compare every property
// after a reload, so a property added to either class needs its name here.
const QStringList TextKeys{
    "Color",      "Fontsize", "Height", "Left", "Name", "ReadStaticText", "ReadTextFromVariable",
    "StaticText", "TextVar",  "Top",    "Width"};

TEST(TarnRepository, NamesSortWithoutRegardToCaseBaseClassIncluded) {
  // The comparison is exact, so QObject's own objectName must be absent as well.
  EXPECT_EQ(TTestText().PublishedPropertyNames(), TextKeys);
  // Letters fold to upper case, so '_' sorts after them; a prefix sorts first.
  EXPECT_EQ(TTestOrder().PublishedPropertyNames(),
            QStringList({"ALPH", "Alpha", "alphabet", "beta", "BetaZ", "Beta_", "zeta"}));
  EXPECT_EQ(TTestTypes().PublishedPropertyNames(),
            QStringList({"At", "Day", "Host", "Mark", "Ratio", "Scale", "Stamp"}));
}

// Left is already in the section and is changed on its own line, while the other keys are appended
// after the existing lines in name order. Typ, Unknown and the [Settings] section belong to no
// property and must survive untouched.
TEST(TarnRepository, SavesOneKeyPerPropertyInNameOrder) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[Settings]\nServer=1.2.3.4\n[Widget02]\nTyp=Text\nUnknown=kept\nLeft=1\n");
  TTestText text;
  text.Color = "#FFC000";
  text.Fontsize = 24;
  text.Height = 28;
  text.Left = 100;
  text.Name = "Outside temperature";
  text.TextVar = 12345;
  text.Top = 200;
  text.Width = 96;
  text.SaveProperties(folder.Path(), "Widget02");
  EXPECT_EQ(ReadBytes(folder.Path()),
            "[Settings]\nServer=1.2.3.4\n[Widget02]\nTyp=Text\nUnknown=kept\nLeft=100\n"
            "Color=#FFC000\nFontsize=24\nHeight=28\nName=Outside temperature\n"
            "ReadStaticText=0\nReadTextFromVariable=1\nStaticText=This is a static text\n"
            "TextVar=12345\nTop=200\nWidth=96\n");
  TTestText loaded;
  // The section was saved as "Widget02" and is asked for in lower case, so finding it depends on a
  // lookup that ignores case.
  loaded.LoadProperties(folder.Path(), "widget02");
  for (const QString &key : TextKeys)
    EXPECT_EQ(loaded.property(key.toLatin1()), text.property(key.toLatin1())) << key.toStdString();
}

// Left is set to 7 before each load, so an expected 7 means the text was rejected: 3000000000 is
// above the int limit of 2147483647. Flags are read as numbers, nonzero being true, so the word
// "true" converts to nothing and each flag keeps its default. An empty text is a valid value for a
// string but not for a number or flag. Strings lose their outer blanks and end after 2047
// characters.
TEST(TarnRepository, ReadsEveryValueFormAndKeepsWhatDoesNotConvert) {
  const struct {
    const char *key;
    QByteArray text;
    QVariant expected;
  } cases[] = {
      {"Left", "31", 31},
      {"Left", "0x1F", 31},
      {"Left", "$1F", 31},
      {"Left", "X1f", 31},
      {"Left", " -$1F ", -31},
      {"Left", "abc", 7},
      {"Left", "", 7},
      {"Left", "3000000000", 7},
      {"Left", "1.5", 7},
      {"ReadTextFromVariable", "true", true},
      {"ReadStaticText", "true", false},
      {"ReadStaticText", "2", true},
      {"ReadStaticText", "-1", true},
      {"ReadStaticText", "$0", false},
      {"ReadTextFromVariable", "0", false},
      {"ReadTextFromVariable", "", true},
      {"StaticText", "  padded  ", "padded"},
      {"StaticText", "", ""},
      {"StaticText", "a=b", "a=b"},
      {"StaticText", QByteArray(3000, 'z'), QString(2047, u'z')},
  };
  TIniFolder folder;
  for (const auto &c : cases) {
    // The file is truncated on each write, so it holds just the one key of this case.
    WriteBytes(folder.Path(), "[W]\n" + QByteArray(c.key) + "=" + c.text + "\n");
    // A new object per case keeps a value loaded earlier from passing as a kept default.
    TTestText text;
    text.Left = 7;
    text.LoadProperties(folder.Path(), "W");
    EXPECT_EQ(text.property(c.key), c.expected) << c.key << "=" << c.text.left(20).toStdString();
  }
}

TEST(TarnRepository, MissingSectionOrKeysLeaveEveryProperty) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[W]\nOther=1\n");
  // "W" exists but has none of the keys, while "Nowhere" is no section at all; both must leave the
  // object alone.
  for (const char *section : {"W", "Nowhere"}) {
    TTestText text;
    text.Left = 5;
    text.Name = "mine";
    text.LoadProperties(folder.Path(), section);
    EXPECT_EQ(text.Left, 5);
    EXPECT_EQ(text.Name, "mine");
    EXPECT_EQ(text.StaticText, "This is a static text");
    EXPECT_TRUE(text.ReadTextFromVariable);
  }
  // Loading from an absent file must neither throw nor create the file.
  TTestText().LoadProperties(folder.Path("absent.ini"), "W");
  EXPECT_FALSE(QFileInfo::exists(folder.Path("absent.ini")));
}

// Also run under en_US (two-digit years, "PM") and de_DE (decimal comma).
TEST(TarnRepository, OtherTypesRoundTripInTheLocaleFormats) {
  TIniFolder folder;
  TTestTypes saved;
  saved.Scale = -1234.5678;
  saved.Ratio = 0.25f;
  // A two-digit year could not tell 1924 from 2024, nor 2031 below from 1931, so both dates come
  // back only if the century is kept.
  saved.Day = QDate(1924, 2, 29);
  // An hour past noon comes back wrong if a twelve-hour format loses its "PM".
  saved.At = QTime(23, 4, 5);
  saved.Stamp = QDateTime(QDate(2031, 12, 31), QTime(13, 59, 58));
  saved.Host = "example.org";
  saved.Mark = u'Z';
  // Set to something other than the default, so that the last check proves it was not stored.
  saved.Where = QPoint(3, 4);
  saved.Big = 5;
  saved.Transient = 6;
  saved.SaveProperties(folder.Path(), "T");
  // Read back without the repository's loading code: the section must hold the published names in
  // their order and nothing else.
  EXPECT_EQ(TIniFile(folder.Path()).ReadSection("T"), saved.PublishedPropertyNames());

  TTestTypes loaded;
  loaded.LoadProperties(folder.Path(), "T");
  EXPECT_EQ(loaded.Scale, saved.Scale);
  EXPECT_EQ(loaded.Ratio, saved.Ratio);
  EXPECT_EQ(loaded.Day, saved.Day);
  EXPECT_EQ(loaded.At, saved.At);
  EXPECT_EQ(loaded.Stamp, saved.Stamp);
  EXPECT_EQ(loaded.Host, saved.Host);
  EXPECT_EQ(loaded.Mark, saved.Mark);
  EXPECT_EQ(loaded.Where, QPoint());
}

// "99/99/99" looks like a date but is no valid date, time or number. Mark is the exception, since
// any text that is not blank has a first character to take.
TEST(TarnRepository, OtherTypesKeepTheirValueOnEmptyOrUnreadableText) {
  TIniFolder folder;
  for (const char *text : {"", "   ", "not a value", "99/99/99"}) {
    const QByteArray value(text);
    WriteBytes(folder.Path(), "[T]\nScale=" + value + "\nRatio=" + value + "\nDay=" + value +
                                  "\nAt=" + value + "\nStamp=" + value + "\nMark=" + value + "\n");
    TTestTypes types;
    types.LoadProperties(folder.Path(), "T");
    EXPECT_EQ(types.Scale, 1) << text;
    EXPECT_EQ(types.Ratio, 1) << text;
    EXPECT_EQ(types.Day, QDate(2000, 1, 1)) << text;
    EXPECT_EQ(types.At, QTime(1, 2, 3)) << text;
    EXPECT_EQ(types.Stamp, QDateTime(QDate(2000, 1, 1), QTime(4, 5, 6))) << text;
    const QByteArray trimmed = value.trimmed();
    // Blank text keeps 'A', "not a value" gives 'n' and "99/99/99" gives '9'.
    EXPECT_EQ(types.Mark, trimmed.isEmpty() ? QChar(u'A') : QChar(trimmed[0]))
        << text; // text: its first character
  }
}

TEST(TarnRepository, SavingIntoAFileThatCannotBeWrittenThrowsNamingIt) {
  TIniFolder folder;
  WriteBytes(folder.Path("plain"), "x");
  // A regular file stands where the path needs a folder, so opening fails whatever rights the user
  // running the test has.
  const QString path = folder.Path("plain") + "/settings.ini";
  try {
    TTestText().SaveProperties(path, "W");
    // Reached only if the save returned normally.
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileError &e) {
    // Named as the system writes paths (backslashes on Windows).
    EXPECT_THAT(e.what(), testing::HasSubstr(QDir::toNativeSeparators(path).toStdString()));
  }
}

} // namespace

#include "TarnRepositoryTest.moc"

// The profile-file semantics, checked against files written by hand.

#include "store/IniFile.h"
#include "IniTestFiles.h"

#include <QFileInfo>
#include <functional>
#include <optional>

namespace {

// A default that no test file holds, so a key that is absent can be told from one with an empty
// value.
const QString Missing = QStringLiteral("<default>");

// Each row is one file with one lookup. The first section of a name is the only one searched, even
// when it lacks the key, and the first of two equal keys wins. Bytes that are not valid UTF-8 are
// read as Windows-1252, where 0x80 is the euro sign.
TEST(IniFileRead, FindsWhatHandWrittenFilesHold) {
  // The file is given as raw bytes, while section and key are UTF-8 text. That is how the row with
  // the byte 0xC4 in its header can be looked up by a lower-case name.
  const struct {
    QByteArray file;
    const char *section, *key;
    QString expected;
  } cases[] = {
      {"[Settings]\nServer=1.2.3.4\n", "settings", "SERVER", "1.2.3.4"},
      {"[S]\n  Key  =  blanks around  \t\n", "S", "key", "blanks around"},
      {"[ S ]\nK=v\n", "S", "K", "v"},
      {"\xEF\xBB\xBF[S]\r\nK=v\r\n", "S", "K", "v"},
      {"[S]\nK=a=b=c\n", "S", "K", "a=b=c"},
      {"[S]\nK=\n", "S", "K", ""},
      {"[S]\nK=last line without break", "S", "K", "last line without break"},
      {"; comment\n# another\n[S]\n;K=commented out\n#K=also\nK=real\n", "S", "K", "real"},
      {"[S]\n;K=commented out\n", "S", "K", Missing},
      {"K=before any section\n[S]\n", "S", "K", Missing},
      {"[S]\nK\n", "S", "K", Missing},
      {"[S]\nK=first\nK=second\n", "S", "K", "first"},
      {"[S]\nA=1\n[T]\nK=other section\n", "S", "K", Missing},
      {"[S]\nA=1\n[s]\nK=shadowed by the first S\n", "S", "K", Missing},
      {"[S]\nName=Caf\xE9\n", "S", "Name", QStringLiteral(u"Café")},       // Latin-1
      {"[S]\nSym=\x80 \x93q\x94\n", "S", "Sym", QStringLiteral(u"€ “q”")}, // Windows-1252
      {"[S]\nName=Caf\xC3\xA9\n", "S", "Name", QStringLiteral(u"Café")},   // UTF-8
      {"[\xC4RGER]\nK=v\n", "\xC3\xA4rger", "K", "v"},                     // 8-bit name, any case
      {"[S]\nServer=\"10.0.0.1\"\n", "S", "Server", "10.0.0.1"},           // one enclosing pair goes
      {"[S]\nK='single'\n", "S", "K", "single"},
      {"[S]\nK=\"\"\n", "S", "K", ""},
      {"[S]\nK=\"a\"b\"\n", "S", "K", "a\"b"},
      {"[S]\nK=\"\"twice\"\"\n", "S", "K", "\"twice\""},
      {"[S]\nK=\"mixed'\n", "S", "K", "\"mixed'"}, // not a pair: kept
      {"[S]\nK=\"\n", "S", "K", "\""},
      {"[S]\nK=say \"hi\"\n", "S", "K", "say \"hi\""},
      {"[S]\nK=v", "S", "Other", Missing},
      {"", "S", "K", Missing},
  };
  TIniFolder folder;
  int n = 0;
  for (const auto &c : cases) {
    // Each row gets a path of its own, so nothing remembered from an earlier file can answer the
    // lookup.
    const QString path = folder.Path(QString::number(++n) + ".ini");
    WriteBytes(path, c.file);
    EXPECT_EQ(TIniFile(path).ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), Missing),
              c.expected)
        << c.file.toStdString();
  }
}

TEST(IniFileRead, ValuesAreCutAt2047Characters) {
  TIniFolder folder;
  // The longer value has 3000 characters and changes from a to b exactly at the limit, so a cut
  // one character late would show a b.
  const QString exact(2047, u'e'), longer = QString(2047, u'a') + QString(953, u'b');
  // The last character takes two UTF-16 units, which makes 2048 in all. A plain cut at 2047 would
  // fall between its halves, so the read gives the 2046 letters before it.
  const QString wide = QString(2046, u'w') + QStringLiteral(u"\U0001F600"); // pair across the limit
  WriteBytes(folder.Path(),
             "[S]\nExact=" + exact.toUtf8() + "\nLong=" + longer.toUtf8() + "\nWide=" + wide.toUtf8() + "\n");
  const TIniFile ini(folder.Path());
  EXPECT_EQ(ini.ReadString("S", "Exact", ""), exact);
  EXPECT_EQ(ini.ReadString("S", "Long", ""), longer.left(2047));
  EXPECT_EQ(ini.ReadString("S", "Wide", ""), wide.left(2046)); // no half of a pair
}

TEST(IniFileRead, NumbersBooleansAndListings) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[A]\nHex=$1F\nNeg=-0x10\nWord=true\nTwo=2\nEmpty=\nx=1\nX=2\nY=3\n[Empty]\n; "
                            "only a comment\n[b]\nZ=1\n");
  const TIniFile ini(folder.Path());
  // A dollar sign marks a hexadecimal number just as 0x does, and a minus sign may stand before
  // the prefix: $1F is 31 and -0x10 is -16.
  EXPECT_EQ(ini.ReadInteger("A", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("A", "Neg", 0), -16);
  // A word and an empty value are no numbers, so both give the default.
  EXPECT_EQ(ini.ReadInteger("A", "Word", 7), 7);
  EXPECT_EQ(ini.ReadInteger("A", "Empty", 7), 7);
  // Booleans are read as numbers. The word true is not one, so the caller's default comes back
  // either way, while 2 counts as true like any other nonzero number.
  EXPECT_TRUE(ini.ReadBool("A", "Word", true));
  EXPECT_FALSE(ini.ReadBool("A", "Word", false));
  EXPECT_TRUE(ini.ReadBool("A", "Two", false));
  // Names that differ only in case are listed once, in the spelling met first: x stands for X as
  // well.
  EXPECT_EQ(ini.ReadSection("a"), QStringList({"Hex", "Neg", "Word", "Two", "Empty", "x", "Y"}));
  EXPECT_EQ(ini.ReadSections(), QStringList({"A", "Empty", "b"}));
  EXPECT_TRUE(ini.SectionExists("B"));
  // A section that holds only comments does not exist by this test, although ReadSections lists
  // its name.
  EXPECT_FALSE(ini.SectionExists("Empty"));
  EXPECT_FALSE(ini.SectionExists("Nowhere"));
}

using TChange = std::function<void(TIniFile &)>;

// Names come as UTF-8 literals and the value as a QString, which keeps the rows of the table
// short.
void Set(TIniFile &ini, const char *section, const char *key, const QString &value) {
  ini.WriteString(QString::fromUtf8(section), QString::fromUtf8(key), value);
}

TEST(IniFileWrite, ChangesOnlyTheLinesItMust) {
  // The comment and the blank line between Port and [Widget01] show where a new key goes: straight
  // after the last key, ahead of text that leads to the next section.
  const QByteArray settings = "; top comment\n[Settings]\nServer=old\nPort=1\n; about the widgets\n\n"
                              "[Widget01]\nTyp=Clock\nUnknown=kept\n";
  // Each row applies its change to the file before and compares every byte after. Text the change
  // does not concern, such as comments, blanks, key spelling and line breaks, must come out the
  // same.
  const struct {
    const char *what;
    QByteArray before;
    TChange change;
    QByteArray after;
  } cases[] = {
      {"replaced in place, key spelling of the file kept", settings,
       [](TIniFile &i) { Set(i, "SETTINGS", "server", "new"); },
       "; top comment\n[Settings]\nServer=new\nPort=1\n; about the "
       "widgets\n\n[Widget01]\nTyp=Clock\nUnknown=kept\n"},
      {"new key after the section's last key", settings,
       [](TIniFile &i) { Set(i, "Settings", "BGImage", "p"); },
       "; top comment\n[Settings]\nServer=old\nPort=1\nBGImage=p\n; about the widgets\n\n"
       "[Widget01]\nTyp=Clock\nUnknown=kept\n"},
      {"new section at the end", settings, [](TIniFile &i) { i.WriteInteger("Widget02", "Left", -5); },
       settings + "[Widget02]\nLeft=-5\n"},
      {"new file: UTF-8, LF, no BOM", "", [](TIniFile &i) { Set(i, "A", "X", QStringLiteral(u"Zürich")); },
       "[A]\nX=Z\xC3\xBCrich\n"},
      {"last line without a break", "[A]\nX=1", [](TIniFile &i) { Set(i, "A", "Y", "2"); },
       "[A]\nX=1\nY=2\n"},
      {"last line replaced keeps having no break", "[A]\nX=1", [](TIniFile &i) { Set(i, "A", "X", "2"); },
       "[A]\nX=2"},
      {"CRLF kept", "[A]\r\nX=1\r\n[B]\r\nZ=1\r\n",
       [](TIniFile &i) {
         // One replacement, one new key in a section that is not the last, and one new section:
         // each has to end its line with CRLF like the rest of the file.
         Set(i, "A", "X", "9");
         Set(i, "A", "Y", "2");
         Set(i, "C", "Q", "3");
       },
       "[A]\r\nX=9\r\nY=2\r\n[B]\r\nZ=1\r\n[C]\r\nQ=3\r\n"},
      {"mixed breaks: each line keeps its own", "[A]\r\nX=1\nY=1\r\n",
       [](TIniFile &i) {
         // The replaced line keeps its own LF. The added one gets CRLF, as the first line of the
         // file and the line just above it have.
         Set(i, "A", "X", "2");
         Set(i, "A", "Z", "3");
       },
       "[A]\r\nX=2\nY=1\r\nZ=3\r\n"},
      {"BOM kept", "\xEF\xBB\xBF[A]\nX=1\n", [](TIniFile &i) { Set(i, "A", "X", "2"); },
       "\xEF\xBB\xBF[A]\nX=2\n"},
      {"blanks before the value kept", "[A]\n  X = 1  \n", [](TIniFile &i) { Set(i, "A", "X", "2"); },
       "[A]\n  X = 2\n"},
      {"line breaks in a value become blanks", "", [](TIniFile &i) { Set(i, "A", "X", "a\r\n[B]\nb"); },
       "[A]\nX=a  [B] b\n"},
      {"'=' inside a value", "[A]\nX=1\n", [](TIniFile &i) { Set(i, "A", "X", "k=v;w"); }, "[A]\nX=k=v;w\n"},
      {"8-bit file stays 8-bit where it can", "[A]\nName=Caf\xE9\n",
       [](TIniFile &i) {
         // This text fits into Windows-1252, so it is stored in the file's own encoding, with the
         // euro sign as the single byte 0x80.
         Set(i, "A", "City", QStringLiteral(u"Zürich €"));
         // These characters have no place in an 8-bit code page, so this one value is stored as
         // UTF-8 while its neighbours stay 8-bit.
         Set(i, "A", "Far", QStringLiteral(u"日本"));
         // As Windows-1252 these two characters would be the bytes C3 A9, which are also valid
         // UTF-8 for a single é and would be read as that. Storing them as UTF-8, in four bytes,
         // keeps the meaning.
         Set(i, "A", "Tricky", QStringLiteral(u"Ã©"));
       },
       "[A]\nName=Caf\xE9\nCity=Z\xFCrich \x80\nFar=\xE6\x97\xA5\xE6\x9C\xAC\nTricky=\xC3\x83\xC2\xA9\n"},
      {"erase removes every section of the name", "[A]\nX=1\n[B]\nY=2\n; in a\n[a]\nZ=3\n",
       [](TIniFile &i) { i.EraseSection("a"); }, "[B]\nY=2\n; in a\n"},
      {"delete key removes every copy", "[A]\nX=1\nY=2\nx=3\n[B]\nX=4\n",
       [](TIniFile &i) { i.DeleteKey("a", "X"); }, "[A]\nY=2\n[B]\nX=4\n"},
      {"bools and integers", "",
       [](TIniFile &i) {
         i.WriteBool("A", "T", true);
         i.WriteBool("A", "F", false);
         // The lowest int shows that the whole range is written out, sign included.
         i.WriteInteger("A", "I", INT_MIN);
       },
       "[A]\nT=1\nF=0\nI=-2147483648\n"},
  };
  TIniFolder folder;
  int n = 0;
  for (const auto &c : cases) {
    const QString path = folder.Path(QString::number(++n) + ".ini");
    // An empty start means no file at all, so these rows also check that the first write creates
    // it.
    if (!c.before.isEmpty()) WriteBytes(path, c.before);
    TIniFile ini(path);
    c.change(ini);
    // Compares the bytes on disk rather than a value read back, since a read would hide changed
    // breaks, blanks or encoding.
    EXPECT_EQ(ReadBytes(path), c.after) << c.what;
  }
}

TEST(IniFileWrite, WrittenTextReadsBackUnchanged) {
  TIniFolder folder;
  // The same texts go into a new file and into an 8-bit one, because the encoding chosen for a
  // value depends on what the file already holds.
  for (const QByteArray &start : {""_b, "[A]\nName=Caf\xE9\n"_b}) {
    WriteBytes(folder.Path(), start);
    // The hard cases are text outside the code page, text that looks like UTF-8 when stored in 8
    // bits, and values in quotes. A read strips one enclosing pair, so the write has to make sure
    // the user's own quotes are not the ones that go.
    for (const QString &text : {QStringLiteral(u"Zürich €"), QStringLiteral(u"日本"), QStringLiteral(u"Ã©"),
                                QStringLiteral(u"\u0081\u009D"), QStringLiteral(u"\"quoted\""),
                                QStringLiteral(u"'single'"), QStringLiteral(u"\"\"")}) {
      TIniFile(folder.Path()).WriteString("A", "K", text);
      EXPECT_EQ(TIniFile(folder.Path()).ReadString("A", "K", ""), text) << start.toStdString();
    }
  }
}

TEST(IniFileWrite, RefusesNamesThatWouldReadBackAsSomethingElse) {
  TIniFolder folder;
  TIniFile ini(folder.Path());
  // Each of these would change its meaning on the way back: a=b would read as key a, a bracket as
  // a section, a semicolon or hash as a comment, and a break would split the line.
  for (const char *key : {"", " ", "a=b", "[x]", ";x", "#x", "a\nb"})
    EXPECT_THROW(ini.WriteString("S", QString::fromUtf8(key), "v"), EIniFileError) << key;
  for (const char *section : {"", "a\nb", "a\rb"})
    EXPECT_THROW(ini.WriteString(QString::fromUtf8(section), "K", "v"), EIniFileError) << section;
  // A refusal comes before anything is written, so not even an empty file is left behind.
  EXPECT_FALSE(QFileInfo::exists(folder.Path()));
}

TEST(IniFileShared, EveryObjectSeesAWriteAtOnce) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nK=zero\n");
  // The folder has to exist, because the system follows sub/.. step by step when the path is
  // opened.
  QDir(folder.Folder()).mkdir("sub");
  const QString link = folder.Folder() + "/link.ini";
  ASSERT_TRUE(QFile::link(folder.Path(), link));
  TIniFile first(folder.Path());
  // Three objects reach one file by its plain path, by a detour and through a link. They must
  // share one state, so the path has to be resolved before it is compared.
  const TIniFile second(folder.Folder() + "/sub/../settings.ini");
  TIniFile viaLink(link);
  first.WriteString("S", "K", "one");
  // None of the objects is reopened between a write and the next read through another one.
  EXPECT_EQ(second.ReadString("s", "k", ""), "one");
  EXPECT_EQ(viaLink.ReadString("S", "K", ""), "one");
  viaLink.WriteString("S", "K", "two");
  EXPECT_EQ(first.ReadString("S", "K", ""), "two");
  EXPECT_TRUE(QFileInfo(link).isSymLink()); // written through, not replaced
  EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nK=two\n");
}

TEST(IniFileShared, AnOutsideEditIsSeen) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nServer=1.2.3.4\n");
  TIniFile ini(folder.Path());
  EXPECT_EQ(ini.ReadString("S", "Server", ""), "1.2.3.4");
  // Nobody tells the object about the change; the next read has to notice it by itself.
  WriteBytes(folder.Path(), "[S]\nServer=10.20.30.40\n"); // overwritten in place
  EXPECT_EQ(ini.ReadString("S", "Server", ""), "10.20.30.40");
  // The write has to start from the edited text. Built on the lines read earlier, it would put the
  // old server back.
  ini.WriteString("S", "Port", "1");
  EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nServer=10.20.30.40\nPort=1\n");

  const QString other = folder.Path("other.ini"); // replaced by rename, as editors do
  WriteBytes(other, "[S]\nServer=5.6.7.8\nPort=1\n");
  // QFile::rename does not overwrite an existing file, so the old one is removed first.
  ASSERT_TRUE(QFile::remove(folder.Path()));
  ASSERT_TRUE(QFile::rename(other, folder.Path()));
  EXPECT_EQ(ini.ReadString("S", "Server", ""), "5.6.7.8");
  // When the file is gone, reads return the default and not the values last seen.
  ASSERT_TRUE(QFile::remove(folder.Path()));
  EXPECT_EQ(ini.ReadString("S", "Server", "gone"), "gone");
}

// A hold: every read sees the version the hold first found, nested holds
// included, until the last one goes; a write within it reaches the disk and is
// read back at once.
TEST(IniReadHold, ReadsOneVersionUntilTheLastHoldGoes) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nA=1\n");
  TIniFile ini(folder.Path());
  {
    // The hold begins before the file changes, so the version with A=1 is the one it keeps.
    const TIniReadHold hold(folder.Path());
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    // An edit from outside that changes one key and adds another. Neither may show while the hold
    // stands.
    WriteBytes(folder.Path(), "[S]\nA=22\nB=x\n");
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    {
      const TIniReadHold inner(folder.Path());
      // A nested hold joins the outer one and does not look at the disk again, so the key added
      // meanwhile is still unknown.
      EXPECT_EQ(ini.ReadString("S", "B", "none"), "none");
    }
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1") << "the outer hold still stands";
  }
  EXPECT_EQ(ini.ReadString("S", "A", ""), "22");

  // This hold lasts to the end of the test, so the write and the reads after it happen inside it.
  // The file must end up with the outside edit as well as the new key.
  const TIniReadHold hold(folder.Path());
  ini.WriteString("S", "C", "3");
  EXPECT_EQ(ini.ReadString("S", "C", ""), "3");
  EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nA=22\nB=x\nC=3\n");
}

TEST(IniTransaction, WritesOnceWhenTheOutermostEnds) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nA=0\n");
  TIniFile ini(folder.Path());
  {
    TIniTransaction outer(folder.Path());
    ini.WriteString("S", "A", "1");
    {
      TIniTransaction inner(folder.Path());
      ini.WriteString("S", "B", "2");
      // Committing an inner transaction writes nothing; the change waits for the outermost one.
      inner.Commit();
    }
    // Read directly from disk, past TIniFile: neither of the two changes may be there yet.
    EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nA=0\n");
    EXPECT_EQ(TIniFile(folder.Path()).ReadString("S", "B", ""), "2"); // seen before it is on disk
    WriteBytes(folder.Path(), "[S]\nA=outside\n");                    // loses against the open transaction
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    outer.Commit();
    EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nA=1\nB=2\n");
    outer.Commit(); // a second call does nothing
  }
  {
    // Ends without a call to Commit. Its destructor writes what is pending, so leaving the block
    // normally is enough to save.
    TIniTransaction forgotten(folder.Path());
    ini.WriteString("S", "C", "3");
  }
  EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nA=1\nB=2\nC=3\n");
}

TEST(IniTransaction, AnExceptionPassingThroughDropsItsWrites) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nA=0\n");
  TIniFile ini(folder.Path());
  try {
    TIniTransaction save(folder.Path());
    ini.WriteString("S", "A", "half");
    ini.EraseSection("S");
    // The exception destroys the transaction while it passes. Unlike a normal end of the block,
    // this must not write: the file would be left with its section erased.
    throw std::runtime_error("the save broke off");
  } catch (const std::runtime_error &) {
  }
  EXPECT_EQ(ReadBytes(folder.Path()), "[S]\nA=0\n");
  // The pending changes have to go from memory too, or later reads would show values that were
  // never saved.
  EXPECT_EQ(ini.ReadString("S", "A", ""), "0");
}

TEST(IniTransaction, FailedCommitThrowsAndDropsItsWrites) {
  TIniFolder folder;
  WriteBytes(folder.Path("file"), "x");
  // A path below a plain file cannot be created by any user, root included, so the commit is sure
  // to fail.
  const QString path = folder.Path("file") + "/settings.ini"; // its folder is a plain file
  TIniFile ini(path);
  {
    TIniTransaction transaction(path);
    ini.WriteString("S", "K", "v");
    // Until the commit the value is visible although it could not be stored.
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_THROW(transaction.Commit(), EIniFileError);
  }
  // After the failure the value is dropped, so reads agree with the disk again.
  EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
  {
    TIniTransaction silent(path); // its destructor swallows the same failure
    ini.WriteString("S", "K", "v");
  }
  EXPECT_EQ(ini.ReadString("S", "K", "none"), "none");
}

} // namespace

namespace {

// What a file holds, read by a document of its own: a copy at another path.
QString FreshRead(const TIniFolder &folder, const char *section, const char *key) {
  // The other path matters: objects on the same path share what they know, so reading the original
  // again could repeat a wrong answer instead of exposing it.
  const QString copy = folder.Path("copy.ini");
  // QFile::copy refuses to overwrite, and without the removal the copy of the previous step would
  // be read again.
  QFile::remove(copy);
  QFile::copy(folder.Path(), copy);
  return TIniFile(copy).ReadString(section, key, Missing);
}

} // namespace

// Lookups go through an index of the sections; every write that moves lines
// must leave it pointing where the lines are.
TEST(IniFileWrite, LookupsStayRightAsWritesMoveLines) {
  TIniFolder folder;
  // The second [A] is hidden by the first, so its key cannot be read while both stand, and an
  // index that pointed to the wrong one would show it.
  WriteBytes(folder.Path(), "[A]\na=1\n\n[B]\nb=2\n; about C\n[C]\nc=3\n[A]\nlate=duplicate\n");
  TIniFile ini(folder.Path());
  // The steps build on each other and run in this order. They insert before, between and after
  // existing sections, then erase, which shifts the lines behind them up or down, and last bring
  // back a name that was erased.
  const std::function<void()> steps[] = {
      [&] { ini.WriteString("B", "new", "in the middle"); },
      [&] { ini.WriteString("A", "last", "into the first of two"); },
      [&] { ini.WriteString("D", "d", "a new section"); },
      [&] { ini.WriteString("D", "more", "into the last section"); },
      [&] { ini.WriteString("C", "more", "no longer the last"); },
      [&] { ini.EraseSection("B"); },
      [&] { ini.DeleteKey("C", "c"); },
      [&] { ini.EraseSections([](const QString &name) { return name == "A"; }); },
      [&] { ini.WriteString("A", "a", "back"); },
  };
  // Some probes name keys that are not there yet or have gone. Both sides then have to give the
  // Missing text, so stale entries are found as well as lost ones.
  const char *probes[][2] = {{"A", "a"}, {"A", "last"}, {"A", "late"}, {"B", "b"},   {"B", "new"},
                             {"C", "c"}, {"C", "more"}, {"D", "d"},    {"D", "more"}};
  int step = 0;
  for (const auto &write : steps) {
    write();
    ++step;
    // All nine probes follow each of the nine steps, because a write to one section can misplace
    // another one.
    for (const auto &probe : probes)
      EXPECT_EQ(ini.ReadString(probe[0], probe[1], Missing), FreshRead(folder, probe[0], probe[1]))
          << "after step " << step << ": " << probe[0] << "/" << probe[1];
  }
  // The comment and blank line that led to C stay above it when what held them goes.
  EXPECT_EQ(ReadBytes(folder.Path()),
            "\n; about C\n[C]\nmore=no longer the last\n[D]\nd=a new section\nmore=into "
            "the last section\n[A]\na=back\n");
}

// U+FEFF is a character like any other inside the file; only the file's very
// first bytes can be a byte order mark.
TEST(IniFileWrite, ByteOrderMarkCharactersReadBackAsWritten) {
  const QString mark(QChar(0xFEFF));
  // The mark appears at the start of a key, a value and a section, alone as a value, and in the
  // middle of text. None of these may be trimmed or taken for the start of a file.
  const struct {
    QString section, key, value;
  } cases[] = {
      {"S", mark + "Key", "v"}, {"S", "K", mark + "value"},   {"S", "K", mark},
      {mark + "S", "K", "v"},   {"S", "K", "a" + mark + "b"},
  };
  for (const auto &c : cases) {
    // In a new file the written section comes first, close to where a real byte order mark would
    // stand; in the other it follows existing lines. Even in the new file the bracket precedes the
    // mark.
    for (const bool fileExists : {false, true}) {
      TIniFolder folder;
      if (fileExists) WriteBytes(folder.Path(), "[Other]\nx=1\n");
      TIniFile(folder.Path()).WriteString(c.section, c.key, c.value);
      // A copy under another name makes the reader decode the bytes anew instead of using what the
      // writing object left in memory.
      const QString copy = folder.Path("copy.ini");
      ASSERT_TRUE(QFile::copy(folder.Path(), copy));
      const TIniFile fresh(copy);
      EXPECT_EQ(fresh.ReadString(c.section, c.key, Missing), c.value)
          << c.section.toStdString() << "/" << c.key.toStdString() << " exists " << fileExists;
      // The listing must give the key with its mark. A lookup alone would also succeed if the mark
      // were dropped from the stored and the requested name alike.
      EXPECT_TRUE(fresh.ReadSection(c.section).contains(c.key)) << c.key.toStdString();
    }
  }
}

// Files that are damaged, strange or out of reach, and the atomic replacement.

#include "IniTestFiles.h"
#include "store/IniFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool RunningAsRoot() { return ::geteuid() == 0; }

QByteArray RandomBytes(qsizetype size) {
  std::mt19937 random(20240229);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char &b : bytes)
    b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Files that still read: whatever the program writes goes after the bytes it
// could not understand, which stay as they were.
TEST(IniFileBadInput, DamagedContentReadsAsDefaultsAndSurvivesAWrite) {
  const struct {
    const char *what;
    QByteArray bytes;
  } cases[] = {
      {"random bytes", RandomBytes(64 * 1024)},
      {"NUL bytes", QByteArray(4096, '\0')},
      {"NULs inside lines", "[Settings]\n\0\0\0=\0\n"_b},
      {"CR only", "[X]\rA=1\r[Y]\rB=2\r"_b},
      {"only a BOM", "\xEF\xBB\xBF"_b},
      {"unclosed section", "[Settings\nServer=1.2.3.4\n"_b},
  };
  TIniFolder folder;
  int n = 0;
  for (const auto &c : cases) {
    const QString path = folder.Path(QString::number(++n) + ".ini");
    WriteBytes(path, c.bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "Server", "127.0.0.1"), "127.0.0.1") << c.what;
    EXPECT_EQ(ini.ReadInteger("Settings", "Port", 3773), 3773) << c.what;
    ini.WriteString("Settings", "Server", "10.0.0.1");
    EXPECT_TRUE(ReadBytes(path).startsWith(c.bytes)) << c.what;
    EXPECT_EQ(TIniFile(path).ReadString("Settings", "Server", ""), "10.0.0.1") << c.what;
  }
}

TEST(IniFileBadInput, TenMegabyteLineIsReadInPart) {
  TIniFolder folder;
  const QByteArray huge(10 << 20, 'x');
  const QByteArray bytes =
      "[Settings]\nServer=1.2.3.4\nJunk=" + huge + "\n[" + huge + "]\nA=1\n[Other]\nB=2\n";
  WriteBytes(folder.Path(), bytes);
  TIniFile ini(folder.Path());
  EXPECT_EQ(ini.ReadString("Settings", "Server", ""), "1.2.3.4");
  EXPECT_EQ(ini.ReadString("Settings", "Junk", ""), QString(2047, u'x'));
  EXPECT_EQ(ini.ReadString("Other", "B", ""), "2");
  ini.WriteString("Other", "B", "3");
  EXPECT_EQ(ReadBytes(folder.Path()),
            "[Settings]\nServer=1.2.3.4\nJunk=" + huge + "\n[" + huge + "]\nA=1\n[Other]\nB=3\n");
}

// Paths that cannot be read as a file: reads give defaults, and writes refuse
// instead of putting a new file in the place of what is there.
TEST(IniFileBadInput, UnreadablePathsReadAsDefaultsAndRefuseWrites) {
  const struct {
    const char *what;
    std::function<bool(const QString &)> make; // false: not possible here
  } cases[] = {
      {"directory",
       [](const QString &p) { return QDir().mkdir(p) && QFile(p + "/inside").open(QIODevice::WriteOnly); }},
      {"FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
      {"larger than 64 MB",
       [](const QString &p) {
         QFile file(p);
         return file.open(QIODevice::WriteOnly) && file.write("[Settings]\nServer=x\n") > 0 &&
                file.resize(65 << 20);
       }},
      {"no read permission",
       [](const QString &p) {
         if (RunningAsRoot()) return false; // root reads it anyway
         WriteBytes(p, "[Settings]\nServer=x\n");
         return QFile::setPermissions(p, QFileDevice::WriteOwner);
       }},
  };
  TIniFolder folder;
  int n = 0;
  for (const auto &c : cases) {
    const QString path = folder.Path(QString::number(++n) + ".ini");
    if (!c.make(path)) {
      std::cout << "note: the case \"" << c.what << "\" cannot be set up here\n";
      continue;
    }
    const QFileInfo before(path);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Settings", "Server", "127.0.0.1"), "127.0.0.1") << c.what;
    try {
      ini.WriteString("Settings", "Server", "10.0.0.1");
      ADD_FAILURE() << c.what << ": the write did not throw";
    } catch (const EIniFileError &e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(path.toStdString())) << c.what;
    }
    {
      TIniTransaction transaction(path); // refuses at the write, not later
      EXPECT_THROW(ini.WriteInteger("Settings", "Port", 1), EIniFileError) << c.what;
    }
    const QFileInfo after(path);
    EXPECT_EQ(after.isDir(), before.isDir()) << c.what;
    EXPECT_EQ(after.size(), before.size()) << c.what;
    EXPECT_EQ(after.lastModified(), before.lastModified()) << c.what;
    if (!after.isDir()) QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  EXPECT_TRUE(QFileInfo::exists(folder.Path("1.ini/inside")));
}

TEST(IniFileAtomic, ReplacesTheFileAndLeavesNoTemporaryFiles) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nK=old\n");
  QFile held(folder.Path());
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  TIniFile ini(folder.Path());
  for (int i = 0; i < 20; ++i)
    ini.WriteInteger("S", "K" + QString::number(i), i);
  ini.WriteString("S", "K", "new");
  // A reader that had the old file open still sees it whole: the file was
  // replaced, never rewritten where it was.
  EXPECT_EQ(held.readAll(), "[S]\nK=old\n");
  EXPECT_TRUE(ReadBytes(folder.Path()).startsWith("[S]\nK=new\nK0=0\n"));
  EXPECT_EQ(folder.Entries(), QStringList{"settings.ini"});
}

// Saves killed before their rename leave temporary files behind; the next
// save removes the stale ones of its own naming and nothing else.
TEST(IniFileAtomic, StaleTemporariesOfEarlierSavesAreRemoved) {
  TIniFolder folder;
  WriteBytes(folder.Path(), "[S]\nK=old\n");
  const QDateTime twoMinutesAgo = QDateTime::currentDateTime().addSecs(-120);
  auto make = [&](const QString &name, const QDateTime &modified) {
    WriteBytes(folder.Path(name), "half a save");
    QFile file(folder.Path(name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  };
  make("settings.ini.1z141z3.tmp", twoMinutesAgo);            // stale, ours: goes
  make("settings.ini.abc.tmp", twoMinutesAgo);                // stale, ours: goes
  make("settings.ini.k2f.tmp", QDateTime::currentDateTime()); // a save under way: stays
  make("settings.ini.notours!.tmp", twoMinutesAgo);           // not our naming: stays
  make("other.ini.abc.tmp", twoMinutesAgo);                   // another file's: stays
  make("settings.ini.tmp", twoMinutesAgo);                    // stays
  TIniFile(folder.Path()).WriteString("S", "K", "new");
  EXPECT_EQ(folder.Entries(), QStringList({"other.ini.abc.tmp", "settings.ini", "settings.ini.k2f.tmp",
                                           "settings.ini.notours!.tmp", "settings.ini.tmp"}));
}

TEST(IniFileAtomic, WriteIntoReadOnlyFolderThrowsAndKeepsTheFile) {
  TIniFolder folder;
  QString path = folder.Path();
  if (RunningAsRoot()) {
    // Root writes into read-only folders; a folder that is a plain file fails for anyone.
    WriteBytes(folder.Path("plain"), "x");
    path = folder.Path("plain") + "/settings.ini";
  } else {
    WriteBytes(path, "[S]\nK=old\n");
    ASSERT_TRUE(QFile::setPermissions(folder.Folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  TIniFile ini(path);
  try {
    ini.WriteString("S", "K", "new");
    ADD_FAILURE() << "the write did not throw";
  } catch (const EIniFileError &e) {
    EXPECT_THAT(e.what(), testing::StartsWith("Unable to write to " + path.toStdString()));
  }
  EXPECT_EQ(ini.ReadString("S", "K", "none"), RunningAsRoot() ? "none" : "old");
  QFile::setPermissions(folder.Folder(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (!RunningAsRoot()) {
    EXPECT_EQ(ReadBytes(path), "[S]\nK=old\n");
  }
  EXPECT_EQ(folder.Entries(), QStringList{RunningAsRoot() ? "plain" : "settings.ini"});
}

// The disk filling up while the new file is written (here: the file size limit
// of the process, which binds root as well).
TEST(IniFileAtomic, WriteFailingHalfwayKeepsTheOldFile) {
  TIniFolder folder;
  const QByteArray old = "[S]\nK=old\n" + QByteArray(1000, ';') + "\n";
  WriteBytes(folder.Path(), old);
  TIniFile ini(folder.Path());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(ini.WriteString("S", "K", QString(8192, u'n')), EIniFileError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(ReadBytes(folder.Path()), old);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "old");
  EXPECT_EQ(folder.Entries(), QStringList{"settings.ini"});
}

} // namespace

// Where the single-instance socket lives when the desktop gives no runtime
// folder: a folder of the user's own, which nobody else can put in our way.

#include "app/InstanceLink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs with $XDG_RUNTIME_DIR unset and the temporary folder in a fresh place.
class InstanceFolder : public ::testing::Test {
protected:
  void SetUp() override {
    SavedRuntime = qgetenv("XDG_RUNTIME_DIR");
    SavedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(Temp.path()));
    Expected = Temp.path() + QStringLiteral("/orvotron-screensaver-%1").arg(getuid());
  }
  void TearDown() override {
    Restore("XDG_RUNTIME_DIR", SavedRuntime);
    Restore("TMPDIR", SavedTmp);
  }
  static void Restore(const char *name, const QByteArray &value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  static mode_t ModeOf(const QString &path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
  }

  QTemporaryDir Temp;
  QString Expected;
  QByteArray SavedRuntime, SavedTmp;
};

} // namespace

TEST_F(InstanceFolder, MadePrivateOnFirstUse) {
  EXPECT_EQ(PrivateFolder(), Expected);
  EXPECT_EQ(ModeOf(Expected), 0700u);
  EXPECT_EQ(InstanceSocketPath(), Expected + QStringLiteral("/orvotron-screensaver-%1.sock").arg(getuid()));
  EXPECT_EQ(PrivateFolder(), Expected) << "and used again as it is";
}

// Whatever someone put at the folder's place first is refused, and the
// program runs without the check instead of talking to a stranger's socket.
TEST_F(InstanceFolder, RefusedWhenSomeoneElseCouldUseIt) {
  const struct {
    const char *name;
    std::function<bool()> prepare;
  } cases[] = {
      {"open to others", [&] { return QDir().mkdir(Expected) && chmod(QFile::encodeName(Expected), 0777) == 0; }},
      {"readable by the group", [&] { return QDir().mkdir(Expected) && chmod(QFile::encodeName(Expected), 0750) == 0; }},
      {"a link to a folder of ours", [&] { return QFile::link(Temp.path(), Expected); }},
      {"a plain file", [&] {
         QFile file(Expected);
         return file.open(QIODevice::WriteOnly);
       }},
      {"another user's folder", [&] {
         // Only root can give a folder away; other users skip this case.
         return getuid() == 0 && QDir().mkdir(Expected) && chmod(QFile::encodeName(Expected), 0700) == 0 &&
                chown(QFile::encodeName(Expected), 65534, 65534) == 0;
       }},
  };
  for (const auto &c : cases) {
    QDir(Expected).removeRecursively();
    QFile::remove(Expected);
    if (!c.prepare()) {
      if (std::string(c.name) != "another user's folder") ADD_FAILURE() << "cannot prepare: " << c.name;
      continue;
    }
    EXPECT_EQ(PrivateFolder(), QString()) << c.name;
    EXPECT_EQ(InstanceSocketPath(), QString()) << c.name;
    EXPECT_EQ(AskRunningInstance(), -1) << c.name;
  }
}

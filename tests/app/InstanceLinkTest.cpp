// Where the single-instance socket lives when the desktop gives no runtime
// folder: a folder of the user's own, which nobody else can put in our way;
// which name in it the socket takes; and a newcomer's question, which must
// end in time whatever holds that name.

#include "app/InstanceLink.h"
#include "app/InstanceLinkUnix.h"
#include "tests/app/SocketSquatter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Failure messages show paths and warnings as text.
static void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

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
    EXPECT_FALSE(InstanceSocketBlocked()) << c.name << ": runs unchecked rather than not at all";
  }
}

using namespace socket_squatter;

namespace {

// The file type at path, links not followed; 0 when nothing is there.
mode_t TypeAt(const QString &path) {
  struct stat st {};
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// What a crashed instance leaves: a socket file nobody listens on.
bool MakeDeadSocket(const QString &path) {
  const int fd = BoundSocket(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

enum class TThing { Socket, Folder, File, LinkToNowhere, LinkToASocket };

bool Put(TThing thing, const QString &path, const QString &scratch) {
  switch (thing) {
  case TThing::Socket:
    return MakeDeadSocket(path);
  case TThing::Folder:
    return QDir().mkdir(path);
  case TThing::File: {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
  }
  case TThing::LinkToNowhere:
    return QFile::link(scratch + QStringLiteral("/nowhere"), path);
  case TThing::LinkToASocket:
    return MakeDeadSocket(scratch + QStringLiteral("/elsewhere.sock")) &&
           QFile::link(scratch + QStringLiteral("/elsewhere.sock"), path);
  }
  return false;
}

// A running instance with an event loop of its own, so that the newcomer's
// question, which blocks, can be answered meanwhile.
class TRunningInstance {
public:
  explicit TRunningInstance(int reply) {
    std::promise<bool> listening;
    Listening = listening.get_future();
    Thread.reset(QThread::create([reply, listening = std::move(listening)]() mutable {
      TInstanceServer server([reply] { return reply; });
      listening.set_value(server.Listen());
      QEventLoop loop;
      loop.exec();
    }));
    Thread->start();
  }
  ~TRunningInstance() {
    Thread->quit();
    Thread->wait();
  }
  bool IsListening() { return Listening.get(); }

private:
  std::unique_ptr<QThread> Thread;
  std::future<bool> Listening;
};

// Qt's warnings from any thread, for the time the object lives.
class TQtWarnings {
public:
  TQtWarnings() { Previous = qInstallMessageHandler(Collect); }
  ~TQtWarnings() { qInstallMessageHandler(Previous); }
  QStringList Take() {
    QMutexLocker lock(&Guard);
    return std::exchange(Messages, {});
  }

private:
  static void Collect(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&Guard);
    Messages << message;
  }
  static inline QMutex Guard;
  static inline QStringList Messages;
  QtMessageHandler Previous = nullptr;
};

class InstanceSocket : public InstanceFolder {
protected:
  void SetUp() override {
    InstanceFolder::SetUp();
    Names = InstanceSocketCandidates();
    ASSERT_GE(Names.size(), 2);
  }
  // An empty private folder again, between the cases of a table.
  void Empty() {
    QDir(Expected).removeRecursively();
    QDir(Scratch.path()).removeRecursively();
    QDir().mkpath(Scratch.path());
    ASSERT_EQ(PrivateFolder(), Expected);
  }

  QTemporaryDir Scratch;
  QStringList Names;
};

} // namespace

// Whatever is no socket at a name is passed over, never followed nor removed,
// and the running instance and the newcomer both find the same name.
TEST_F(InstanceSocket, TakesTheFirstNameThatIsFreeOrASocket) {
  const struct {
    const char *name;
    std::vector<TThing> things; // at the first names, in order
    int chosen;
  } cases[] = {
      {"nothing there", {}, 0},
      {"a socket left by a crash", {TThing::Socket}, 0},
      {"a folder", {TThing::Folder}, 1},
      {"a plain file", {TThing::File}, 1},
      {"a link to nowhere", {TThing::LinkToNowhere}, 1},
      {"a link to a socket", {TThing::LinkToASocket}, 1},
      {"a folder, then a socket", {TThing::Folder, TThing::Socket}, 1},
      {"a folder, then a file", {TThing::Folder, TThing::File}, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    for (size_t i = 0; i < c.things.size(); ++i) ASSERT_TRUE(Put(c.things[i], Names[int(i)], Scratch.path()));
    const mode_t before = TypeAt(Names[0]);
    EXPECT_EQ(InstanceSocketPath(), Names[c.chosen]);
    EXPECT_FALSE(InstanceSocketBlocked());
    TInstanceServer server([] { return 1; });
    EXPECT_TRUE(server.Listen());
    EXPECT_EQ(TypeAt(Names[c.chosen]), mode_t(S_IFSOCK));
    if (c.chosen != 0) {
      EXPECT_EQ(TypeAt(Names[0]), before) << "what was at the first name was touched";
    }
  }
}

TEST_F(InstanceSocket, EveryNameTakenRefusesToStart) {
  Empty();
  for (const QString &name : Names) ASSERT_TRUE(QDir().mkdir(name));
  EXPECT_EQ(InstanceSocketPath(), QString());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(InstanceSocketBlocked());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(AskRunningInstance(), -1);
  TInstanceServer server([] { return 1; });
  EXPECT_FALSE(server.Listen());

  QDir().rmdir(Names.last());
  EXPECT_FALSE(InstanceSocketBlocked()) << "one free name is enough";
  EXPECT_EQ(InstanceSocketPath(), Names.last());
}

// The newcomer asks before any Qt application exists; a plain thread stands
// for that here, where Qt's socket notifiers and timers fail the same way.
TEST_F(InstanceSocket, AQuestionNobodyAnswersEndsInTimeAndQuietly) {
  const struct {
    const char *name;
    TSquat kind;
  } cases[] = {
      {"listens, never accepts", TSquat::NeverAccepts},
      {"backlog full", TSquat::FullBacklog},
      {"accepts, never answers", TSquat::NeverAnswers},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    auto squatter = std::make_unique<TSquatter>(Names[0], c.kind);
    ASSERT_TRUE(squatter->IsUp());
    TQtWarnings warnings;
    std::promise<int> reply;
    std::future<int> asked = reply.get_future();
    std::thread newcomer([&reply] { reply.set_value(AskRunningInstance()); });
    const bool ended = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    squatter.reset(); // lets a newcomer that is still waiting go
    newcomer.join();
    EXPECT_TRUE(ended) << "still asking after 5 s";
    EXPECT_EQ(asked.get(), -1);
    EXPECT_EQ(warnings.Take(), QStringList());
  }
}

TEST_F(InstanceSocket, ARunningInstanceIsFoundWhereverItListens) {
  const struct {
    const char *name;
    bool folderAtFirstName;
    bool folderGoneSince;
    int reply;
  } cases[] = {
      {"at the first name, stays", false, false, 1},
      {"at the first name, gives way", false, false, 0},
      {"behind a folder, stays", true, false, 1},
      {"behind a folder, gives way", true, false, 0},
      {"behind a folder removed since", true, true, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Empty();
    if (c.folderAtFirstName) {
      ASSERT_TRUE(QDir().mkdir(Names[0]));
    }
    TRunningInstance running(c.reply);
    ASSERT_TRUE(running.IsListening());
    if (c.folderGoneSince) QDir().rmdir(Names[0]);
    EXPECT_EQ(AskRunningInstance(), c.reply);
    if (c.reply == 0) {
      EXPECT_EQ(AskRunningInstance(), -1) << "an instance that gave way still answers";
    }
  }
}

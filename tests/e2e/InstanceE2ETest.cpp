// One screensaver at a time, whatever holds the instance socket's name: a
// program that squats on it, or a folder, file or link where it should be.

#include "DisplayTest.h"
#include "tests/app/SocketSquatter.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace socket_squatter;

namespace {

constexpr int EndMs = 3000;
// A newcomer's question gives up within 2 s a step; the window comes after.
constexpr int WindowMs = 10000;

// The names the program tries for its socket, in order.
QString SocketName(const QString &runtimeDir, int index) {
  const QString base = runtimeDir + QStringLiteral("/orvotron-screensaver-%1").arg(getuid());
  return index == 0 ? base + QStringLiteral(".sock") : base + QStringLiteral(".%1.sock").arg(index);
}
constexpr int SocketNames = 4;

// TSaverRun hands the program our standard error; pointing that at a file
// while the program starts lets the test read what the program says.
class TStderrToFile {
public:
  explicit TStderrToFile(const QString &path) {
    std::fflush(stderr);
    Saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int file = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
      dup2(file, STDERR_FILENO);
      close(file);
    }
  }
  ~TStderrToFile() {
    std::fflush(stderr);
    dup2(Saved, STDERR_FILENO);
    close(Saved);
  }

private:
  int Saved = -1;
};

QString ReadText(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

enum class TBlocker { Folder, File, Link };

bool PutBlocker(TBlocker blocker, const QString &path) {
  switch (blocker) {
  case TBlocker::Folder:
    return QDir().mkdir(path);
  case TBlocker::File: {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
  }
  case TBlocker::Link:
    return QFile::link(QStringLiteral("/nonexistent/orvotron"), path);
  }
  return false;
}

class InstanceE2E : public TDisplayTest {
protected:
  void StartFullScreen(TSaverRun &saver, const QString &arg) {
    saver.Start({arg});
    ASSERT_TRUE(saver.WaitForWindow("ScreenForm")) << "no full-screen window";
    QThread::msleep(300); // let the keyboard and pointer grabs settle
  }
  // The full-screen windows shown, once a window that is going has had time to go.
  static int ScreenForms() {
    int count = 0;
    for (int waited = 0; waited < EndMs; waited += 100) {
      const QString ids = Display->Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), QStringLiteral("^ScreenForm$")});
      count = int(ids.split('\n', Qt::SkipEmptyParts).size());
      if (count == 1) break;
      QThread::msleep(100);
    }
    return count;
  }
};

// The newcomer asks before its application exists; a question that hangs
// must neither keep the screensaver away nor make Qt complain.
TEST_F(InstanceE2E, ASquatterAtTheSocketDoesNotKeepTheScreensaverAway) {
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
    MouseTo(600, 600);
    TSaverRun saver(*Display);
    TSquatter squatter(SocketName(saver.RuntimeDir(), 0), c.kind);
    ASSERT_TRUE(squatter.IsUp());
    const QString errors = saver.RuntimeDir() + QStringLiteral("/stderr.txt");
    {
      TStderrToFile capture(errors);
      saver.Start({QStringLiteral("/S")});
    }
    EXPECT_TRUE(saver.WaitForWindow(QStringLiteral("ScreenForm"), WindowMs)) << "no full-screen window";
    const QString said = ReadText(errors);
    EXPECT_FALSE(said.contains(QStringLiteral("QSocketNotifier"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("startTimer"))) << said.toStdString();
  }
}

// Something that is no socket at the usual name moves the socket to another
// name; the screensavers still find each other there.
TEST_F(InstanceE2E, OneScreensaverWhateverBlocksTheSocketName) {
  const struct {
    const char *name;
    TBlocker blocker;
  } blockers[] = {{"a folder", TBlocker::Folder}, {"a file", TBlocker::File}, {"a link", TBlocker::Link}};
  for (const auto &b : blockers) {
    for (const QString &firstArg : {QStringLiteral("/s"), QStringLiteral("/S")}) {
      SCOPED_TRACE(testing::Message() << b.name << ", first started with " << firstArg.toStdString());
      MouseTo(600, 600);
      TSaverRun first(*Display);
      ASSERT_TRUE(PutBlocker(b.blocker, SocketName(first.RuntimeDir(), 0)));
      StartFullScreen(first, firstArg);
      TSaverRun second(*Display, QString(), first.RuntimeDir());
      second.Start({QStringLiteral("/S")});
      if (firstArg == QStringLiteral("/s")) {
        EXPECT_TRUE(second.WaitForExit(EndMs)) << "newcomer did not give way";
        EXPECT_EQ(second.ExitCode(), 0);
        EXPECT_TRUE(first.IsRunning());
      } else {
        EXPECT_TRUE(first.WaitForExit(EndMs)) << "running instance did not give way";
        EXPECT_TRUE(second.WaitForWindow(QStringLiteral("ScreenForm"))) << "newcomer did not take over";
      }
      EXPECT_EQ(ScreenForms(), 1);
      const QFileInfo blocker(SocketName(first.RuntimeDir(), 0));
      EXPECT_TRUE(blocker.isSymLink() || blocker.exists()) << "the blocker was removed";
    }
  }
}

// Twenty started at the same moment all find nobody to ask: they agree among
// themselves by the same rule, and exactly one remains, in every round.
TEST_F(InstanceE2E, TwentyStartedAtOnceLeaveOne) {
  constexpr int Starts = 20, Rounds = 5;
  for (const QString &arg : {QStringLiteral("/s"), QStringLiteral("/S")}) {
    for (int round = 0; round < Rounds && !HasFailure(); ++round) {
      SCOPED_TRACE(testing::Message() << arg.toStdString() << ", round " << round);
      MouseTo(600, 600);
      std::vector<std::unique_ptr<TSaverRun>> savers;
      savers.push_back(std::make_unique<TSaverRun>(*Display));
      for (int i = 1; i < Starts; ++i)
        savers.push_back(std::make_unique<TSaverRun>(*Display, QString(), savers.front()->RuntimeDir()));
      for (auto &saver : savers) saver->Start({arg});
      // A process's end is seen once it is waited for.
      const auto stillRunning = [&savers] {
        return int(std::count_if(savers.begin(), savers.end(), [](const auto &s) { return !s->WaitForExit(1); }));
      };
      int running = Starts;
      for (int waited = 0; waited < 40000 && running > 1; waited += 100) {
        QThread::msleep(100);
        running = stillRunning();
      }
      QThread::msleep(1000); // one that would stay on too has started by now
      running = stillRunning();
      EXPECT_EQ(running, 1) << "instances running";
      EXPECT_EQ(ScreenForms(), 1);
    }
  }
}

TEST_F(InstanceE2E, EveryNameTakenRefusesToStart) {
  MouseTo(600, 600);
  TSaverRun saver(*Display);
  for (int i = 0; i < SocketNames; ++i) ASSERT_TRUE(QDir().mkdir(SocketName(saver.RuntimeDir(), i)));
  const QString errors = saver.RuntimeDir() + QStringLiteral("/stderr.txt");
  {
    TStderrToFile capture(errors);
    saver.Start({QStringLiteral("/S")});
  }
  ASSERT_TRUE(saver.WaitForExit(EndMs)) << "started without the single-instance check";
  EXPECT_NE(saver.ExitCode(), 0);
  EXPECT_FALSE(saver.WaitForWindow(QStringLiteral("ScreenForm"), 100));
  const QString said = ReadText(errors);
  EXPECT_EQ(said.count(u'\n'), 1) << said.toStdString();
}

} // namespace

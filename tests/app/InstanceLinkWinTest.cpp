// The single-instance link over Windows' named pipe (run under Wine by
// scripts/windows.sh). The running instance lives on a thread with an event
// loop of its own; the newcomer asks from the test's thread, as it asks
// before any Qt application exists.
#include "app/InstanceLink.h"

#include <QEventLoop>
#include <QThread>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <windows.h>

namespace {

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

std::wstring PipePath() { return (QStringLiteral("\\\\.\\pipe\\") + InstanceSocketPath()).toStdWString(); }

} // namespace

TEST(InstancePipe, NamedForTheUserAndNeverBlocked) {
  EXPECT_TRUE(InstanceSocketPath().startsWith(QStringLiteral("orvotron-screensaver-S-1-")))
      << qPrintable(InstanceSocketPath());
  EXPECT_FALSE(InstanceSocketBlocked());
  EXPECT_EQ(AskRunningInstance(), -1) << "no instance runs";
}

TEST(InstancePipe, TheRunningInstanceDecides) {
  const struct {
    const char *name;
    int reply;
  } cases[] = {
      {"stays", 1},
      {"gives way", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TRunningInstance running(c.reply);
    ASSERT_TRUE(running.IsListening());
    EXPECT_EQ(AskRunningInstance(), c.reply);
    if (c.reply == 0) {
      EXPECT_EQ(AskRunningInstance(), -1) << "an instance that gave way still answers";
    }
  }
}

// A pipe of our name that takes the connection and never answers: the
// question ends at its own deadline.
TEST(InstancePipe, AnInstanceThatNeverAnswersIsNoInstance) {
  const HANDLE squatter = CreateNamedPipeW(PipePath().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                           1, 512, 512, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  std::promise<int> reply;
  std::future<int> asked = reply.get_future();
  std::thread newcomer([&reply] { reply.set_value(AskRunningInstance()); });
  const bool ended = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  CloseHandle(squatter); // lets a newcomer that is still waiting go
  newcomer.join();
  EXPECT_TRUE(ended) << "still asking after 10 s";
  EXPECT_EQ(asked.get(), -1);
}

// The queue of changes waiting for the main thread, and their delivery there.

#include "kelvo/ChangeQueue.h"
#include "TestSupport.h"
#include "kelvo/SharedState.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using kelvo::ChangeQueue;
using kelvo::SharedState;
using testing_support::waitUntil;
using namespace std::chrono_literals;

namespace {

using Changes = std::vector<std::pair<int, QByteArray>>;

// Empties the queue as it reads, so checks made after this call see a drained queue.
Changes TakeAll(ChangeQueue &queue) {
  Changes taken;
  while (auto change = queue.take())
    taken.push_back({change->id, change->value});
  return taken;
}

TEST(ChangeQueue, KeepsTheLatestValueOfEachVariableInTheOrderTheyCame) {
  const struct {
    const char *name;
    Changes put;
    Changes taken;
  } cases[] = {
      {"distinct variables in order", {{1, "a"}, {2, "b"}, {3, "c"}}, {{1, "a"}, {2, "b"}, {3, "c"}}},
      {"one variable collapses", {{5, "1"}, {5, "2"}, {5, "3"}}, {{5, "3"}}},
      {"a replaced value goes to the back", {{1, "a"}, {2, "b"}, {1, "A"}}, {{2, "b"}, {1, "A"}}},
      {"the empty value is a value", {{7, "x"}, {7, ""}}, {{7, ""}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ChangeQueue queue;
    for (const auto &[id, value] : c.put)
      EXPECT_TRUE(queue.put(id, value));
    // Draining must bring the byte count back to zero even where values were replaced: "1", "2",
    // "3" for variable 5 leave one byte waiting, not three.
    EXPECT_EQ(TakeAll(queue), c.taken);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0);
  }
}

TEST(ChangeQueue, RefusesWhatWouldPassItsBoundsAndStaysAsItWas) {
  ChangeQueue queue;
  for (int id = 0; id < ChangeQueue::MaxVariables; ++id)
    ASSERT_TRUE(queue.put(id, "v"));
  // Ids 0 to MaxVariables - 1 are waiting, so -1 is a new variable and needs a place of its own,
  // while 0 in the next call already has one.
  EXPECT_FALSE(queue.put(-1, "one variable too many"));
  EXPECT_TRUE(queue.put(0, "a new value of a waiting variable still fits"));
  EXPECT_EQ(queue.size(), ChangeQueue::MaxVariables);

  ChangeQueue bytes;
  // Leaves room for exactly 10 bytes: 11 are refused, 10 still fit, so the bound itself may be
  // reached.
  ASSERT_TRUE(bytes.put(1, QByteArray(ChangeQueue::MaxBytes - 10, 'x')));
  EXPECT_FALSE(bytes.put(2, QByteArray(11, 'y')));
  EXPECT_TRUE(bytes.put(2, QByteArray(10, 'y')));
  EXPECT_TRUE(bytes.put(1, "small")) << "a value replaced frees its room";
  // 5 bytes of "small" and the 10 of variable 2; the refused 11 bytes were never counted.
  EXPECT_EQ(bytes.bytes(), 15);
}

// Every change takes the handler 2 ms: a thousand of them would keep the main
// thread from everything else for two seconds if delivered in one go.
TEST(ChangeDelivery, ComesInSlicesBetweenWhichTimersAndInputRun) {
  auto state = std::make_shared<SharedState>();
  int delivered = 0;
  state->setHandler([&](int, const QByteArray &) {
    ++delivered;
    QThread::msleep(2);
  });
  // The ids differ because changes of one variable would collapse into a single delivery. No event
  // loop runs here, so all thousand are waiting before the first is delivered.
  for (int id = 0; id < 1000; ++id)
    ASSERT_EQ(state->queueChange(id, "value"), SharedState::Queued::Yes);
  // Stays -1 if the timer never fires, which the check for more than 0 also catches.
  int deliveredWhenTimerRan = -1;
  // Set up after the changes were queued, so a first slice is expected ahead of it.
  QTimer::singleShot(0, [&] { deliveredWhenTimerRan = delivered; });
  ASSERT_TRUE(waitUntil([&] { return delivered == 1000; }, 10s));
  EXPECT_GT(deliveredWhenTimerRan, 0);
  // 20 deliveries take the handler at least 40 ms.
  EXPECT_LE(deliveredWhenTimerRan, 20) << "the timer waited for more than one slice";
}

TEST(ChangeDelivery, AQueueOverItsBoundIsGivenUpWhole) {
  auto state = std::make_shared<SharedState>();
  std::vector<int> delivered;
  state->setHandler([&](int id, const QByteArray &) { delivered.push_back(id); });
  for (int id = 0; id < ChangeQueue::MaxVariables; ++id)
    ASSERT_EQ(state->queueChange(id, "v"), SharedState::Queued::Yes);
  EXPECT_EQ(state->queueChange(-1, "over the bound"), SharedState::Queued::Full);
  // What came before the overflow is as old as what was lost with it: the
  // caller reads every value afresh instead.
  waitUntil([] { return false; }, 100ms);
  EXPECT_TRUE(delivered.empty());
  // Giving up the queue does not close it: the next change is accepted and reaches the same
  // handler, with none of the earlier ids before it.
  EXPECT_EQ(state->queueChange(5, "after"), SharedState::Queued::Yes);
  ASSERT_TRUE(waitUntil([&] { return !delivered.empty(); }));
  EXPECT_EQ(delivered, std::vector<int>{5});
}

} // namespace

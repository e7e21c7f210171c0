#include "util/LastingWorker.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

// Jobs run on one thread, not the caller's, in the order they were given.
TEST(LastingWorker, RunsEveryJobOnOneOtherThreadInOrder) {
  std::vector<int> order; // touched by the worker alone until the last get()
  std::vector<std::future<std::thread::id>> jobs;
  for (int i = 0; i < 50; ++i)
    jobs.push_back(TLastingWorker::Run([&order, i] {
      order.push_back(i);
      return std::this_thread::get_id();
    }));
  const std::thread::id first = jobs.front().get();
  EXPECT_NE(first, std::this_thread::get_id());
  for (size_t i = 1; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].get(), first);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// A job that throws hands its exception to whoever waits for it, and the
// thread goes on serving the next.
TEST(LastingWorker, AThrowingJobReachesItsCallerAndTheNextJobStillRuns) {
  auto failing = TLastingWorker::Run([]() -> int { throw std::runtime_error("no picture"); });
  auto next = TLastingWorker::Run([] { return 7; });
  EXPECT_THROW(failing.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 7);
}

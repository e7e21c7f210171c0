#include "util/LastingWorker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct TQueue {
  std::mutex Lock;
  std::condition_variable Ready;
  std::deque<std::function<void()>> Jobs;

  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(Lock);
        Ready.wait(hold, [this] { return !Jobs.empty(); });
        job = std::move(Jobs.front());
        Jobs.pop_front();
      }
      job();
    }
  }
};

// Made on first use and never destroyed: the thread may still wait on it
// while the process's static objects are torn down.
TQueue &Queue() {
  static TQueue *queue = [] {
    auto *made = new TQueue;
    std::thread([made] { made->Serve(); }).detach();
    return made;
  }();
  return *queue;
}

} // namespace

void TLastingWorker::Post(std::function<void()> job) {
  TQueue &queue = Queue();
  {
    std::lock_guard<std::mutex> hold(queue.Lock);
    queue.Jobs.push_back(std::move(job));
  }
  queue.Ready.notify_one();
}

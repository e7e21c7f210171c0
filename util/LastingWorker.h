#pragma once
// One thread that lives as long as the process and runs the jobs it is given,
// one after the other, in the order given.
//
// Work that would otherwise get a thread of its own (std::async) comes here,
// because a thread that ends runs the thread-exit cleanup of every library it
// touched, and under MinGW's thread support the cleanup of Qt's per-thread
// regular-expression stacks has crashed the program at such an end. A thread
// that never ends runs none of it; the process's end takes it along.

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

class TLastingWorker {
public:
  // Runs `job` on the lasting thread; the future holds its result, or what
  // it threw.
  template <class F> static auto Run(F job) -> std::future<std::invoke_result_t<F>> {
    using TResult = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<TResult()>>(std::move(job));
    std::future<TResult> result = task->get_future();
    Post([task] { (*task)(); });
    return result;
  }

private:
  static void Post(std::function<void()> job);
};

// The worker team of the chain driver.
#include "threads.h"

#include <exception>
#include <system_error>

namespace curesampler {

thread_team::thread_team(int threads) noexcept {
  const int want = threads > 1 ? threads - 1 : 0;
  try {
    workers_.reserve(static_cast<std::size_t>(want));
    for (int i = 0; i < want; ++i) workers_.emplace_back([this] { work(); });
  } catch (...) {
    // std::system_error or std::bad_alloc: go on with the workers started.
  }
}

thread_team::~thread_team() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  start_cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void thread_team::drain() {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < n_;
       i = next_.fetch_add(1, std::memory_order_relaxed))
    fn_(ctx_, i);
}

void thread_team::run(std::size_t n, void (*fn)(void*, std::size_t),
                      void* ctx) noexcept {
  {
    std::lock_guard<std::mutex> lock(m_);
    n_ = n;
    fn_ = fn;
    ctx_ = ctx;
    next_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<int>(workers_.size());
    ++generation_;
  }
  start_cv_.notify_all();
  drain();
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, [this] { return busy_ == 0; });
}

void thread_team::work() {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_);
      start_cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    drain();
    std::lock_guard<std::mutex> lock(m_);
    if (--busy_ == 0) done_cv_.notify_one();
  }
}

}  // namespace curesampler

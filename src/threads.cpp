// The worker team of the chain driver.
#include "fp_contract.h"

#include "threads.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace curesampler {

namespace {

// In nanoseconds, so 0.1 ms of polling before a wait falls back to a condition variable.
constexpr std::int64_t spin_ns = 100000;

thread_local int team_member = 0;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Calls done() until it holds or about spin_ns have passed; its last value.
template <class F>
bool spin_until(F&& done) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned k = 1;; ++k) {
    if (done()) return true;
    cpu_relax();
    // The clock is read on every 64th try only, so the wait can overrun spin_ns slightly.
    if ((k & 63u) == 0 &&
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start)
                .count() > spin_ns)
      return done();
  }
}

}  // namespace

thread_team::thread_team(int threads) noexcept {
  const int want = threads > 1 ? threads - 1 : 0;
  try {
    runs_.reset(new run_of[static_cast<std::size_t>(want) + 1]);
    workers_.reserve(static_cast<std::size_t>(want));
    for (int i = 0; i < want; ++i)
      workers_.emplace_back([this, i] { work(i + 1); });
  } catch (...) {
    // std::system_error or std::bad_alloc: go on with the workers started
    // (none without the runs).
    if (!runs_) return;
  }
  // Workers already started read this only in drain(), after acquiring a generation that run()
  // releases later.
  members_ = static_cast<int>(workers_.size()) + 1;
}

thread_team::~thread_team() {
  {
    // Setting stop_ under m_ keeps a worker from testing it, missing the notify and then sleeping
    // for good.
    std::lock_guard<std::mutex> lock(m_);
    stop_.store(true);
  }
  start_cv_.notify_all();
  for (auto& t : workers_) t.join();
}

// Own run first, then the others' in cyclic order. fetch_add hands each index to one thread; a
// finished run's counter merely passes its end.
void thread_team::drain(int self) {
  for (int k = 0; k < members_; ++k) {
    run_of& r = runs_[static_cast<std::size_t>((self + k) % members_)];
    for (std::size_t i = r.next.fetch_add(1, std::memory_order_relaxed);
         i < r.end; i = r.next.fetch_add(1, std::memory_order_relaxed))
      fn_(ctx_, i);
  }
}

void thread_team::run(std::size_t n, void (*fn)(void*, std::size_t),
                      void* ctx) noexcept {
  // No worker is inside drain() here: the previous run waited for them all.
  fn_ = fn;
  ctx_ = ctx;
  const std::size_t m = static_cast<std::size_t>(members_);
  for (std::size_t p = 0; p < m; ++p) {
    // With n = 10 and m = 4 the runs are 0-1, 2-4, 5-6 and 7-9; with n < m some are empty.
    runs_[p].next.store(n * p / m, std::memory_order_relaxed);
    runs_[p].end = n * (p + 1) / m;
  }
  // Set before the generation changes, since a worker may finish and decrement it at once.
  busy_.store(static_cast<int>(workers_.size()), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(m_);
    // The release publishes the job to workers that acquire the generation.
    generation_.fetch_add(1, std::memory_order_release);
    // A worker counts itself and tests the generation under m_, so it is either seen here or sees
    // the new job.
    if (sleeping_ > 0) start_cv_.notify_all();
  }
  drain(0);
  auto all_done = [this] { return busy_.load(std::memory_order_acquire) == 0; };
  if (spin_until(all_done)) return;
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, all_done);
}

int thread_team::member() noexcept { return team_member; }

void thread_team::work(int self) {
  team_member = self;
  std::uint64_t seen = 0;
  for (;;) {
    auto announced = [&] {
      return stop_.load(std::memory_order_acquire) ||
             generation_.load(std::memory_order_acquire) != seen;
    };
    if (!spin_until(announced)) {
      std::unique_lock<std::mutex> lock(m_);
      ++sleeping_;
      start_cv_.wait(lock, announced);
      --sleeping_;
    }
    if (stop_.load(std::memory_order_acquire)) return;
    // No generation can be skipped: run() waits for this worker's decrement of busy_ before
    // another job starts.
    seen = generation_.load(std::memory_order_acquire);
    drain(self);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Taking m_ keeps the notify from falling between the caller's test of busy_ and its sleep.
      std::lock_guard<std::mutex> lock(m_);
      done_cv_.notify_one();
    }
  }
}

}  // namespace curesampler

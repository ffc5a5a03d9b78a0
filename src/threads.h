// A team of worker threads for the chain driver's per-subject work. The
// team is started and joined within one call of the driver, so no thread
// outlives it (a forked R process starts with none), and its workers never
// call R: they only run the computations handed to them.
#ifndef CURESAMPLER_THREADS_H
#define CURESAMPLER_THREADS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace curesampler {

class thread_team {
 public:
  // A team of `threads` threads in all, the caller's among them. When the
  // system refuses a worker, the team keeps those it has: a smaller team
  // gives the same results.
  explicit thread_team(int threads) noexcept;
  ~thread_team();
  thread_team(const thread_team&) = delete;
  thread_team& operator=(const thread_team&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // The calling thread's place in the team whose run() called it: 0 for
  // the thread that called run() (and for any thread outside a team), 1 to
  // size() - 1 for the workers. Work may keep scratch space a member.
  static int member() noexcept;

  // Calls fn(ctx, i) once for each i in 0..n-1, spread over the team, the
  // calling thread taking part; returns when every call has returned. fn
  // must not throw. Each thread starts on its own run of consecutive i, the
  // same from call to call, so that the data of those i stay in the caches
  // near it; one that finishes its run early helps with the others'. Which
  // thread runs which i may still vary, so each i must write only what
  // belongs to it.
  void run(std::size_t n, void (*fn)(void*, std::size_t), void* ctx) noexcept;

  template <class F>
  void for_each(std::size_t n, F& f) noexcept {
    if (workers_.empty() || n <= 1) {
      for (std::size_t i = 0; i < n; ++i) f(i);
      return;
    }
    run(n, [](void* c, std::size_t i) { (*static_cast<F*>(c))(i); }, &f);
  }

 private:
  void work(int self);
  void drain(int self);

  std::vector<std::thread> workers_;
  // A job is announced by a new generation. Between the jobs of one sweep
  // the gaps are a few microseconds, so a waiting thread first watches for
  // the next job for a while (spin_ns), and only then sleeps on the
  // condition, which costs a wake-up of tens of microseconds per job.
  std::mutex m_;
  std::condition_variable start_cv_, done_cv_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> busy_{0};  // workers not yet done with the current job
  int sleeping_ = 0;          // workers waiting on start_cv_, under m_
  // The run of i of each thread (the caller's first), each on a cache line
  // of its own.
  struct alignas(64) run_of {
    std::atomic<std::size_t> next{0};
    std::size_t end = 0;
  };
  std::unique_ptr<run_of[]> runs_;
  int members_ = 1;
  void (*fn_)(void*, std::size_t) = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace curesampler

#endif

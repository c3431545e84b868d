// One pool of threads for the whole process. Its threads sleep while there is no work, and a
// waiting thread spins only briefly, so that on a machine whose processors are busy with
// other programs the pool takes little from them and nothing waits for a thread that is not
// running: the items of a call are taken one at a time, and the caller takes them too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/work_sharing.h"

namespace morvel {
namespace {

// How long a thread out of work keeps looking before it sleeps. A run's next time step comes
// within a few microseconds, and going to sleep and being woken cost tens of them; a longer
// spin would take processor time from other programs.
constexpr auto kSpinBound = std::chrono::microseconds(50);

void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `done()` holds or the bound has passed; returns whether it holds.
template <class Done>
bool SpinUntil(Done done) noexcept {
  const auto end = std::chrono::steady_clock::now() + kSpinBound;
  for (unsigned i = 1;; ++i) {
    if (done()) return true;
    if (i % 64 == 0 && std::chrono::steady_clock::now() > end) return done();
    Pause();
  }
}

// One call of ShareWork, on its caller's stack.
struct Job {
  Job(std::int64_t itemCount, int threadCount, WorkItems items)
      : count(itemCount), threads(threadCount), work(items) {}

  bool HasRoom() const noexcept {
    return joined < threads && next.load(std::memory_order_relaxed) < count;
  }

  void TakeItems(int slot) noexcept {
    for (std::int64_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      work(slot, item);
    }
  }

  const std::int64_t count;
  const int threads;
  const WorkItems work;
  std::atomic<std::int64_t> next{0};
  int joined = 1;               // threads given a slot; the caller has slot 0 (pool mutex)
  std::atomic<int> helpers{0};  // pool threads working on the job (changed under the mutex)
};

class Pool {
 public:
  static Pool& Shared() {
    static Pool pool;
    return pool;
  }

  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      generation_.fetch_add(1, std::memory_order_release);  // ends the spinning too
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void Run(Job& job) {
    {
      const std::lock_guard lock(mutex_);
      capacity_ = std::max(capacity_, job.threads);
      Grow();
      ++busy_;
      open_.push_back(&job);
      generation_.fetch_add(1, std::memory_order_release);
      WakeOneIfUseful(job);
    }
    job.TakeItems(0);
    {
      const std::lock_guard lock(mutex_);
      open_.erase(std::find(open_.begin(), open_.end(), &job));
      --busy_;
    }
    // No helper joins now; wait for those that did to finish their last item.
    const auto helped = [&] { return job.helpers.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(helped)) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, helped);
    }
  }

 private:
  // Starts threads until the caller and the pool make capacity_; with fewer, calls still
  // complete, on fewer threads.
  void Grow() {
    try {
      while (static_cast<int>(workers_.size()) + 1 < capacity_) {
        workers_.emplace_back([this] { Serve(); });
      }
    } catch (const std::system_error&) {
    }
  }

  // Under the mutex. One more thread only while it would find an item and a free processor.
  void WakeOneIfUseful(const Job& job) {
    if (sleeping_ > wakes_ && busy_ < capacity_ && job.HasRoom()) {
      ++wakes_;
      wake_.notify_one();
    }
  }

  Job* JoinableJob() const {
    if (busy_ >= capacity_) return nullptr;
    for (Job* job : open_) {
      if (job->HasRoom()) return job;
    }
    return nullptr;
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      Job* const job = JoinableJob();
      if (job == nullptr) {
        const unsigned seen = generation_.load(std::memory_order_relaxed);
        lock.unlock();
        const bool posted =
            SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; });
        lock.lock();
        if (posted) continue;
        ++sleeping_;
        wake_.wait(lock, [&] { return stop_ || wakes_ > 0; });
        --sleeping_;
        if (wakes_ > 0) --wakes_;
        continue;
      }
      const int slot = job->joined++;
      job->helpers.fetch_add(1, std::memory_order_relaxed);
      ++busy_;
      WakeOneIfUseful(*job);
      lock.unlock();
      job->TakeItems(slot);
      lock.lock();
      --busy_;
      // Under the mutex: once the caller sees 0 it may return and end the job.
      if (job->helpers.fetch_sub(1, std::memory_order_release) == 1) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // a sleeping pool thread is wanted
  std::condition_variable done_;  // a job's last helper has left it
  std::vector<std::thread> workers_;
  std::vector<Job*> open_;  // the jobs whose callers are still taking items
  int capacity_ = 1;        // the most threads any call asked for
  int busy_ = 0;            // callers taking items and pool threads inside a job
  int sleeping_ = 0;
  int wakes_ = 0;  // wake-ups sent and not yet taken by a sleeping thread
  bool stop_ = false;
  std::atomic<unsigned> generation_{0};  // counts the jobs ever opened, for the spinning threads
};

}  // namespace

void ShareWork(std::int64_t items, int threads, WorkItems work) {
  if (threads <= 1 || items <= 1) {
    for (std::int64_t item = 0; item < items; ++item) work(0, item);
    return;
  }
  Job job(items, threads, work);
  Pool::Shared().Run(job);
}

}  // namespace morvel

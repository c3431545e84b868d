// One pool of threads for the whole process. Its threads sleep while there is no work, and a
// waiting thread spins only briefly, so that on a machine whose processors are busy with
// other programs the pool takes little from them and nothing waits for a thread that is not
// running: the items of a call are taken in shrinking chunks by whichever thread is free, the
// caller too. Joining a call, taking items and leaving it are single atomic operations, with
// no lock: a step of a run lasts tens of microseconds, and a contended lock costs several.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/thread_count.h"
#include "common/work_sharing.h"

namespace morvel {
namespace {

// How long a thread out of work keeps looking before it sleeps. A run's next time step comes
// within a few microseconds, and going to sleep and being woken cost tens of them; a longer
// spin would take processor time from other programs.
constexpr auto kSpinBound = std::chrono::microseconds(50);

// A chunk is this share of the items left per thread: big chunks early cost few atomic
// operations, small ones late let the threads finish together.
constexpr std::int64_t kChunksPerThread = 2;

// Calls that can be open at once; a further concurrent caller runs its items alone.
constexpr int kCallRecords = 64;

// Whether this thread already counts as busy: taking items of a call, or inside a call of its
// own. A task shared by ShareTasks that shares its steps in turn is one busy thread, not two,
// so that its steps' helpers fill the processors that the tasks leave free.
thread_local bool tBusy = false;

// Marks this thread busy for a scope; says whether it was the one to.
class BusyScope {
 public:
  BusyScope() noexcept : outermost_(!tBusy) { tBusy = true; }
  ~BusyScope() {
    if (outermost_) tBusy = false;
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  bool Outermost() const noexcept { return outermost_; }

 private:
  bool outermost_;
};

void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until `done()` holds or `end` has passed; returns whether it holds.
template <class Done>
bool SpinUntil(std::chrono::steady_clock::time_point end, Done done) noexcept {
  for (unsigned i = 1;; ++i) {
    if (done()) return true;
    if (i % 64 == 0 && std::chrono::steady_clock::now() > end) return done();
    Pause();
  }
}

// A call's state in one word, so that joining is one compare-and-swap: the slots still free
// for pool threads, the slots given so far (the caller holds slot 0) and the pool threads inside.
struct CallState {
  static constexpr int kBits = 10;  // room for kMostThreads
  static constexpr std::uint32_t kMask = (1u << kBits) - 1;
  static constexpr std::uint32_t kOneFree = 1;
  static constexpr std::uint32_t kOneGiven = 1u << kBits;
  static constexpr std::uint32_t kOneInside = 1u << (2 * kBits);

  static std::uint32_t Open(int threads) noexcept {
    return static_cast<std::uint32_t>(threads - 1) * kOneFree + kOneGiven;
  }
  static std::uint32_t Free(std::uint32_t s) noexcept { return s & kMask; }
  static int Given(std::uint32_t s) noexcept { return static_cast<int>((s >> kBits) & kMask); }
  static std::uint32_t Inside(std::uint32_t s) noexcept { return s >> (2 * kBits); }
};
static_assert(kMostThreads <= static_cast<int>(CallState::kMask));

// One call of ShareWork. The pool owns the records, so a thread that looks at one after its
// call has ended finds it closed (or open for a later call, which it may then join), never
// freed memory.
struct alignas(64) CallRecord {
  std::atomic<std::uint32_t> state{0};
  // Written by the caller while the record is closed and empty, read by the threads that
  // joined: the join's acquire makes them visible.
  std::int64_t count = 0;
  std::int64_t parts = 1;
  const WorkItems* work = nullptr;
  alignas(64) std::atomic<std::int64_t> next{0};

  bool TryJoin(int& slot) noexcept {
    std::uint32_t s = state.load(std::memory_order_relaxed);
    while (CallState::Free(s) > 0) {
      const std::uint32_t joined =
          s - CallState::kOneFree + CallState::kOneGiven + CallState::kOneInside;
      if (state.compare_exchange_weak(s, joined, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        slot = CallState::Given(s);
        return true;
      }
    }
    return false;
  }

  void TakeItems(int slot) noexcept {
    const std::int64_t end = count;
    const WorkItems items = *work;
    for (std::int64_t first = next.load(std::memory_order_relaxed); first < end;) {
      const std::int64_t chunk = std::max<std::int64_t>(1, (end - first) / parts);
      if (!next.compare_exchange_weak(first, first + chunk, std::memory_order_relaxed)) continue;
      for (std::int64_t item = first; item < first + chunk; ++item) items(slot, item);
      first = next.load(std::memory_order_relaxed);
    }
    // Nothing left to take: no more threads need to join.
    if (CallState::Free(state.load(std::memory_order_relaxed)) > 0) Close();
  }

  void Close() noexcept { state.fetch_and(~CallState::kMask, std::memory_order_relaxed); }

  void Leave() noexcept {
    const std::uint32_t s =
        state.fetch_sub(CallState::kOneInside, std::memory_order_release) - CallState::kOneInside;
    if (CallState::Inside(s) == 0) state.notify_all();
  }

  // The caller, once it has closed the call: returns when the last pool thread has left it.
  void AwaitHelpers() noexcept {
    const auto helped = [&] {
      return CallState::Inside(state.load(std::memory_order_acquire)) == 0;
    };
    if (SpinUntil(std::chrono::steady_clock::now() + kSpinBound, helped)) return;
    for (std::uint32_t s; CallState::Inside(s = state.load(std::memory_order_acquire)) != 0;) {
      state.wait(s, std::memory_order_acquire);
    }
  }
};

class Pool {
 public:
  static Pool& Shared() {
    static Pool pool;
    return pool;
  }

  Pool() {
    pthread_atfork(nullptr, nullptr, [] { Shared().ForgetThreadsInChild(); });
  }

  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stop_.store(true);
      generation_.fetch_add(1);  // ends the spinning too
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void Run(std::int64_t items, int threads, const WorkItems& work) {
    EnsureCapacity(threads);
    const int index = TakeRecord();
    if (index < 0) {
      for (std::int64_t item = 0; item < items; ++item) work(0, item);
      return;
    }
    CallRecord& call = records_[static_cast<std::size_t>(index)];
    call.count = items;
    call.parts = kChunksPerThread * threads;
    call.work = &work;
    call.next.store(0, std::memory_order_relaxed);
    {
      const BusyScope busy;
      if (busy.Outermost()) busy_.fetch_add(1, std::memory_order_relaxed);
      call.state.store(CallState::Open(threads), std::memory_order_release);
      Announce(threads - 1);
      call.TakeItems(0);
      call.Close();
      if (busy.Outermost()) busy_.fetch_sub(1, std::memory_order_relaxed);
    }
    call.AwaitHelpers();
    inUse_.fetch_and(~(std::uint64_t{1} << index), std::memory_order_release);
  }

 private:
  // The threads that a forked child's pool inherited and must neither join nor destroy: they
  // do not exist in the child. Kept reachable so that leak checkers do not report them.
  struct ParentThreads {
    std::vector<std::thread> threads;
    ParentThreads* earlier;
  };

  // A forked child has only the thread that forked: the pool's threads, the calls they were
  // in and the lock one of them may have held stayed in the parent. The child starts afresh,
  // starting threads again on its first call that wants them.
  void ForgetThreadsInChild() noexcept {
    static ParentThreads* parentThreads = nullptr;
    auto* const kept = new (std::nothrow) ParentThreads{std::move(workers_), parentThreads};
    // Without room for them the child could only hang at exit, joining them.
    if (kept == nullptr) std::terminate();
    parentThreads = kept;
    workers_.clear();
    new (&mutex_) std::mutex();
    new (&wake_) std::condition_variable();
    for (CallRecord& call : records_) call.state.store(0, std::memory_order_relaxed);
    inUse_.store(0, std::memory_order_relaxed);
    busy_.store(0, std::memory_order_relaxed);
    capacity_.store(1, std::memory_order_relaxed);
    sleeping_.store(0, std::memory_order_relaxed);
  }

  // Starts threads until the callers' largest count is reached (the caller being one of them);
  // with fewer, calls still complete, on fewer threads.
  void EnsureCapacity(int threads) {
    if (threads <= capacity_.load(std::memory_order_relaxed)) return;
    const std::lock_guard lock(mutex_);
    if (threads <= capacity_.load(std::memory_order_relaxed)) return;
    try {
      while (static_cast<int>(workers_.size()) + 1 < threads) {
        workers_.emplace_back([this] { Serve(); });
      }
    } catch (const std::system_error&) {
    }
    capacity_.store(threads, std::memory_order_relaxed);
  }

  int TakeRecord() noexcept {
    std::uint64_t used = inUse_.load(std::memory_order_relaxed);
    while (used != ~std::uint64_t{0}) {
      const int index = std::countr_one(used);
      if (inUse_.compare_exchange_weak(used, used | (std::uint64_t{1} << index),
                                       std::memory_order_acquire, std::memory_order_relaxed)) {
        return index;
      }
    }
    return -1;
  }

  // Tells the spinning threads that a call has opened, and wakes as many sleeping ones as it
  // has free slots.
  void Announce(int wanted) {
    generation_.fetch_add(1);
    const int sleeping = sleeping_.load();
    if (sleeping == 0) return;
    { const std::lock_guard lock(mutex_); }  // a thread about to sleep is now waiting
    if (wanted >= sleeping) {
      wake_.notify_all();
    } else {
      for (int i = 0; i < wanted; ++i) wake_.notify_one();
    }
  }

  // One more busy thread, unless that would keep more busy than any caller asked for.
  bool TakeBusy() noexcept {
    int busy = busy_.load(std::memory_order_relaxed);
    do {
      if (busy >= capacity_.load(std::memory_order_relaxed)) return false;
    } while (!busy_.compare_exchange_weak(busy, busy + 1, std::memory_order_relaxed));
    return true;
  }

  // Joins an open call with a free slot and takes its items; returns whether it found one.
  bool Help() noexcept {
    for (std::uint64_t open = inUse_.load(std::memory_order_acquire); open != 0; open &= open - 1) {
      CallRecord& call = records_[static_cast<std::size_t>(std::countr_zero(open))];
      if (CallState::Free(call.state.load(std::memory_order_relaxed)) == 0) continue;
      if (!TakeBusy()) return false;
      int slot = 0;
      const bool joined = call.TryJoin(slot);
      if (joined) {
        const BusyScope busy;
        call.TakeItems(slot);
        call.Leave();
      }
      busy_.fetch_sub(1, std::memory_order_relaxed);
      if (joined) return true;
    }
    return false;
  }

  void Serve() {
    auto spinEnd = std::chrono::steady_clock::now() + kSpinBound;
    while (!stop_.load(std::memory_order_relaxed)) {
      const unsigned seen = generation_.load();
      if (Help()) {
        spinEnd = std::chrono::steady_clock::now() + kSpinBound;
        continue;
      }
      const auto announced = [&] { return generation_.load(std::memory_order_acquire) != seen; };
      if (SpinUntil(spinEnd, announced)) continue;
      std::unique_lock lock(mutex_);
      sleeping_.fetch_add(1);
      wake_.wait(lock, [&] { return stop_.load() || generation_.load() != seen; });
      sleeping_.fetch_sub(1);
      lock.unlock();
      spinEnd = std::chrono::steady_clock::now() + kSpinBound;
    }
  }

  std::array<CallRecord, kCallRecords> records_;
  alignas(64) std::atomic<std::uint64_t> inUse_{0};  // the records taken by callers
  alignas(64) std::atomic<unsigned> generation_{0};  // counts the calls ever opened
  alignas(64) std::atomic<int> busy_{0};  // callers taking items and pool threads inside a call
  std::atomic<int> capacity_{1};          // the most threads any call asked for
  std::atomic<int> sleeping_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;              // for starting threads and for sleeping
  std::condition_variable wake_;  // a call has opened, or the pool is ending
  std::vector<std::thread> workers_;
};

}  // namespace

void ShareWork(std::int64_t items, int threads, WorkItems work) {
  threads = std::min(threads, kMostThreads);
  if (threads <= 1 || items <= 1) {
    for (std::int64_t item = 0; item < items; ++item) work(0, item);
    return;
  }
  Pool::Shared().Run(items, threads, work);
}

}  // namespace morvel

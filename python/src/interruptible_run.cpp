#include "interruptible_run.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace morvel::python {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSignalPollInterval = std::chrono::milliseconds(20);
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// Python runs its signal handlers, and so raises KeyboardInterrupt, on the main thread only.
bool OnMainThread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// The first Python error that asked the run to stop. Touched only with the GIL held.
class Interruption {
 public:
  void Stop(py::error_already_set&& error) {
    if (!error_) error_.emplace(std::move(error));
    token_.Cancel();
  }
  bool Stopped() const { return error_.has_value(); }
  const CancelToken* Token() const { return &token_; }
  // Raises the error that stopped the run, if any.
  void RaiseIfStopped() {
    if (error_) throw std::move(*error_);
  }

 private:
  CancelToken token_;
  std::optional<py::error_already_set> error_;
};

// The run goes to a worker thread while this one, the main thread, waits and checks for signals.
void RunWatchingSignals(const std::function<void()>& run, Interruption& interruption) {
  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool finished = false;
  std::thread worker([&] {
    run();
    const std::lock_guard lock(mutex);
    finished = true;
    finishedChanged.notify_one();
  });
  std::unique_lock lock(mutex);
  while (!finishedChanged.wait_for(lock, kSignalPollInterval, [&] { return finished; })) {
    lock.unlock();
    {
      const py::gil_scoped_acquire gil;
      if (PyErr_CheckSignals() != 0) interruption.Stop(py::error_already_set());
    }
    lock.lock();
  }
  lock.unlock();
  worker.join();
}

}  // namespace

void RunInterruptibly(const std::function<void(const RunOptions&)>& run, RunOptions options,
                      const py::object& progress) {
  Interruption interruption;
  options.cancel = interruption.Token();
  if (!progress.is_none()) {
    options.progress = [&, last = Clock::time_point{}](std::int64_t done,
                                                       std::int64_t total) mutable {
      const Clock::time_point now = Clock::now();
      if (done < total && now - last < kProgressInterval) return;
      last = now;
      const py::gil_scoped_acquire gil;
      if (interruption.Stopped()) return;
      try {
        progress(done, total);
      } catch (py::error_already_set& error) {
        interruption.Stop(std::move(error));
      }
    };
  }

  std::exception_ptr failure;
  const auto runKeepingFailure = [&] {
    try {
      run(options);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  if (OnMainThread()) {
    const py::gil_scoped_release release;
    RunWatchingSignals(runKeepingFailure, interruption);
  } else {
    const py::gil_scoped_release release;
    runKeepingFailure();
  }
  // A Ctrl-C that came as the run ended still stops the caller.
  interruption.RaiseIfStopped();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace morvel::python

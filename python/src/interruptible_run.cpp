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

constexpr auto kCheckInterval = std::chrono::milliseconds(20);

bool OnMainThread() {
  const py::module_ threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// The first Python error that asked the run to stop. Touched only with the GIL held.
class Interruption {
 public:
  // Off the main thread PyErr_CheckSignals does nothing and returns 0.
  void CheckSignals() {
    if (PyErr_CheckSignals() != 0) Stop(py::error_already_set());
  }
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

void RunWhileWatchingSignals(const std::function<void()>& run, Interruption& interruption) {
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
  while (!finishedChanged.wait_for(lock, kCheckInterval, [&] { return finished; })) {
    lock.unlock();
    {
      const py::gil_scoped_acquire gil;
      interruption.CheckSignals();
    }
    lock.lock();
  }
  lock.unlock();
  worker.join();
}

}  // namespace

void RunInterruptibly(const std::function<void(const RunOptions&)>& run, RunOptions options,
                      const py::object& progress, SignalWatch watch) {
  Interruption interruption;
  options.cancel = interruption.Token();
  options.progress = [&, last = Clock::now()](std::int64_t done, std::int64_t total) mutable {
    const Clock::time_point now = Clock::now();
    if (done < total && now - last < kCheckInterval) return;
    last = now;
    const py::gil_scoped_acquire gil;
    if (interruption.Stopped()) return;
    interruption.CheckSignals();
    if (interruption.Stopped() || progress.is_none()) return;
    try {
      progress(done, total);
    } catch (py::error_already_set& error) {
      interruption.Stop(std::move(error));
    }
  };

  std::exception_ptr failure;
  const auto runKeepingFailure = [&] {
    try {
      run(options);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  {
    const bool watchWhileAWorkerRuns = watch == SignalWatch::kWhileAWorkerRuns && OnMainThread();
    const py::gil_scoped_release release;
    if (watchWhileAWorkerRuns) {
      RunWhileWatchingSignals(runKeepingFailure, interruption);
    } else {
      runKeepingFailure();
    }
  }
  // A Ctrl-C that came as the run ended still stops the caller.
  interruption.RaiseIfStopped();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace morvel::python

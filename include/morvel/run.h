// The public C++ interface: run a migration-reaction case or a plug train from plain C++
// values and get owned results back. Every front end (the command, the Python package, the
// model form, fitting) goes through this header; the results are bit for bit those of the
// exports on the same numbers, and the refusals carry the same messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "morvel/cancel.h"
#include "morvel/error.h"
#include "morvel/export.h"

namespace morvel {

// A dense matrix of doubles, stored row after row.
struct Matrix {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::vector<double> values;  // rows x cols

  double& operator()(std::int32_t r, std::int32_t c) {
    return values[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                  static_cast<std::size_t>(c)];
  }
  double operator()(std::int32_t r, std::int32_t c) const {
    return values[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                  static_cast<std::size_t>(c)];
  }
  std::span<const double> Row(std::int32_t r) const {
    return {values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols),
            static_cast<std::size_t>(cols)};
  }
};

// How a run is watched, stopped and spread over threads: the one options struct of every run,
// from plain values (RunMigrationCase, RunPlugTrainCase) or from counted arrays (RunMigration,
// RunPlugTrain).
// A field that does not apply to a simulation is ignored by it.
struct RunOptions {
  // Called now and then from the running thread with the steps done and the total.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Checked at least once per step; a cancelled run throws morvel::Cancelled.
  const CancelToken* cancel = nullptr;
  // Threads of one run: 0 takes the default (the process's CPUs, or MORVEL_THREADS).
  int threads = 0;
  // Plug trains: write the snapshot files distribution1 ... distribution2n into this
  // directory; an empty path is the current directory, where PlugsPict writes them.
  // RunPlugTrainCase makes the directory when missing; RunPlugTrain needs it to exist.
  std::optional<std::filesystem::path> snapshotDirectory;
  // Plug trains: called with every snapshot (1-based index, tube matrix) as it is taken, after
  // its file is written; the matrix lives until the call returns.
  std::function<void(std::int32_t index, const Matrix& tube)> snapshotSink;
  // Plug trains: keep every snapshot in PlugTrainResult::snapshots.
  bool keepSnapshots = false;
  // Migration: count the cell updates that the clamp at zero changed, into
  // MigrationResult::clampedUpdates (MigrationLayout::clampedUpdates from RunMigration). Off by
  // default, since the count costs a pass per step.
  bool countClampedUpdates = false;
};

// The arguments of forez as plain values. Term rows are [target, source] (first order) and
// [target, source1, source2] (second order), component numbers from 0.
struct MigrationCase {
  std::vector<double> speeds;
  std::vector<double> firstCoefficients;
  std::vector<double> secondCoefficients;
  std::vector<std::vector<double>> initialProfiles;
  std::vector<std::vector<double>> inletSeries;
  std::vector<std::vector<std::int32_t>> firstTerms;
  std::vector<std::vector<std::int32_t>> secondTerms;
  double runTime = 0;
  double trackLength = 0;
  std::int32_t stepCount = 0;
};

// The traces and the layout that the run chose (see MigrationLayout).
struct MigrationResult {
  Matrix traces;                       // components x time steps
  std::vector<double> adjustedSpeeds;  // the speeds that the grids made of the requested ones
  std::vector<std::int32_t> cellCounts;
  double timeStep = 0;
  // With RunOptions::countClampedUpdates: the cell updates that the clamp at zero changed.
  std::optional<std::int64_t> clampedUpdates;
};

// Runs a case as forez does (a stepCount below 2 is raised to 2); the case is not changed.
MORVEL_API MigrationResult RunMigrationCase(const MigrationCase& c, const RunOptions& options = {});

// The arguments of Plugs as plain values.
struct PlugTrainCase {
  std::vector<double> lengths;
  std::vector<double> values;
  double diffusion = 0;
  std::int32_t cells = 0;
  std::int32_t layers = 0;
};

struct PlugTrainResult {
  std::vector<double> profile;    // one value per axial cell
  std::vector<Matrix> snapshots;  // with RunOptions::keepSnapshots: (layers + 1) x (cells + 4)
};

// Runs a plug train as Plugs does, or as PlugsPict does when options name a snapshot directory.
MORVEL_API PlugTrainResult RunPlugTrainCase(const PlugTrainCase& c, const RunOptions& options = {});

}  // namespace morvel

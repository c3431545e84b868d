// A direct transcription of the migration-reaction run, operation by operation in the written
// order, on plain vectors: the oracle that the library's faster paths must match bit for bit.
// It assumes valid input (the limits the library's run checks enforce).
#pragma once

#include <cstdint>
#include <vector>

namespace morvel::reference {

using Vector = std::vector<double>;
using Matrix = std::vector<Vector>;
using Terms = std::vector<std::vector<std::int32_t>>;
// [slot][grid i][component j][cell k of grid i]
using IndexTable = std::vector<std::vector<std::vector<std::vector<std::int32_t>>>>;
using FractionTable = std::vector<std::vector<Matrix>>;

// Every argument of a run, as the tests and the benchmarks build it for both implementations.
struct Run {
  Vector speeds;
  Vector firstCoefficients;
  Vector secondCoefficients;
  Matrix initialProfiles;
  Matrix inletSeries;
  Terms firstTerms;
  Terms secondTerms;
  double runTime = 1;
  double trackLength = 1;
  std::int32_t stepCount = 2;
};

void ReactionRates(Vector& rates, const Vector& values, const Vector& firstCoefficients,
                   const Vector& secondCoefficients, const Terms& firstTerms,
                   const Terms& secondTerms);
double ClampAdd(double base, double increment);

// `indexTable` and `fractionTable` come shaped [3][C][C]; `grids` and `increments` with C rows.
void BuildGrids(IndexTable& indexTable, FractionTable& fractionTable, Matrix& grids,
                Matrix& increments, Vector& speeds, double timeStep, double trackLength);
// The cell count of every grid of `run`, as BuildGrids chooses them.
Vector GridCellCounts(const Run& run);
// slotValues[(k x C + i) x 3 + slot] for cell k of the target grid, component i; it comes with
// at least n_target x C x 3 values.
void InterpolateOnto(Vector& slotValues, const Matrix& grids, std::int32_t target,
                     const IndexTable& indexTable, const FractionTable& fractionTable);
void RK4Step(Matrix& increments, const Matrix& grids, const IndexTable& indexTable,
             const FractionTable& fractionTable, const Vector& firstCoefficients,
             const Vector& secondCoefficients, const Terms& firstTerms, const Terms& secondTerms);

void ResampleProfiles(Matrix& grids, const Matrix& initialProfiles, Matrix& inletSeries,
                      std::int32_t stepCount);
void ScaleCoefficients(Vector& firstCoefficients, Vector& secondCoefficients, double timeStep);
void RecordTrace(Matrix& traces, const Matrix& grids, std::int32_t step);

// The whole run; changes speeds, coefficients, inlet rows and traces as the library does.
void RunMigration(Vector& speeds, Vector& firstCoefficients, Vector& secondCoefficients,
                  Matrix& traces, const Matrix& initialProfiles, Matrix& inletSeries,
                  const Terms& firstTerms, const Terms& secondTerms, double runTime,
                  double trackLength, std::int32_t stepCount);

}  // namespace morvel::reference

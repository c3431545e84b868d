#include "migration_reference.h"

#include <cmath>

namespace morvel::reference {
namespace {

std::int32_t Trunc(double x) { return static_cast<std::int32_t>(std::trunc(x)); }

// Linear resampling of `source` onto `points` equally spaced target points.
Vector Resample(const Vector& source, std::int32_t points) {
  const auto ls = static_cast<std::int32_t>(source.size());
  Vector target(points);
  const double r = static_cast<double>(ls - 1) / static_cast<double>(points - 1);
  for (std::int32_t j = 0; j < points; ++j) {
    const double x = j * r;
    const std::int32_t k = Trunc(x);
    const double f = x - k;
    target[j] = source[k];
    if (f > 0 && k + 1 < ls) target[j] = (source[k + 1] - source[k]) * f + source[k];
  }
  return target;
}

}  // namespace

void ReactionRates(Vector& rates, const Vector& values, const Vector& firstCoefficients,
                   const Vector& secondCoefficients, const Terms& firstTerms,
                   const Terms& secondTerms) {
  for (double& rate : rates) rate = 0;
  for (std::size_t i = 0; i < firstTerms.size(); ++i) {
    const std::int32_t t = firstTerms[i][0];
    const std::int32_t s = firstTerms[i][1];
    rates[t] = firstCoefficients[i] * values[s] + rates[t];
  }
  for (std::size_t i = 0; i < secondTerms.size(); ++i) {
    const std::int32_t t = secondTerms[i][0];
    const std::int32_t s1 = secondTerms[i][1];
    const std::int32_t s2 = secondTerms[i][2];
    rates[t] = (secondCoefficients[i] * values[s1]) * values[s2] + rates[t];
  }
}

double ClampAdd(double base, double increment) {
  const double sum = base + increment;
  if (sum > 0) return sum;
  return 0;
}

void BuildGrids(IndexTable& indexTable, FractionTable& fractionTable, Matrix& grids,
                Matrix& increments, Vector& speeds, double timeStep, double trackLength) {
  const auto ncomp = static_cast<std::int32_t>(speeds.size());
  for (std::int32_t i = 0; i < ncomp; ++i) {
    double c = std::trunc(trackLength / (timeStep * speeds[i]));
    if (c <= 0) c = 1;
    speeds[i] = trackLength / (c * timeStep);
    std::int32_t n = Trunc(trackLength / (speeds[i] * timeStep)) + 1;
    if (n <= 1) n = 2;
    grids[i].assign(n, 0.0);
    increments[i].assign(n, 0.0);
  }
  for (std::int32_t i = 0; i < ncomp; ++i) {
    const auto ni = static_cast<std::int32_t>(grids[i].size());
    for (std::int32_t j = 0; j < ncomp; ++j) {
      const auto nj = static_cast<std::int32_t>(grids[j].size());
      const double s = (static_cast<double>(nj - 1) / static_cast<double>(ni - 1) - 1) / 2;
      for (std::int32_t slot = 0; slot < 3; ++slot) {
        indexTable[slot][i][j].assign(ni, 0);
        fractionTable[slot][i][j].assign(ni, 0.0);
      }
      for (std::int32_t k = 0; k < ni; ++k) {
        // Exact as long as the product stays below 2^53.
        const double f =
            static_cast<double>(std::int64_t{k} * (nj - 1)) / static_cast<double>(ni - 1);
        indexTable[0][i][j][k] = Trunc(f);
        fractionTable[0][i][j][k] = f - Trunc(f);
        double p1 = f + s;
        if (!(p1 >= 0)) p1 = 0;
        if (!(nj > p1)) p1 = nj - 1;
        indexTable[1][i][j][k] = Trunc(p1);
        fractionTable[1][i][j][k] = p1 - Trunc(p1);
        double p2 = p1 + s;
        if (!(p2 >= 0)) p2 = 0;
        if (!(nj > p2)) p2 = nj - 1;
        indexTable[2][i][j][k] = Trunc(p2);
        fractionTable[2][i][j][k] = p2 - Trunc(p2);
      }
    }
  }
}

Vector GridCellCounts(const Run& run) {
  const std::size_t n = run.speeds.size();
  Vector speeds = run.speeds;
  Matrix grids(n);
  Matrix increments(n);
  IndexTable index(3, std::vector<Terms>(n, Terms(n)));
  FractionTable fraction(3, std::vector<Matrix>(n, Matrix(n)));
  BuildGrids(index, fraction, grids, increments, speeds, run.runTime / (run.stepCount - 1),
             run.trackLength);
  Vector cells;
  for (const Vector& g : grids) cells.push_back(static_cast<double>(g.size()));
  return cells;
}

void InterpolateOnto(Vector& slotValues, const Matrix& grids, std::int32_t target,
                     const IndexTable& indexTable, const FractionTable& fractionTable) {
  const std::size_t ncomp = grids.size();
  const auto nt = static_cast<std::int32_t>(grids[target].size());
  for (std::size_t i = 0; i < ncomp; ++i) {
    for (std::int32_t slot = 0; slot < 3; ++slot) {
      for (std::int32_t k = 0; k < nt; ++k) {
        double& value = slotValues[(k * ncomp + i) * 3 + slot];
        if (static_cast<std::int32_t>(i) == target) {
          value = grids[target][k];
          continue;
        }
        const std::int32_t idx = indexTable[slot][target][i][k];
        const double fr = fractionTable[slot][target][i][k];
        const Vector& x = grids[i];
        if (idx < static_cast<std::int32_t>(x.size()) - 1) {
          value = (x[idx + 1] - x[idx]) * fr + x[idx];
        } else {
          value = x[idx];
        }
      }
    }
  }
}

void RK4Step(Matrix& increments, const Matrix& grids, const IndexTable& indexTable,
             const FractionTable& fractionTable, const Vector& firstCoefficients,
             const Vector& secondCoefficients, const Terms& firstTerms, const Terms& secondTerms) {
  const std::size_t ncomp = grids.size();
  Vector input(ncomp);
  Vector k1(ncomp);
  Vector k2(ncomp);
  Vector k3(ncomp);
  Vector k4(ncomp);
  Vector slotValues;
  const auto rates = [&](Vector& k) {
    ReactionRates(k, input, firstCoefficients, secondCoefficients, firstTerms, secondTerms);
  };
  for (std::size_t p = 0; p < ncomp; ++p) {
    const std::size_t np = grids[p].size();
    slotValues.resize(np * ncomp * 3);
    InterpolateOnto(slotValues, grids, static_cast<std::int32_t>(p), indexTable, fractionTable);
    for (std::size_t k = 0; k < np; ++k) {
      const auto slot = [&](std::size_t j, std::size_t s) {
        return slotValues[(k * ncomp + j) * 3 + s];
      };
      for (std::size_t j = 0; j < ncomp; ++j) input[j] = slot(j, 0);
      rates(k1);
      for (std::size_t j = 0; j < ncomp; ++j) input[j] = ClampAdd(slot(j, 1), k1[j] / 2);
      rates(k2);
      for (std::size_t j = 0; j < ncomp; ++j) input[j] = ClampAdd(slot(j, 1), k2[j] / 2);
      rates(k3);
      for (std::size_t j = 0; j < ncomp; ++j) input[j] = ClampAdd(slot(j, 2), k3[j]);
      rates(k4);
      increments[p][k] = ((k2[p] + k3[p]) * 2 + k1[p] + k4[p]) / 6;
    }
  }
}

void ResampleProfiles(Matrix& grids, const Matrix& initialProfiles, Matrix& inletSeries,
                      std::int32_t stepCount) {
  for (std::size_t i = 0; i < grids.size(); ++i) {
    const auto ld = static_cast<std::int32_t>(grids[i].size());
    if (initialProfiles[i].size() == grids[i].size()) {
      grids[i] = initialProfiles[i];
    } else {
      grids[i] = Resample(initialProfiles[i], ld);
    }
    if (static_cast<std::int32_t>(inletSeries[i].size()) != stepCount) {
      inletSeries[i] = Resample(inletSeries[i], stepCount);
    }
  }
}

void ScaleCoefficients(Vector& firstCoefficients, Vector& secondCoefficients, double timeStep) {
  for (double& c : firstCoefficients) c = c * timeStep;
  for (double& c : secondCoefficients) c = c * timeStep;
}

void RecordTrace(Matrix& traces, const Matrix& grids, std::int32_t step) {
  for (std::size_t i = 0; i < grids.size(); ++i) traces[i][step] = grids[i][grids[i].size() - 1];
}

void RunMigration(Vector& speeds, Vector& firstCoefficients, Vector& secondCoefficients,
                  Matrix& traces, const Matrix& initialProfiles, Matrix& inletSeries,
                  const Terms& firstTerms, const Terms& secondTerms, double runTime,
                  double trackLength, std::int32_t stepCount) {
  const std::size_t ncomp = speeds.size();
  const double dt = runTime / (stepCount - 1);
  Matrix grids(ncomp);
  Matrix increments(ncomp);
  IndexTable indexTable(3, std::vector<Terms>(ncomp, Terms(ncomp)));
  FractionTable fractionTable(3, std::vector<Matrix>(ncomp, Matrix(ncomp)));
  BuildGrids(indexTable, fractionTable, grids, increments, speeds, dt, trackLength);
  ResampleProfiles(grids, initialProfiles, inletSeries, stepCount);
  for (std::size_t i = 0; i < ncomp; ++i) traces[i].resize(stepCount, 0.0);
  ScaleCoefficients(firstCoefficients, secondCoefficients, dt);
  for (std::int32_t t = 0; t < stepCount; ++t) {
    RK4Step(increments, grids, indexTable, fractionTable, firstCoefficients, secondCoefficients,
            firstTerms, secondTerms);
    for (std::size_t i = 0; i < ncomp; ++i) {
      const std::size_t m = grids[i].size() - 1;
      for (std::size_t k = m; k >= 1; --k) {
        grids[i][k] = ClampAdd(grids[i][k - 1], increments[i][k - 1]);
      }
      grids[i][0] = inletSeries[i][t];
    }
    RecordTrace(traces, grids, t);
  }
}

}  // namespace morvel::reference

#include <gtest/gtest.h>

#include "migration/rk4_cell.h"
#include "migration_test_support.h"
#include "migration/building_blocks.h"
#include "morvel/migration.h"

namespace morvel {
namespace {

using test::Terms;
using test::Values;
using test::Vect;

struct Model {
  vect first;
  vect second;
  Imat firstTerms;
  Imat secondTerms;
};

RK4Stages StagesFor(std::int32_t components) {
  RK4Stages s;
  for (vect* v : {&s.input, &s.k1, &s.k2, &s.k3, &s.k4}) v->SetLength(components);
  return s;
}

// Slot values of one cell in which every component has the same value at all three slots.
matr Slots(const std::vector<std::vector<double>>& perComponent) {
  return test::Matr(perComponent);
}

TEST(RK4CellIncrement, FirstOrderDecayStages) {
  RK4Stages s = StagesFor(1);
  const Model m{Vect({-0.1}), {}, Terms({{0, 0}}), {}};
  const double increment =
      RK4CellIncrement(s, Slots({{1, 1, 1}}), 0, m.first, m.second, m.firstTerms, m.secondTerms);
  // Every one of these decimal values is also what the double arithmetic gives exactly.
  EXPECT_EQ(s.k1[0], -0.1);
  EXPECT_EQ(s.k2[0], -0.095);
  EXPECT_EQ(s.k3[0], -0.09525);
  EXPECT_EQ(s.k4[0], -0.090475);
  EXPECT_EQ(increment, -0.0951625);
}

TEST(RK4CellIncrement, ClampedStageInputs) {
  RK4Stages s = StagesFor(1);
  const Model m{Vect({-3}), {}, Terms({{0, 0}}), {}};
  const double increment =
      RK4CellIncrement(s, Slots({{1, 1, 1}}), 0, m.first, m.second, m.firstTerms, m.secondTerms);
  EXPECT_EQ(s.k1[0], -3);
  EXPECT_EQ(s.k2[0], 0);  // the stage-2 input 1 - 1.5 is clamped to 0
  EXPECT_EQ(s.k3[0], -3);
  EXPECT_EQ(s.k4[0], 0);
  EXPECT_EQ(increment, -1.5);
  EXPECT_EQ(ClampAdd(1, increment), 0);
}

// The stage-1 input is the slot-0 value as it is, even below zero; the later inputs are
// clamped. A cell holding -1 with the coefficient -0.1: K1 = 0.1, then 0 for every later stage.
TEST(RK4CellIncrement, FirstStageInputIsNotClamped) {
  RK4Stages s = StagesFor(1);
  const Model m{Vect({-0.1}), {}, Terms({{0, 0}}), {}};
  const double increment =
      RK4CellIncrement(s, Slots({{-1, -1, -1}}), 0, m.first, m.second, m.firstTerms, m.secondTerms);
  EXPECT_EQ(s.k1[0], 0.1);
  EXPECT_EQ(s.k2[0], 0);
  EXPECT_EQ(s.k3[0], 0);
  EXPECT_EQ(s.k4[0], 0);
  EXPECT_EQ(increment, 0.1 / 6);
}

// ((K2 + K3) x 2 + K1 + K4) / 6, not the textbook (K1 + 2 K2 + 2 K3 + K4) / 6: with the
// coefficient -0.013 the two differ in the last bit.
TEST(RK4CellIncrement, WeightsInTheWrittenOrder) {
  RK4Stages s = StagesFor(1);
  const Model m{Vect({-0.013}), {}, Terms({{0, 0}}), {}};
  const double increment =
      RK4CellIncrement(s, Slots({{1, 1, 1}}), 0, m.first, m.second, m.firstTerms, m.secondTerms);
  EXPECT_EQ(increment, -0.012915864976625);
  const double textbook = (s.k1[0] + 2 * s.k2[0] + 2 * s.k3[0] + s.k4[0]) / 6;
  EXPECT_EQ(textbook, -0.012915864976624997);
}

struct GridRun {
  keydim index;
  dkeydim fraction;
  matr grids;
  matr increments;
};

GridRun Grids(const std::vector<double>& speeds, double timeStep, double trackLength) {
  GridRun r;
  const auto n = static_cast<std::int64_t>(speeds.size());
  vect v = Vect(speeds);
  r.grids.SetLength(n);
  r.increments.SetLength(n);
  r.index.SetLength(3, n, n);
  r.fraction.SetLength(3, n, n);
  BuildGrids(r.index, r.fraction, r.grids, r.increments, v, timeStep, trackLength);
  return r;
}

void Step(GridRun& r, const Model& m) {
  RK4Step(r.increments, r.grids, r.index, r.fraction, m.first, m.second, m.firstTerms,
          m.secondTerms);
}

TEST(RK4Step, NoTermsGiveZeroIncrements) {
  GridRun r = Grids({1, 0.5}, 0.1, 1);
  for (vect& g : r.grids) {
    for (double& c : g) c = 3;
  }
  for (vect& g : r.increments) {
    for (double& c : g) c = 99;
  }
  Step(r, {});
  for (const vect& row : r.increments) {
    for (double inc : row) EXPECT_EQ(inc, 0);
  }
}

TEST(RK4Step, SingleGridDecay) {
  GridRun r = Grids({1}, 0.1, 1);
  r.grids[0][4] = 1;
  const std::vector<double> before = Values(r.grids[0]);
  Step(r, {Vect({-0.1}), {}, Terms({{0, 0}}), {}});
  EXPECT_EQ(r.increments[0][4], -0.0951625);
  EXPECT_EQ(r.increments[0][3], 0);
  EXPECT_EQ(Values(r.grids[0]), before);  // the grids are not changed
}

TEST(RK4Step, ConversionBetweenEqualGrids) {
  GridRun r = Grids({1, 1}, 0.1, 1);
  r.grids[0][5] = 2;
  Step(r, {Vect({0.5}), {}, Terms({{1, 0}}), {}});
  EXPECT_EQ(r.increments[1][5], 1);
  EXPECT_EQ(r.increments[0][5], 0);
}

// Grids of 11 and 21 cells; cells 6 and 7 of grid 1 hold 1 and 3, so component 1 is met as
// 1, 2 and 3 by cell 3 of grid 0.
TEST(RK4Step, ShiftedSlotsAcrossGrids) {
  GridRun r = Grids({1, 0.5}, 0.1, 1);
  r.grids[1][6] = 1;
  r.grids[1][7] = 3;
  const Model m{Vect({0.5}), {}, Terms({{0, 1}}), {}};
  Step(r, m);
  EXPECT_EQ(r.increments[0][3], 1);

  tenz slots;
  slots.SetLength(11, 2, 3);
  InterpolateOnto(slots, r.grids, 0, r.index, r.fraction);
  RK4Stages s = StagesFor(2);
  EXPECT_EQ(RK4CellIncrement(s, slots[3], 0, m.first, m.second, m.firstTerms, m.secondTerms), 1);
  EXPECT_EQ(s.k1[0], 0.5);
  EXPECT_EQ(s.k2[0], 1);
  EXPECT_EQ(s.k3[0], 1);
  EXPECT_EQ(s.k4[0], 1.5);
}

TEST(RK4Step, AnEmptyComponentStaysEmpty) {
  GridRun r = Grids({1, 0.5}, 0.1, 1);
  for (double& c : r.grids[1]) c = 2;
  // Component 0 holds 0 everywhere and is a source of every term.
  Step(r, {Vect({-1, 4}), Vect({3}), Terms({{0, 0}, {1, 0}}), Terms({{1, 0, 1}})});
  for (const vect& row : r.increments) {
    for (double inc : row) EXPECT_EQ(inc, 0);
  }
}

}  // namespace
}  // namespace morvel

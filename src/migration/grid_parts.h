// The parts of BuildGrids that the driver uses on their own: it keeps only the slot-0
// positions and derives the other slots as it goes, instead of holding the full tables.
#pragma once

#include <cstdint>

#include "morvel/counted_array.h"

namespace morvel {

// The first part of BuildGrids: adjusts every speed and gives the rows of `grids` and `increments`
// their cell counts.
void SizeGrids(matr& grids, matr& increments, vect& speeds, double timeStep, double trackLength);

// positions[k] = (k x (cellsJ - 1)) / (cellsI - 1), rounded once, for the cellsI cells of
// grid i: where each meets grid j at the start of a step.
void StartPositions(double* positions, std::int32_t cellsI, std::int32_t cellsJ);

}  // namespace morvel

// Plain C++ values of the public interface into the counted arrays of the simulations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morvel/counted_array.h"
#include "morvel/run.h"

namespace morvel {

// The length of `name` as a counted array holds it; longer input is refused by name rather
// than cut short.
std::int32_t CountedLength(std::size_t size, const std::string& name);

vect ToVect(std::span<const double> values, const std::string& name);
matr ToMatr(const std::vector<std::vector<double>>& rows, const std::string& name);
Imat ToImat(const std::vector<std::vector<std::int32_t>>& rows, const std::string& name);

// The other way: counted arrays as plain values.
std::vector<double> ToVector(const vect& v);
std::vector<std::vector<double>> ToRows(const matr& m);
std::vector<std::vector<std::int32_t>> ToRows(const Imat& m);

// `m` as a Matrix: its rows, each as long as the first one (the simulations' matrices are
// rectangular); `columnsWithoutRows` columns when it has no row.
Matrix ToMatrix(const matr& m, std::int32_t columnsWithoutRows = 0);

}  // namespace morvel

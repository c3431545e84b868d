#include "adaptive/shape_values.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace morvel::adaptive {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The integral of the linear interpolant of `values` (equally spaced over [0, extent]) from 0
// to x, for x in [0, extent]: whole intervals, then the part of the interval that holds x.
double SampledIntegral(const std::vector<double>& values, double extent, double x) {
  const auto intervals = static_cast<std::int64_t>(values.size()) - 1;
  const double spacing = extent / static_cast<double>(intervals);
  double sum = 0;
  std::int64_t k = 0;
  for (; k < intervals && static_cast<double>(k + 1) * spacing <= x; ++k) {
    sum += 0.5 * (values[k] + values[k + 1]) * spacing;
  }
  if (k < intervals) {
    const double s = x - static_cast<double>(k) * spacing;  // into interval k
    const double slope = (values[k + 1] - values[k]) / spacing;
    sum += values[k] * s + 0.5 * slope * s * s;
  }
  return sum;
}

}  // namespace

double ShapeValueAt(const Shape& shape, double extent, double position) {
  return std::visit(
      Overloaded{
          [](const ConstantShape& s) { return s.value.value; },
          [&](const PlugShape& s) {
            return position >= s.from.value && position <= s.to.value ? s.value.value : 0.0;
          },
          [&](const GaussianShape& s) {
            const double d = (position - s.center.value) / s.width.value;
            return s.height.value * std::exp(-(d * d) / 2);
          },
          [&](const SampledShape& s) {
            const auto intervals = static_cast<std::int64_t>(s.values.size()) - 1;
            if (intervals == 0 || position <= 0) return s.values.front();
            if (position >= extent) return s.values.back();
            const double where = position / extent * static_cast<double>(intervals);
            const auto k = std::min(static_cast<std::int64_t>(where), intervals - 1);
            const double f = where - static_cast<double>(k);
            return s.values[k] + f * (s.values[k + 1] - s.values[k]);
          },
      },
      shape);
}

std::vector<double> CellAverages(const Shape& shape, double length, std::int32_t cells) {
  std::vector<double> averages(static_cast<std::size_t>(cells));
  const double width = length / static_cast<double>(cells);
  for (std::int32_t j = 0; j < cells; ++j) {
    const double a = static_cast<double>(j) * width;
    const double b = j + 1 == cells ? length : static_cast<double>(j + 1) * width;
    averages[static_cast<std::size_t>(j)] = std::visit(
        Overloaded{
            [](const ConstantShape& s) { return s.value.value; },
            [&](const PlugShape& s) {
              const double overlap = std::min(b, s.to.value) - std::max(a, s.from.value);
              return overlap > 0 ? s.value.value * overlap / (b - a) : 0.0;
            },
            [&](const GaussianShape& s) {
              const double scale = s.width.value * std::sqrt(2.0);
              const double integral = s.height.value * s.width.value * std::sqrt(M_PI / 2) *
                                      (std::erf((b - s.center.value) / scale) -
                                       std::erf((a - s.center.value) / scale));
              return integral / (b - a);
            },
            [&](const SampledShape& s) {
              if (s.values.size() == 1) return s.values.front();
              return (SampledIntegral(s.values, length, b) - SampledIntegral(s.values, length, a)) /
                     (b - a);
            },
        },
        shape);
  }
  return averages;
}

double LargestValue(const Shape& shape) {
  return std::visit(Overloaded{
                        [](const ConstantShape& s) { return std::fabs(s.value.value); },
                        [](const PlugShape& s) { return std::fabs(s.value.value); },
                        [](const GaussianShape& s) { return std::fabs(s.height.value); },
                        [](const SampledShape& s) {
                          double largest = 0;
                          for (const double v : s.values) largest = std::max(largest, std::fabs(v));
                          return largest;
                        },
                    },
                    shape);
}

std::vector<double> Jumps(const Shape& shape, double extent) {
  std::vector<double> jumps;
  if (const auto* plug = std::get_if<PlugShape>(&shape); plug != nullptr && plug->value.value != 0) {
    for (const double x : {plug->from.value, plug->to.value}) {
      if (x > 0 && x < extent) jumps.push_back(x);
    }
  }
  return jumps;
}

double NarrowestFeature(const Shape& shape, double extent) {
  return std::visit(Overloaded{
                        [&](const ConstantShape&) { return extent; },
                        [&](const PlugShape& s) {
                          const double length = s.to.value - s.from.value;
                          return length > 0 ? std::min(length, extent) : extent;
                        },
                        [&](const GaussianShape& s) { return std::min(s.width.value, extent); },
                        [&](const SampledShape& s) {
                          return s.values.size() > 1
                                     ? extent / static_cast<double>(s.values.size() - 1)
                                     : extent;
                        },
                    },
                    shape);
}

}  // namespace morvel::adaptive

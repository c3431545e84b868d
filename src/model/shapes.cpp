#include "model/shapes.h"

#include <cmath>
#include <cstdint>

#include "common/shortest_text.h"
#include "migration/resample.h"
#include "morvel/error.h"

namespace morvel {
namespace {

void CheckFinite(const std::string& where, const char* name, const ModelNumber& n) {
  if (!std::isfinite(n.value)) {
    throw FieldError(where + ": \"" + name + "\" = " + ShortestText(n.value) + " is not finite",
                     where);
  }
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void CheckShape(const Shape& shape, const std::string& where) {
  std::visit(Overloaded{
                 [&](const ConstantShape& s) { CheckFinite(where, "constant", s.value); },
                 [&](const PlugShape& s) {
                   CheckFinite(where, "from", s.from);
                   CheckFinite(where, "to", s.to);
                   CheckFinite(where, "value", s.value);
                   if (s.to.value < s.from.value) {
                     throw FieldError(where + ": plug \"to\" = " + ShortestText(s.to.value) +
                                          " is below \"from\" = " + ShortestText(s.from.value),
                                      where);
                   }
                 },
                 [&](const GaussianShape& s) {
                   CheckFinite(where, "center", s.center);
                   CheckFinite(where, "width", s.width);
                   CheckFinite(where, "height", s.height);
                   if (!(s.width.value > 0)) {
                     throw FieldError(where + ": gaussian \"width\" = " +
                                          ShortestText(s.width.value) + " is not positive",
                                      where);
                   }
                 },
                 [&](const SampledShape& s) {
                   if (s.values.empty()) throw FieldError(where + ": \"samples\" is empty", where);
                   if (s.values.size() > static_cast<std::size_t>(INT32_MAX)) {
                     throw FieldError(
                         where + ": \"samples\" has more values than 32 bits can count", where);
                   }
                   for (std::size_t i = 0; i < s.values.size(); ++i) {
                     if (!std::isfinite(s.values[i])) {
                       throw FieldError(where + ": \"samples\"[" + std::to_string(i) +
                                            "] = " + ShortestText(s.values[i]) + " is not finite",
                                        where);
                     }
                   }
                 },
             },
             shape);
}

std::int32_t RowLength(const std::vector<Shape>& shapes, std::int32_t finest) {
  std::int32_t length = 1;
  for (const Shape& shape : shapes) {
    if (std::holds_alternative<ConstantShape>(shape)) continue;
    const auto* samples = std::get_if<SampledShape>(&shape);
    if (samples == nullptr) return finest;
    const auto count = static_cast<std::int32_t>(samples->values.size());
    if (length > 1 && count != length) return finest;
    length = count;
  }
  return length;
}

std::vector<double> SampleShape(const Shape& shape, double extent, std::int32_t points) {
  const auto sampled = [&](auto valueAt) {
    std::vector<double> values(static_cast<std::size_t>(points));
    const double last = static_cast<double>(points - 1);
    for (std::int32_t j = 0; j < points; ++j) {
      const double position = points > 1 ? static_cast<double>(j) * extent / last : 0.0;
      values[static_cast<std::size_t>(j)] = valueAt(position);
    }
    return values;
  };
  return std::visit(Overloaded{
                        [&](const ConstantShape& s) {
                          return std::vector<double>(static_cast<std::size_t>(points),
                                                     s.value.value);
                        },
                        [&](const PlugShape& s) {
                          return sampled([&](double x) {
                            return x >= s.from.value && x <= s.to.value ? s.value.value : 0.0;
                          });
                        },
                        [&](const GaussianShape& s) {
                          return sampled([&](double x) {
                            const double d = (x - s.center.value) / s.width.value;
                            return s.height.value * std::exp(-(d * d) / 2);
                          });
                        },
                        [&](const SampledShape& s) {
                          const auto count = static_cast<std::int32_t>(s.values.size());
                          if (count == points) return s.values;
                          std::vector<double> values(static_cast<std::size_t>(points));
                          Resample(values.data(), points, s.values.data(), count);
                          return values;
                        },
                    },
                    shape);
}

}  // namespace morvel

// Plugs and PlugsPict (in the current directory) on arbitrary trains: a result of `cells` rows, or
// a failed status with the caller's result untouched.
#include <array>
#include <cmath>
#include <cstdlib>

#include "arbitrary_values.h"
#include "morvel/exports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  morvel::fuzz::ReferencePool pool;
  const auto plugs = data.ConsumeIntegralInRange<std::size_t>(0, 6);
  // Lengths stay short enough for a quick run; values beyond any tube still come through.
  const auto length = [&] {
    static const double kBeyond[] = {NAN, INFINITY, -INFINITY, 1e300, -3e9};
    return data.ConsumeIntegralInRange(0, 7) != 0 ? data.ConsumeFloatingPointInRange(-3.0, 3.0)
                                                  : kBeyond[data.ConsumeIntegralInRange(0, 4)];
  };
  const morvel::Variant lengths = morvel::fuzz::ArbitraryVector(data, plugs, length);
  const morvel::Variant values =
      morvel::fuzz::ArbitraryVector(data, data.ConsumeIntegralInRange<std::size_t>(0, 7),
                                    [&] { return morvel::fuzz::ArbitraryDouble(data); });
  const double diffusion = data.ConsumeBool() ? data.ConsumeFloatingPointInRange(-1.0, 5.0)
                                              : morvel::fuzz::ArbitraryDouble(data);
  const auto cells = data.ConsumeIntegralInRange<std::int32_t>(-2, 40);
  const auto layers = data.ConsumeIntegralInRange<std::int32_t>(-2, 12);

  morvel::Variant result = morvel::Variant::OleStr("before");
  const int status = data.ConsumeBool()
                         ? Plugs(&result, &lengths, &values, diffusion, cells, layers)
                         : PlugsPict(&result, &lengths, &values, diffusion, cells, layers);
  if (status != MORVEL_OK) {
    if (result.Text() != "before") std::abort();
    return 0;
  }
  const morvel::HostArray* profile = result.ArrayValue();
  if (profile == nullptr || profile->DimensionBounds(1).upper != cells - 1) std::abort();
  return 0;
}

// Reading arbitrary host values either gives a number or fails with morvel::Error; it never
// reads outside an array, crashes or reaches undefined behaviour.
#include <array>

#include "arbitrary_values.h"
#include "boundary/host_values.h"
#include "morvel/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  morvel::fuzz::ReferencePool pool;
  const morvel::Variant value = morvel::fuzz::ArbitraryValue(data, pool, 0);
  while (data.remaining_bytes() > 0) {
    try {
      switch (data.ConsumeIntegralInRange(0, 2)) {
        case 0:
          morvel::ElementCount(value, data.ConsumeIntegralInRange(-1, 4));
          break;
        default: {
          std::array<std::int32_t, 4> indices{};
          const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 4);
          for (std::size_t i = 0; i < count; ++i) {
            indices[i] = data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 8)
                                            : data.ConsumeIntegral<std::int32_t>();
          }
          const morvel::host::Indices at(indices.data(), count);
          if (data.ConsumeBool()) {
            morvel::ElementAsDouble(value, at);
          } else {
            morvel::ElementAsInteger(value, at);
          }
        }
      }
    } catch (const morvel::Error&) {
    }
  }
  return 0;
}

// Model-form cases of the binding that new users write first: Lig + Prot <=> Cplx, then
// optionally Cplx -> Prod, Gaussian profiles. Fast constants at few steps make the runs that went
// silently wrong: kon = 200, koff = 15 at 201 steps overflows; kon = 40, koff = 3 drifts.
#pragma once

#include <cstdint>
#include <string>

namespace morvel::test {

inline std::string BindingModelText(double kon, double koff, std::int32_t steps,
                                    bool withProduct = true) {
  const std::string product = withProduct ? R"(, {"name": "Prod", "speed": 0.4})" : "";
  const std::string decay =
      withProduct ? R"(, {"equation": "Cplx -> Prod", "rate": 0.5})" : "";
  return R"({
  "units": {"time": "min", "length": "cm", "concentration": "uM"},
  "components": [{"name": "Lig", "speed": 0.5}, {"name": "Prot", "speed": 0.2},
                 {"name": "Cplx", "speed": 0.3})" +
         product + R"(],
  "reactions": [{"equation": "Lig + Prot <=> Cplx", "forward": "kon", "reverse": "koff"})" +
         decay + R"(],
  "initial": {
    "Lig": {"gaussian": {"center": 0.15, "width": 0.04, "height": 1.0}},
    "Prot": {"gaussian": {"center": 0.15, "width": 0.04, "height": 0.8}}
  },
  "trackLength": 1.0, "runTime": 6.0, "steps": )" +
         std::to_string(steps) + R"(,
  "parameters": {"kon": )" +
         std::to_string(kon) + R"(, "koff": )" + std::to_string(koff) + R"(}
})";
}

}  // namespace morvel::test

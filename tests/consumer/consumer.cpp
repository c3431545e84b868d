// Runs the plug train example through the installed library and checks its result.
#include <morvel/exports.h>
#include <morvel/plugs.h>

#include <array>
#include <cstdio>

int main() {
  morvel::Variant result;
  const morvel::Variant lengths = morvel::DoubleVector({1});
  const morvel::Variant values = morvel::DoubleVector({1});
  if (Plugs(&result, &lengths, &values, 0.5, 3, 2) != MORVEL_OK) return 1;
  const double first = result.ArrayValue()->At(std::array{0, 0})->RealValue();
  morvel::vect profile;
  profile.SetLength(3);
  morvel::RunPlugTrain(profile, {1}, {1}, 0.5, 3, 2);
  std::printf("%g %g\n", first, profile[1]);
  return first == 0.875 && profile[1] == 0.125 ? 0 : 1;
}

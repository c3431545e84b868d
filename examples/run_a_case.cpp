// A -> B on a track of length 1: A starts as a pulse and turns into B at rate 0.4 as both
// travel; prints B's value at the end of the track now and then.
#include <morvel/run.h>

#include <cstdio>

int main() {
  morvel::MigrationCase c;
  c.speeds = {0.5, 0.25};                   // A, B: track lengths per time unit
  c.initialProfiles = {{0, 1, 1, 0}, {0}};  // along the track, resampled onto each grid
  c.inletSeries = {{0}, {0}};               // what enters at the start, over the run
  c.firstTerms = {{0, 0}, {1, 0}};          // [target, source]: A loses, B gains ...
  c.firstCoefficients = {-0.4, 0.4};        // ... 0.4 x A per time unit
  c.runTime = 5;
  c.trackLength = 1;
  c.stepCount = 101;

  morvel::CancelToken cancel;  // cancel.Cancel() from another thread stops the run
  morvel::RunOptions options;
  options.cancel = &cancel;
  const morvel::MigrationResult r = morvel::RunMigrationCase(c, options);
  for (std::int32_t t = 0; t < r.traces.cols; t += 25) {
    std::printf("t = %g  B = %g\n", t * r.timeStep, r.traces(1, t));
  }
  return 0;
}

// The least squares solver's own log: its lines on standard error ("WARNING: Logging before
// InitGoogleLogging() ...", "Terminating: ...") say in its words what the fit reports in ours.
#pragma once

namespace morvel {

// Silences the solver's log unless the program has set up that log itself; once per process.
void SilenceSolverLog();

}  // namespace morvel

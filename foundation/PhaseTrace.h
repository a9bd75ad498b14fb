#pragma once

// Marks where a run's phases begin, for the benchmark's breakdown of a run from process start to
// exit. Only the test build of the installer records them (compiled with QUIRN_TEST_POINTS, as
// the kill points are); in the shipped installer begin() does nothing and no variable is read. In
// the test build the environment variable QUIRN_PHASE_TRACE names a file to which each mark
// appends a line "PROCESS_ID PERFORMANCE_COUNTER NAME"; without it nothing is written.
namespace PhaseTrace {

// The phase `name` (a literal without blanks) begins now, or at the performance counter's
// `counter` read earlier where nothing may be called yet; the phase before it ends.
void begin(const char *name, long long counter = 0);

} // namespace PhaseTrace

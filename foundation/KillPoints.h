#pragma once

// Named points of a run at which a test ends the process at once, as a kill there would. Only
// the test build of the installer has them (compiled with QUIRN_TEST_POINTS, linked into
// installer_test.exe); in the shipped installer reached() does nothing and no variable is read.
// In the test build the environment variable QUIRN_KILL_AT names the point, optionally followed
// by ':' and the number of times the point is passed first ("ini-recorded:1" ends the run at the
// second INI record). QUIRN_PAUSE_AT holds the run at a point instead, for the milliseconds after
// its ':' at each pass ("file-begun:500"), so that a test can act while the run is there; with
// QUIRN_PAUSE_EVENT the run sets the event of that name when it pauses and goes on as soon as the
// event of the name with ".resume" behind it is set, so that a test knows where the run is.
// Without the variables nothing happens.
namespace KillPoints {

void reached(const char *point);

} // namespace KillPoints

#pragma once

// Named points of a run at which a test ends the process at once, as a kill there would. The
// environment variable QUIRN_KILL_AT names the point, optionally followed by ':' and the number
// of times the point is passed first ("ini-recorded:1" ends the run at the second INI record).
// Without the variable nothing happens.
namespace KillPoints {

void reached(const char *point);

} // namespace KillPoints

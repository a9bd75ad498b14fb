#pragma once

class Installer;
class InstallsCleanupLog;

// The machine-wide clean-up log update of an installation: the description's Add entries, the
// existing file merged in, then its Remove entries, written back into the installer's clean-up
// log; returns 0. Entries whose variables cannot all be substituted are skipped with a warning.
// Installer::updateCleanupLog offers it.
int updateCleanupLog(Installer &installer, InstallsCleanupLog &cleanupLog);

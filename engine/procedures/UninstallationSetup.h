#pragma once

#include "foundation/ErrorChain.h"

#include <cstdio>

class Installer;
class InstallerUI;
class PConsole;

// Loads the description named on the first line of the action log `log` (the uninstaller's own,
// read from its position), its product description, file sets and the saved variables into the
// installer; progress lines go to progressLog (may be null). On failure the error's message is the
// line to log, and what was loaded before stays. Installer offers it over its own log.
ErrorRef initUninstallation(Installer &installer, FILE *log, InstallerUI *ui, PConsole *progressLog);

#pragma once

#include "foundation/ErrorChain.h"

class Installer;
class InstallerUI;
class PConsole;

// Loads the description named on the installer's open action log's first line, its product
// description, file sets and saved variables; progress lines go to progressLog (may be null).
// On failure the error's message is the line to log, and what was loaded before stays. Installer
// offers it.
ErrorRef initUninstallation(Installer &installer, InstallerUI *ui, PConsole *progressLog);

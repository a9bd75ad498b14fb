#pragma once

class Installer;
class InstallerUI;
class PConsole;

// Loads the description named on the installer's open action log's first line, its product
// description, file sets and saved variables; progress lines go to progressLog (may be null).
// Throws InstallerError on failure, keeping what was loaded before. Installer offers it.
void initUninstallation(Installer &installer, InstallerUI *ui, PConsole *progressLog);

#include "engine/Installer.h"

// Placeholders until the actions land: nothing is applied, nothing fails.
int Installer::applyEnvironment(Installer &, PFileConsole &, InstallerUI *) { return 0; }
int Installer::applyIniFiles(Installer &, PFileConsole &, InstallerUI *) { return 0; }
int Installer::applyModifyFiles(Installer &, PFileConsole &, InstallerUI *) { return 0; }
int Installer::createShortcuts(Installer &, PFileConsole &, InstallerUI *) { return 0; }
int Installer::applyFirewall(Installer &, PFileConsole &, InstallerUI *) { return 0; }

#pragma once

class Installer;
class InstallerUI;

// Undoes one FIREWALL record of an installation: "APP" or "PORT", TABs, the exception text,
// through the installer's removeFirewallApplication and removeFirewallPort (0 removed, 1 the
// firewall service is off, 2 error), and shows the outcome. False for a null or unknown record
// and when the removal failed (result 2). Installer::undoFirewallEntry offers it.
bool undoFirewallEntry(Installer &installer, const char *text, InstallerUI *ui);

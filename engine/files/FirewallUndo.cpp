/*
 * Takes back one firewall change described by a text record: the record's prefix selects
 * application or port removal, and the outcome is shown in the details text.
 */
#include "engine/files/FirewallUndo.h"

#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"

#include <cstdio>
#include <cstring>

bool undoFirewallEntry(Installer &installer, const char *text, InstallerUI *ui) {
  if (!text)
    return false;
  char record[2604];
  snprintf(record, sizeof record, "%s", text);
  // The exception starts after the first run of TABs: "PORT", two TABs and "80" give "80", while a
  // record without a TAB gives an empty string.
  char *exception = strchr(record, '\t');
  if (exception)
    while (*exception == '\t')
      ++exception;
  else
    exception = record + strlen(record);
  char message[kPathBufferSize];
  int result;
  if (strncmp(record, "APP", 3) == 0) {
    result = installer.removeFirewallApplication(exception);
    snprintf(message, sizeof message, "%s application from firewall: %s", result == 0 ? "Removed" : "FAILED to remove",
             exception);
  } else if (strncmp(record, "PORT", 4) == 0) {
    result = installer.removeFirewallPort(exception);
    snprintf(message, sizeof message, "%s port from firewall: %s", result == 0 ? "Removed" : "FAILED to remove",
             exception);
  } else {
    return false;
  }
  // Code 1 replaces the failure text set above and still returns true; of the removal codes only 2
  // returns false.
  if (result == 1)
    snprintf(message, sizeof message, "%s", "Firewall: Service is NOT switched on and no exceptions can be removed!");
  ui->addDetailsText(message, false);
  return result != 2;
}

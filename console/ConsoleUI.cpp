#include "console/ConsoleUI.h"

#include "engine/Installer.h"

#include <cstdio>

ConsoleUI::ConsoleUI(bool uninstallerFlag, int ignoreErrorsValue, int quietValue)
    : uninstaller(uninstallerFlag), ignoreErrors(ignoreErrorsValue), quiet(quietValue) {}

int ConsoleUI::confirmCancel() {
  if (!installer)
    return 0;
  int state = installer->getState();
  if (state == 1) {
    printf("\n[CTRL-C] The installation is running and can not be aborted!\n");
    return 0;
  }
  if (state == 5) {
    printf("\n[CTRL-C] The installer is busy and cannot be interrupted\n");
    return 0;
  }
  printf("\n[CTRL-C] Aborting installation...\n");
  return 1;
}

int ConsoleUI::showMessage(const char *text, const char *caption, int severity, int) {
  FILE *out = severity >= 2 ? stderr : stdout;
  if (caption && *caption)
    fprintf(out, "%s\n", caption);
  fprintf(out, "%s\n", text ? text : "");
  fflush(out);
  return 0;
}

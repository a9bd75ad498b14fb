#include "console/ConsoleUI.h"

#include "engine/Installer.h"

#include <cstdio>

ConsoleUI::ConsoleUI(bool uninstallerFlag, int ignoreErrorsValue, int quietValue)
    : GenericUI(uninstallerFlag, ignoreErrorsValue), quiet(quietValue) {}

int ConsoleUI::runMainProcedure(MainProcedure procedure, MainProcedureContext *context) {
  int result = procedure(context);
  return exitCodeSet ? exitCode : result;
}

int ConsoleUI::confirmCancel() {
  if (!installer)
    return 0;
  int state = installer->getState();
  SharedString message;
  int skip = 0;
  installer->getAbortMessage(message, state, &skip);
  if (!skip) {
    if (message.c_str())
      printf("%s", message.c_str());
    else if (state == 1)
      printf("\n[CTRL-C] The installation is running and can not be aborted!\n");
    else if (state == 5)
      printf("\n[CTRL-C] The installer is busy and cannot be interrupted\n");
    else
      printf("\n[CTRL-C] Aborting installation...\n");
    fflush(stdout);
  }
  return state == 1 || state == 5 ? 0 : 1;
}

int ConsoleUI::addDetailsText(const char *text, bool) {
  if (text && !quiet)
    printf("%s\n", text);
  return 0;
}

int ConsoleUI::askConfirmation(const char *text, int kind) {
  // Without an input provider the console answers with the default: OK and yes.
  if (text && !quiet)
    printf("%s\n", text);
  return kind == 1 ? 0 : 1;
}

int ConsoleUI::showMessage(const char *text, const char *caption, int severity, int) {
  FILE *out = severity >= 2 ? stderr : stdout;
  if (caption && *caption)
    fprintf(out, "%s\n", caption);
  fprintf(out, "%s\n", text ? text : "");
  fflush(out);
  return 0;
}

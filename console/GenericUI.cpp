/*
 * Chooses who answers a run's questions and reduces the state the run ended in to a single exit
 * code.
 */
#include "console/GenericUI.h"

#include "engine/ExitCodes.h"
#include "engine/procedures/FrontEndExchange.h"

#include <cstring>

int GenericUI::initInputProvider(const char *mode) {
  const char *text = mode ? mode : "";
  if (strcmp(text, "uninstall") == 0)
    inputProvider.reset(new User(true));
  else if (strcmp(text, "autoUninstall") == 0)
    inputProvider.reset(new Automated(nullptr, true));
  else if (strcmp(text, "autoInstall") == 0)
    inputProvider.reset(new Automated(nullptr, false));
  else if (*text) {
    inputProvider.reset(new Automated(text, false));
    // A failed init() does not end the run: the User made next takes the Automated's place and is
    // initialised at the end.
    if (inputProvider->init())
      return 0;
    inputProvider.reset(new User(false));
  } else {
    inputProvider.reset(new User(false));
  }
  return inputProvider->init() ? 0 : 1;
}

int GenericUI::runResult(int procedureResult) const {
  if (exitCodeSet)
    return exitCode;
  if (procedureResult != 0)
    return procedureResult;
  // Errors are tested before cancellation, so a run with both reports kExitFailed.
  if (installer && installer->hasErrors())
    return kExitFailed;
  if (installer && installer->isExitConfirmed())
    return kExitCancelled;
  return kExitSuccess;
}

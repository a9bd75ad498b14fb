#pragma once

#include "console/GenericUI.h"

// The console front end.
class ConsoleUI : public GenericUI {
public:
  ConsoleUI(bool uninstaller, int ignoreErrors, int quiet);

  int confirmCancel() override;
  int isGraphical() override { return 0; }
  const char *getUIName() override { return "ConsoleUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;

  bool uninstaller;
  int ignoreErrors;
  int quiet;
};

#pragma once

#include "engine/InstallerUI.h"

class CommandLineOptionList;
struct CommandLineArguments;
class PFileConsole;
class Installer;

// What commonMain hands to the front end with the installer procedure; owns nothing.
struct MainProcedureContext {
  CommandLineOptionList *options = nullptr;
  CommandLineArguments *arguments = nullptr;
  PFileConsole *log = nullptr;
  Installer *installer = nullptr;
  InstallerUI *ui = noFrontEnd();
};

using MainProcedure = int (*)(MainProcedureContext *context);

#pragma once

class CommandLineOptionList;
struct CommandLineArguments;
class PFileConsole;
class Installer;
class InstallerUI;

// What commonMain hands to the front end with the installer procedure; owns nothing.
struct MainProcedureContext {
  CommandLineOptionList *options = nullptr;
  CommandLineArguments *arguments = nullptr;
  PFileConsole *log = nullptr;
  Installer *installer = nullptr;
  InstallerUI *ui = nullptr;
};

using MainProcedure = int (*)(MainProcedureContext *context);

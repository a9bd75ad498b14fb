#pragma once

#include "foundation/DynArray.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

class CommandLineOptionList;
class InstallerVariables;
class PConsole;
class PXML;
struct DialogDesc;
struct TriggerDesc;

// What an installer's variables read of the run that holds them: its description and settings,
// its log, the embedded installations and the platform's queries. Installer implements it over
// its own members and virtual platform operations.
class VariablesContext {
public:
  virtual ~VariablesContext() = default;

  // The log of warnings and of the values used; never null. Above debug level 0 the command
  // line's VARIABLE_ options are logged, above 1 every variable once the defaults are read.
  virtual PConsole *messageLog() = 0;
  virtual int logDebugLevel() = 0;
  // The description (XML/ references, control variables, exclusions, DefValues) and the dialogs
  // read from it, whose secret fields mark password variables.
  virtual const PXML &descriptionDocument() = 0;
  virtual const DynArray<DialogDesc> &descriptionDialogs() = 0;
  // The run's command line (VARIABLE_ options, "cmdline" defaults); null when none was given.
  virtual const CommandLineOptionList *runOptions() = 0;
  // GUI_INSTALL, INSTALLER_BINARY_NAME and INSTALLER_STATE.
  virtual bool isGraphicalRun() = 0;
  virtual const char *installerBinaryPath() = 0;
  virtual int installerState() = 0;
  // The product's full name; 0 when it has one.
  virtual int productFullName(char *buffer, int size) = 0;
  // The variables of the embedded installation of the alias; null when there is none.
  virtual InstallerVariables *embeddedVariables(const char *alias) = 0;
  // Runs the VarChange and VarReset triggers of a DefValues block once its values are read.
  virtual void runDefaultTriggers(DynArray<TriggerDesc> &triggers) = 0;

  // The platform's queries of the default values and the SHELL/ references.
  // A registry value under the named root as UTF-8 (a '*' in the key path expands over subkeys,
  // `preferredKey` first); 0 when read.
  virtual int readRegistryDefault(const char *rootName, const char *keyPath, const char *valueName, char *buffer,
                                  int size, const char *preferredKey) = 0;
  // The value of the first subkey whose name matches `matchKey` (and whose `matchValueName`
  // value matches `matchValue`); error code 2 when none does.
  virtual void readRegistryMatchDefault(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                                        const char *matchKey, const char *valueName, const char *matchValueName,
                                        const char *matchValue) = 0;
  // The system folder of a SHELL/ reference's id; an error when there is none.
  virtual void systemFolder(ErrorRef &error, const char *id, SharedString &path) = 0;
  // Whether the application has an Uninstall entry.
  virtual bool isApplicationInstalled(const char *applicationName) = 0;
  // Whether a process of the program runs (from that folder when one is given).
  virtual bool isProgramRunning(const char *program, const char *directory) = 0;
  // The action log of the application's installation; false when it has none.
  virtual bool applicationLogPath(const char *applicationName, char *buffer, int size) = 0;
  // The text at `path` in the installed description of the application.
  virtual void installedDescriptionData(ErrorRef &error, const char *applicationName, const char *path,
                                        SharedString &result) = 0;
};

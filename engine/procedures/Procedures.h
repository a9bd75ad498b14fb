#pragma once

#include "engine/procedures/MainProcedureContext.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

class CommandLineOptionList;
struct CommandLineArguments;

// The installation run: payload, description, dialog sequence.
ErrorRef installationMain(MainProcedureContext *context);
// The uninstallation run from an action log (parent start or child replay).
ErrorRef uninstallationMain(MainProcedureContext *context);
// The uninstaller child's command line: the executable copy, the action-log copy, the
// application name, then -child and the run's gui, quiet, auto and debug settings. A double
// quote in any of the three texts gives code -6 and leaves `commandLine` untouched.
ErrorRef buildUninstallerCommandLine(const CommandLineArguments &arguments, const CommandLineOptionList *options,
                                     const char *executableCopy, const char *actionLogCopy, SharedString &commandLine);
// Lets go of the product's lock, which installationMain and uninstallationMain take before the
// run's first change (another run of the product waits for it, or refuses with 1618); the end of
// the process lets it go too.
void releaseProductLock();
// Signals "KeshUninstallerEnd" for an installer that waits on this run.
void signalUninstallerEnd();

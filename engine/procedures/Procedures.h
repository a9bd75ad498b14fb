#pragma once

#include "engine/procedures/MainProcedureContext.h"
#include "foundation/ErrorChain.h"
#include "foundation/SharedString.h"

class CommandLineOptionList;
class Installer;
struct CommandLineArguments;

// The installation run: payload, description, dialog sequence.
ErrorRef installationMain(MainProcedureContext *context);
// The uninstallation run from an action log (parent start or child replay).
ErrorRef uninstallationMain(MainProcedureContext *context);
// The uninstaller child's command line: the executable copy, the action-log copy, the
// application name (escaped for CommandLineToArgvW), then -child, the hand-over's name when
// given and the run's gui, quiet, auto and debug settings. A double quote in either path gives
// code -6 and leaves `commandLine` untouched.
ErrorRef buildUninstallerCommandLine(const CommandLineArguments &arguments, const CommandLineOptionList *options,
                                     const char *executableCopy, const char *actionLogCopy, SharedString &commandLine,
                                     const char *handOver = nullptr);
// Signals "KeshUninstallerEnd" for an installer that waits on this run.
void signalUninstallerEnd();
// In the uninstaller's copy that a first process waits for: hands it `code`, waits for its end
// and removes what the replay left for then (its program and the folders around it). False, with
// nothing done, in any other run.
bool reportToFirstProcess(Installer *installer, int code);

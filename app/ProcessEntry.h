#pragma once

#include "engine/procedures/MainProcedureContext.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/ErrorChain.h"

#include <memory>

class Wini;

// The whole run after the arguments have become options; returns the exit code.
int commonMain(CommandLineOptionList &options);
// Allocates the Windows installer from the debug level, gui and ignoreErrors values.
std::unique_ptr<Wini> createInstallerObject(const CommandLineArguments &arguments);
// The procedure the front end runs.
int installerProcedure(MainProcedureContext *context);
// Registered with SetConsoleCtrlHandler: Ctrl-C, close, log-off and shut-down ask to cancel.
int __stdcall consoleControlHandler(unsigned long event);
// One line per link, newest first, joined by CR LF; with the prefix "[where] (code): ".
SharedString formatErrorChainLines(const ErrorRef &chain, bool prefix);
// Bit 0 clear: "%s\n" to standard error; set: an error message box.
void showStartupError(const char *text, int flags);
// The run-time entry: CPU check, control handler, arguments, commonMain.
int runProcess(int argc, wchar_t **argv);

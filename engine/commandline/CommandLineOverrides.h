#pragma once

#include "foundation/ErrorChain.h"

class Installer;
class InstallerUI;

// The description's CommandLineOverrides element, against the installer's command line; Installer
// offers it. Leaves `error` empty on success, sets a chain on failure, or sets the early-end
// result (code 1, no reporting function) after the front end received the exit code that ends
// the run.
void executeCommandLineOverrides(Installer &installer, ErrorRef &error, InstallerUI *ui);

// Bits of an Argument's Details list.
enum : int { kOverrideUntitled = 1, kOverrideRequired = 2 };

// The default text in front of the rejected option names.
extern const char *const kUnrecognizedArgumentsBody;

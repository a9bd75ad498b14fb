#pragma once

#include "foundation/ErrorChain.h"

// The description's CommandLineOverrides element is handled by Installer members declared in
// engine/Installer.h: executeCommandLineOverrides, handleArgumentOverride and
// showOverrideMessage (engine/commandline/CommandLineOverrides.cpp).

// Bits of an Argument's Details list.
enum : int { kOverrideUntitled = 1, kOverrideRequired = 2 };

// The default text in front of the rejected option names.
extern const char *const kUnrecognizedArgumentsBody;

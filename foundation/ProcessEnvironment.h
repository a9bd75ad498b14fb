#pragma once

#include "foundation/SharedString.h"

#include <cstdint>

// Full UTF-8 path of a process's executable (0 = the current process). False, with the empty
// text in the buffer, when the process cannot be opened or its module name cannot be read.
bool getProcessImagePath(char *buffer, int size, uint32_t processId);
// The current executable's folder with its trailing separator.
bool getProcessImageDir(char *buffer, int size);
// The process environment's value of a variable as UTF-8; false when it is not defined
// (a defined, empty variable gives true and "").
bool getEnvironmentVariableUtf8(const char *name, SharedString &out);
// Visible window size of the console of standard output; false (outputs untouched) without one.
bool getConsoleWindowSize(int *columns, int *rows);

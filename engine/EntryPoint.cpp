/*
 * Passes the wide-character arguments to runProcess, whose result becomes the exit code.
 */
#include "engine/ProcessEntry.h"

int wmain(int argc, wchar_t **argv) { return runProcess(argc, argv); }

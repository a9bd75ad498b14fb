#pragma once

#include "foundation/WinApi.h"

// CreateProcessW, started again (up to three times in all) when the new process died in its
// start-up before any of its own code ran: the system then reports ERROR_INTERNAL_ERROR, which
// Wine does now and then for a process started under load. Any other failure is returned as it
// is, with its GetLastError.
BOOL startProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                  LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                  LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);

/*
 * Repeats CreateProcessW with the same arguments for one error code only, and leaves the last
 * attempt's error for the caller.
 */
#include "foundation/ProcessStart.h"

BOOL startProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                  LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD flags, LPVOID environment,
                  LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                       environment, folder, startup, information))
      return TRUE;
    DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
      SetLastError(error);
      return FALSE;
    }
    // Waits 50 ms after the first failure and 100 ms after the second; the third has already
    // returned.
    Sleep(50 * attempt);
  }
}

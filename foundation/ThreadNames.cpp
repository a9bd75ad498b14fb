#include "foundation/ThreadNames.h"

#include "foundation/WinApi.h"

namespace KUtils {

namespace {

const DWORD kThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;
  LPCSTR name;
  DWORD threadId;
  DWORD flags;
};
#pragma pack(pop)

// A debugger that is present sees the exception first; should it pass it on, it ends here
// instead of killing the process.
LONG CALLBACK swallowThreadNameException(EXCEPTION_POINTERS *info) {
  if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == kThreadNameException)
    return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

void installThreadNameHandler() {
  static PVOID handler = AddVectoredExceptionHandler(1, swallowThreadNameException);
  (void)handler;
}

} // namespace

void raiseThreadNameException(const char *name) {
  if (!name || !*name)
    return;
  installThreadNameHandler();
  ThreadNameInfo info = {0x1000, name, static_cast<DWORD>(-1), 0};
  RaiseException(kThreadNameException, 0, sizeof info / sizeof(ULONG_PTR), reinterpret_cast<const ULONG_PTR *>(&info));
}

void setDebuggerThreadName(const char *name) {
  if (!name || !*name || !IsDebuggerPresent())
    return;
  raiseThreadNameException(name);
}

} // namespace KUtils

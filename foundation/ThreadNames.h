#pragma once

namespace KUtils {

// Names the calling thread for an attached debugger. The naming exception is raised only when a
// debugger is present, and a vectored handler swallows it should the debugger pass it on, so the
// call always returns normally. A null or empty name does nothing.
void setDebuggerThreadName(const char *name);
// Raises the naming exception whether or not a debugger is present (the handler of
// setDebuggerThreadName is installed first).
void raiseThreadNameException(const char *name);

} // namespace KUtils

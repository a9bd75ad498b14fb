#pragma once

// Exit codes of a run beside the early ones of the start-up (-3 to -1, the position of an
// invalid argument, an override's ExitCode). The failure and cancel codes are those that
// Windows Installer uses, so that deployment tools read them as they read an MSI's.
enum ExitCode : int {
  kExitSuccess = 0,
  // The graphical front end was to run but cannot show a window.
  kExitNoWindow = -10,
  // Cancelled: Ctrl-C, a confirmed cancel, or standard input that ended before every
  // question had its answer. Whatever was installed has been undone.
  kExitCancelled = 1602,
  // The installation or uninstallation failed: a step failed, or undoing it did.
  kExitFailed = 1603,
  // Another installation or uninstallation of the product ran for the whole wait; nothing was
  // changed.
  kExitAnotherRun = 1618,
};

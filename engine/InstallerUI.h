#pragma once

// The user-interface interface that the installer drives. Operations run on the thread that
// owns the installer, except confirmCancel, which the console control handler also calls.
class InstallerUI {
public:
  virtual ~InstallerUI() = default;
  // Asks whether to cancel; non-zero means cancel.
  virtual int confirmCancel() = 0;
  // 1 for the graphical front end.
  virtual int isGraphical() = 0;
  // The implementing class's name.
  virtual const char *getUIName() { return "Unknown"; }
  // An exit code that replaces the procedure's result.
  virtual void setExitCode(int code) = 0;
  // A message to the user; severity 0 information, 1 warning, 2 error.
  virtual int showMessage(const char *text, const char *caption, int severity, int flags) = 0;
};

#pragma once

#include "foundation/Paths.h"

// One installation variable. Flag bits: 0 recalculate, 1 verbatim, 2 temporary, 3 the expression
// is in the bracket syntax ([NAME]) instead of the dollar syntax ($NAME).
struct InstallerVariable {
  enum : int { kRecalculate = 1, kVerbatim = 2, kTemporary = 4, kBracketExpression = 8, kKeepFlags = 0x10000 };

  int flags = 0;
  char name[1024] = "";
  char value[kPathBufferSize] = "";
  char expression[kPathBufferSize] = "";
  char defaultValue[kPathBufferSize] = "";
  // The value is the description's own text as written (a DefValues text or value without a
  // reference); every other value (answer file, command line, environment, registry, a user's
  // field, a computed value) reaches a program's command line only as data.
  bool own = false;
};

// The roles of the control variables, in the order of their name slots.
enum ControlVariableRole : int {
  kControlPreviousInstallation,
  kControlLegacyInstallation,
  kControlShouldUninstall,
  kControlCustomizeSettings,
  kControlProgressDetails,
  kControlInstallError,
  kControlUninstallError,
  kControlDlgCondition,
  kControlExternalLegacyInstallation,
  kControlInstallationsCount,
  kControlCleanupLogFile,
  kControlRoleCount
};

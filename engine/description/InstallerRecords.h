#pragma once

#include "foundation/SharedString.h"

// A text and a number: a variable name and its target mask, among others.
struct StringIntPair {
  SharedString text;
  int value = 0;
};

// A file saved for a revert and its temporary copy.
struct PathPair {
  SharedString path{""};
  SharedString temporaryCopy{""};
};

// Per integrated uninstallation: product name, backup file, directories file.
struct StringTriple {
  SharedString productName{""};
  SharedString backupFile{""};
  SharedString directoriesFile{""};
};

// A previous installation to remove; flags 1 marks a manual uninstall entry, whose second
// text is then the tag of its action list.
struct PreviousInstallation {
  SharedString productName;
  SharedString actionLogPath;
  int flags = 0;
};

// What the detection of earlier installations found: the product registered (state 1) or only
// its log found (state 2), none (0); the legacy applications registered and the legacy logs and
// manual uninstallations found.
struct PreviousInstallationFindings {
  int state = 0;
  int legacyApplications = 0;
  int legacyLogs = 0;
};

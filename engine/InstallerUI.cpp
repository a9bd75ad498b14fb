/*
 * Keeps one shared front end that does nothing and recognises it by address.
 */
#include "engine/InstallerUI.h"

InstallerUI *noFrontEnd() {
  static InstallerUI none;
  return &none;
}

bool hasFrontEnd(const InstallerUI *ui) { return ui != noFrontEnd(); }

#include "engine/Installer.h"

#include "engine/InstallerUI.h"

void Installer::setLogConsole(PConsole *console, int level) {
  log = console;
  debugLevel = level;
}

int Installer::confirmCancel(InstallerUI *ui) {
  if (!ui)
    return 0;
  int cancel = ui->confirmCancel();
  if (cancel)
    exitConfirmed = 1;
  return cancel;
}

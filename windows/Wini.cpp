#include "windows/Wini.h"

#include "foundation/SharedString.h"

Wini::Wini(int debugLevel, int guiValue, int ignoreErrorsValue)
    : startDebugLevel(debugLevel), gui(guiValue), ignoreErrors(ignoreErrorsValue) {}

void Wini::setConfigFilePath(const char *path) { copyStringBounded(configFilePath_, path ? path : "", 1560); }

bool Wini::getConfigFilePath(char *buffer, int size) {
  if (buffer && size > 0)
    copyStringBounded(buffer, configFilePath_, size);
  return true;
}

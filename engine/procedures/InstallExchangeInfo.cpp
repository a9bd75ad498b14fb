/*
 * Supplies two defaults: getAbortMessage releases out, sets a given skip to 0 and returns out;
 * GetAliasData fails.
 */
#include "engine/procedures/InstallExchangeInfo.h"

SharedString &InstallExchangeInfo::getAbortMessage(SharedString &out, int kind, int *skip) {
  (void)kind;
  out.release();
  if (skip)
    *skip = 0;
  return out;
}

ErrorRef InstallExchangeInfo::GetAliasData(const char *alias, AliasData &out) {
  (void)alias;
  (void)out;
  return makeError("InstallExchangeInfo::GetAliasData", -1, "Not implemented");
}

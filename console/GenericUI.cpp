#include "console/GenericUI.h"

int GenericUI::runMainProcedure(MainProcedure procedure, MainProcedureContext *context) {
  int result = procedure(context);
  return exitCodeSet ? exitCode : result;
}

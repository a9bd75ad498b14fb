#pragma once

#include "foundation/SharedString.h"

// One trigger of a page: at the moments of `evaluateOn`, when `condition` holds, do `type`.
struct TriggerDesc {
  // Moments ("EvaluateOn").
  enum Moment : int { kOnStart = 1, kOnDynamic = 2, kOnEnd = 4, kOnDlgEval = 8, kOnButton = 16 };
  // Types ("Type").
  enum Type : int {
    kVarChange = 0,
    kRunActions = 1,
    kVarReset = 2,
    kVarRecalculation = 3,
    kStringReplace = 4,
    kFileCheck = 5,
    kUI = 6,
    kFreeMemory = 7,
    kDebugExpression = 8,
    // Made by the field reader for tracked destination variables.
    kDiskSpaceUpdate = 9,
  };
  // Update mask bits ("UpdateList"), also those of a page refresh.
  enum Update : int { kUpdateControls = 1, kUpdateFields = 2, kUpdateTasks = 4, kUpdateButtons = 8 };

  // Copies the texts cut to their fields; null gives an empty text.
  void setTexts(const char *triggerVariable, const char *triggerValue, const char *triggerCondition);

  int evaluateOn = 0;
  int type = kVarChange;
  char variable[1024] = "";
  char value[1024] = "";
  char condition[512] = "";
  // The element's content; null when it has none.
  SharedString text;
  int updateMask = 0;
};

/*
 * Fills a trigger's three fixed-size texts by bounded copies; its moments, type, text and update
 * mask are not touched.
 */
#include "engine/description/TriggerDesc.h"

void TriggerDesc::setTexts(const char *triggerVariable, const char *triggerValue, const char *triggerCondition) {
  copyStringBounded(variable, triggerVariable ? triggerVariable : "", sizeof variable);
  copyStringBounded(value, triggerValue ? triggerValue : "", sizeof value);
  copyStringBounded(condition, triggerCondition ? triggerCondition : "", sizeof condition);
}

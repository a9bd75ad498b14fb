/*
 * Fills a button's four fixed-size text fields, reading null as an empty text and passing each
 * field's own size as the limit for the copy.
 */
#include "engine/description/ButtonDesc.h"

#include "foundation/SharedString.h"

void ButtonDesc::setTexts(const char *buttonLabel, const char *buttonCondition, const char *buttonEnableCondition,
                          const char *buttonAction) {
  copyStringBounded(label, buttonLabel ? buttonLabel : "", sizeof label);
  copyStringBounded(condition, buttonCondition ? buttonCondition : "", sizeof condition);
  copyStringBounded(enableCondition, buttonEnableCondition ? buttonEnableCondition : "", sizeof enableCondition);
  copyStringBounded(action, buttonAction ? buttonAction : "", sizeof action);
}

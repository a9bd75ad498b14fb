/*
 * Fills the text fields of one task list entry by bounded copies, with null taken as empty; the
 * entry's state is left as it was.
 */
#include "engine/description/TaskDesc.h"

#include "foundation/SharedString.h"

void TaskDesc::setTexts(const char *taskName, const char *taskCurrentLabel, const char *taskFinishLabel,
                        const char *taskUnreachedLabel, const char *taskShowCondition,
                        const char *taskEnableCondition) {
  copyStringBounded(name, taskName ? taskName : "", sizeof name);
  copyStringBounded(currentLabel, taskCurrentLabel ? taskCurrentLabel : "", sizeof currentLabel);
  copyStringBounded(finishLabel, taskFinishLabel ? taskFinishLabel : "", sizeof finishLabel);
  copyStringBounded(unreachedLabel, taskUnreachedLabel ? taskUnreachedLabel : "", sizeof unreachedLabel);
  // A show condition of 300 characters keeps its first 199, while an enable condition of that
  // length is kept whole.
  copyStringBounded(showCondition, taskShowCondition ? taskShowCondition : "", 200);
  copyStringBounded(enableCondition, taskEnableCondition ? taskEnableCondition : "", sizeof enableCondition);
}

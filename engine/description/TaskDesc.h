#pragma once

// Task states: 0 unreached, 1 current, 2 done, 3 done after errors, 4 disabled (shown only:
// an unreached entry whose enable condition fails).
enum TaskState : int {
  kTaskUnreached = 0,
  kTaskCurrent = 1,
  kTaskDone = 2,
  kTaskDoneWithErrors = 3,
  kTaskDisabled = 4
};

// One entry of a dialog's task list; its name is also the name of its sub-dialog.
struct TaskDesc {
  // Copies the texts cut to their fields (the show condition to 199 characters); null gives
  // an empty text.
  void setTexts(const char *taskName, const char *taskCurrentLabel, const char *taskFinishLabel,
                const char *taskUnreachedLabel, const char *taskShowCondition, const char *taskEnableCondition);

  int state = kTaskUnreached;
  char name[200] = "";
  char currentLabel[512] = "";
  char finishLabel[512] = "";
  char unreachedLabel[512] = "";
  // Kept for the front ends; the disabled state follows enableCondition.
  char showCondition[512] = "";
  char enableCondition[512] = "";
};

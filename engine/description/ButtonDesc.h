#pragma once

#include "engine/description/ItemLayout.h"

// One button of a page: what it shows, where, and what pressing it does.
struct ButtonDesc {
  enum Flags : int {
    kNavigates = 1,
    kRunsAction = 2,
    kLinkStyle = 4,
    kDisableable = 8,
    kDefault = 16,
  };
  // ItemLayout::style bits: title-bar buttons.
  enum Style : int { kStyleExit = 2, kStyleIconize = 4, kStyleBack = 8 };

  // Copies the texts cut to their fields; null gives an empty text.
  void setTexts(const char *buttonLabel, const char *buttonCondition, const char *buttonEnableCondition,
                const char *buttonAction);

  char label[200] = "";
  char condition[512] = "";
  char enableCondition[512] = "";
  char action[2048] = "";
  // Pages moved: positive forward, negative back.
  int dialogShift = 0;
  int flags = 0;
  // colours[0] normal, colours[1] active state.
  ItemLayout layout;
};

#pragma once

#include "engine/ColourPair.h"
#include "foundation/HashTable.h"

// The theme colours by index (0xffffff unset) and the custom colour groups by name.
struct ColourTheme {
  static constexpr int kColourCount = 30;

  ColourTheme() {
    for (int &colour : colours)
      colour = static_cast<int>(kUnsetColour);
  }

  int colours[kColourCount];
  StringIntHashMap groups;
};

#pragma once

// Background then foreground, red in the lowest byte; 0xffffff means unset.
struct ColourPair {
  int background = 0xffffff;
  int foreground = 0xffffff;
};

constexpr unsigned kUnsetColour = 0xffffffu;

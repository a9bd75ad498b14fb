#pragma once

#include <wx/font.h>

class wxWindow;

// The font of a page item: the window's font (the default GUI font without a window) with the
// pixel height int(size * dpiScale) unless size is -1, and the weight of the code: 0 keeps it,
// 2 light, 3 bold, any other normal.
wxFont makeFont(int size, int weight, wxWindow *window);

// The system's default GUI font at the pages' share of its size (fontScale).
wxFont pageGuiFont();

// A size in points at the pages' share (fontScale), at least 1; 0 stays 0 (no size given).
int pagePoints(int points);

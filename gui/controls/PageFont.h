#pragma once

#include <wx/font.h>

class wxWindow;

// The font of a page item: the window's font (the default GUI font without a window) with the
// pixel height int(size * dpiScale) unless size is -1, and the weight of the code: 0 keeps it,
// 2 light, 3 bold, any other normal.
wxFont makeFont(int size, int weight, wxWindow *window);

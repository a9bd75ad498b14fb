#pragma once

#include <cstdint>

#include <wx/colour.h>
#include <wx/gdicmn.h>

class wxImage;

// Colour operations of the owner-drawn controls. Mixing works on red, green and blue in single
// precision and truncates toward zero; every colour made here is opaque.

// The opaque colour of a colour value (0xAABBGGRR) laid over `background` by its alpha byte.
wxColour flattenColour(uint32_t value, const wxColour &background);
// a * t + b * (1 - t) per channel, unclamped: callers pass t in 0 .. 1.
wxColour blendColours(const wxColour &a, const wxColour &b, float t);
// Every channel times `factor`, clamped to 0 .. 255.
wxColour scaleColour(const wxColour &colour, float factor);
// Smooths a grid (row after row, columns x rows cells) in place: each cell becomes `centreWeight`
// of itself plus a quarter of the rest from each of its four neighbours, edges counting
// themselves. A weight outside 0 .. 1 (or NaN) means 0.2. Reads come from a copy.
void smoothColourGrid(wxColour *grid, int columns, int rows, float centreWeight);
// Sets red, green and blue of the pixels strictly inside the disc; alpha is left alone and pixels
// outside the image are skipped.
void fillDisc(wxImage &image, const wxPoint &centre, int radius, const wxColour &colour);

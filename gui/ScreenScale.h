#pragma once

// The process-wide screen scale of the graphical front end: 1.0 at start, set once before any
// window exists. Every size given in description units is multiplied by it and truncated.
extern double dpiScale;

// The share of the screen's font sizes that the page's fonts get: 1.0 unless the pages were
// scaled down below the screen's scale to fit its work area, when their type shrinks with them.
extern double fontScale;

// The sentence whose width in the default GUI font gives the scale.
extern const char *const kScaleSentence;

// 1.0 for a width of at most 237 pixels, else width / 237: the scale never shrinks sizes.
double scaleFromSentenceWidth(int width);

// The larger of the sentence's scale and the screen's DPI over 96: pages grow at least as much
// as the fonts that the system enlarges.
double scaleForScreen(int sentenceWidth, int dpi);

// Width of kScaleSentence in the system's default GUI font, measured on the screen; needs a
// running toolkit.
int measureScaleSentence();
// The screen's vertical DPI; needs a running toolkit.
int screenDpi();
// scaleForScreen of the screen's sentence width and DPI; needs a running toolkit.
double measureScreenScale();

// int(value * dpiScale), truncated toward zero.
int scaled(double value);

#pragma once

#include <forward_list>
#include <vector>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

class wxWindow;

// The weight tables of the resampler, one per (source length, target length) pair, computed on
// first use and kept for the cache's lifetime.
class ResampleWeightCache {
public:
  // The n weights for shrinking m samples to n (n <= m): the reciprocal of the share of source
  // samples that lands on each target sample.
  const float *getWeights(int sourceLength, int targetLength);
  // Tables made so far.
  int tableCount() const { return count_; }

private:
  struct Node {
    int source;
    int target;
    std::vector<float> weights;
  };
  std::forward_list<Node> nodes_;
  int count_ = 0;
};

// The cache that scaleImage uses for the whole process.
extern ResampleWeightCache globalResampleWeightCache;

// A sample of the resampler: red, green, blue, alpha, 0 .. 1.
struct FloatPixel {
  float red, green, blue, alpha;
};

// The picture at the size the description asks for (see the .cpp for the rule), scaled by
// dpiScale; a picture within 2 pixels of the target in both directions is returned itself.
wxImage scaleImage(const wxImage &image, int width, int height);
// A new image of targetWidth x targetHeight: larger targets through the toolkit's high-quality
// scaling, smaller ones through the area-distributing resampler with weights from `cache`. Keeps
// an alpha channel when the source has one; an invalid source or target gives an invalid image.
wxImage resampleImage(ResampleWeightCache &cache, const wxImage &image, int targetWidth, int targetHeight);
// Distributes m source samples over n <= m target samples and divides by the weights.
void resampleLine(const FloatPixel *source, int sourceLength, FloatPixel *target, int targetLength,
                  const float *weights);
// Lays the image's alpha channel over the colour and makes every pixel opaque; an image without
// alpha stays as it is.
void blendOverColour(wxImage &image, const wxColour &colour);
// Every pixel that is exactly (240, 240, 240) of an image without alpha becomes (241, 241, 241).
void liftDialogGrey(wxImage &image);
// Sets `count` pixels from `start`, stepping by the direction bits after each: 2 right (else 1
// left), 8 down (else 4 up). Pixels outside the image are left alone.
void pixelRun(const wxPoint &start, int directions, int count, const wxColour &colour, wxImage &image);
// Shows the window (the application's top window when null; nothing without one) and gives it
// the keyboard focus.
void showAndFocus(wxWindow *window);

/*
 * Fits pictures to their requested size and adjusts their pixels for display. scaleImage works out
 * the target from the picture, the screen scale and the request, then leaves the work to
 * resampleImage, which shrinks in two passes, rows first and columns second. Both passes spread
 * source samples over targets in resampleLine and divide by the sums that ResampleWeightCache has
 * worked out for the same pair of lengths. The remaining functions change an image in place or
 * show a window.
 */
#include "gui/ImageScaling.h"

#include "gui/ScreenScale.h"

#include <wx/app.h>
#include <wx/window.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// getWeights adds to the list without a lock, so calls on this shared cache must not overlap
// between threads.
ResampleWeightCache globalResampleWeightCache;

namespace {

// About 1 / 255, so byte 255 becomes 1.
const float kByteToFloat = 0.003921569f;

// (n - 1) / (m - 1); a single source sample lands on the first target.
float resampleStep(int sourceLength, int targetLength) {
  // Avoids dividing by zero. Otherwise the first and last samples land on the first and last
  // targets: 5 samples onto 3 targets give a step of 0.5.
  if (sourceLength <= 1)
    return 0.0f;
  return static_cast<float>(targetLength - 1) / static_cast<float>(sourceLength - 1);
}

unsigned char toByte(float value) {
  // Bytes that went through kByteToFloat come back unchanged: 128 becomes about 128.5 and is
  // rounded down, and 255 becomes about 256 and is capped.
  float scaledValue = value * 256.0f;
  // Written as a negation so that NaN also gives 0.
  if (!(scaledValue > 0.0f))
    return 0;
  return static_cast<unsigned char>(std::floor(scaledValue < 255.0f ? scaledValue : 255.0f));
}

// One side of scaleImage's target.
int targetLength(int own, int requested, int otherRequested, int otherOwn) {
  int length = scaled(own);
  // A positive request is only an upper limit; a smaller picture is not enlarged to meet it.
  if (requested > 0)
    return length < requested ? length : requested;
  // A 200 x 100 picture with width 0 and height 50 requested gets width 50 * 200 / 100 = 100. The
  // division drops any fraction, and the screen scale plays no part in this case.
  if (requested == 0 && otherRequested > 0 && otherOwn > 0)
    return otherRequested * own / otherOwn;
  return length;
}

} // namespace

const float *ResampleWeightCache::getWeights(int sourceLength, int targetLength) {
  for (const Node &node : nodes_)
    if (node.source == sourceLength && node.target == targetLength)
      return node.weights.data();
  Node node{sourceLength, targetLength, std::vector<float>(static_cast<size_t>(targetLength > 0 ? targetLength : 0))};
  float step = resampleStep(sourceLength, targetLength);
  // Each sample is split between the two targets around its position. For 5 onto 3 the positions
  // are 0, 0.5, 1, 1.5 and 2, the sums 1.5, 2 and 1.5, and the weights 2/3, 1/2 and 2/3.
  for (int i = 0; i < sourceLength; ++i) {
    float p = static_cast<float>(i) * step;
    int k = static_cast<int>(p);
    float f = p - static_cast<float>(k);
    if (k < targetLength)
      node.weights[static_cast<size_t>(k)] += 1.0f - f;
    if (k + 1 < targetLength)
      node.weights[static_cast<size_t>(k) + 1] += f;
  }
  // A target that no sample reached stays 0 instead of dividing by nothing.
  for (float &weight : node.weights)
    weight = weight > 0.0f ? 1.0f / weight : 0.0f;
  // List nodes do not move when others are added, so pointers returned earlier stay valid as long
  // as the cache.
  nodes_.push_front(std::move(node));
  ++count_;
  return nodes_.front().weights.data();
}

// Must split the samples exactly as getWeights does, or the weights no longer match the sums. The
// target is cleared first, so it may not overlap the source.
void resampleLine(const FloatPixel *source, int sourceLength, FloatPixel *target, int targetLength,
                  const float *weights) {
  for (int k = 0; k < targetLength; ++k)
    target[k] = FloatPixel{0.0f, 0.0f, 0.0f, 0.0f};
  float step = resampleStep(sourceLength, targetLength);
  auto add = [](FloatPixel &to, const FloatPixel &from, float share) {
    to.red += from.red * share;
    to.green += from.green * share;
    to.blue += from.blue * share;
    to.alpha += from.alpha * share;
  };
  for (int i = 0; i < sourceLength; ++i) {
    float p = static_cast<float>(i) * step;
    int k = static_cast<int>(p);
    float f = p - static_cast<float>(k);
    if (k < targetLength)
      add(target[k], source[i], 1.0f - f);
    if (k + 1 < targetLength)
      add(target[k + 1], source[i], f);
  }
  // Brings the sums back to the 0 .. 1 range: with 5 equal samples of 1 onto 3 targets, the first
  // sum of 1.5 times 2/3 is 1 again.
  for (int k = 0; k < targetLength; ++k) {
    target[k].red *= weights[k];
    target[k].green *= weights[k];
    target[k].blue *= weights[k];
    target[k].alpha *= weights[k];
  }
}

wxImage resampleImage(ResampleWeightCache &cache, const wxImage &image, int targetWidth, int targetHeight) {
  if (!image.IsOk() || targetWidth <= 0 || targetHeight <= 0)
    return wxImage();
  int width = image.GetWidth();
  int height = image.GetHeight();
  // One growing side is enough to send the whole job to the toolkit, so 100 x 100 to 50 x 120 goes
  // this way. Below this point neither side grows.
  if (width < targetWidth || height < targetHeight)
    return image.Scale(targetWidth, targetHeight, wxIMAGE_QUALITY_HIGH);

  const unsigned char *rgb = image.GetData();
  const unsigned char *alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  size_t pixelCount = static_cast<size_t>(width) * height;
  std::vector<FloatPixel> pixels(pixelCount);
  for (size_t i = 0; i < pixelCount; ++i)
    pixels[i] = FloatPixel{rgb[3 * i] * kByteToFloat, rgb[3 * i + 1] * kByteToFloat, rgb[3 * i + 2] * kByteToFloat,
                           alpha ? alpha[i] * kByteToFloat : 1.0f};

  const float *rowWeights = cache.getWeights(width, targetWidth);
  // Serves both passes, so it is as long as the longer source side; the targets are never longer
  // than that.
  std::vector<FloatPixel> line(static_cast<size_t>(width > height ? width : height));
  for (int y = 0; y < height; ++y) {
    FloatPixel *row = &pixels[static_cast<size_t>(y) * width];
    resampleLine(row, width, line.data(), targetWidth, rowWeights);
    // The shortened row goes back to the start of its old place, and rows stay `width` apart.
    // Entries from targetWidth on are leftovers, which the column pass does not visit.
    std::memcpy(row, line.data(), sizeof(FloatPixel) * static_cast<size_t>(targetWidth));
  }

  const float *columnWeights = cache.getWeights(height, targetHeight);
  std::vector<FloatPixel> column(static_cast<size_t>(height));
  std::vector<FloatPixel> result(static_cast<size_t>(targetWidth) * targetHeight);
  for (int x = 0; x < targetWidth; ++x) {
    // resampleLine needs consecutive samples, so the column is gathered first.
    for (int y = 0; y < height; ++y)
      column[static_cast<size_t>(y)] = pixels[static_cast<size_t>(y) * width + x];
    resampleLine(column.data(), height, line.data(), targetHeight, columnWeights);
    for (int y = 0; y < targetHeight; ++y)
      result[static_cast<size_t>(y) * targetWidth + x] = line[static_cast<size_t>(y)];
  }

  size_t targetCount = static_cast<size_t>(targetWidth) * targetHeight;
  unsigned char *outRgb = static_cast<unsigned char *>(std::malloc(targetCount * 3));
  unsigned char *outAlpha = alpha ? static_cast<unsigned char *>(std::malloc(targetCount)) : nullptr;
  if (!outRgb || (alpha && !outAlpha)) {
    std::free(outRgb);
    std::free(outAlpha);
    return wxImage();
  }
  for (size_t i = 0; i < targetCount; ++i) {
    outRgb[3 * i] = toByte(result[i].red);
    outRgb[3 * i + 1] = toByte(result[i].green);
    outRgb[3 * i + 2] = toByte(result[i].blue);
    if (outAlpha)
      outAlpha[i] = toByte(result[i].alpha);
  }
  // The image takes both buffers over and frees them with free().
  if (outAlpha)
    return wxImage(targetWidth, targetHeight, outRgb, outAlpha, false);
  return wxImage(targetWidth, targetHeight, outRgb, false);
}

// Target width from the picture's scaled width, capped by a requested width; a requested width
// of 0 with a requested height takes the width from that height and the picture's proportions
// (not from the capped height); likewise the height. Neither keeps the aspect ratio when only one
// side is capped.
wxImage scaleImage(const wxImage &image, int width, int height) {
  if (!image.IsOk())
    return image;
  int w = image.GetWidth();
  int h = image.GetHeight();
  // Each call takes its own side's size and request first, then the other side's request and size.
  int targetWidth = targetLength(w, width, height, h);
  int targetHeight = targetLength(h, height, width, w);
  // A difference of 3 pixels on one side is enough to resample both.
  if (std::abs(w - targetWidth) > 2 || std::abs(h - targetHeight) > 2)
    return resampleImage(globalResampleWeightCache, image, targetWidth, targetHeight);
  return image;
}

void blendOverColour(wxImage &image, const wxColour &colour) {
  if (!image.IsOk() || !image.HasAlpha())
    return;
  // Copies of a wxImage share their pixels, and GetData does not separate them, so other copies of
  // this image change as well.
  unsigned char *rgb = image.GetData();
  unsigned char *alpha = image.GetAlpha();
  size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  const unsigned char over[3] = {colour.Red(), colour.Green(), colour.Blue()};
  for (size_t i = 0; i < count; ++i) {
    // Red 200 with alpha 128 over red 100 gives about 100.4 + 49.8, stored as 150 because the
    // fraction is dropped.
    float t = alpha[i] * kByteToFloat;
    float rest = 1.0f - t;
    for (int c = 0; c < 3; ++c)
      rgb[3 * i + c] = static_cast<unsigned char>(static_cast<int>(rgb[3 * i + c] * t + over[c] * rest));
    alpha[i] = 255;
  }
}

void liftDialogGrey(wxImage &image) {
  if (!image.IsOk() || image.HasAlpha())
    return;
  unsigned char *rgb = image.GetData();
  size_t count = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
  for (size_t i = 0; i < count; ++i)
    if (rgb[3 * i] == 240 && rgb[3 * i + 1] == 240 && rgb[3 * i + 2] == 240)
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = 241;
}

void pixelRun(const wxPoint &start, int directions, int count, const wxColour &colour, wxImage &image) {
  int dx = 0;
  int dy = 0;
  int width = image.GetWidth();
  int height = image.GetHeight();
  for (int i = 0; i < count; ++i) {
    int x = start.x + dx;
    int y = start.y + dy;
    // The walk continues outside the image, so a run to the right from x = -2 draws its third
    // pixel at x = 0.
    if (x >= 0 && y >= 0 && x < width && y < height)
      image.SetRGB(x, y, colour.Red(), colour.Green(), colour.Blue());
    // Right wins over left when both bits are set. 2 and 8 together, 10, draw a diagonal down to
    // the right; with no bits every step stays on the start pixel.
    if (directions & 2)
      ++dx;
    else if (directions & 1)
      --dx;
    if (directions & 8)
      ++dy;
    else if (directions & 4)
      --dy;
  }
}

void showAndFocus(wxWindow *window) {
  if (!window)
    window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  if (!window)
    return;
  // Shown first, because a hidden window cannot take the keyboard focus.
  window->Show();
  window->SetFocus();
}

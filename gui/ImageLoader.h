#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>

#include <wx/image.h>

class PConsole;

// A pixel sink for the decoders whose buffers are handed to a wxImage without copying.
class wxImageBuffer {
public:
  wxImageBuffer() = default;
  wxImageBuffer(const wxImageBuffer &) = delete;
  wxImageBuffer &operator=(const wxImageBuffer &) = delete;
  virtual ~wxImageBuffer();

  // Stores the size only.
  virtual void setSize(int newWidth, int newHeight);
  // Buffers for the stored size (with an alpha buffer when asked); false, with nothing held, for a
  // size that is not positive or when the heap fails. Buffers held before are released first.
  virtual bool allocate(bool withAlpha);
  // Frees the buffers unless a wxImage owns them.
  virtual void release();
  // 0xAARRGGBB at (x, y), alpha only when there is an alpha buffer. No bounds check.
  virtual void setPixel(int x, int y, uint32_t colour);
  // Channels 0 .. 1: each becomes floor(min(max(c * 256, 0), 255)).
  virtual void setPixelFloat(int x, int y, const float colour[4]);

  // A wxImage over the buffers, which it then owns; an invalid image when handed over already.
  wxImage toImage();

  int width = 0;
  int height = 0;
  unsigned char *rgb = nullptr;
  unsigned char *alpha = nullptr;
  bool handedOver = false;
};

namespace ImageLoader {
// Decode a whole JPEG or PNG block into the buffer; an error chain with a positive image error
// code on failure (3 for damaged or truncated data), none on success. Never ends the process.
ErrorRef LoadJPGArray(const uint8_t *data, int size, wxImageBuffer *buffer);
ErrorRef LoadPNGArray(const uint8_t *data, int size, wxImageBuffer *buffer);
} // namespace ImageLoader

// 1 PNG (by its first four bytes), 2 JPEG (by its first two), 0 anything else, 3 null data.
int sniffImageType(const uint8_t *data, int size);

// The picture in a block of bytes: PNG, JPEG, or else the raw format (width and height below
// 6400, then 0xAARRGGBB pixels, all little-endian). An empty image when nothing could be decoded;
// a damaged PNG or JPEG also writes a warning with the decoder's error to `log` when given.
wxImage loadImage(const uint8_t *data, int size, PConsole *log = nullptr);

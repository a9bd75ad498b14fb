/*
 * Turns PNG, JPEG or raw pixel blocks into separate colour and alpha buffers that a wxImage can
 * take over. loadImage picks the format from the leading bytes; the chosen decoder sets the size,
 * allocates the buffers and writes each pixel through setPixel or setPixelFloat, and toImage
 * passes them on. Fatal errors of libjpeg and libpng jump back into decodeJpeg or decodePng, which
 * turn them into a code, so the public loaders can free the library structures and build the error
 * chain in one place.
 */
#include "gui/ImageLoader.h"

#include "foundation/ImageErrors.h"
#include "foundation/PConsole.h"
#include "foundation/PStream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>

wxImageBuffer::~wxImageBuffer() { wxImageBuffer::release(); }

void wxImageBuffer::setSize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
}

bool wxImageBuffer::allocate(bool withAlpha) {
  if (width <= 0 || height <= 0)
    return false;
  release();
  // After a hand-over release has freed nothing, so clearing the flag and pointers leaves the old
  // buffers to their wxImage and starts a new pair.
  handedOver = false;
  rgb = nullptr;
  alpha = nullptr;
  // Both sides are widened before multiplying: 50000 x 50000 gives 2500000000, which an int cannot
  // hold.
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  rgb = static_cast<unsigned char *>(std::malloc(count * 3));
  if (withAlpha)
    alpha = static_cast<unsigned char *>(std::malloc(count));
  // One of the two allocations may have succeeded; release frees that one, and free accepts the
  // null pointer of the other.
  if (!rgb || (withAlpha && !alpha)) {
    release();
    return false;
  }
  return true;
}

void wxImageBuffer::release() {
  // The pointers still hold addresses that the wxImage will free, so freeing them here would free
  // them twice.
  if (handedOver)
    return;
  std::free(rgb);
  std::free(alpha);
  rgb = nullptr;
  alpha = nullptr;
}

void wxImageBuffer::setPixel(int x, int y, uint32_t colour) {
  // Pixels lie row after row: at width 10, (3, 2) is pixel 23 and its red byte is rgb[69].
  size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
  rgb[3 * index] = static_cast<unsigned char>(colour >> 16);
  rgb[3 * index + 1] = static_cast<unsigned char>(colour >> 8);
  rgb[3 * index + 2] = static_cast<unsigned char>(colour);
  if (alpha)
    alpha[index] = static_cast<unsigned char>(colour >> 24);
}

void wxImageBuffer::setPixelFloat(int x, int y, const float colour[4]) {
  uint32_t channels[4];
  for (int c = 0; c < 4; ++c) {
    // 0.5 becomes 128, and 1.0 becomes 256, which is cut to 255. A NaN fails the first comparison
    // and ends as 0.
    float value = colour[c] * 256.0f;
    value = value > 0.0f ? value : 0.0f;
    value = value < 255.0f ? value : 255.0f;
    channels[c] = static_cast<uint32_t>(value);
  }
  // The input order is red, green, blue, alpha, while setPixel wants alpha in the top byte.
  setPixel(x, y, channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2]);
}

wxImage wxImageBuffer::toImage() {
  if (handedOver || !rgb)
    return wxImage();
  // From here release leaves the buffers alone, although rgb and alpha still point at them.
  handedOver = true;
  // The image frees both buffers with free().
  if (alpha)
    return wxImage(width, height, rgb, alpha, false);
  return wxImage(width, height, rgb, false);
}

int sniffImageType(const uint8_t *data, int size) {
  if (!data)
    return 3;
  // Only half of the PNG signature is tested here. LoadPNGArray compares all eight bytes, so a
  // block with just these four is reported there as damaged.
  if (size >= 4 && data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47)
    return 1;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
    return 2;
  return 0;
}

namespace {

// --- JPEG -------------------------------------------------------------------------------------

// The library's error manager with a way back: a fatal error jumps to `exit`.
struct JpegError {
  // Must stay the first member: the library knows only this part, and jpegFatal casts its address
  // back to the whole JpegError.
  jpeg_error_mgr manager;
  jmp_buf exit;
  char message[JMSG_LENGTH_MAX];
};

// The library requires that this handler does not return. The message is formatted first, while
// the error's parameters are still in the manager.
void jpegFatal(j_common_ptr info) {
  JpegError *error = reinterpret_cast<JpegError *>(info->err);
  info->err->format_message(info, error->message);
  longjmp(error->exit, 1);
}

// Drops warnings and trace messages, so damage that the library can work around does not fail the
// decoding.
void jpegSilent(j_common_ptr, int) {}

void jpegSourceNothing(j_decompress_ptr) {}

// The whole block is the input: asking for more means the data ended early.
boolean jpegFillInput(j_decompress_ptr info) {
  // ERREXIT calls jpegFatal, which jumps away; the return only satisfies the signature.
  ERREXIT(info, JERR_INPUT_EOF);
  return FALSE;
}

void jpegSkip(j_decompress_ptr info, long count) {
  if (count <= 0)
    return;
  jpeg_source_mgr *source = info->src;
  // The step is limited to what is left: skipping 500 bytes with 200 remaining moves 200, and the
  // next read then fails in jpegFillInput.
  size_t step =
      static_cast<size_t>(count) < source->bytes_in_buffer ? static_cast<size_t>(count) : source->bytes_in_buffer;
  source->next_input_byte += step;
  source->bytes_in_buffer -= step;
}

// Runs with the decompressor made; only plain data lives across the jump. Returns the image
// error code.
int decodeJpeg(jpeg_decompress_struct *info, JpegError *error, jpeg_source_mgr *source, wxImageBuffer *buffer) {
  if (setjmp(error->exit))
    return 3;
  // Made here, so that even its own failure comes back through the jump.
  jpeg_create_decompress(info);
  // Set after the creation call, because that call clears the structure apart from its error
  // manager and client data.
  info->src = source;
  jpeg_read_header(info, TRUE);
  jpeg_start_decompress(info);
  int components = info->output_components;
  // Any other component count, like a failed allocation below, leaves the rows unread and so ends
  // in the fatal error at the finishing call.
  if (components == 1 || components == 3 || components == 4) {
    // The row comes from the library's image pool, so destroying the decompressor frees it even
    // after a jump.
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(components) * info->output_width, 1);
    buffer->setSize(static_cast<int>(info->output_width), static_cast<int>(info->output_height));
    if (buffer->allocate(components == 4)) {
      while (info->output_scanline < info->output_height) {
        jpeg_read_scanlines(info, row, 1);
        // output_scanline counts the rows already delivered: it is 1 after the first read, which
        // filled row 0.
        int y = static_cast<int>(info->output_scanline) - 1;
        const JSAMPLE *in = row[0];
        for (int x = 0; x < buffer->width; ++x, in += components) {
          uint32_t pixel;
          if (components == 4)
            pixel = uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
          else if (components == 3)
            pixel = 0xff000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
          else
            pixel = 0xff000000u | uint32_t(in[0]) << 16 | uint32_t(in[0]) << 8 | in[0];
          buffer->setPixel(x, y, pixel);
        }
      }
    }
  }
  // Finishing before every row was read is a fatal error of the library: code 3.
  jpeg_finish_decompress(info);
  return 0;
}

// --- PNG --------------------------------------------------------------------------------------

struct PngContext {
  // libpng gets the context both as its error pointer and as its read pointer, so pngFatal and
  // pngRead reach the same object.
  PBufStream stream;
  jmp_buf exit;
  char message[256];
};

void pngFatal(png_structp png, png_const_charp message) {
  PngContext *context = static_cast<PngContext *>(png_get_error_ptr(png));
  // The text is copied, cut to 255 characters if need be, because the caller uses it after the
  // library structures are destroyed.
  std::snprintf(context->message, sizeof context->message, "%s", message ? message : "libpng error");
  longjmp(context->exit, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// A read past the end of the block is damage like any other.
void pngRead(png_structp png, png_bytep out, png_size_t length) {
  PngContext *context = static_cast<PngContext *>(png_get_io_ptr(png));
  int read = 0;
  ErrorRef error = context->stream.Read(out, static_cast<int>(length), &read);
  if (error || read != static_cast<int>(length))
    png_error(png, "PNG data ends early");
}

// Runs with the structures made; returns the image error code.
int decodePng(png_structp png, png_infop info, PngContext *context, wxImageBuffer *buffer) {
  // Set in this function because a jump is valid only while the function that called setjmp is
  // still running.
  if (setjmp(context->exit))
    return 3;
  // Expansion turns palette pixels into RGB, a transparency chunk into an alpha channel and small
  // grey depths into 8 bits. The colour type, channel count and depth are therefore asked for
  // afterwards and describe the expanded rows.
  png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
  int colourType = png_get_color_type(png, info);
  int channels;
  if (colourType == PNG_COLOR_TYPE_GRAY)
    channels = 1;
  else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
    channels = 2;
  else if (colourType == PNG_COLOR_TYPE_RGB)
    channels = 3;
  else if (colourType == PNG_COLOR_TYPE_RGB_ALPHA)
    channels = 4;
  else
    return 5;
  if (png_get_channels(png, info) != channels)
    return 5;
  // With an even channel count the last channel is alpha: grey with alpha gives the table {0, 0,
  // 0, 1}. Without alpha the last entry names a colour channel, so its value must not be used as
  // opacity.
  const bool alpha = channels == 2 || channels == 4;
  // Where red, green, blue and alpha lie in a pixel: grey goes into all three.
  const int at[4] = {0, channels < 3 ? 0 : 1, channels < 3 ? 0 : 2, channels - 1};
  int depth = png_get_bit_depth(png, info);
  buffer->setSize(static_cast<int>(png_get_image_width(png, info)), static_cast<int>(png_get_image_height(png, info)));
  if (!buffer->allocate(alpha))
    return 4;
  // The rows belong to the libpng structures and last until the caller destroys them.
  png_bytepp rows = png_get_rows(png, info);
  // Bytes per pixel: 4 channels of 16 bits give 8, one channel of 8 bits gives 1.
  int step = channels * depth / 8;
  for (int y = 0; y < buffer->height; ++y) {
    const png_byte *in = rows[y];
    for (int x = 0; x < buffer->width; ++x, in += step) {
      if (depth == 16) {
        float colour[4];
        // Samples are stored high byte first, and the factor maps 65535 to just under 1. 0x8000
        // becomes about 0.50001 and ends as byte 128.
        for (int c = 0; c < 4; ++c)
          colour[c] = static_cast<float>((in[2 * at[c]] << 8 | in[2 * at[c] + 1]) * 65537.0 / 4294967296.0);
        if (!alpha)
          colour[3] = 1.0f;
        buffer->setPixelFloat(x, y, colour);
      } else {
        uint32_t a = alpha ? in[at[3]] : 0xffu;
        buffer->setPixel(x, y, a << 24 | uint32_t(in[at[0]]) << 16 | uint32_t(in[at[1]]) << 8 | in[at[2]]);
      }
    }
  }
  return 0;
}

} // namespace

ErrorRef ImageLoader::LoadJPGArray(const uint8_t *data, int size, wxImageBuffer *buffer) {
  ErrorRef out;
  if (!data || size <= 0) {
    makeImageError(out, "ImageLoader::LoadJPGArray", 4, "Can't read NULL JPEG data");
    return out;
  }
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegError error;
  std::memset(&error, 0, sizeof error);
  // This fills in the default handlers, so the two replacements must follow it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegFatal;
  error.manager.emit_message = jpegSilent;
  jpeg_source_mgr source;
  source.next_input_byte = data;
  source.bytes_in_buffer = static_cast<size_t>(size);
  source.init_source = jpegSourceNothing;
  source.fill_input_buffer = jpegFillInput;
  source.skip_input_data = jpegSkip;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = jpegSourceNothing;
  // Success and failure both return here, so the decompressor is destroyed on either path. The
  // message lives in `error`, outside the library's memory, and can still be read afterwards.
  int code = decodeJpeg(&info, &error, &source, buffer);
  jpeg_destroy_decompress(&info);
  if (code != 0)
    makeImageError(out, "ImageLoader::LoadJPGArray", code, "%s: %s", imageErrorText(code),
                   error.message[0] ? error.message : "damaged JPEG data");
  return out;
}

ErrorRef ImageLoader::LoadPNGArray(const uint8_t *data, int size, wxImageBuffer *buffer) {
  ErrorRef out;
  const char *where = "ImageLoader::LoadPNGArray";
  if (!data || size <= 0) {
    makeImageError(out, where, 4, "Can't read NULL PNG data");
    return out;
  }
  // The length test comes first so that the comparison never reads beyond a short block.
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    makeImageError(out, where, 3, "%s: no PNG signature", imageErrorText(3));
    return out;
  }
  PngContext context;
  context.message[0] = '\0';
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, pngFatal, pngWarning);
  if (!png) {
    makeImageError(out, where, 6, "%s: no PNG read structure", imageErrorText(6));
    return out;
  }
  png_infop info = png_create_info_struct(png);
  png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
  if (!info || !endInfo) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    makeImageError(out, where, 6, "%s: no PNG info structure", imageErrorText(6));
    return out;
  }
  // PBufStream reads the caller's block without taking it over.
  (void)context.stream.SetBuffer(const_cast<uint8_t *>(data) + 8, size - 8); // attaching cannot fail
  (void)context.stream.Open();                                               // rewinds, never fails
  png_set_read_fn(png, &context, pngRead);
  // Tells libpng that the signature is already consumed, matching the stream, which starts behind
  // those 8 bytes. Otherwise it would look for a signature in the first chunk.
  png_set_sig_bytes(png, 8);
  int code = decodePng(png, info, &context, buffer);
  // Frees the row data and both info structures whether or not decoding succeeded.
  png_destroy_read_struct(&png, &info, &endInfo);
  if (code != 0)
    makeImageError(out, where, code, "%s%s%s", imageErrorText(code), context.message[0] ? ": " : "", context.message);
  return out;
}

wxImage loadImage(const uint8_t *data, int size, PConsole *log) {
  if (!data || size < 1)
    return wxImage();
  wxImageBuffer buffer;
  int type = sniffImageType(data, size);
  if (type == 1 || type == 2) {
    ErrorRef error =
        type == 1 ? ImageLoader::LoadPNGArray(data, size, &buffer) : ImageLoader::LoadJPGArray(data, size, &buffer);
    if (getErrorCode(error) != 0) {
      if (log)
        log->Print("WARNING: picture not shown: %s", errorChainToString(error).c_str());
      // Decoding can fail with some rows already written. Releasing them leaves rgb null, so
      // toImage returns an invalid image instead of half a picture.
      buffer.release();
      buffer.setSize(0, 0);
    }
  } else if (size >= 8) {
    uint32_t header[2];
    // Copied rather than read through a cast pointer, since the block may not be aligned for
    // 32-bit access.
    std::memcpy(header, data, sizeof header);
    // The 2 stands for the two header words: a 2 x 3 picture needs (6 + 2) * 4 = 32 bytes. Extra
    // bytes at the end are ignored.
    int64_t needed = (static_cast<int64_t>(header[0]) * header[1] + 2) * 4;
    if (header[0] < 6400 && header[1] < 6400 && size >= needed) {
      buffer.setSize(static_cast<int>(header[0]), static_cast<int>(header[1]));
      // Raw pictures get an alpha buffer in every case. A width or height of 0 passes the test
      // above but is refused here.
      if (buffer.allocate(true)) {
        const uint8_t *pixels = data + 8;
        for (int y = 0; y < buffer.height; ++y)
          for (int x = 0; x < buffer.width; ++x) {
            uint32_t value;
            std::memcpy(&value, pixels + 4 * (static_cast<size_t>(y) * buffer.width + x), sizeof value);
            buffer.setPixel(x, y, value);
          }
      } else {
        buffer.setSize(0, 0);
      }
    }
  }
  wxImage image = buffer.toImage();
  // Does nothing after a hand-over, when the image owns the buffers.
  buffer.release();
  return image;
}

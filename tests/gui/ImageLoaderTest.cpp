/*
 * Checks the picture loader against data built in memory, so no test needs a picture on disk. The
 * helpers encode PNG and JPEG data with libpng and libjpeg or lay out a raw picture by hand; the
 * string then goes through load into loadImage, and the resulting wxImage is compared with a
 * table. Damaged and null input is also passed straight to the two decoders, since loadImage
 * returns no error code. The last test works on wxImageBuffer itself, to pin who owns the pixels
 * before and after toImage.
 */
#include "gui/ImageLoader.h"

#include "foundation/PConsole.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// --- small pictures made with the libraries' own encoders --------------------------------------

struct PngPicture {
  int width;
  int height;
  int colourType;
  int depth;
  // Rows as libpng takes them.
  std::vector<std::string> rows;
  std::vector<png_color> palette;
  // The meaning depends on the colour type. For a palette picture, entry i is the alpha of palette
  // colour i; for a grey one just the first entry counts, as the grey value that becomes
  // transparent. Empty means no transparency chunk.
  std::vector<png_byte> transparency;
};

// The write callback for libpng. Its io pointer is the string that encodePng registered, so each
// block lands behind the earlier ones.
void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

std::string encodePng(const PngPicture &picture) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error callback given, libpng reports a fatal error by jumping back here, so this has
  // to precede the calls that set up and write the picture. The caller then gets an empty string.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, appendToString, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               picture.depth, picture.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty())
    png_set_PLTE(png, info, picture.palette.data(), static_cast<int>(picture.palette.size()));
  png_color_16 transparentGrey = {};
  if (!picture.transparency.empty() && picture.colourType == PNG_COLOR_TYPE_GRAY) {
    // A grey picture has no table of alphas, just one sample value. With {7}, samples equal to 7
    // decode to alpha 0 and the others to 255.
    transparentGrey.gray = picture.transparency[0];
    png_set_tRNS(png, info, nullptr, 1, &transparentGrey);
  } else if (!picture.transparency.empty()) {
    // The list may be shorter than the palette; colours past its end stay opaque. {0, 200} over
    // three colours gives alphas 0, 200 and 255.
    png_set_tRNS(png, info, picture.transparency.data(), static_cast<int>(picture.transparency.size()), nullptr);
  }
  // These pointers lead into picture.rows, and png_set_rows keeps the array's address rather than
  // a copy, so both must outlive png_write_png.
  std::vector<png_bytep> rows;
  for (const std::string &row : picture.rows)
    rows.push_back(reinterpret_cast<png_bytep>(const_cast<char *>(row.data())));
  png_set_rows(png, info, rows.data());
  // The identity transform writes rows as they stand, so callers supply 16-bit samples high byte
  // first and pack small samples from the top bits down.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values)
    out.push_back(static_cast<char>(value));
  return out;
}

// Expects width * height * components bytes in pixels, row after row without padding. There is no
// error return: the standard libjpeg handler prints its message and ends the process.
std::string encodeJpeg(int width, int height, int components, J_COLOR_SPACE space, const std::string &pixels) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output and may replace it as it grows, so buffer and size are final only
  // after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // The defaults depend on the input colour space, which therefore has to be set first. They also
  // choose a quality, so the call with 100 has to follow.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char *>(pixels.data()) + y * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // Copied while the buffer still exists. jpeg_destroy_compress does not release that memory,
  // hence the separate free.
  std::string out(reinterpret_cast<char *>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

std::string repeated(const std::string &pixel, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += pixel;
  return out;
}

// Callers name no format, so the loader has to recognise it from the bytes.
wxImage load(const std::string &data, PConsole *log = nullptr) {
  return loadImage(reinterpret_cast<const uint8_t *>(data.data()), static_cast<int>(data.size()), log);
}

struct Pixel {
  int x, y;
  int red, green, blue, alpha; // alpha -1: the image has no alpha channel
};

// Checks just the listed pixels. A negative alpha demands that there is no alpha channel at all,
// which is not the same as an opaque one. The assertion on HasAlpha leaves this function before
// GetAlpha can be called on an image without a channel.
void expectPixels(const wxImage &image, const std::vector<Pixel> &pixels) {
  for (const Pixel &p : pixels) {
    SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
    EXPECT_EQ(p.red, image.GetRed(p.x, p.y));
    EXPECT_EQ(p.green, image.GetGreen(p.x, p.y));
    EXPECT_EQ(p.blue, image.GetBlue(p.x, p.y));
    if (p.alpha >= 0) {
      ASSERT_TRUE(image.HasAlpha());
      EXPECT_EQ(p.alpha, image.GetAlpha(p.x, p.y));
    } else {
      EXPECT_FALSE(image.HasAlpha());
    }
  }
}

// Keeps what the loader writes to the debug log.
class CapturingLog : public PConsole {
public:
  std::string text;
  void Write(const char *data, int length) override { text.append(data, static_cast<size_t>(length)); }
};

// Writes width, height and one 32-bit word per pixel in the machine's byte order, so two pixels
// make 8 + 2 * 4 = 16 bytes. A word reads as alpha, red, green, blue from the top: 0x80112233 has
// alpha 0x80 and red 0x11. The pixel count is not compared with the size, which lets a test build
// a header with nothing behind it.
std::string rawPicture(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels) {
  std::string out(reinterpret_cast<const char *>(&width), 4);
  out.append(reinterpret_cast<const char *>(&height), 4);
  for (uint32_t pixel : pixels)
    out.append(reinterpret_cast<const char *>(&pixel), 4);
  return out;
}

} // namespace

// The types are 1 for PNG, 2 for JPEG, 3 for a null pointer and 0 for the rest. A signature that
// is one byte short counts as 0.
TEST(ImageLoader, SniffImageTypeTable) {
  struct Row {
    const char *name;
    std::string data;
    int type;
  };
  const Row rows[] = {
      {"PNG signature start", bytes({0x89, 'P', 'N', 'G'}), 1},
      {"three PNG bytes are not PNG", bytes({0x89, 'P', 'N'}), 0},
      {"JPEG start of image", bytes({0xFF, 0xD8}), 2},
      {"one JPEG byte is not JPEG", bytes({0xFF}), 0},
      {"anything else is raw", bytes({1, 2, 3, 4, 5}), 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.type,
              sniffImageType(reinterpret_cast<const uint8_t *>(row.data.data()), static_cast<int>(row.data.size())));
  }
  EXPECT_EQ(3, sniffImageType(nullptr, 10));
}

TEST(ImageLoader, DecodesPngKinds) {
  struct Row {
    const char *name;
    PngPicture picture;
    int width, height;
    std::vector<Pixel> pixels;
  };
  // Small samples are packed high bits first. 0x1B is 00 01 10 11, the grey levels 0 to 3, which
  // expand by 85 to 0, 85, 170 and 255. In the 4-bit palette row 0x10 holds index 1 and then 0, so
  // the second colour comes first.
  const Row rows[] = {
      {"8-bit RGBA",
       {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {bytes({255, 0, 0, 255, 0, 0, 255, 128})}, {}, {}},
       2,
       1,
       {{0, 0, 255, 0, 0, 255}, {1, 0, 0, 0, 255, 128}}},
      {"8-bit RGB has no alpha",
       {1, 2, PNG_COLOR_TYPE_RGB, 8, {bytes({1, 2, 3}), bytes({4, 5, 6})}, {}, {}},
       1,
       2,
       {{0, 0, 1, 2, 3, -1}, {0, 1, 4, 5, 6, -1}}},
      {"8-bit grey into all three channels",
       {3, 1, PNG_COLOR_TYPE_GRAY, 8, {bytes({0, 100, 255})}, {}, {}},
       3,
       1,
       {{0, 0, 0, 0, 0, -1}, {1, 0, 100, 100, 100, -1}, {2, 0, 255, 255, 255, -1}}},
      {"2-bit grey expanded to 8 bits",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, {bytes({0x1B})}, {}, {}},
       4,
       1,
       {{0, 0, 0, 0, 0, -1}, {1, 0, 85, 85, 85, -1}, {3, 0, 255, 255, 255, -1}}},
      {"palette with a transparency chunk gives RGB with alpha",
       {3, 1, PNG_COLOR_TYPE_PALETTE, 8, {bytes({0, 1, 2})}, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 200}},
       3,
       1,
       {{0, 0, 10, 20, 30, 0}, {1, 0, 40, 50, 60, 200}, {2, 0, 70, 80, 90, 255}}},
      {"4-bit palette without transparency",
       {2, 1, PNG_COLOR_TYPE_PALETTE, 4, {bytes({0x10})}, {{1, 2, 3}, {4, 5, 6}}, {}},
       2,
       1,
       {{0, 0, 4, 5, 6, -1}, {1, 0, 1, 2, 3, -1}}},
      {"8-bit grey with alpha: grey into all three channels, its alpha kept",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {bytes({9, 99, 200, 0})}, {}, {}},
       2,
       1,
       {{0, 0, 9, 9, 9, 99}, {1, 0, 200, 200, 200, 0}}},
      {"16-bit grey with alpha",
       {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {bytes({0x80, 0x00, 0xFF, 0xFF})}, {}, {}},
       1,
       1,
       {{0, 0, 128, 128, 128, 255}}},
      {"grey with a transparency chunk gives grey with alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, {bytes({7, 50})}, {}, {7}},
       2,
       1,
       {{0, 0, 7, 7, 7, 0}, {1, 0, 50, 50, 50, 255}}},
      {"16-bit samples: 65535 is 255, 32768 is 128",
       {2, 1, PNG_COLOR_TYPE_RGB, 16, {bytes({0xFF, 0xFF, 0x80, 0x00, 0, 0, 0x80, 0x00, 0, 0, 0xFF, 0xFF})}, {}, {}},
       2,
       1,
       {{0, 0, 255, 128, 0, -1}, {1, 0, 128, 0, 255, -1}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string data = encodePng(row.picture);
    // Stops here when the encoder failed, so that the loader is not blamed for it.
    ASSERT_FALSE(data.empty());
    wxImage image = load(data);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(row.width, image.GetWidth());
    EXPECT_EQ(row.height, image.GetHeight());
    expectPixels(image, row.pixels);
  }
}

TEST(ImageLoader, DecodesJpegKinds) {
  struct Row {
    const char *name;
    int components;
    J_COLOR_SPACE space;
    std::string pixel;
    bool alpha;
    int red, green, blue, alphaValue;
  };
  // One colour over 16 x 8 pixels: a lossy encoder at quality 100 keeps it within a step or two.
  const Row rows[] = {
      {"RGB", 3, JCS_RGB, bytes({200, 100, 50}), false, 200, 100, 50, 255},
      {"grey into all three channels", 1, JCS_GRAYSCALE, bytes({77}), false, 77, 77, 77, 255},
      {"CMYK: the fourth component is alpha", 4, JCS_CMYK, bytes({10, 20, 30, 40}), true, 10, 20, 30, 40},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string data = encodeJpeg(16, 8, row.components, row.space, repeated(row.pixel, 16 * 8));
    wxImage image = load(data);
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(16, image.GetWidth());
    EXPECT_EQ(8, image.GetHeight());
    EXPECT_EQ(row.alpha, image.HasAlpha());
    // The first and last pixels and one between them; the last would show rows or columns left
    // unfilled.
    for (wxPoint point : {wxPoint(0, 0), wxPoint(15, 7), wxPoint(8, 4)}) {
      EXPECT_NEAR(row.red, image.GetRed(point.x, point.y), 2);
      EXPECT_NEAR(row.green, image.GetGreen(point.x, point.y), 2);
      EXPECT_NEAR(row.blue, image.GetBlue(point.x, point.y), 2);
      if (row.alpha) {
        EXPECT_NEAR(row.alphaValue, image.GetAlpha(point.x, point.y), 2);
      }
    }
  }
}

TEST(ImageLoader, RawPictureTable) {
  struct Row {
    const char *name;
    std::string data;
    int width, height;
  };
  std::string twoPixels = rawPicture(2, 1, {0x80112233u, 0xff445566u});
  // The sizes sit right at the limits. The picture of width 6400 brings all its 25600 pixel bytes,
  // so it is refused for its width and not for missing data. A width of 0 in the table means that
  // no image may come back.
  const Row rows[] = {
      {"2 x 1 in exactly 16 bytes", twoPixels, 2, 1},
      {"15 bytes are too few", twoPixels.substr(0, 15), 0, 0},
      {"width 6400 is refused", rawPicture(6400, 1, {}) + std::string(6400 * 4, '\0'), 0, 0},
      {"height 6399 is accepted", rawPicture(1, 6399, std::vector<uint32_t>(6399, 0xff000000u)), 1, 6399},
      {"header alone of an empty picture", rawPicture(0, 0, {}), 0, 0},
      {"shorter than a header", std::string("abc"), 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    wxImage image = load(row.data);
    EXPECT_EQ(row.width > 0, image.IsOk());
    if (row.width > 0) {
      EXPECT_EQ(row.width, image.GetWidth());
      EXPECT_EQ(row.height, image.GetHeight());
      EXPECT_TRUE(image.HasAlpha()) << "a raw picture always has alpha";
    }
  }
  expectPixels(load(twoPixels), {{0, 0, 0x11, 0x22, 0x33, 0x80}, {1, 0, 0x44, 0x55, 0x66, 0xff}});
}

// Damaged data never ends the process: the image is empty and the debug log says why.
TEST(ImageLoader, DamagedPicturesGiveAnEmptyImageAndAWarning) {
  PngPicture picture{8, 8, PNG_COLOR_TYPE_RGB, 8, std::vector<std::string>(8, repeated(bytes({1, 2, 3}), 8)), {}, {}};
  std::string png = encodePng(picture);
  std::string jpeg = encodeJpeg(16, 16, 3, JCS_RGB, repeated(bytes({9, 8, 7}), 256));
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string noise(600, '\0');
  for (char &c : noise)
    c = static_cast<char>(random());
  // Four signature bytes are enough for sniffImageType to answer PNG, but the zeros break the full
  // eight-byte signature, so the decoder itself has to refuse the data.
  std::string pngSignatureOnly = png.substr(0, 4) + bytes({0, 0, 0, 0}) + noise;

  struct Row {
    const char *name;
    std::string data;
    int code;
    bool jpegDecoder;
  };
  // The last 12 bytes of a PNG are its end chunk, so cutting them leaves the pixel data complete
  // and still has to count as damage. The first 2 bytes of a JPEG are its start marker.
  const Row rows[] = {
      {"PNG cut in its data", png.substr(0, png.size() / 2), 3, false},
      {"PNG without its end", png.substr(0, png.size() - 12), 3, false},
      {"PNG signature then random bytes", png.substr(0, 8) + noise, 3, false},
      {"first four signature bytes only", pngSignatureOnly, 3, false},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), 3, true},
      {"JPEG start then random bytes", jpeg.substr(0, 2) + noise, 3, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const uint8_t *data = reinterpret_cast<const uint8_t *>(row.data.data());
    int size = static_cast<int>(row.data.size());
    wxImageBuffer buffer;
    // The direct call shows the error code; the same data then goes through loadImage, where the
    // failure appears as an empty image and a log line.
    ErrorRef error = row.jpegDecoder ? ImageLoader::LoadJPGArray(data, size, &buffer)
                                     : ImageLoader::LoadPNGArray(data, size, &buffer);
    EXPECT_EQ(row.code, getErrorCode(error));
    CapturingLog log;
    wxImage image = load(row.data, &log);
    EXPECT_FALSE(image.IsOk());
    EXPECT_NE(std::string::npos, log.text.find("WARNING")) << log.text;
  }
  // And the loader still works afterwards.
  EXPECT_TRUE(load(png).IsOk());
}

// Null data has its own code, 4, apart from the 3 of damaged data.
TEST(ImageLoader, NullDataIsAnError) {
  wxImageBuffer buffer;
  EXPECT_EQ(4, getErrorCode(ImageLoader::LoadPNGArray(nullptr, 0, &buffer)));
  EXPECT_EQ(4, getErrorCode(ImageLoader::LoadJPGArray(nullptr, 0, &buffer)));
  EXPECT_STREQ("Can't read NULL JPEG data", ImageLoader::LoadJPGArray(nullptr, 0, &buffer).get()->message);
  EXPECT_FALSE(loadImage(nullptr, 10).IsOk());
  uint8_t one = 0x89;
  EXPECT_FALSE(loadImage(&one, 0).IsOk());
}

TEST(ImageLoader, BufferHandsItsPixelsOverOnce) {
  wxImageBuffer buffer;
  EXPECT_FALSE(buffer.allocate(false)) << "no size yet";
  buffer.setSize(2, 2);
  ASSERT_TRUE(buffer.allocate(true));
  buffer.setPixel(1, 1, 0x40A0B0C0u);
  // Negative values become 0, the others are scaled by 255 and rounded: 0.5 gives 127.5 and so
  // 128, 0.25 gives 63.75 and so 64.
  float colour[4] = {1.0f, 0.5f, -0.5f, 0.25f};
  buffer.setPixelFloat(0, 0, colour);
  // Noted before toImage, because the buffer gives its pixels away there.
  unsigned char *pixels = buffer.rgb;
  wxImage image = buffer.toImage();
  ASSERT_TRUE(image.IsOk());
  EXPECT_EQ(pixels, image.GetData()) << "no copy";
  expectPixels(image, {{1, 1, 0xA0, 0xB0, 0xC0, 0x40}, {0, 0, 255, 128, 0, 64}});
  EXPECT_FALSE(buffer.toImage().IsOk()) << "handed over already";
  // The image owns the memory by now. If release freed it, the read below would touch freed
  // memory.
  buffer.release();
  EXPECT_EQ(0xA0, image.GetRed(1, 1)) << "release leaves the image's pixels alone";
}

// The RTF-to-text converter in both style modes, with and without re-wrapping, and with a callback
// that receives every piece.
#include "FuzzSupport.h"

#include "console/RtfTextConverter.h"

#include <cstring>
#include <string>

namespace {

class CountingCallback : public RichTextCallback {
public:
  void addText(const char *text) override { FUZZ_CHECK(text); }
  void newParagraph() override {}
  void lineBreak() override {}
  void setStyle(int kind, bool) override { FUZZ_CHECK(kind >= 0 && kind <= 2); }
  void setFontSize(int) override {}
  void setAlignment(int alignment) override { FUZZ_CHECK(alignment >= 0 && alignment <= 3); }
  void resetStyle() override {}
  void setLeftIndent(int) override {}
  void finish() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const int mode = input.byte() & 1;
  const int width = input.byte() % 100;
  std::string rtf = input.restText();

  CountingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  // NULs of the input stay in it: "\bin" data may hold them.
  const char *text = converter.convert(rtf.c_str(), rtf.size(), mode, width);
  if (text)
    FUZZ_CHECK(strlen(text) <= 16 * rtf.size() + 4096);
  // The converter is used again for the next text.
  const char *plain = converter.convert(rtf.c_str(), RtfTextConverter::kAnsiStyles, 0);
  (void)plain;
  return 0;
}

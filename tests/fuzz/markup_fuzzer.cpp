// The mark-up parser with the flags from the first byte, then its tree through the HTML, the
// installer HTML and the plain-text translators. The tree is well formed and every translator
// walks it to the end.
#include "FuzzSupport.h"

#include "console/QGMParser.h"
#include "console/QGMTranslator.h"
#include "console/TextTranslator.h"

#include <cstring>
#include <string>

namespace {

int checkTree(const MarkupNode *node, int depth) {
  FUZZ_CHECK(depth < 100000);
  FUZZ_CHECK(static_cast<int>(node->kind) >= 0 && static_cast<int>(node->kind) <= 18);
  int nodes = 1;
  for (int i = 0; i < node->childCount(); ++i) {
    FUZZ_CHECK(node->child(i));
    nodes += checkTree(node->child(i), depth + 1);
  }
  return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.byte();
  const uint8_t layout = input.byte();
  std::string text = input.restText();

  QGMParserOptions options;
  options.flags = flags & 15;
  options.spacesPerLevel = 1 + (layout & 7);
  StringBuilder dump(1024, 2.0f); // growing by doubling: a dump of a big tree stays linear
  if (flags & 0x80)
    options.debugDump = &dump;
  QGMParser parser(options);
  QGMParseStatus status;
  parser.parse(status, text.c_str());
  if (!parser.root())
    return 0;
  checkTree(parser.root(), 0);

  HTMLTranslatorSettings html;
  html.flags = layout >> 4;
  html.indentWidth = layout & 3;
  BasicHTMLTranslator basic(html);
  parser.translate(basic);
  FUZZ_CHECK(basic.getResult());

  html.colourFlag = 1;
  html.colour = 0x336699;
  InstallerHTMLTranslator installer(html);
  parser.translate(installer);
  FUZZ_CHECK(installer.getResult());

  TextTranslatorSettings plain;
  plain.flags = (flags >> 4) & 15;
  plain.lineWidth = 1 + layout % 120;
  InstallerPlainTextTranslator textTranslator(plain);
  parser.translate(textTranslator);
  FUZZ_CHECK(textTranslator.getResult());
  return 0;
}

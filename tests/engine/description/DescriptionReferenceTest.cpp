// Every XML example of the description's reference parses with the installer's parser, and a
// whole description among them passes the packer's check without a finding.
#include "engine/description/DescriptionCheck.h"
#include "foundation/PXML.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fenced ```xml blocks of a Markdown text.
std::vector<std::string> xmlBlocks(const std::string &text) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = text.find("\n```xml\n", at)) != std::string::npos) {
    size_t start = at + 8;
    size_t end = text.find("\n```\n", start);
    if (end == std::string::npos)
      break;
    blocks.push_back(text.substr(start, end - start + 1));
    at = end;
  }
  return blocks;
}

} // namespace

TEST(DescriptionReference, ExamplesParse) {
  std::string doc = testsupport::readWholeFile(testsupport::windowsPath(QUIRN_SOURCE_DIR "/docs/DESCRIPTION.md"));
  ASSERT_FALSE(doc.empty());
  std::vector<std::string> blocks = xmlBlocks(doc);
  ASSERT_GE(blocks.size(), 8u);
  for (const std::string &block : blocks) {
    SCOPED_TRACE(block);
    PXML document;
    ErrorRef error = document.ParseTextStrict(block.c_str(), -1, kXmlStrictAll);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    if (block.rfind("<QuirnGroupInstallation>", 0) != 0)
      continue;
    for (const DescriptionFinding &f : checkDescription(block.data(), block.size(), nullptr))
      ADD_FAILURE() << f.line << ":" << f.column << ": " << f.text;
  }
}

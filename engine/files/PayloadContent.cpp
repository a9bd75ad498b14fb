#include "engine/files/PayloadContent.h"

#include "engine/payload/DecompressManager.h"
#include "engine/variables/TextSubstitution.h"
#include "foundation/Md5.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr int kExpandLimit = 8192;
// The code with which the payload reader refuses an entry without data.
constexpr int kEmptyPayloadEntry = 2;

// Bytes made for one file (the substituted text, up to its NUL) as one piece.
class TextContentReader : public ContentReader {
public:
  explicit TextContentReader(std::vector<char> text) : text(std::move(text)) {}
  bool next(ErrorRef &, ContentPiece &piece) override {
    const int64_t length = static_cast<int64_t>(strlen(text.data()));
    if (given || length == 0)
      return false;
    given = true;
    piece.offset = 0;
    piece.data = reinterpret_cast<const uint8_t *>(text.data());
    piece.size = length;
    return true;
  }

private:
  std::vector<char> text;
  bool given = false;
};

} // namespace

ErrorRef PayloadContent::open(const std::string &alias, bool expandVariables, int64_t size,
                              std::unique_ptr<ContentReader> &reader, uint8_t digest[16], int64_t &length) const {
  reader.reset();
  length = 0;
  // Small texts with variables are read whole and substituted; everything else is streamed.
  const bool expand = expandVariables && size < kExpandLimit;
  std::unique_ptr<char, decltype(&free)> data(nullptr, &free);
  int64_t dataSize = 0;
  InMemoryPayloadEntry entry;
  ErrorRef error;
  if (expand) {
    char *buffer = nullptr;
    payload.decompressFile(error, alias.c_str(), &dataSize, &buffer, &entry);
    data.reset(buffer);
  } else {
    payload.openFile(error, alias.c_str(), reader, &entry);
  }
  if (error) {
    reader.reset();
    if (getErrorCode(error, 0) != kEmptyPayloadEntry || alias.empty() || size != 0)
      return error;
    md5Digest("", 0, digest);
    reader.reset(new MemoryContentReader(nullptr, 0));
    return ErrorRef();
  }
  memcpy(digest, entry.entry.md5, sizeof entry.entry.md5);
  if (!expand) {
    length = static_cast<int64_t>(entry.entry.size);
    return ErrorRef();
  }
  // The block holds the data and a NUL; the description's size cuts the text.
  data.get()[size < dataSize ? size : dataSize] = '\0';
  std::vector<char> expanded(kExpandLimit, '\0');
  variables.substituteVariables(data.get(), expanded.data(), kExpandLimit, false);
  expanded[kExpandLimit - 1] = '\0';
  length = static_cast<int64_t>(strlen(expanded.data()));
  reader.reset(new TextContentReader(std::move(expanded)));
  return ErrorRef();
}

// The plan of the file copy: which payload entries go where, decided from the description.
#include "engine/files/FilePlan.h"

#include "engine/Installer.h"
#include "engine/payload/AliasData.h"
#include "foundation/Md5.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int kExpandLimit = 8192;
// The code with which the payload reader refuses an entry without data.
constexpr int kEmptyPayloadEntry = 2;

bool holds(Installer &installer, const char *condition) {
  return !condition[0] || installer.evaluateCondition(condition) > 0;
}

} // namespace

FilePlan planFileOperations(Installer &installer) {
  FilePlan plan;
  plan.total = installer.records.files().count;
  for (int i = 0; i < installer.records.files().count; ++i) {
    const FileDesc &file = installer.records.files().items[i];
    if (file.destination.empty() || !holds(installer, file.condition.c_str()))
      continue;
    if (file.fileSetIndex >= 0 && file.fileSetIndex < installer.records.fileSets().count &&
        !holds(installer, installer.records.fileSets().items[file.fileSetIndex].condition))
      continue;
    PlannedFile planned;
    planned.index = i;
    planned.alias = file.alias;
    planned.described = file.destination;
    planned.name = file.name;
    planned.backup = file.backupExisting != 0;
    planned.recordMask = file.logMask;
    planned.okIfMissing = file.okIfMissing != 0;
    planned.expandVariables = file.expandVarsInFile != 0;
    planned.size = file.size;
    planned.source = std::make_shared<PlannedSource>(installer, planned.alias, planned.expandVariables, file.size);

    // An unresolved reference or a cut path would send the file to a place that is not its
    // destination (a relative folder or the drive's root), and a TAB or line break would split
    // its record.
    char directory[kPathBufferSize] = "";
    char path[kPathBufferSize] = "";
    int needed = installer.substituteVariables(file.destination.c_str(), directory, sizeof directory - 1, true);
    bool fits = needed > 0 && needed <= static_cast<int>(sizeof directory) - 1;
    if (fits) {
      InstallerFileUtils::appendString(directory, "\\", sizeof directory);
      removeDoubleSeparators(directory);
      fits = snprintf(path, sizeof path, "%s\\%s", directory, file.name.c_str()) < static_cast<int>(sizeof path);
      // The folder ends with its separator: one more before the name would stay doubled after a
      // folder name that ends in a quote, ";" or "=", where two separators may begin a UNC name.
      size_t length = strlen(directory);
      if (fits && length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/'))
        snprintf(path, sizeof path, "%s%s", directory, file.name.c_str());
    }
    planned.resolved = fits && !strpbrk(path, "\t\r\n");
    if (planned.resolved) {
      removeDoubleSeparators(path);
      planned.directory = directory;
      planned.path = path;
    }
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

namespace {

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

ErrorRef PlannedSource::open(std::unique_ptr<ContentReader> &reader, uint8_t digest[16], int64_t &length) {
  reader.reset();
  length = 0;
  // Small texts with variables are read whole and substituted; everything else is streamed.
  const bool expand = expandVariables && size < kExpandLimit;
  AliasData data;
  InMemoryPayloadEntry entry;
  ErrorRef error;
  if (expand)
    error = installer.decompressAlias(alias.c_str(), data, digest);
  else
    installer.payload.openFile(error, alias.c_str(), reader, &entry);
  if (error) {
    if (getErrorCode(error, 0) != kEmptyPayloadEntry || alias.empty() || size != 0)
      return error;
    md5Digest("", 0, digest);
    reader.reset(new MemoryContentReader(nullptr, 0));
    return ErrorRef();
  }
  if (!expand) {
    memcpy(digest, entry.entry.md5, sizeof entry.entry.md5);
    length = static_cast<int64_t>(entry.entry.size);
    return ErrorRef();
  }
  int64_t end = size < data.size ? size : data.size;
  data.data[end] = '\0';
  std::vector<char> expanded(kExpandLimit, '\0');
  installer.substituteVariables(reinterpret_cast<const char *>(data.data), expanded.data(), kExpandLimit, false);
  expanded[kExpandLimit - 1] = '\0';
  length = static_cast<int64_t>(strlen(expanded.data()));
  reader.reset(new TextContentReader(std::move(expanded)));
  return ErrorRef();
}

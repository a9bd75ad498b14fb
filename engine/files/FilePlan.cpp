// The plan of the file copy: which payload entries go where, decided from the description.
#include "engine/files/FilePlan.h"

#include "engine/Installer.h"
#include "foundation/Md5.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"

#include <cstdio>
#include <cstring>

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
  plan.total = installer.files.count;
  for (int i = 0; i < installer.files.count; ++i) {
    const FileDesc &file = installer.files.items[i];
    if (!file.destination[0] || !holds(installer, file.condition))
      continue;
    if (file.fileSetIndex >= 0 && file.fileSetIndex < installer.fileSets.count &&
        !holds(installer, installer.fileSets.items[file.fileSetIndex].condition))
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

    // An unresolved reference or a cut path would send the file to a place that is not its
    // destination (a relative folder or the drive's root), and a TAB or line break would split
    // its record.
    char directory[kPathBufferSize] = "";
    char path[kPathBufferSize] = "";
    int needed = installer.substituteVariables(file.destination, directory, sizeof directory - 1, true);
    bool fits = needed > 0 && needed <= static_cast<int>(sizeof directory) - 1;
    if (fits) {
      InstallerFileUtils::appendString(directory, "\\", sizeof directory);
      removeDoubleSeparators(directory);
      fits = snprintf(path, sizeof path, "%s\\%s", directory, file.name) < static_cast<int>(sizeof path);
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

ErrorRef readPlannedContent(Installer &installer, const PlannedFile &file, PlannedContent &content) {
  AliasData &data = content.data;
  ErrorRef error = installer.decompressAlias(file.alias.c_str(), data, content.digest);
  bool empty = error && getErrorCode(error, 0) == kEmptyPayloadEntry && !file.alias.empty() && file.size == 0;
  if (error && !empty)
    return error;
  if (empty) {
    md5Digest("", 0, content.digest);
    content.bytes = reinterpret_cast<const uint8_t *>("");
    content.size = 0;
    return ErrorRef();
  }
  content.bytes = data.data;
  content.size = data.size;
  if (file.expandVariables && file.size < kExpandLimit) {
    int64_t end = file.size < data.size ? file.size : data.size;
    data.data[end] = '\0';
    content.expanded.assign(kExpandLimit, '\0');
    installer.substituteVariables(reinterpret_cast<const char *>(data.data), content.expanded.data(), kExpandLimit,
                                  false);
    content.expanded[kExpandLimit - 1] = '\0';
    content.bytes = reinterpret_cast<const uint8_t *>(content.expanded.data());
    content.size = static_cast<int64_t>(strlen(content.expanded.data()));
  }
  return ErrorRef();
}

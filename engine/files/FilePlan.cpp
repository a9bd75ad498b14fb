// The plan of the file copy: which payload entries go where, decided from the description.
#include "engine/files/FilePlan.h"

#include "engine/Installer.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

bool holds(Installer &installer, const char *condition) {
  return !condition[0] || installer.evaluateCondition(condition) > 0;
}

} // namespace

FilePlan planFileOperations(Installer &installer) {
  FilePlan plan;
  plan.total = installer.getRecords().files().count;
  plan.content = std::make_shared<PayloadContent>(installer.getPayload(), installer.getVariablesForUpdate());
  for (int i = 0; i < installer.getRecords().files().count; ++i) {
    const FileDesc &file = installer.getRecords().files().items[i];
    if (file.destination.empty() || !holds(installer, file.condition.c_str()))
      continue;
    if (file.fileSetIndex >= 0 && file.fileSetIndex < installer.getRecords().fileSets().count &&
        !holds(installer, installer.getRecords().fileSets().items[file.fileSetIndex].condition))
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
    planned.source = std::make_shared<PlannedSource>(plan.content, planned.alias, planned.expandVariables, file.size);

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

/*
 * Keeps a running total of the bytes that the files under each tracked destination variable need,
 * and pairs those totals with free disk space on request. Variables must be tracked and file-set
 * conditions added before the files, because registering a file looks both up. Registration links
 * the file to the variables its conditions name; a later change of one re-evaluates just the
 * linked files and adjusts the totals. evaluateDiskSpace reads the totals without changing them
 * and merges destinations that share a parent folder.
 */
#include "engine/files/DiskSpaceEvaluator.h"

#include "engine/Installer.h"
#include "engine/description/FileSetDesc.h"
#include "foundation/DiskSpace.h"
#include "foundation/Paths.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const kEvaluateWhere = "DiskSpaceEvaluator::evaluateDiskSpace";
// The most bytes an entry keeps of its variable's name and of its condition.
constexpr size_t kVariableLength = 199;
constexpr size_t kConditionLength = 511;

// Null equals only null, so a null value differs from an empty string; strcmp must not be given a
// null pointer.
bool sameText(const char *a, const char *b) {
  if (!a || !b)
    return a == b;
  return strcmp(a, b) == 0;
}

} // namespace

DiskSpaceEvaluator::DiskSpaceEvaluator() {
  // One entry per file: doubling keeps adding n files linear (a fixed step copies and clears
  // the whole table again every 100 files).
  entries.step = -1;
  fileSetConditions.step = 100;
}

void DiskSpaceEvaluator::trackVariable(const char *name) {
  if (!name || !*name)
    return;
  trackedVariables.obtain(name);
}

bool DiskSpaceEvaluator::isTracked(const char *name) const {
  if (!name)
    return false;
  return trackedVariables.contains(name) || dependencies.contains(name);
}

int64_t DiskSpaceEvaluator::requiredBytes(const char *name) const {
  const TrackedDestination *tracked = name ? trackedVariables.lookup(name) : nullptr;
  return tracked ? tracked->required : -1;
}

// The position in the list is the file-set index that addRequiredSpace receives, so sets must be
// added in index order and before their files: an index outside the list counts as having no set
// condition, and the variables of that condition would not be linked.
void DiskSpaceEvaluator::addDestination(ErrorRef &error, const FileSetDesc &fileSet) {
  error.reset();
  ConditionText condition;
  copyStringBounded(condition.text, fileSet.condition, sizeof condition.text);
  fileSetConditions.append(condition);
}

// Scans left to right for bracket pairs and stops at a "[" with no "]" after it. For "[ONE] [TWO]"
// it links the entry to ONE and TWO and returns 2. A name that occurs twice lists the entry twice,
// which does not distort the total because setCounted ignores a repeated state.
int DiskSpaceEvaluator::addDependencies(const char *text, int entryIndex) {
  int references = 0;
  for (const char *open = strchr(text, '['); open; open = strchr(open, '[')) {
    const char *close = strchr(open + 1, ']');
    if (!close)
      break;
    char name[512];
    size_t length = static_cast<size_t>(close - open - 1);
    if (length > sizeof name - 1)
      length = sizeof name - 1;
    memcpy(name, open + 1, length);
    name[length] = '\0';
    dependencies.obtain(name).entryIndexes.append(entryIndex);
    ++references;
    open = close + 1;
  }
  return references;
}

int DiskSpaceEvaluator::addRequiredSpace(const FileDesc &file, int fileSetIndex) {
  if (file.destination.empty())
    return -1;
  // The first bracketed name anywhere in the destination picks the variable; later references are
  // not looked at, so a file adds to a single total.
  const char *open = strchr(file.destination.c_str(), '[');
  const char *close = open ? strchr(open + 1, ']') : nullptr;
  if (!close)
    return -1;
  size_t length = static_cast<size_t>(close - open - 1);
  std::string variable(open + 1, length < kVariableLength ? length : kVariableLength);
  if (!trackedVariables.contains(variable.c_str()))
    return -1;
  DiskSpaceEntry entry;
  entry.counted = 0;
  entry.fileSetIndex = fileSetIndex;
  entry.size = file.size;
  entry.variable = std::move(variable);
  entry.condition = file.condition.substr(0, kConditionLength);
  entry.destination = file.destination;
  entries.append(entry);
  const int index = entries.count - 1;
  int references = addDependencies(entries.items[index].condition.c_str(), index);
  if (fileSetIndex >= 0 && fileSetIndex < fileSetConditions.count)
    references += addDependencies(fileSetConditions.items[fileSetIndex].text, index);
  // No variable change will ever reach a file whose conditions name no variable; decide it now
  // so that the required space never leaves it out.
  if (references == 0)
    setCounted(entries.items[index], conditionsHold(entries.items[index]));
  return 0;
}

// A file-set index outside the list is treated as an empty set condition. Without an owner nothing
// can be evaluated, so the entry holds just when both conditions are empty.
bool DiskSpaceEvaluator::conditionsHold(const DiskSpaceEntry &entry) const {
  const char *setCondition = entry.fileSetIndex >= 0 && entry.fileSetIndex < fileSetConditions.count
                                 ? fileSetConditions.items[entry.fileSetIndex].text
                                 : "";
  if (!owner)
    return entry.condition.empty() && !setCondition[0];
  return owner->evaluateCondition(entry.condition.c_str()) != 0 && owner->evaluateCondition(setCondition) != 0;
}

// Required bytes stay equal to the sum of the sizes of the counted entries, because only a change
// of state moves them: counting a 500-byte file adds 500, counting it again adds nothing, and
// uncounting it takes 500 off.
void DiskSpaceEvaluator::setCounted(DiskSpaceEntry &entry, bool counted) {
  bool was = entry.counted != 0;
  entry.counted = counted ? 1 : 0;
  if (was == counted)
    return;
  TrackedDestination &tracked = trackedVariables.obtain(entry.variable.c_str());
  tracked.required += counted ? entry.size : -entry.size;
}

void DiskSpaceEvaluator::updateVariable(ErrorRef &error, const char *name, const char *value) {
  error.reset();
  if (!name)
    return;
  if (TrackedDestination *tracked = trackedVariables.lookup(name)) {
    SharedString directory = normalizePath(value);
    if (!sameText(directory.c_str(), tracked->directory.c_str()))
      tracked->directory = directory;
    return;
  }
  DiskSpaceDependency *dependency = dependencies.lookup(name);
  if (!dependency || sameText(value, dependency->lastValue.c_str()))
    return;
  dependency->lastValue = SharedString(value);
  // The conditions are evaluated through the owner, not against the value passed in, so the owner
  // must already hold the new value when this runs.
  for (int i = 0; i < dependency->entryIndexes.count; ++i) {
    int index = dependency->entryIndexes.items[i];
    if (index < 0 || index >= entries.count)
      continue;
    DiskSpaceEntry &entry = entries.items[index];
    setCounted(entry, conditionsHold(entry));
  }
}

void DiskSpaceEvaluator::evaluateDiskSpace(ErrorRef &error, const DynArray<SharedString> &names,
                                           DynArray<DiskSpaceRequirement> &result) {
  error.reset();
  result.clear();
  DynArray<DiskSpaceRequirement> lines;
  for (int i = 0; i < names.count; ++i) {
    const char *name = names.items[i].c_str() ? names.items[i].c_str() : "";
    const TrackedDestination *tracked = trackedVariables.lookup(name);
    if (!tracked) {
      error = makeError(kEvaluateWhere, -1, "The destination variable \"%s\" is not from the tracked variables", name);
      return;
    }
    SharedString directory = tracked->directory;
    // A variable with no directory reported yet is expanded through the owner; the outcome serves
    // this call only and is not stored.
    if (!directory.c_str() || !*directory.c_str()) {
      char reference[1024];
      snprintf(reference, sizeof reference, "[%s]", name);
      SharedString expanded;
      if (owner)
        owner->expandVariables(reference, expanded, true);
      directory = normalizePath(expanded.c_str());
    }
    if (!directory.c_str() || !*directory.c_str()) {
      error = makeError(kEvaluateWhere, -1,
                        "Could not get free disk space from an empty directory with variable name \"%s\"", name);
      return;
    }
    SharedString existing = InstallerFileUtils::findExistingParent(directory.c_str());
    if (!existing.c_str() || !*existing.c_str()) {
      error = makeError(kEvaluateWhere, -1, "Could not get free disk space from invalid directory name \"%s\"",
                        directory.c_str());
      return;
    }
    DiskSpaceRequirement line;
    line.directory = directory;
    line.required = tracked->required;
    lines.append(line);
  }

  DynArray<char> visited;
  visited.resize(lines.count, true);
  for (int i = 0; i < lines.count; ++i)
    visited.items[i] = 0;
  for (int i = 0; i < lines.count; ++i) {
    if (visited.items[i])
      continue;
    visited.items[i] = 1;
    DiskSpaceRequirement group;
    group.directory = lines.items[i].directory;
    group.required = lines.items[i].required;
    for (int j = i + 1; j < lines.count; ++j) {
      if (visited.items[j])
        continue;
      // The group's directory becomes the common parent after each merge, so later lines are
      // compared with that parent. Two lines needing 300 and 200 bytes with a common parent become
      // one group of 500 bytes on it.
      SharedString common =
          InstallerFileUtils::commonParentPath(group.directory.c_str(), lines.items[j].directory.c_str());
      if (!common.c_str() || !*common.c_str())
        continue;
      visited.items[j] = 1;
      group.directory = common;
      group.required += lines.items[j].required;
    }
    if (group.required <= 0)
      continue;
    uint64_t freeBytes = 0;
    ErrorRef cause = InstallerFileUtils::getDiskFreeSpace(group.directory.c_str(), &freeBytes);
    if (cause) {
      // Earlier groups may already be in the result; they are dropped so that a failure leaves no
      // partial table.
      result.clear();
      error = wrapError(cause, kEvaluateWhere, -1, "Could not get the free disk space of \"%s\" directory",
                        group.directory.c_str());
      return;
    }
    group.free = static_cast<int64_t>(freeBytes);
    result.append(group);
  }
}

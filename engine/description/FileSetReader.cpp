/*
 * Turns the named FileSet tags of the description and their FN children into the installer's set
 * and file records, handing the same records to the disk space evaluator along the way. Each set
 * is appended before its files, because a file stores its set's index in that list. A file's name
 * comes from the FN text, and so does its alias unless one is written. A separate lookup goes from
 * an alias back to a target path; it reads the tags, not the lists.
 */
#include "engine/description/DescriptionRecords.h"

#include "engine/Installer.h" // parseUninstallFlags
#include "engine/description/FileSetDesc.h"
#include "engine/files/DiskSpaceEvaluator.h"
#include "engine/payload/DecompressManager.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"

#include <cstring>
#include <vector>

namespace {

// Largest value an int size can hold: a payload entry of 2147483646 bytes is stored as is,
// anything above becomes 2147483647 with a warning.
const int64_t kLargestFileSize = 2147483647;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

const char *fileNamePart(const char *content) {
  if (!content)
    return "";
  const char *start = content;
  // A separator counts only when a character follows it: "bin/tool.exe" gives "tool.exe", while
  // "data/logs/" gives "logs/".
  for (const char *p = content; *p; ++p)
    if (isSeparator(*p) && p[1])
      start = p + 1;
  return start;
}

void deriveAlias(const char *content, char *alias, int size) {
  if (!alias || size <= 0)
    return;
  int n = 0;
  // Path parts run together instead of being dropped: "bin/tool.exe" becomes "bintool.exe".
  // Contents that differ only in separators therefore share an alias. Null content gives an empty
  // alias.
  for (const char *p = content ? content : ""; *p && n < size - 1; ++p)
    if (!isSeparator(*p) && *p != ':')
      alias[n++] = *p;
  alias[n] = '\0';
}

int DescriptionRecords::readFileSets(RunMode mode) {
  const bool uninstalling = mode == RunMode::kUninstallation;
  // One pass over the tags finds the named sets, one more collects each set's FN children from
  // the last tag backwards, so a set's files come in reverse document order.
  const int tagCount = context.description.tagCount();
  // Maps a tag index to the ordinal of its named set. Other tags keep -1, FileSet tags without
  // Name included, so the backward pass drops their files.
  std::vector<int> setOfTag(static_cast<size_t>(tagCount), -1);
  std::vector<int> setTags;
  for (int set = context.description.FindTag("FileSet", -1); set >= 0;
       set = context.description.FindTag("FileSet", set)) {
    if (!context.description.GetAttribute(set, "Name"))
      continue;
    setOfTag[static_cast<size_t>(set)] = static_cast<int>(setTags.size());
    setTags.push_back(set);
  }
  std::vector<std::vector<int>> setFiles(setTags.size());
  int fileCount = 0;
  for (int at = tagCount - 1; at >= 0; --at) {
    const XmlTag *tag = context.description.tagAt(at);
    // The range check must come before the lookup, since parentIndex indexes setOfTag. Only direct
    // FN children with text pass, so fileCount equals the number of files appended below.
    if (tag->parentIndex < 0 || tag->parentIndex >= tagCount || setOfTag[static_cast<size_t>(tag->parentIndex)] < 0 ||
        strcmp(tag->name, "FN") != 0 || !tag->text || !*tag->text)
      continue;
    setFiles[static_cast<size_t>(setOfTag[static_cast<size_t>(tag->parentIndex)])].push_back(at);
    ++fileCount;
  }
  fileList.reserve(fileCount);
  context.diskSpace.entries.reserve(fileCount);

  for (size_t ordinal = 0; ordinal < setTags.size(); ++ordinal) {
    const int set = setTags[ordinal];
    const char *setName = context.description.GetAttribute(set, "Name");
    FileSetDesc fileSet;
    memset(&fileSet, 0, sizeof fileSet);
    copyStringBounded(fileSet.name, setName, sizeof fileSet.name - 1);
    copyStringBounded(fileSet.description, context.description.GetAttribute(set, "Desc"),
                      sizeof fileSet.description - 1);
    copyStringBounded(fileSet.condition, context.description.GetAttribute(set, "Condition"),
                      sizeof fileSet.condition - 1);
    fileSetList.append(fileSet);
    // Taken from the list rather than from ordinal, so it stays right if the list already holds
    // sets.
    const int setIndex = fileSetList.count - 1;
    ErrorRef ignored;
    context.diskSpace.addDestination(ignored, fileSet);

    for (int at : setFiles[ordinal]) {
      const XmlTag *tag = context.description.tagAt(at);
      FileDesc file;
      file.fileSetIndex = setIndex;
      file.name = boundedString(fileNamePart(tag->text), kFileNameLength);
      file.destination = boundedString(context.description.GetAttribute(at, "Dest"), kFileDestinationLength);
      if (const char *alias = context.description.GetAttribute(at, "Alias")) {
        file.alias = boundedString(alias, kFileAliasLength);
      } else {
        // Room for kFileAliasLength characters and the terminator, so a derived alias has the same
        // limit as a written one.
        char derived[kFileAliasLength + 1];
        deriveAlias(tag->text, derived, sizeof derived);
        file.alias = derived;
      }
      file.condition = boundedString(context.description.GetAttribute(at, "Condition"), kFileConditionLength);
      if (!uninstalling) {
        ErrorRef error;
        InMemoryPayloadEntry entry;
        // The alias is the key into the payload, so it must be settled before this call. A failed
        // lookup is only logged: the file is still appended, with size 0.
        context.payload.getFileInfo(error, &entry, file.alias.c_str());
        if (error) {
          context.installer.logConsole()->Print("ERROR: Could not find info for file: %s",
                                                errorChainToString(error).c_str());
        } else if (entry.entry.size > static_cast<uint64_t>(kLargestFileSize - 1)) {
          context.installer.logConsole()->Print("WARNING: Unsupported file size encountered with alias %s",
                                                file.alias.c_str());
          file.size = static_cast<int>(kLargestFileSize);
        } else {
          file.size = static_cast<int>(entry.entry.size);
        }
      }
      // Presence alone sets these flags; the attribute's value is not looked at. StripExeExt
      // differs: its value is evaluated as a condition, and only for executable files.
      file.expandVarsInFile = context.description.GetAttribute(at, "ExpandVarsInFile") ? 1 : 0;
      file.executable = context.description.GetAttribute(at, "Executable") ? 1 : 0;
      file.okIfMissing = context.description.GetAttribute(at, "OkIfMissing") ? 1 : 0;
      file.backupExisting = context.description.GetAttribute(at, "BackupExisting") ? 1 : 0;
      if (file.executable)
        file.stripExeExt =
            context.installer.evaluateCondition(context.description.GetAttribute(at, "StripExeExt")) != 0 ? 1 : 0;
      file.logMask = static_cast<unsigned char>(parseUninstallFlags(context.description.GetAttribute(at, "Log")));
      fileList.append(file);
      context.diskSpace.addRequiredSpace(file, setIndex);
    }
  }
  return 0;
}

// Matches only a written Alias attribute, case included; a derived alias is not found here. Sets
// without Name are searched too. The buffer stays untouched when nothing matches or the match
// lacks Dest or text.
int DescriptionRecords::getAliasDestination(const char *alias, char *buffer, int size) {
  if (!alias || !buffer || size <= 0)
    return -1;
  int found = -1;
  for (int set = context.description.FindTag("FileSet", -1); set >= 0 && found < 0;
       set = context.description.FindTag("FileSet", set)) {
    DynArray<int> children;
    context.description.GetChildren(set, children);
    for (int i = 0; i < children.count; ++i) {
      const char *own = context.description.GetAttribute(children.items[i], "Alias");
      if (own && strcmp(own, alias) == 0) {
        found = children.items[i];
        break;
      }
    }
  }
  if (found < 0)
    return -1;
  const XmlTag *tag = context.description.tagAt(found);
  const char *dest = context.description.GetAttribute(found, "Dest");
  if (!dest || !tag->text || !*tag->text)
    return -1;
  char path[kPathBufferSize] = "";
  context.installer.substituteVariables(dest, path, sizeof path, false);
  path[sizeof path - 1] = '\0';
  const char *fileName = tag->text;
  for (const char *p = tag->text; *p; ++p)
    if (isSeparator(*p))
      fileName = p;
  // The length is at most sizeof path - 1, so the room passed on is at least one byte even when
  // path is full.
  size_t used = strlen(path);
  copyStringBounded(path + used, "/", static_cast<int>(sizeof path - used));
  used = strlen(path);
  copyStringBounded(path + used, fileName, static_cast<int>(sizeof path - used));
  unifyPathSeparators(path, '\\');
  copyStringBounded(buffer, path, size);
  return -1;
}

/*
 * Brings the clean-up log up to date from the description's Cleanup sections. updateCleanupLog
 * fills the given log in an order that matters: Add entries first, then the log file already on
 * disk, then Remove entries, so that a removal also reaches what the file held before. Both kinds
 * of entry go through applyCleanupEntries, which filters them, substitutes their variables and
 * sorts them by tag name. Failures to read or write are reported on the console log, and the
 * function returns 0 in every case.
 */
#include "engine/procedures/CleanupLogUpdate.h"

#include "engine/Installer.h"

#include "foundation/Paths.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

bool isEmpty(const char *text) { return !text || !text[0]; }

// Whether the tag and its ancestors bear these names, innermost first, the last at the top level.
bool hasPath(const PXML &document, int index, std::initializer_list<const char *> names) {
  const XmlTag *tag = document.tagAt(index);
  for (const char *name : names) {
    if (!tag || !tag->name || strcmp(tag->name, name) != 0)
      return false;
    tag = tag->parentIndex >= 0 ? document.tagAt(tag->parentIndex) : nullptr;
    // Running out of ancestors is allowed only at the last name. A Cleanup tag directly under the
    // root therefore fails at "Installation", and the final test rejects a match that still has a
    // parent above it.
    if (!tag && name != *(names.end() - 1))
      return false;
  }
  return tag == nullptr;
}

void applyCleanupEntries(Installer &installer, InstallsCleanupLog &cleanupLog, int parent, bool add) {
  DynArray<int> entries;
  installer.getDescription().GetChildren(parent, entries);
  for (int i = 0; i < entries.count; ++i) {
    const XmlTag *tag = installer.getDescription().tagAt(entries.items[i]);
    if (!tag || isEmpty(tag->name) || isEmpty(tag->text) ||
        installer.evaluateCondition(installer.getDescription().GetAttribute(tag->index, "Condition")) != 1)
      continue;
    // Tag names are matched with letter case ignored; -1 marks a name that is none of the three,
    // which is warned about and skipped.
    int kind = strcasecmp(tag->name, "File") == 0             ? InstallsCleanupLog::kFiles
               : strcasecmp(tag->name, "Dir") == 0            ? InstallsCleanupLog::kDirectories
               : strcasecmp(tag->name, "EnvironmentVar") == 0 ? InstallsCleanupLog::kEnvironment
                                                              : -1;
    if (kind < 0) {
      installer.logConsole()->Print(
          add ? "WARNING: Unknown Cleanup add tag: %s" : "WARNING: Unknown Cleanup remove tag: %s", tag->name);
      continue;
    }
    // An entry with an undefined variable would name the wrong (or a relative) path that a
    // later clean-up deletes, so it is left out.
    char entry[kPathBufferSize];
    int needed = installer.substituteVariables(tag->text, entry, sizeof entry, true);
    // The length includes the terminator, so 1 means an empty entry, and a length above the buffer
    // size means that the text did not fit.
    if (needed < 2 || needed > static_cast<int>(sizeof entry)) {
      installer.logConsole()->Print("WARNING: Cleanup entry skipped, its variables could not be substituted: %s",
                                    tag->text);
      continue;
    }
    // Environment entries are variable names, not paths, so they stay as substituted.
    if (kind != InstallsCleanupLog::kEnvironment)
      sanitizePath(entry);
    if (kind == InstallsCleanupLog::kFiles)
      add ? cleanupLog.addFile(entry) : cleanupLog.removeFile(entry);
    else if (kind == InstallsCleanupLog::kDirectories)
      add ? cleanupLog.addDirectory(entry) : cleanupLog.removeDirectory(entry);
    else
      add ? cleanupLog.addEnvironmentVariable(entry) : cleanupLog.removeEnvironmentVariable(entry);
  }
}

} // namespace

int updateCleanupLog(Installer &installer, InstallsCleanupLog &cleanupLog) {
  SharedString setting = installer.getGlobalSetting("UpdateCleanupLog");
  // A missing or empty setting lets the update go ahead; only a setting that is given and does not
  // evaluate to 1 stops it.
  if (!isEmpty(setting.c_str()) && installer.evaluateCondition(setting.c_str()) != 1)
    return 0;
  SharedString file = installer.cleanupLogFile();
  if (file.c_str())
    cleanupLog.addDirectory(getParentDirectory(file.c_str()).c_str());

  DynArray<int> sections;
  for (int section = 0; section < installer.getDescription().tagCount(); ++section) {
    if (!hasPath(installer.getDescription(), section, {"Cleanup", "Installation", "QuirnGroupInstallation"}))
      continue;
    if (installer.evaluateCondition(installer.getDescription().GetAttribute(section, "Condition")) != 1)
      continue;
    // Remembered so that the Remove pass works on the same sections without evaluating their
    // conditions a second time. The conditions of the Add and Remove parts are evaluated when each
    // pass reaches them.
    sections.append(section);
    DynArray<int> parts;
    installer.getDescription().GetChildren(section, parts);
    for (int i = 0; i < parts.count; ++i) {
      const XmlTag *part = installer.getDescription().tagAt(parts.items[i]);
      if (part && part->name && strcasecmp(part->name, "Add") == 0 &&
          installer.evaluateCondition(installer.getDescription().GetAttribute(part->index, "Condition")) == 1)
        applyCleanupEntries(installer, cleanupLog, part->index, true);
    }
  }

  if (file.c_str() && fileExists(file.c_str())) {
    // The file is read into a log of its own, so that `cleanupLog` takes in its entries only after
    // a successful read.
    InstallsCleanupLog existing;
    existing.setPath(file.c_str());
    if (existing.read() != 0) {
      installer.logConsole()->Print("ERROR: Could not read existing installation cleanup log (%s)%s%s", file.c_str(),
                                    existing.refusal.empty() ? "" : ": ", existing.refusal.c_str());
    } else {
      cleanupLog.merge(existing);
    }
  }

  // This pass must follow the merge: run earlier, it could not remove entries that come from the
  // existing file.
  for (int s = 0; s < sections.count; ++s) {
    DynArray<int> parts;
    installer.getDescription().GetChildren(sections.items[s], parts);
    for (int i = 0; i < parts.count; ++i) {
      const XmlTag *part = installer.getDescription().tagAt(parts.items[i]);
      if (part && part->name && strcasecmp(part->name, "Remove") == 0 &&
          installer.evaluateCondition(installer.getDescription().GetAttribute(part->index, "Condition")) == 1)
        applyCleanupEntries(installer, cleanupLog, part->index, false);
    }
  }

  if (cleanupLog.write() != 0)
    installer.logConsole()->Print("ERROR: Unable to write cleanup log (%s)", file.c_str() ? file.c_str() : "");
  return 0;
}

#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/files/RunProgramExParams.h"
#include "engine/procedures/RunFilesPlan.h"
#include "foundation/FileOperations.h"
#include "foundation/KillPoints.h"
#include "foundation/Numbers.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "windows/ActionLog.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/ReplayConfinement.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::string chainText(const ErrorRef &error) { return error ? errorChainToString(error).c_str() : std::string(); }

// One planned RunFiles child being carried out; the action sets its result code and whether it
// counts as failed.
struct FileAction {
  Wini &self;
  InstallerUI *ui;
  const PlannedRunFile &plan;
  // The installation run's journal when the child runs as one of its steps, else null.
  Journal *run;
  int code = 0;
  int failed = 0;

  PConsole *log() const { return self.logConsole(); }
  const char *target() const { return plan.target.c_str(); }
  const char *arguments() const { return plan.argumentsGiven ? plan.arguments.c_str() : nullptr; }
  const char *workDir() const { return plan.workDirGiven ? plan.workDir.c_str() : nullptr; }
  bool lessDebug() const { return (plan.details & kRunLessDebug) != 0; }
  // An installation run's steps are going: its changes of files and folders are recorded first,
  // and what they replace saved into the backup its journal carries.
  bool recording() const { return run && run->backup(); }
  // The run's while recording; outside an installation run (a button, PostInstall) there is no
  // log or backup to record into, and the changes are not undone.
  Journal journal = recording() ? *run : Journal::unlogged();
};

// What a file change records before it is made.
enum class FileChange { kWritten, kRemoved };

// Readies the record of a change of the file at `path`, made after its journal took the record: a
// file that is there is saved into the run's `backup` first and listed as overwritten, one that is
// not as created; a removal of a file that is not there records nothing, and so does any change
// without a backup (not recording). `installed` is the
// checksum of the content a written file gets, by which the restore knows the file as this run
// left it; a file that this run replaced already is saved again with its original and that
// checksum. False, having said why, when the file could not be saved.
bool saveBeforeChange(Wini &self, BackupFile *backup, const char *path, FileChange change,
                      std::vector<ActionLog::FileRecord> &records, uint32_t installed = 0) {
  if (!backup)
    return true;
  bool exists = fileExists(path) && !isDirectory(path);
  if (!exists && change == FileChange::kRemoved)
    return true;
  if (exists && (change == FileChange::kWritten || !backup->holds(path))) {
    ErrorRef error;
    backup->addFile(error, path, kPathBufferSize, installed, change == FileChange::kWritten);
    if (error) {
      self.logConsole()->Print("ERROR: FAILED to back up %s: %s", path, chainText(error).c_str());
      return false;
    }
  }
  records.push_back({exists, path});
  return true;
}

// Records a written file and the working file it goes through before either is there, when the
// journal carries the run's backup; true when the change may be made.
bool recordWrittenFile(Wini &self, Journal &journal, const char *path, const std::string &working, uint32_t installed) {
  std::vector<ActionLog::FileRecord> file;
  if (!saveBeforeChange(self, journal.backup(), path, FileChange::kWritten, file, installed))
    return false;
  std::vector<ActionLog::WorkingFileRecord> listed;
  if (journal.backup())
    listed.push_back({working});
  if (journal.record<JournalPoint::kRunFile>(listed, file))
    return true;
  self.logConsole()->Print("ERROR: Could not write the action log record for %s", path);
  return false;
}

void openTarget(FileAction &action, const char *what) {
  PConsole *log = action.log();
  ErrorRef error;
  action.self.runProgram(error, action.target(), nullptr, action.plan.runFlags | 1, nullptr, noFrontEnd(), 100, nullptr,
                         nullptr);
  action.code = getErrorCode(error);
  bool bad = static_cast<bool>(error);
  std::string reason = bad ? " | " + chainText(error) : std::string();
  log->Print("%s%s was %sopened: (%d%s) \"%s\"", bad ? "ERROR: " : "", what, bad ? "NOT " : "", action.code,
             action.self.maskPasswordValues(reason.c_str()).c_str(),
             action.self.maskPasswordValues(action.target()).c_str());
}

void openDocument(FileAction &action) { openTarget(action, "Document"); }

void openUrl(FileAction &action) { openTarget(action, "URL"); }

// A value that cannot be passed as data stops the program before it starts; true when it did.
bool refusedArguments(FileAction &action, const char *kind) {
  if (action.plan.refusedValue.empty())
    return false;
  action.log()->Print("ERROR: %s was NOT started: the value of %s cannot be passed to it as data (cmd.exe "
                      "would read its line break or %%, or inside quotes its \", ! or ^)",
                      kind, action.plan.refusedValue.c_str());
  action.code = ERROR_INVALID_PARAMETER;
  return true;
}

void startProgram(FileAction &action) {
  if (refusedArguments(action, "RunProgram"))
    return;
  ErrorRef error;
  action.self.reportProgramStart(error, action.target(), action.arguments(), action.workDir(), action.plan.runFlags,
                                 nullptr, action.ui, action.plan.pollInterval, "RunProgram", action.lessDebug(),
                                 action.plan.argumentsGiven ? action.plan.argumentsShown.c_str() : nullptr);
  action.code = getErrorCode(error);
}

void startProgramEx(FileAction &action) {
  if (refusedArguments(action, "RunProgramEx"))
    return;
  ErrorRef error;
  RunProgramExParams params;
  SharedString program;
  action.self.readRunProgramExParams(error, params, program, action.plan.child);
  if (error) {
    if (action.log())
      action.log()->Print("ERROR: Failed to extract extended run program params: %s", chainText(error).c_str());
    action.code = getErrorCode(error);
    return;
  }
  action.self.reportProgramStart(error, program.c_str(), action.arguments(), action.workDir(), action.plan.runFlags,
                                 &params, action.ui, action.plan.pollInterval, "RunProgramEx", action.lessDebug(),
                                 action.plan.argumentsGiven ? action.plan.argumentsShown.c_str() : nullptr);
  action.code = getErrorCode(error);
}

void copyOneFile(FileAction &action) {
  PConsole *log = action.log();
  if (action.plan.destinationBlank) {
    log->Print("ERROR: Copy file without Dest attribute!");
    action.code = 1;
    return;
  }
  const char *destination = action.plan.destination.c_str();
  // The copy goes through a working file and one move: a run killed while it copies leaves the
  // old or the new file, never a cut one.
  std::string working = FilePlacement::workingName(destination);
  uint32_t installed = 0;
  bool copied = BackupFile::computeChecksum(action.target(), installed) &&
                recordWrittenFile(action.self, action.journal, destination, working, installed);
  if (copied) {
    copied =
        action.self.copyFile(action.target(), working.c_str()) && !FilePlacement::replace(working.c_str(), destination);
    if (!copied)
      DeleteFileW(wideString(working.c_str()).c_str());
    KillPoints::reached("runfile-changed");
  }
  log->Print("%sAdditional copy %s: \"%s\"", copied ? "" : "ERROR: ", copied ? "" : "FAILED ", destination);
  action.code = copied ? 0 : 1;
}

void registryAction(FileAction &action) {
  action.code = action.self.applyRegistryAction(action.ui, action.plan.child, action.run);
  action.failed = action.code;
}

// The outcome of a removal: what was removed, what stayed (an error) or what was not there.
struct RemovalTexts {
  const char *removed;
  const char *stayed;
  const char *missing;
};

void reportRemoval(FileAction &action, bool removed, const RemovalTexts &texts) {
  PConsole *log = action.log();
  const char *target = action.target();
  if (removed) {
    log->Print(texts.removed, target);
  } else if (fileExists(target)) {
    log->Print(texts.stayed, target);
    action.code = 1;
  } else {
    log->Print(texts.missing, target);
  }
}

void removeOneFile(FileAction &action) {
  const char *target = action.target();
  std::vector<ActionLog::FileRecord> file;
  bool recorded = saveBeforeChange(action.self, action.journal.backup(), target, FileChange::kRemoved, file);
  if (recorded && !action.journal.record<JournalPoint::kRunFile>(file)) {
    action.self.logConsole()->Print("ERROR: Could not write the action log record for %s", target);
    recorded = false;
  }
  if (!recorded) {
    action.self.logConsole()->Print("ERROR: Remove file could not remove file \"%s\"!", target);
    action.code = 1;
    return;
  }
  bool removed = InstallerFileUtils::removeFile(target) == 0;
  KillPoints::reached("runfile-changed");
  reportRemoval(action, removed,
                {"Additionally removed file : \"%s\"", "ERROR: Remove file could not remove file \"%s\"!",
                 "WARNING: Tried to remove a file that doesn't exist \"%s\"."});
}

// The files and folders below `folder` (links themselves, never followed), folders after the
// files and folders they hold.
void collectTree(const std::string &folder, std::vector<std::string> &files, std::vector<std::string> &folders) {
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(wideString((folder + "\\*").c_str()).c_str(), &found));
  if (!search)
    return;
  do {
    std::string name = WideNarrowString(found.cFileName).narrow();
    if (name == "." || name == "..")
      continue;
    std::string path = folder + "\\" + name;
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) {
      collectTree(path, files, folders);
      folders.push_back(path);
    } else {
      files.push_back(path);
    }
  } while (FindNextFileW(search.get(), &found));
}

// Records the removal of a folder before it is made: each file it holds (with the flag) saved and
// listed as overwritten, one by one, then each folder that may go, so that the replay makes it
// again.
bool recordFolderRemoval(FileAction &action, const char *folder, bool withContents) {
  std::vector<ActionLog::RemovedDirectoryRecord> removed;
  if (action.recording() && isDirectory(folder)) {
    std::string top = folder;
    while (top.size() > 3 && (top.back() == '\\' || top.back() == '/'))
      top.pop_back();
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (withContents)
      collectTree(top, files, folders);
    folders.push_back(top);
    for (const std::string &path : files) {
      std::vector<ActionLog::FileRecord> file;
      if (!saveBeforeChange(action.self, action.journal.backup(), path.c_str(), FileChange::kRemoved, file))
        return false;
      if (!action.journal.record<JournalPoint::kRunFile>(file)) {
        action.self.logConsole()->Print("ERROR: Could not write the action log record for %s", path.c_str());
        return false;
      }
    }
    for (const std::string &path : folders)
      removed.push_back({path});
  }
  if (action.journal.record<JournalPoint::kRunFolder>(removed))
    return true;
  action.self.logConsole()->Print("ERROR: Could not write the action log record for %s", folder);
  return false;
}

void removeFolder(FileAction &action) {
  PConsole *log = action.log();
  const char *target = action.target();
  // A removal never reaches a folder that holds more than the product's, nor one named by a
  // variable that could not be resolved.
  if (!action.plan.resolved || isProtectedFolder(target)) {
    log->Print("ERROR: Remove dir refused for the folder \"%s\"!", target);
    action.code = 1;
    return;
  }
  bool recursive = (action.plan.details & kRunRecursive) != 0;
  bool recorded = recordFolderRemoval(action, target, recursive);
  if (!recorded) {
    log->Print("ERROR: Remove dir could not remove directories \"%s\"!", target);
    action.code = 1;
    return;
  }
  int removed = recursive ? InstallerFileUtils::removeFiles(target, "*", true)
                          : InstallerFileUtils::removeEmptyDirectories(target);
  KillPoints::reached("runfile-changed");
  reportRemoval(action, removed > 0,
                {"Additionally removed dir : \"%s\"", "ERROR: Remove dir could not remove directories \"%s\"!",
                 "WARNING: Tried to remove a directory that doesn't exist \"%s\"."});
}

void createFromAlias(FileAction &action) {
  PConsole *log = action.log();
  const char *target = action.target();
  const PlannedRunFile &plan = action.plan;
  if (!plan.destinationGiven) {
    log->Print("ERROR: Create file without Dest attribute (alias: \"%s\")!", target);
    return;
  }
  const char *destination = plan.destination.c_str();
  uint32_t mode = plan.fileMode;
  SharedString created;
  if (ErrorRef failure = action.self.extractAliasToFile(action.journal, created, target, destination,
                                                        plan.expandVariables, plan.stripExtension, mode)) {
    log->Print("%s", failure.get()->message);
    action.failed = 1;
    action.code = 1;
    return;
  }
  KillPoints::reached("runfile-changed");
  log->Print("Created a file from alias(%s) : \"%s\" (0%o)", target, destination, mode);
}

void changeOwner(FileAction &action) {
  if (action.log())
    action.log()->Print("WARNING: Change file owner is NOT implemented on Windows!");
  action.code = -1;
}

// In the order of RunFileKind.
void (*const kRuns[])(FileAction &action) = {
    &openDocument,   &openUrl,       &startProgram, &startProgramEx,  &copyOneFile,
    &registryAction, &removeOneFile, &removeFolder, &createFromAlias, &changeOwner,
};
static_assert(sizeof kRuns / sizeof kRuns[0] == kRunFileKinds, "every RunFiles kind is carried out");

// One child of a RunFiles element, planned now that its turn has come; 1 when it is a CreateFile
// that failed or a Registry whose final action log could not be opened, else 0.
int runFileAction(Wini &self, InstallerUI *ui, const char *tag, int child, Journal *run) {
  PlannedRunFile plan = planRunFile(self, tag, child);
  if (plan.showLine)
    ui->addDetailsText(plan.shown.c_str(), true);
  if (!plan.runs)
    return 0;
  FileAction action{self, ui, plan, run};
  kRuns[static_cast<int>(plan.kind)](action);
  if (!plan.resultVariable.empty()) {
    long long magnitude = llabs(static_cast<long long>(action.code));
    char value[24];
    snprintf(value, sizeof value, "%lld", magnitude);
    self.setVariable(plan.resultVariable.c_str(), value);
  }
  return action.failed;
}

} // namespace

int Wini::RunFiles(InstallerUI *ui, const char *tag, Journal *run) {
  if (!tag)
    return -1;
  log->Print("Running Files for installation tag: <%s>", tag);
  int result = 0;
  bool found = false;
  for (int index = 0; index < getDescription().tagCount(); ++index) {
    const XmlTag *element = getDescription().tagAt(index);
    if (!element || !element->name || strcmp(element->name, tag) != 0)
      continue;
    found = true;
    if (evaluateCondition(getDescription().GetAttribute(index, "Condition")) != 1)
      continue;
    DynArray<int> children;
    getDescription().GetChildren(index, children);
    for (int i = 0; i < children.count; ++i) {
      int child = children.items[i];
      if (evaluateCondition(getDescription().GetAttribute(child, "Condition")) != 1)
        continue;
      if (runFileAction(*this, ui, tag, child, run) != 0)
        result = 1;
    }
    ui->addDetailsText(nullptr, true);
  }
  if (!found)
    log->Print("WARNING: No <%s> tag found in installation.", tag);
  return result;
}

ErrorRef Wini::extractAliasToFile(Journal &journal, SharedString &path, const char *alias, const char *folder,
                                  bool expand, bool stripExtension, uint32_t fileMode) {
  (void)fileMode; // file modes have no meaning on Windows
  if (!alias || !alias[0] || !folder || !folder[0])
    return makeError("Wini::extractAliasToFile", -1, "ERROR: Alias and/or destingation are not specified!");
  ErrorRef error;
  int64_t size = 0;
  char *data = nullptr;
  InMemoryPayloadEntry entry;
  getPayload().decompressFile(error, alias, &size, &data, &entry);
  if (error) {
    free(data);
    return makeError("Wini::extractAliasToFile", -1, "ERROR: Could not decompress alias: %s (%s)", alias,
                     chainText(error).c_str());
  }
  struct Block {
    char *data;
    ~Block() { free(data); }
  } owned{data};
  if (!isDirectory(folder))
    return makeError("Wini::extractAliasToFile", -1, "ERROR: Destination directory does NOT exist (%s)!", folder);
  char target[kPathBufferSize];
  copyStringBounded(target, folder, sizeof target);
  appendPathComponent(target, entry.entry.fileName.c_str(), sizeof target);
  std::string expanded;
  const char *bytes = data;
  int64_t length = size;
  if (expand && size < 0x100000) {
    std::string text(data ? data : "", static_cast<size_t>(size));
    std::string buffer(0x100000, '\0');
    substituteVariables(text.c_str(), &buffer[0], 0x100000, false);
    expanded = buffer.c_str();
    bytes = expanded.c_str();
    length = static_cast<int64_t>(expanded.size());
  }
  if (stripExtension)
    InstallerFileUtils::stripExtension(target);
  if (length < 0)
    length = 0;
  std::string working = FilePlacement::workingName(target);
  if (!recordWrittenFile(*this, journal, target, working, BackupFile::computeChecksum(bytes, length)))
    return makeError("Wini::extractAliasToFile", -1, "ERROR: Could not record the file (%s) in the action log!",
                     target);
  // A file that did not receive all its bytes is not reported as created.
  if (FilePlacement::writeAtomically(target, working, bytes, length))
    return makeError("Wini::extractAliasToFile", -1, "ERROR: Could not create file (%s)!", target);
  path = SharedString(target);
  return {};
}

#include "windows/Wini.h"

#include "engine/GenericError.h"
#include "engine/InstallerUI.h"
#include "engine/files/RunProgramExParams.h"
#include "foundation/FileOperations.h"
#include "foundation/Numbers.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "windows/ReplayConfinement.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

enum DetailsFlag : int {
  kNoExpansion = 1,
  kNoPathCorrection = 2,
  kLowercase = 4,
  kUppercase = 8,
  kLessDebug = 0x10,
  kRecursive = 0x20,
};

struct DetailsToken {
  const char *name;
  int bit;
};

const DetailsToken kDetailsTokens[] = {{"NoExpansion", kNoExpansion}, {"NoPathCorrection", kNoPathCorrection},
                                       {"Lowercase", kLowercase},     {"Uppercase", kUppercase},
                                       {"LessDebug", kLessDebug},     {"Recursive", kRecursive}};

int parseDetailsFlags(const char *details, const char *childName, PConsole *log) {
  int flags = 0;
  if (!details)
    return 0;
  std::string list = details;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    std::string token = list.substr(start, end - start);
    start = end + 1;
    if (token.empty())
      continue;
    bool known = false;
    for (const DetailsToken &entry : kDetailsTokens)
      if (strcasecmp(entry.name, token.c_str()) == 0) {
        flags |= entry.bit;
        known = true;
      }
    if (!known)
      log->Print("WARNING: Unrecognized details flag (%s) for tag %s", token.c_str(), childName);
  }
  return flags;
}

std::string chainText(const ErrorRef &error) { return error ? errorChainToString(error).c_str() : std::string(); }

// One RunFiles action with what its attributes resolved to; the action sets its result code and
// whether it counts as failed.
struct FileAction {
  Wini &self;
  InstallerUI *ui;
  int child;
  char *target;            // the element's text, substituted and corrected
  const char *destination; // the Dest attribute as written
  const char *arguments;
  const char *workDir;
  int runFlags;
  int pollInterval;
  bool lessDebug;
  int details;
  const char *text; // the element's text as written
  int code = 0;
  int failed = 0;

  PConsole *log() const { return self.log; }
  const char *attribute(const char *name) const { return self.description.GetAttribute(child, name); }
  // A flag attribute is a condition that counts only when it is present.
  bool flagHolds(const char *name) const {
    const char *value = attribute(name);
    return value && self.evaluateCondition(value) == 1;
  }
};

void openTarget(FileAction &action, const char *what) {
  PConsole *log = action.log();
  ErrorRef error;
  action.self.runProgram(error, action.target, nullptr, action.runFlags | 1, nullptr, noFrontEnd(), 100, nullptr,
                         nullptr);
  action.code = getErrorCode(error);
  bool bad = static_cast<bool>(error);
  std::string reason = bad ? " | " + chainText(error) : std::string();
  log->Print("%s%s was %sopened: (%d%s) \"%s\"", bad ? "ERROR: " : "", what, bad ? "NOT " : "", action.code,
             action.self.maskPasswordValues(reason.c_str()).c_str(),
             action.self.maskPasswordValues(action.target).c_str());
}

void openDocument(FileAction &action) { openTarget(action, "Document"); }

void openUrl(FileAction &action) { openTarget(action, "URL"); }

void startProgram(FileAction &action) {
  ErrorRef error;
  action.self.reportProgramStart(error, action.target, action.arguments, action.workDir, action.runFlags, nullptr,
                                 action.ui, action.pollInterval, "RunProgram", action.lessDebug);
  action.code = getErrorCode(error);
}

void startProgramEx(FileAction &action) {
  ErrorRef error;
  RunProgramExParams params;
  SharedString program;
  action.self.readRunProgramExParams(error, params, program, action.child);
  if (error) {
    if (action.log())
      action.log()->Print("ERROR: Failed to extract extended run program params: %s", chainText(error).c_str());
    action.code = getErrorCode(error);
    return;
  }
  action.self.reportProgramStart(error, program.c_str(), action.arguments, action.workDir, action.runFlags, &params,
                                 action.ui, action.pollInterval, "RunProgramEx", action.lessDebug);
  action.code = getErrorCode(error);
}

void copyOneFile(FileAction &action) {
  PConsole *log = action.log();
  if (!action.destination || !action.destination[0]) {
    log->Print("ERROR: Copy file without Dest attribute!");
    action.code = 1;
    return;
  }
  char destination[kPathBufferSize] = "";
  action.self.substituteVariables(action.destination, destination, sizeof destination, false);
  removeDoubleSeparators(destination);
  bool copied = action.self.copyFile(action.target, destination);
  log->Print("%sAdditional copy %s: \"%s\"", copied ? "" : "ERROR: ", copied ? "" : "FAILED ", destination);
  action.code = copied ? 0 : 1;
}

void registryAction(FileAction &action) {
  action.code = action.self.applyRegistryAction(action.ui, action.child);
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
  const char *target = action.target;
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
  reportRemoval(action, InstallerFileUtils::removeFile(action.target) == 0,
                {"Additionally removed file : \"%s\"", "ERROR: Remove file could not remove file \"%s\"!",
                 "WARNING: Tried to remove a file that doesn't exist \"%s\"."});
}

void removeFolder(FileAction &action) {
  PConsole *log = action.log();
  const char *target = action.target;
  // A removal never reaches a folder that holds more than the product's, nor one named by a
  // variable that could not be resolved.
  char resolved[kPathBufferSize] = "";
  bool substituted = (action.details & kNoExpansion) ||
                     action.self.substituteVariables(action.text, resolved, sizeof resolved, true) > 1;
  if (!substituted || isProtectedFolder(target)) {
    log->Print("ERROR: Remove dir refused for the folder \"%s\"!", target);
    action.code = 1;
    return;
  }
  int removed = (action.details & kRecursive) ? InstallerFileUtils::removeFiles(target, "*", true)
                                              : InstallerFileUtils::removeEmptyDirectories(target);
  reportRemoval(action, removed > 0,
                {"Additionally removed dir : \"%s\"", "ERROR: Remove dir could not remove directories \"%s\"!",
                 "WARNING: Tried to remove a directory that doesn't exist \"%s\"."});
}

void createFromAlias(FileAction &action) {
  PConsole *log = action.log();
  const char *target = action.target;
  if (!action.destination) {
    log->Print("ERROR: Create file without Dest attribute (alias: \"%s\")!", target);
    return;
  }
  char destination[kPathBufferSize] = "";
  action.self.substituteVariables(action.destination, destination, sizeof destination, false);
  removeDoubleSeparators(destination);
  bool strip = action.flagHolds("StripExeExt");
  bool expand = action.flagHolds("ExpandVarsInFile");
  uint32_t mode = 0444;
  if (const char *fileMode = action.attribute("FileMod")) {
    uint32_t parsed = 0;
    if (parseUInt32(&parsed, fileMode, 0))
      mode = parsed;
    else
      log->Print("WARNING: Failed to parse file modification - provided string: %s", fileMode);
  }
  try {
    SharedString created;
    action.self.extractAliasToFile(created, target, destination, expand, strip, mode);
    log->Print("Created a file from alias(%s) : \"%s\" (0%o)", target, destination, mode);
  } catch (const GenericError &failure) {
    log->Print("%s", failure.getMessage());
    action.failed = 1;
    action.code = 1;
  }
}

void changeOwner(FileAction &action) {
  if (action.log())
    action.log()->Print("WARNING: Change file owner is NOT implemented on Windows!");
  action.code = -1;
}

struct ActionKind {
  const char *name; // the element name, without regard to case
  bool needsText;   // an element without text is skipped
  bool keepsUrl;    // the text is not corrected as a path
  void (*run)(FileAction &action);
};

const ActionKind kActions[] = {
    {"OpenDocument", true, false, &openDocument},  {"OpenURL", true, true, &openUrl},
    {"RunProgram", true, false, &startProgram},    {"RunProgramEx", false, false, &startProgramEx},
    {"CopyFile", true, false, &copyOneFile},       {"Registry", false, false, &registryAction},
    {"RemoveFile", true, false, &removeOneFile},   {"RemoveDir", true, false, &removeFolder},
    {"CreateFile", true, false, &createFromAlias}, {"ChangeOwner", true, false, &changeOwner},
};

const ActionKind *findAction(const char *name) {
  for (const ActionKind &kind : kActions)
    if (strcasecmp(kind.name, name) == 0)
      return &kind;
  return nullptr;
}

// One child of a RunFiles element; 1 when it is a CreateFile that failed or a Registry whose
// final action log could not be opened, else 0.
int runFileAction(Wini &self, InstallerUI *ui, const char *tag, int child) {
  PConsole *log = self.log;
  const XmlTag *element = self.description.tagAt(child);
  if (!element || !element->name)
    return 0;
  const char *childName = element->name;
  auto attribute = [&](const char *name) { return self.description.GetAttribute(child, name); };
  // A flag attribute is a condition that counts only when it is present.
  auto flagHolds = [&](const char *name) {
    const char *text = attribute(name);
    return text && self.evaluateCondition(text) == 1;
  };
  const char *argumentsAttribute = attribute("Arguments");
  const char *destAttribute = attribute("Dest");
  const char *workDirAttribute = attribute("WorkDir");
  const char *logAttribute = attribute("Log");
  const char *progressAttribute = attribute("ProgressUpdate");
  const char *errorOutputAttribute = attribute("ErrorOutput");
  const char *resultVariable = attribute("ResultVariable");
  int details = parseDetailsFlags(attribute("Details"), childName, log);

  if (logAttribute && logAttribute[0]) {
    char shown[kPathBufferSize];
    self.substituteVariables(logAttribute, shown, sizeof shown, false);
    ui->addDetailsText(shown, true);
  }

  const ActionKind *kind = findAction(childName);
  if (!kind) {
    log->Print("WARNING: Unknown action (skipped): %s", childName);
    return 0;
  }
  const char *text = element->text;
  if (kind->needsText && (!text || !text[0]))
    return 0;

  int runFlags = 0;
  if (flagHolds("Wait"))
    runFlags |= 2;
  if (flagHolds("AsRoot"))
    runFlags |= 4;
  if (flagHolds("Asynchronous"))
    runFlags |= 8;
  int pollInterval = 0;
  if (progressAttribute) {
    int steps = parseDecimalInt(progressAttribute);
    pollInterval = steps * 10;
    if (steps != 0)
      runFlags |= 0x10;
  }
  if (errorOutputAttribute && self.evaluateCondition(errorOutputAttribute) != 1)
    runFlags |= 0x20;

  char target[kPathBufferSize] = "";
  if (text) {
    if (details & kNoExpansion)
      copyStringBounded(target, text, sizeof target);
    else
      self.substituteVariables(text, target, sizeof target, false);
  }
  if (!kind->keepsUrl && !(details & kNoPathCorrection))
    sanitizePath(target);
  if ((details & kLowercase) && (details & kUppercase)) {
    log->Print("WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: %s, child: %s)!",
               tag, childName);
  } else if (details & (kLowercase | kUppercase)) {
    for (char *c = target; *c; ++c)
      *c = static_cast<char>((details & kLowercase) ? tolower(static_cast<unsigned char>(*c))
                                                    : toupper(static_cast<unsigned char>(*c)));
  }

  char workDir[kPathBufferSize] = "";
  if (workDirAttribute) {
    self.substituteVariables(workDirAttribute, workDir, sizeof workDir, false);
    sanitizePath(workDir);
  }
  std::string arguments;
  if (argumentsAttribute) {
    char buffer[4096] = "";
    self.substituteVariables(argumentsAttribute, buffer, sizeof buffer, false);
    arguments = buffer;
  }
  const char *argumentsText = argumentsAttribute ? arguments.c_str() : nullptr;
  const char *workDirText = workDirAttribute ? workDir : nullptr;
  bool lessDebug = (details & kLessDebug) != 0;

  FileAction action{self,        ui,       child,        target,    destAttribute, argumentsText,
                    workDirText, runFlags, pollInterval, lessDebug, details,       text};
  kind->run(action);
  int code = action.code;
  int failed = action.failed;

  if (resultVariable && resultVariable[0]) {
    long long magnitude = llabs(static_cast<long long>(code));
    char value[24];
    snprintf(value, sizeof value, "%lld", magnitude);
    self.setVariable(resultVariable, value);
  }
  return failed;
}

} // namespace

int Wini::RunFiles(InstallerUI *ui, const char *tag) {
  if (!tag)
    return -1;
  log->Print("Running Files for installation tag: <%s>", tag);
  int result = 0;
  bool found = false;
  for (int index = 0; index < description.tagCount(); ++index) {
    const XmlTag *element = description.tagAt(index);
    if (!element || !element->name || strcmp(element->name, tag) != 0)
      continue;
    found = true;
    if (evaluateCondition(description.GetAttribute(index, "Condition")) != 1)
      continue;
    DynArray<int> children;
    description.GetChildren(index, children);
    for (int i = 0; i < children.count; ++i) {
      int child = children.items[i];
      if (evaluateCondition(description.GetAttribute(child, "Condition")) != 1)
        continue;
      if (runFileAction(*this, ui, tag, child) != 0)
        result = 1;
    }
    ui->addDetailsText(nullptr, true);
  }
  if (!found)
    log->Print("WARNING: No <%s> tag found in installation.", tag);
  return result;
}

void Wini::extractAliasToFile(SharedString &path, const char *alias, const char *folder, bool expand,
                              bool stripExtension, uint32_t fileMode) {
  (void)fileMode; // file modes have no meaning on Windows
  if (!alias || !alias[0] || !folder || !folder[0])
    throw InstallerError("ERROR: Alias and/or destingation are not specified!");
  ErrorRef error;
  int64_t size = 0;
  char *data = nullptr;
  InMemoryPayloadEntry entry;
  payload.decompressFile(error, alias, &size, &data, &entry);
  if (error) {
    free(data);
    throw InstallerError("ERROR: Could not decompress alias: %s (%s)", alias, chainText(error).c_str());
  }
  struct Block {
    char *data;
    ~Block() { free(data); }
  } owned{data};
  if (!isDirectory(folder))
    throw InstallerError("ERROR: Destination directory does NOT exist (%s)!", folder);
  char target[kPathBufferSize];
  copyStringBounded(target, folder, sizeof target);
  appendPathComponent(target, entry.entry.fileName, sizeof target);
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
  FILE *file = fopenUtf8(target, "wb");
  if (!file)
    throw InstallerError("ERROR: Could not create file (%s)!", target);
  bool written = length <= 0 || fwrite(bytes, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
  bool closed = fclose(file) == 0;
  // A file that did not receive all its bytes is not reported as created.
  if (!written || !closed)
    throw InstallerError("ERROR: Could not create file (%s)!", target);
  path = SharedString(target);
}

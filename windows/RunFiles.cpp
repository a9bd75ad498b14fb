#include "windows/Wini.h"

#include "engine/GenericError.h"
#include "engine/InstallerUI.h"
#include "engine/RunProgramExParams.h"
#include "foundation/InstallerFileUtils.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "windows/ReplayConfinement.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

enum ActionCode : int {
  kNoAction = 0,
  kOpenDocument = 1,
  kOpenUrl = 2,
  kRunProgram = 3,
  kRunProgramEx = 4,
  kCopyFile = 5,
  kRegistry = 7,
  kRemoveFile = 8,
  kRemoveDir = 9,
  kCreateFile = 10,
  kChangeOwner = 11,
};

enum DetailsFlag : int {
  kNoExpansion = 1,
  kNoPathCorrection = 2,
  kLowercase = 4,
  kUppercase = 8,
  kLessDebug = 0x10,
  kRecursive = 0x20,
};

struct ActionKind {
  const char *name;
  int code;
  bool needsText;
};

const ActionKind kActions[] = {
    {"OpenDocument", kOpenDocument, true}, {"OpenURL", kOpenUrl, true},       {"RunProgram", kRunProgram, true},
    {"RunProgramEx", kRunProgramEx, false}, {"CopyFile", kCopyFile, true},    {"Registry", kRegistry, false},
    {"RemoveFile", kRemoveFile, true},     {"RemoveDir", kRemoveDir, true},   {"CreateFile", kCreateFile, true},
    {"ChangeOwner", kChangeOwner, true},
};

const ActionKind *findAction(const char *name) {
  for (const ActionKind &kind : kActions)
    if (strcasecmp(kind.name, name) == 0)
      return &kind;
  return nullptr;
}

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
    if (!known && log)
      log->Print("WARNING: Unrecognized details flag (%s) for tag %s", token.c_str(), childName);
  }
  return flags;
}

std::string chainText(const ErrorRef &error) { return error ? errorChainToString(error).c_str() : std::string(); }

// One child of a RunFiles element; 1 when it is a CreateFile that failed, else 0.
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

  if (logAttribute && logAttribute[0] && ui) {
    char shown[1560];
    self.substituteVariables(logAttribute, shown, sizeof shown, false);
    ui->addDetailsText(shown, true);
  }

  const ActionKind *kind = findAction(childName);
  if (!kind) {
    if (log)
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

  char target[1560] = "";
  if (text) {
    if (details & kNoExpansion)
      copyStringBounded(target, text, sizeof target);
    else
      self.substituteVariables(text, target, sizeof target, false);
  }
  if (kind->code != kOpenUrl && !(details & kNoPathCorrection))
    sanitizePath(target);
  if ((details & kLowercase) && (details & kUppercase)) {
    if (log)
      log->Print("WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: %s, child: %s)!",
                 tag, childName);
  } else if (details & (kLowercase | kUppercase)) {
    for (char *c = target; *c; ++c)
      *c = static_cast<char>((details & kLowercase) ? tolower(static_cast<unsigned char>(*c))
                                                    : toupper(static_cast<unsigned char>(*c)));
  }

  char workDir[1560] = "";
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

  int code = 0;
  int failed = 0;
  switch (kind->code) {
  case kOpenDocument:
  case kOpenUrl: {
    ErrorRef error;
    self.runProgram(error, target, nullptr, runFlags | 1, nullptr, nullptr, 100, nullptr, nullptr);
    code = getErrorCode(error);
    bool bad = static_cast<bool>(error);
    std::string reason = bad ? " | " + chainText(error) : std::string();
    if (log)
      log->Print("%s%s was %sopened: (%d%s) \"%s\"", bad ? "ERROR: " : "", kind->code == kOpenUrl ? "URL" : "Document",
                 bad ? "NOT " : "", code, reason.c_str(), target);
    break;
  }
  case kRunProgram: {
    ErrorRef error;
    self.reportProgramStart(error, target, argumentsText, workDirText, runFlags, nullptr, ui, pollInterval, "RunProgram",
                       lessDebug);
    code = getErrorCode(error);
    break;
  }
  case kRunProgramEx: {
    ErrorRef error;
    RunProgramExParams params;
    SharedString program;
    self.readRunProgramExParams(error, params, program, child);
    if (error) {
      if (log)
        log->Print("ERROR: Failed to extract extended run program params: %s", chainText(error).c_str());
      code = getErrorCode(error);
      break;
    }
    self.reportProgramStart(error, program.c_str(), argumentsText, workDirText, runFlags, &params, ui, pollInterval,
                       "RunProgramEx", lessDebug);
    code = getErrorCode(error);
    break;
  }
  case kCopyFile: {
    if (!destAttribute || !destAttribute[0]) {
      if (log)
        log->Print("ERROR: Copy file without Dest attribute!");
      code = 1;
      break;
    }
    char destination[1560] = "";
    self.substituteVariables(destAttribute, destination, sizeof destination, false);
    removeDoubleSeparators(destination);
    bool copied = self.copyFile(target, destination);
    if (log)
      log->Print("%sAdditional copy %s: \"%s\"", copied ? "" : "ERROR: ", copied ? "" : "FAILED ", destination);
    code = copied ? 0 : 1;
    break;
  }
  case kRegistry:
    self.applyRegistryAction(ui, child);
    break;
  case kRemoveFile:
    if (InstallerFileUtils::removeFile(target) == 0) {
      if (log)
        log->Print("Additionally removed file : \"%s\"", target);
    } else if (fileExists(target)) {
      if (log)
        log->Print("ERROR: Remove file could not remove file \"%s\"!", target);
      code = 1;
    } else if (log) {
      log->Print("WARNING: Tried to remove a file that doesn't exist \"%s\".", target);
    }
    break;
  case kRemoveDir: {
    // A removal never reaches a folder that holds more than the product's, nor one named by a
    // variable that could not be resolved.
    char resolved[1560] = "";
    bool substituted = (details & kNoExpansion) || self.substituteVariables(text, resolved, sizeof resolved, true) > 1;
    if (!substituted || isProtectedFolder(target)) {
      if (log)
        log->Print("ERROR: Remove dir refused for the folder \"%s\"!", target);
      code = 1;
      break;
    }
    int removed = (details & kRecursive) ? InstallerFileUtils::removeFiles(target, "*", true)
                                         : InstallerFileUtils::removeEmptyDirectories(target);
    if (removed > 0) {
      if (log)
        log->Print("Additionally removed dir : \"%s\"", target);
    } else if (fileExists(target)) {
      if (log)
        log->Print("ERROR: Remove dir could not remove directories \"%s\"!", target);
      code = 1;
    } else if (log) {
      log->Print("WARNING: Tried to remove a directory that doesn't exist \"%s\".", target);
    }
    break;
  }
  case kCreateFile: {
    if (!destAttribute) {
      if (log)
        log->Print("ERROR: Create file without Dest attribute (alias: \"%s\")!", target);
      break;
    }
    char destination[1560] = "";
    self.substituteVariables(destAttribute, destination, sizeof destination, false);
    removeDoubleSeparators(destination);
    bool strip = flagHolds("StripExeExt");
    bool expand = flagHolds("ExpandVarsInFile");
    uint32_t mode = 0444;
    if (const char *fileMode = attribute("FileMod")) {
      uint32_t parsed = 0;
      if (parseUInt32(&parsed, fileMode, 0))
        mode = parsed;
      else if (log)
        log->Print("WARNING: Failed to parse file modification - provided string: %s", fileMode);
    }
    try {
      SharedString created;
      self.extractAliasToFile(created, target, destination, expand, strip, mode);
      if (log)
        log->Print("Created a file from alias(%s) : \"%s\" (0%o)", target, destination, mode);
    } catch (const GenericError &failure) {
      if (log)
        log->Print("%s", failure.getMessage());
      failed = 1;
      code = 1;
    }
    break;
  }
  case kChangeOwner:
    if (log)
      log->Print("WARNING: Change file owner is NOT implemented on Windows!");
    code = -1;
    break;
  default:
    break;
  }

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
  if (log)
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
    if (ui)
      ui->addDetailsText(nullptr, true);
  }
  if (!found && log)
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
  char target[1560];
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

/*
 * Turns one child element of a RunFiles tag into a PlannedRunFile and carries nothing out itself.
 * The element name picks a row of the kind table, and that row decides whether text is required
 * and whether the text is corrected as a path. Conditions and variables are read from the
 * installer at the moment of the call, so the same child can give another plan later. The target
 * has to be complete before the arguments are built, because the program it names decides their
 * escaping.
 */
#include "engine/procedures/RunFilesPlan.h"

#include "engine/Installer.h"
#include "foundation/CommandLineValues.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

struct DetailsToken {
  const char *name;
  int bit;
};

const DetailsToken kDetailsTokens[] = {{"NoExpansion", kRunNoExpansion}, {"NoPathCorrection", kRunNoPathCorrection},
                                       {"Lowercase", kRunLowercase},     {"Uppercase", kRunUppercase},
                                       {"LessDebug", kRunLessDebug},     {"Recursive", kRunRecursive}};

// Splits the attribute at semicolons and ORs the bits of the names found, ignoring case.
// "Lowercase;;recursive" gives 4 | 0x20 = 0x24, the empty token being skipped. Tokens are not
// trimmed, so a space beside a name makes it unrecognized; that only warns, and the other flags
// still count.
int parseDetailsFlags(const char *details, const char *childName, PConsole *log) {
  int flags = 0;
  if (!details)
    return 0;
  std::string list = details;
  size_t start = 0;
  // The last token sets start to size + 1, which ends the loop. A trailing semicolon leaves start
  // equal to size, giving one more, empty token.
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

std::string substitutedText(Installer &installer, const char *text, size_t size) {
  std::string buffer(size, '\0');
  installer.substituteVariables(text, &buffer[0], static_cast<int>(size), false);
  // Returning through c_str() cuts the string at the first zero byte; returning the buffer itself
  // would keep all `size` bytes, padding included.
  return buffer.c_str();
}

// The FileName of a RunProgramEx element, substituted; empty without one.
std::string extendedProgram(Installer &installer, int element) {
  DynArray<int> children;
  installer.getDescription().GetChildren(element, children);
  for (int i = 0; i < children.count; ++i) {
    const XmlTag *tag = installer.getDescription().tagAt(children.items[i]);
    // The first FileName that has text wins; one without text is passed over.
    if (tag && tag->name && strcasecmp(tag->name, "FileName") == 0 && tag->text)
      return substitutedText(installer, tag->text, kPathBufferSize);
  }
  return std::string();
}

} // namespace

// The result points into the constant table, so it needs no release and its position there gives
// the kind. The null test sits inside the loop, so a null name simply matches no row.
const RunFileKindRow *runFileKindRow(const char *name) {
  for (const RunFileKindRow &row : kRunFileKindRows)
    if (name && strcasecmp(row.name, name) == 0)
      return &row;
  return nullptr;
}

// Returns early with `runs` false for a missing element, an unknown name or a required text that
// is absent. Details and Log are handled before the last two of these, so such a plan can still
// carry a line to show.
PlannedRunFile planRunFile(Installer &installer, const char *tag, int child) {
  PlannedRunFile plan;
  plan.child = child;
  const XmlTag *element = installer.getDescription().tagAt(child);
  if (!element || !element->name)
    return plan;
  PConsole *log = installer.logConsole();
  const char *childName = element->name;
  auto attribute = [&](const char *name) { return installer.getDescription().GetAttribute(child, name); };
  // A flag attribute is a condition that counts only when it is present.
  auto flagHolds = [&](const char *name) {
    const char *text = attribute(name);
    return text && installer.evaluateCondition(text) == 1;
  };
  plan.details = parseDetailsFlags(attribute("Details"), childName, log);
  const char *logAttribute = attribute("Log");
  if (logAttribute && logAttribute[0]) {
    plan.shown = substitutedText(installer, logAttribute, kPathBufferSize);
    plan.showLine = true;
  }

  const RunFileKindRow *row = runFileKindRow(childName);
  if (!row) {
    if (log)
      log->Print("WARNING: Unknown action (skipped): %s", childName);
    return plan;
  }
  // The row's index is the enum value: "CopyFile" is row 4 and kCopyFile is 4. The subtraction is
  // valid because runFileKindRow searches this same file's table; a constexpr array in a header is
  // a separate object in each source file.
  plan.kind = static_cast<RunFileKind>(row - kRunFileKindRows);
  const char *text = element->text;
  if (row->needsText && (!text || !text[0]))
    return plan;
  plan.runs = true;

  if (flagHolds("Wait"))
    plan.runFlags |= 2;
  if (flagHolds("AsRoot"))
    plan.runFlags |= 4;
  if (flagHolds("Asynchronous"))
    plan.runFlags |= 8;
  if (const char *progress = attribute("ProgressUpdate")) {
    int steps = parseDecimalInt(progress);
    // ProgressUpdate counts in tens of milliseconds: "25" gives an interval of 250 and sets 0x10,
    // while "0" leaves both unset.
    plan.pollInterval = steps * 10;
    if (steps != 0)
      plan.runFlags |= 0x10;
  }
  const char *errorOutput = attribute("ErrorOutput");
  // Unlike the flags above, this bit is set when the condition does not hold. An absent
  // ErrorOutput leaves it clear.
  if (errorOutput && installer.evaluateCondition(errorOutput) != 1)
    plan.runFlags |= 0x20;

  int details = plan.details;
  char target[kPathBufferSize] = "";
  // RunProgramEx and Registry may come without text; their target then stays empty.
  if (text) {
    if (details & kRunNoExpansion)
      copyStringBounded(target, text, sizeof target);
    else
      installer.substituteVariables(text, target, sizeof target, false);
  }
  if (!row->keepsUrl && !(details & kRunNoPathCorrection))
    sanitizePath(target);
  // Case is changed after substitution, so the values of variables change too. With both flags
  // given the text keeps its case.
  if ((details & kRunLowercase) && (details & kRunUppercase)) {
    if (log)
      log->Print("WARNING: Encountered Details attribute containing both Lowercase and Uppercase (tag: %s, child: %s)!",
                 tag, childName);
  } else if (details & (kRunLowercase | kRunUppercase)) {
    for (char *c = target; *c; ++c)
      *c = static_cast<char>((details & kRunLowercase) ? tolower(static_cast<unsigned char>(*c))
                                                       : toupper(static_cast<unsigned char>(*c)));
  }
  plan.target = target;
  if (plan.kind == RunFileKind::kRemoveDir) {
    // A removal never reaches a folder named by a variable that could not be resolved.
    char resolved[kPathBufferSize] = "";
    // This second substitution goes to a scratch buffer and serves only for its return value; the
    // target keeps the text made above. The text cannot be null here, since RemoveDir needs one.
    plan.resolved =
        (details & kRunNoExpansion) || installer.substituteVariables(text, resolved, sizeof resolved, true) > 1;
  }

  if (const char *workDir = attribute("WorkDir")) {
    char folder[kPathBufferSize] = "";
    installer.substituteVariables(workDir, folder, sizeof folder, false);
    // The working folder is substituted and corrected whatever Details says; its flags apply to
    // the target alone.
    sanitizePath(folder);
    plan.workDir = folder;
    plan.workDirGiven = true;
  }
  if (const char *arguments = attribute("Arguments")) {
    // The program that reads the line decides how values are escaped: cmd.exe reads its own.
    std::string program = plan.target;
    // A RunProgramEx names its program in a FileName child, not in its own text.
    if (plan.kind == RunFileKind::kRunProgramEx)
      program = extendedProgram(installer, child);
    if (!installer.substituteArguments(arguments, runsThroughCmd(program.c_str()), plan.arguments, plan.refusedValue,
                                       &plan.argumentsShown))
      plan.arguments.clear();
    plan.argumentsGiven = true;
  }
  const char *dest = attribute("Dest");
  plan.destinationGiven = dest != nullptr;
  // Dest="" counts as given and blank, an absent Dest as blank only.
  plan.destinationBlank = !dest || !dest[0];
  if (dest && (plan.kind == RunFileKind::kCopyFile || plan.kind == RunFileKind::kCreateFile)) {
    char destination[kPathBufferSize] = "";
    installer.substituteVariables(dest, destination, sizeof destination, false);
    removeDoubleSeparators(destination);
    plan.destination = destination;
  }
  if (plan.kind == RunFileKind::kCreateFile && dest) {
    plan.stripExtension = flagHolds("StripExeExt");
    plan.expandVariables = flagHolds("ExpandVarsInFile");
    if (const char *fileMode = attribute("FileMod")) {
      // Parsing into a local keeps the default 0444 when the text is not a number.
      uint32_t parsed = 0;
      if (parseUInt32(&parsed, fileMode, 0))
        plan.fileMode = parsed;
      else if (log)
        log->Print("WARNING: Failed to parse file modification - provided string: %s", fileMode);
    }
  }
  // The name is taken as written, without substitution.
  if (const char *result = attribute("ResultVariable"))
    plan.resultVariable = result;
  return plan;
}

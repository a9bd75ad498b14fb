/*
 * Turns the children of one description element into the settings for starting a program and, in a
 * separate call, starts a program and logs how it went. The reader walks the children in order,
 * skips those whose condition does not hold, and gives environment and pipe children to small
 * readers with an error of their own, so a bad one costs a warning and not the whole element.
 * Arguments wait until the walk is over, since the way their values are passed depends on the
 * program. The start log is built from the masked twins of the arguments, which are filled in step
 * with the real ones.
 */
#include "engine/files/RunProgramExParams.h"

#include "engine/Installer.h"
#include "engine/description/DialogFieldDesc.h"
#include "foundation/CommandLineValues.h"
#include "foundation/Numbers.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool isEmpty(const char *text) { return !text || !text[0]; }

// Null both for an index without a tag and for a tag without text, so callers need one test.
const char *tagText(const PXML &document, int index) {
  const XmlTag *tag = document.tagAt(index);
  return tag ? tag->text : nullptr;
}

// The chain's text for a warning, "<unknown>" without one.
std::string warningText(const ErrorRef &error) {
  if (!error || !error.get()->message[0])
    return "<unknown>";
  return errorChainToString(error).c_str();
}

// Fills `entry` or sets `error`; the caller appends the entry only without an error, so a
// half-filled one is dropped.
void readEnvironmentSetting(Installer &installer, ErrorRef &error, EnvironmentSetting &entry, int element) {
  error.reset();
  const char *name = installer.getDescription().GetAttribute(element, "Name");
  if (name)
    installer.expandVariables(name, entry.name, true);
  // This covers a missing attribute too: nothing was expanded then and the name is still unset.
  if (isEmpty(entry.name.c_str())) {
    error = makeError("Environment", -1, "Could not expand environment variable name: %s", name ? name : "<unknown>");
    return;
  }
  const char *flags = installer.getDescription().GetAttribute(element, "Flags");
  // The order of this list has to match the enum's bits, 1, 2 and 4: "Append;Prepend" gives 6.
  entry.flags = flags ? static_cast<int>(matchListEntries(flags, "KeepCurrent;Append;Prepend", ';')) : 0;
  // The element's text is not read then, whatever other flags are set, and the value stays null.
  if (entry.flags & EnvironmentSetting::kKeepCurrent)
    return;
  const char *text = tagText(installer.getDescription(), element);
  if (isEmpty(text)) {
    error = makeError("Environment", -1, "Environment variable tag is missing a value");
    return;
  }
  installer.expandVariables(text, entry.value, false);
  // A text that expands to nothing gives an empty value, which keeps null reserved for
  // kKeepCurrent.
  if (!entry.value.c_str())
    entry.value = SharedString("");
}

void readPipeSetting(Installer &installer, ErrorRef &error, PipeSetting &entry, int element) {
  error.reset();
  const char *type = installer.getDescription().GetAttribute(element, "Type");
  if (isEmpty(type)) {
    error = makeError("Pipe", -1, "Pipes require \"Type\" attribute");
    return;
  }
  if (strcasecmp(type, "stdout") == 0)
    entry.stream = PipeSetting::kStdout;
  else if (strcasecmp(type, "stderr") == 0)
    entry.stream = PipeSetting::kStderr;
  else if (strcasecmp(type, "stdin") == 0)
    entry.stream = PipeSetting::kStdin;
  else {
    error = makeError("Pipe", -1, "Unknown pipe type %s", type);
    return;
  }
  const char *destination = installer.getDescription().GetAttribute(element, "Dest");
  // Void needs no file name, so the element's text is ignored and `file` stays unset.
  if (destination && strcasecmp(destination, "void") == 0) {
    entry.destination = PipeSetting::kVoid;
    return;
  }
  // A missing or empty Dest passes this test and means a file.
  if (!isEmpty(destination) && strcasecmp(destination, "file") != 0) {
    error = makeError("Pipe", -1, "Specified pipe destination is not supported: %s", destination);
    return;
  }
  entry.destination = PipeSetting::kFile;
  const char *text = tagText(installer.getDescription(), element);
  if (text)
    installer.expandVariables(text, entry.file, false);
  // Tested after the expansion, so it catches a missing text as well as one that expands to
  // nothing.
  if (isEmpty(entry.file.c_str())) {
    error = makeError("Pipe", -1, "Invalid or no pipe destination file name provided");
    return;
  }
}

// The Argument's text with each value from outside the description as data for `program`.
void readArgument(Installer &installer, ErrorRef &error, SharedString &argument, SharedString &shown, int element,
                  const char *program) {
  error.reset();
  const char *text = tagText(installer.getDescription(), element);
  if (!text || !*text)
    return; // an Argument without text adds an empty one
  // `line` is meant for the program and `masked` for the log. On a refusal `refused` names the
  // value for the message and neither output is set.
  std::string line, refused, masked;
  if (!installer.substituteArguments(text, runsThroughCmd(program), line, refused, &masked)) {
    error = makeError("RunProgramEx", -4,
                      "The value of %s cannot be passed to %s as data (cmd.exe would read its line break or %%, or "
                      "inside quotes its \", ! or ^)",
                      refused.c_str(), program && *program ? program : "the program");
    return;
  }
  argument = SharedString(line.c_str());
  shown = SharedString(masked.c_str());
}

} // namespace

// An error ends the walk, but the settings read so far stay in `params`. `program` keeps the
// caller's value until a FileName is read; of several, the last one wins.
void readRunProgramExParams(Installer &installer, ErrorRef &error, RunProgramExParams &params, SharedString &program,
                            int index) {
  error.reset();
  if (index < 0 || index >= installer.getDescription().tagCount()) {
    error = makeError("RunProgramEx", -1, "Invalid input node index");
    return;
  }
  DynArray<int> children;
  if (installer.getDescription().GetChildren(index, children) != 0) {
    error = makeError("RunProgramEx", -2, "Unable to enumerate node children");
    return;
  }
  DynArray<int> argumentElements;
  for (int i = 0; i < children.count && !error; ++i) {
    int child = children.items[i];
    const XmlTag *tag = installer.getDescription().tagAt(child);
    // Only a condition that evaluates to exactly 1 lets a child through; any other result drops it
    // without a warning.
    if (!tag || isEmpty(tag->name) ||
        installer.evaluateCondition(installer.getDescription().GetAttribute(child, "Condition")) != 1)
      continue;
    const char *name = tag->name;
    if (strcasecmp(name, "FileName") == 0) {
      SharedString path;
      if (tag->text)
        installer.expandVariables(tag->text, path, true);
      if (isEmpty(path.c_str())) {
        error = makeError("RunProgramEx", -3, "Could not expand the FileName tag data (missing variables?)");
        break;
      }
      // Changed in place before the assignment, so `program` receives the sanitized path.
      sanitizePath(path.data());
      program = path;
    } else if (strcasecmp(name, "Environment") == 0 || strcasecmp(name, "Pipe") == 0) {
      // An error of its own for each child: a bad setting put into `error` would end the loop.
      ErrorRef problem;
      if (strcasecmp(name, "Environment") == 0) {
        EnvironmentSetting setting;
        readEnvironmentSetting(installer, problem, setting, child);
        if (!problem)
          params.environment.append(setting);
      } else {
        PipeSetting setting;
        readPipeSetting(installer, problem, setting, child);
        if (!problem)
          params.pipes.append(setting);
      }
      if (problem)
        installer.logConsole()->Print("WARNING: [%s] %s", "RunProgramEx", warningText(problem).c_str());
    } else if (strcasecmp(name, "Argument") == 0) {
      // Read once the program is known, which may come later.
      argumentElements.append(child);
    } else if (strcasecmp(name, "SystemErrorHandling") == 0) {
      uint32_t mode = 0;
      if (isEmpty(tag->text)) {
        installer.logConsole()->Print("WARNING: SystemErrorHandling requires node data");
      } else if (!parseUInt32(&mode, tag->text, 16)) {
        installer.logConsole()->Print("WARNING: SystemErrorHandling data must be a number");
      } else {
        // The separate flag tells a given mode of 0 from no mode at all.
        params.systemErrorMode = static_cast<int>(mode);
        params.systemErrorModeSet = 1;
      }
    } else {
      installer.logConsole()->Print("WARNING: Unrecognized child tag in %s encountered (%s)", "RunProgramEx", name);
    }
  }
  // The arguments read before a failure are kept, as the other children are.
  for (int i = 0; i < argumentElements.count; ++i) {
    SharedString argument, shown;
    ErrorRef problem;
    // `program` is final here, so an Argument that stands before FileName in the description is
    // still checked against the right program.
    readArgument(installer, problem, argument, shown, argumentElements.items[i], program.c_str());
    if (problem) {
      // A failure from the loop above came first and is not overwritten.
      if (!error)
        error = problem;
      break;
    }
    // Both lists grow together, so an index names the same argument in each; reportProgramStart
    // relies on it.
    params.arguments.append(argument);
    params.argumentsShown.append(shown);
  }
}

// The outcome of the start stays in `error` for the caller and is only read for the log. The
// logged command is joined anew: the program a.exe, the arguments /q and the extra ones x and y
// give "a.exe /q x y".
void reportProgramStart(Installer &installer, ErrorRef &error, const char *program, const char *arguments,
                        const char *directory, int runFlags, RunProgramExParams *params, InstallerUI *ui,
                        int pollInterval, const char *kindName, bool shortReport, const char *shownArguments) {
  installer.runProgram(error, program, arguments, runFlags, directory, ui, pollInterval, nullptr, params);
  bool failed = static_cast<bool>(error);
  int code = getErrorCode(error);
  // The short line carries neither the command nor the error text, so it is written without
  // masking.
  if (shortReport) {
    installer.logConsole()->Print("%s%s was %sstarted: (%d)", failed ? "ERROR: " : "", kindName, failed ? "NOT " : "",
                                  code);
    return;
  }
  std::string extra;
  if (params)
    for (int i = 0; i < params->arguments.count; ++i) {
      if (i > 0)
        extra += ' ';
      // Without a masked twin at this index the real argument is taken; the masking of the whole
      // command below still runs over it.
      const char *argument = i < params->argumentsShown.count ? params->argumentsShown.items[i].c_str()
                                                              : params->arguments.items[i].c_str();
      extra += argument ? argument : "";
    }
  std::string chain = failed ? std::string(" | ") + errorChainToString(error).c_str() : std::string();
  bool hasArguments = !isEmpty(arguments);
  bool hasExtra = params && params->arguments.count > 0;
  // This only replaces the text: when `arguments` is empty, `shownArguments` is not logged either.
  const char *logged = shownArguments ? shownArguments : arguments;
  std::string command = std::string(program ? program : "") + (hasArguments ? " " : "") + (hasArguments ? logged : "") +
                        (hasExtra ? " " : "") + extra;
  // The error chain and the joined command are masked as whole strings, which covers the program
  // path and the error text too.
  installer.logConsole()->Print("%s%s was %sstarted: (%d%s) \"%s\"", failed ? "ERROR: " : "", kindName,
                                failed ? "NOT " : "", code, installer.maskPasswordValues(chain.c_str()).c_str(),
                                installer.maskPasswordValues(command.c_str()).c_str());
}

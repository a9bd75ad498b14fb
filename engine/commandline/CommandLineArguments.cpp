/*
 * Turns the parsed option list into the run's settings, opens the debug log and prints the usage
 * text. initDebug has to run before initArguments, which uses debugLevel to decide whether to list
 * the arguments. Typed options and those implied by the built-in override block both pass through
 * setOption, the implied ones later, so they replace typed values. Invalid values are gathered as
 * errors rather than stopping at the first, and the overrides are left out if there is one.
 */
#include "engine/commandline/CommandLineArguments.h"

#include "engine/InstallerUI.h"
#include "engine/commandline/CommandLineOverride.h"
#include "foundation/Numbers.h"
#include "foundation/PConsole.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/ProcessPaths.h"
#include "foundation/StringBuilder.h"
#include "foundation/WinApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void copyPath(char *dst, const char *value) { copyStringBounded(dst, value ? value : "", kPathBufferSize); }

bool hasValue(const CommandLineOption &option) { return option.value() && option.value()[0]; }

// A flag option: 1, or the integer its non-empty value gives.
bool readFlag(const CommandLineOption &option, int *field) {
  *field = 1;
  // A bare option keeps the 1 set above: -gui gives 1 and -gui=0 gives 0. The result is false only
  // if a value was given and getInt did not accept it.
  return !hasValue(option) || option.getInt(field, nullptr) == 1;
}

int environmentDebugLevel() {
  const char *value = getenv("QUIRN_INSTALLER_DEBUG");
  if (!value)
    return 0;
  // "true" in any case means level 1; other text goes through the decimal parser.
  if (_stricmp(value, "true") == 0)
    return 1;
  return parseDecimalInt(value);
}

} // namespace

// Stores one option in its field. A repeated option overwrites the earlier value, so the last one
// wins.
int CommandLineArguments::setOption(const CommandLineOption &option) {
  if (option.isNamed("bin")) {
    copyPath(binPath, option.value());
    binSet = true;
  } else if (option.isNamed("configFile")) {
    copyPath(configFilePath, option.value());
    configFileSet = true;
  } else if (option.isNamed("uninstallApp")) {
    copyPath(uninstallAppName, option.value());
    uninstallAppSet = true;
  } else if (option.isNamed("log") || option.isNamed("uninstall")) {
    // Both names fill the same field, so whichever comes later decides the path.
    copyPath(actionLogPath, option.value());
    actionLogSet = true;
  } else if (option.isNamed("gui")) {
    return readFlag(option, &gui) ? 1 : 0;
  } else if (option.isNamed("auto")) {
    autoMode = 1;
  } else if (option.isNamed("quiet")) {
    return readFlag(option, &quiet) ? 1 : 0;
  } else if (option.isNamed("child")) {
    child = 1;
  } else if (option.isNamed("handOver")) {
    copyStringBounded(handOver, option.value() ? option.value() : "", sizeof handOver);
  } else if (option.isNamed("testRun")) {
    testRun = 1;
  } else if (option.isNamed("help") || option.isNamed("h")) {
    return readFlag(option, &helpLevel) ? 1 : 0;
  } else if (option.isNamed("binaryOffset")) {
    // Unlike the flags, this option and backup have no default of 1 for a bare name; getInt's own
    // result decides.
    return option.getInt(&binaryOffset, nullptr);
  } else if (option.isNamed("backup")) {
    return option.getInt(&backup, nullptr);
  } else if (option.isNamed("ignoreErrors")) {
    return readFlag(option, &ignoreErrors) ? 1 : 0;
  }
  // Reached by the options without a number to check and by unknown names, which are therefore
  // accepted silently.
  return 1;
}

int openDebugLog(PFileConsole *log, int requestedLevel) {
  int level = environmentDebugLevel();
  // The environment can raise the level but not lower it: -debug=1 with 3 in the environment gives
  // 3.
  if (requestedLevel > level)
    level = requestedLevel;
  if (level > 0 && log) {
    char directory[kPathBufferSize];
    if (InstallerFileUtils::getTempPath(directory, sizeof directory) != 0) {
      printf("ERROR: Failed to obtain temp directory for Installer debug log");
    } else {
      char name[128] = "installer_debug";
      SYSTEMTIME now;
      GetLocalTime(&now);
      // The name grows with the level: level 1 has just the process id, level 2 puts the date and
      // time before it, and level 3 adds the seconds. The longest form takes about 54 characters
      // of the 128.
      if (level >= 2)
        snprintf(name + strlen(name), sizeof name - strlen(name), "_%d_%02d_%02d_%02d_%02d", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute);
      if (level >= 3)
        snprintf(name + strlen(name), sizeof name - strlen(name), "_%02d", now.wSecond);
      // A name of this process's own, created new: never a file (or a link) that was there, and
      // never the log of another run, the parent or child uninstaller included.
      snprintf(name + strlen(name), sizeof name - strlen(name), "_%lu", GetCurrentProcessId());
      // Marks the end of the part all attempts share. For process 1234 at level 1 the first try is
      // installer_debug_1234.log and the second installer_debug_1234_2.log.
      size_t stem = strlen(name);
      char folder[kPathBufferSize];
      // appendPathComponent extends directory in place, so the bare folder is kept here and copied
      // back before each attempt.
      copyStringBounded(folder, directory, sizeof folder);
      ErrorRef error;
      // Values from outside (the command line, files, fields) never forge lines of their own.
      log->escapeControls = true;
      for (int attempt = 1; attempt <= 100; ++attempt) {
        if (attempt > 1)
          snprintf(name + stem, sizeof name - stem, "_%d", attempt);
        strcat(name, ".log");
        copyStringBounded(directory, folder, sizeof directory);
        appendPathComponent(directory, name, sizeof directory);
        error = log->Open(directory, kStreamCreateNew);
        // Only a name that is already taken is worth another number; success or any other error
        // ends the loop.
        if (!error || (getErrorCode(error, 0) != ERROR_FILE_EXISTS && getErrorCode(error, 0) != ERROR_ALREADY_EXISTS))
          break;
        // Drops the number and ".log" so that the next attempt starts from the stem again.
        name[stem] = '\0';
      }
      if (error)
        printf("ERROR: Failed to create installer debug log file:\n\t%s\n", directory);
      else
        printf("Installer debug log file:\n\t%s\n", directory);
    }
  }
  // The limit applies to the returned level, which is the same whether or not the log file could
  // be opened.
  if (level < 0)
    level = 0;
  if (level > 4)
    level = 4;
  return level;
}

// Takes the level from -debug, where a bare option means 1. An invalid value sets the error, but
// the log is still opened, so later messages have somewhere to go.
void CommandLineArguments::initDebug(ErrorRef &error, const CommandLineOptionList &options, PFileConsole *log) {
  int requested = 0;
  int index = options.find("debug", -1);
  if (index >= 0) {
    const CommandLineOption &option = *options.item(index);
    requested = 1;
    // The error carries the option's position counted from 1, as in initArguments.
    if (hasValue(option) && option.getInt(&requested, nullptr) != 1)
      error = makeError("CommandLineArguments::initDebug", index + 1, "Invalid value set to argument -debug parameter");
  }
  debugLevel = openDebugLog(log, requested);
}

void CommandLineArguments::initArguments(ErrorRef &error, const CommandLineOptionList &options, PFileConsole *log) {
  if (log)
    log->Print("Parsing command line arguments");
  for (int i = 0; i < options.count(); ++i) {
    const CommandLineOption &option = *options.item(i);
    if (debugLevel > 0 && log) {
      if (i == 0)
        log->Print("Installation command line arguments (%d):", options.count());
      // The listing is written before setOption runs, so an option with a bad value shows up in
      // the log too.
      bool value = hasValue(option);
      // Which variables hold passwords is known only once the description is read: every
      // VARIABLE_ value waits for the installer's own report of it.
      bool variable = option.name() && _strnicmp(option.name(), "VARIABLE_", 9) == 0;
      log->Print("  [ARG %02d] -%s%s%s", i, option.name() ? option.name() : "", value ? "=" : "",
                 value ? (variable ? "<reported with the variables>" : option.value()) : "");
    }
    // The loop goes on after a bad value, and each one adds its own error to the chain.
    if (setOption(option) == 0)
      pushError(error, "CommandLineArguments::initArguments", i + 1, "Invalid value set to parameter %d (%s)", i + 1,
                option.name() ? option.name() : "");
  }
  // Also true for an error that the caller passed in, for instance from initDebug; the overrides
  // are skipped then as well.
  if (error)
    return;
  char block[CommandLineOverride::kBlockSize];
  copyBuiltInOverrideBlock(block);
  applyOverrideBlock(error, block, sizeof block, options, log);
}

// Reads the rules, collects what they imply and only then sets it. A block without the "ICO1"
// start is simply no override, while a damaged one is an error and sets nothing.
void CommandLineArguments::applyOverrideBlock(ErrorRef &error, const char *block, int length,
                                              const CommandLineOptionList &options, PConsole *log) {
  if (!CommandLineOverride::hasOverrides(block))
    return;
  CommandLineOverride overrides;
  ErrorRef readError;
  overrides.readOverrides(readError, block, length);
  if (readError) {
    error = wrapError(readError, "CommandLineArguments::initArguments", -1, "Error reading command line overrides");
    return;
  }
  DynArray<CommandLineOption> implied;
  // Rules are tested against the typed options alone, so an option implied by one rule cannot make
  // another apply.
  overrides.applyOverrides(implied, options);
  if (debugLevel > 0 && log && implied.count > 0)
    log->Print("Evaluating command line overrides (count: %d)", implied.count);
  for (int i = 0; i < implied.count; ++i) {
    const CommandLineOption &option = implied.items[i];
    bool value = hasValue(option);
    if (debugLevel >= 2 && log)
      log->Print("  [Override]: -%s%s%s", option.name() ? option.name() : "", value ? "=" : "",
                 value ? option.value() : "");
    // This message names the option and its value, because an implied option has no position on
    // the command line; the code is a fixed -2.
    if (setOption(option) == 0)
      pushError(error, "CommandLineArguments::initArguments", -2,
                "Invalid value set to parameter %s from override (value: %s)", option.name() ? option.name() : "",
                option.value() ? option.value() : "<null>");
  }
}

// Builds one text and shows it as a single message. The ui must not be null.
void printUsage(InstallerUI *ui, int helpLevel) {
  static const char *const basic[] = {
      "    -help - prints this help and exit.",
      "    -configFile - specifies path to a installation configuration file.",
      "    -gui=0/1 - specifies if a Graphic User Interface will be used or a command\r\n"
      "         line one. (default is 1 - use GUI)",
      "    -debug=<level> - specifies level of debug logging by installer. (defaults\r\n"
      "         to 0, and assumes value of 1 if argument is provided with no value",
      "    -auto - specifies if the installation will be automatic and forces -quiet",
      "    -quiet=0/1 - specifies whether the automatic installation will be quiet.\r\n"
      "         (defaults to 1, when -auto is present, 0 otherwise)",
      "    -backup=0/1 - specifies whether the installer will perform backup on\r\n"
      "         previous installations (defaults to 1)",
  };
  static const char *const advanced[] = {
      "    -bin=<filename> - binary image containing compressed installation data\r\n"
      "         to be used for the current installation run.",
      "    -binaryOffset=<offset> - offset in bytes of the binary image - to be\r\n"
      "         used with packed installation executables.",
      "    -log=<filename> or -uninstall=<filename> - filename of an install log\r\n"
      "         to be used for performing uninstallation - no uninstallApp required",
      "    -uninstallApp=<name_of_application> - name of an application to be\r\n"
      "         uninstalled by the installer",
      "    -ignoreErrors=0/1 - a file that cannot be written or a step that fails\r\n"
      "         does not stop the installation: it goes on without it, says what\r\n"
      "         failed and why, registers the product and ends with 1603",
  };
  StringBuilder text(256);
  text.append("Usage:\r\n    <installation_file> {<option>}\r\nwhere option (case-insensitive) is one of "
              "the following:");
  text.append("\r\n\r\n");
  for (const char *entry : basic)
    text.append(entry).append("\r\n\r\n");
  // -help alone gives level 1 and the basic list; -help=2 adds the advanced options.
  if (helpLevel > 1)
    for (const char *entry : advanced)
      text.append(entry).append("\r\n\r\n");
  ui->showMessage(text.c_str(), nullptr, 0, 0);
}

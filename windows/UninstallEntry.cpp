// The product's Windows Uninstall entry and the queries over other products' entries.
#include "windows/Wini.h"

#include "foundation/ErrorChain.h"
#include "foundation/PathTexts.h"
#include "foundation/Paths.h"
#include "foundation/ProcessStart.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "windows/ProgramRuns.h"
#include "windows/WinRegistryOperations.h"

#include <cstring>
#include <string>

namespace {

// Both written as the Publisher value by registerApplication and searched for by
// countMakerInstallations, so entries registered under another text are no longer counted once
// this changes.
const char kPublisher[] = "Quirn Software Ltd";
const char kWhere[] = "Wini::registerApplication";

// Bit 1 of the flags picks the 32-bit registry view, anything else the 64-bit one. The view is
// always named, so the answer does not depend on whether this process is itself 32-bit or 64-bit.
REGSAM viewFlag(int flags) { return (flags & 1) ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// Whether the name is one key of its own below Uninstall: an empty name would reach the shared
// Uninstall key itself, one with a backslash a key of another product or below it.
bool isOwnEntryName(const char *applicationName) {
  return applicationName && *applicationName && !strchr(applicationName, '\\');
}

// The entry's key as the user finds it in the registry.
std::string entryKeyName(const char *applicationName) {
  // Used in messages only. A path that has no narrow form becomes empty text, since building a
  // std::string from a null pointer is undefined.
  WideNarrowString path(kUninstallKeyPath);
  return std::string("HKEY_LOCAL_MACHINE\\") + (path.narrow() ? path.narrow() : "") + "\\" + applicationName;
}

// Opens HKLM\...\Uninstall\<application> for reading.
bool openEntry(const char *applicationName, int flags, UniqueKey &entry) {
  if (!isOwnEntryName(applicationName))
    return false;
  // The application's key is opened relative to this handle. The entry handle given back does not
  // depend on it and stays usable after this one is gone.
  UniqueKey uninstall;
  if (RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kUninstallKeyPath, 0,
                    KEY_READ | viewFlag(flags), uninstall.put()) != ERROR_SUCCESS)
    return false;
  return RegOpenKeyExW(uninstall.get(), wideString(applicationName).c_str(), 0, KEY_READ | viewFlag(flags),
                       entry.put()) == ERROR_SUCCESS;
}

bool isExistingFile(const std::string &path) {
  DWORD attributes = GetFileAttributesW(wideString(path.c_str()).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Another product's UninstallString split into the program to start and its arguments. A quoted
// program ends at its closing quote; an unquoted one is the longest run of its words that names
// an existing file ("C:\Program Files\P\u.exe /S", "MsiExec.exe /X{...}"). The program is
// resolved as every program start is (a bare name in the system folder alone) and must be an
// existing file; false when there is none.
bool splitUninstallCommand(const char *command, std::string &program, std::string &arguments) {
  std::string text = command;
  // Tries one candidate; rest is the index in the text just behind it, where its arguments begin.
  // Both outputs are set only on success, so a failed candidate leaves nothing behind for the next
  // try.
  auto take = [&](const std::string &candidate, size_t rest) {
    std::string resolved = resolveProgramPath(candidate.c_str());
    if (resolved.empty() || !isExistingFile(resolved))
      return false;
    program = resolved;
    size_t start = text.find_first_not_of(" \t", rest);
    arguments = start == std::string::npos ? std::string() : text.substr(start);
    return true;
  };
  if (!text.empty() && text[0] == '"') {
    size_t close = text.find('"', 1);
    return close != std::string::npos && take(text.substr(1, close - 1), close + 1);
  }
  for (size_t end = text.size(); end != std::string::npos && end > 0; end = text.find_last_of(" \t", end - 1))
    if (take(text.substr(0, end), end))
      return true;
  return false;
}

// The key name of a path found by findKeysWithValue: what follows its last backslash.
const char *keyName(const SharedString &path) {
  // The result points into the path's own text, so it is valid only while that path lives.
  const char *text = path.c_str() ? path.c_str() : "";
  const char *slash = strrchr(text, '\\');
  return slash ? slash + 1 : text;
}

} // namespace

// Reads through openEntry in the view that the flags choose. The caller's buffer is written only
// on success, and just a REG_SZ value is accepted: a REG_EXPAND_SZ one counts as unreadable, so no
// unexpanded variables are handed on.
bool readUninstallString(const char *applicationName, char *buffer, int size, int flags) {
  if (!applicationName || !buffer || size <= 0)
    return false;
  UniqueKey entry;
  if (!openEntry(applicationName, flags, entry))
    return false;
  std::wstring value(static_cast<size_t>(size) + 1, L'\0');
  DWORD type = 0;
  // The query counts bytes, not characters: a size of 4096 admits 2048 UTF-16 units, and the
  // terminator set below then lands at index 2048 of 4097. A longer value makes the query fail
  // instead of being cut short.
  DWORD bytes = static_cast<DWORD>(size);
  if (RegQueryValueExW(entry.get(), L"UninstallString", nullptr, &type, reinterpret_cast<BYTE *>(&value[0]), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  // Registry data need not be terminated; at most size bytes were read into size + 1 units.
  value[bytes / sizeof(wchar_t)] = L'\0';
  WideNarrowString text(value.c_str());
  if (!text.narrow())
    return false;
  copyStringBounded(buffer, text.narrow(), size);
  return true;
}

// Changes the command of an entry that is already there, in the 64-bit view. The key is opened,
// not created, so a missing entry gives false and no stub entry appears.
bool writeUninstallString(const char *applicationName, const std::string &command) {
  if (!isOwnEntryName(applicationName))
    return false;
  UniqueKey uninstall;
  if (RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kUninstallKeyPath, 0,
                    KEY_READ | KEY_WOW64_64KEY, uninstall.put()) != ERROR_SUCCESS)
    return false;
  UniqueKey entry;
  if (RegOpenKeyExW(uninstall.get(), wideString(applicationName).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                    entry.put()) != ERROR_SUCCESS)
    return false;
  std::wstring data = wideString(command.c_str());
  // The registry wants the size in bytes with the terminator counted: a text of 2 characters is
  // stored as 3 units, 6 bytes.
  return RegSetValueExW(entry.get(), L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The three texts are fetched before the output buffers are looked at or changed, so a failure
// leaves the buffers as they were. The arguments come out as -uninstall="log file"
// -uninstallApp="full name".
bool Wini::buildUninstallCommandLine(char *program, int programSize, char *arguments, int argumentsSize,
                                     bool quoteProgram) {
  char command[4096];
  char logFile[kPathBufferSize];
  char fullName[512];
  if (getUninstallCmd(command, sizeof command) != 0) {
    log->Print("ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)");
    return false;
  }
  if (getInstallLogFile(logFile, sizeof logFile) != 0) {
    log->Print("ERROR: Could not obtain insatll log file location! (check <InstallLogFile> tag)");
    return false;
  }
  if (getFullname(fullName, sizeof fullName) != 0) {
    log->Print("ERROR: Could not obtain application name!");
    return false;
  }
  if (!program || programSize <= 0 || !arguments || argumentsSize <= 0)
    return false;
  // The pieces are appended to what the buffers hold, so both must start as empty texts.
  program[0] = '\0';
  arguments[0] = '\0';
  if (quoteProgram)
    InstallerFileUtils::appendString(program, "\"", programSize);
  InstallerFileUtils::appendString(program, command, programSize);
  if (quoteProgram)
    InstallerFileUtils::appendString(program, "\"", programSize);
  // The name goes whole through the command line, a double quote in it included.
  std::string name = escapedForQuotes(fullName);
  // The cast gives the list one element type: logFile would otherwise be deduced as char * beside
  // the const char * of the literals, and the loop would not compile.
  for (const char *piece :
       {"-uninstall=\"", static_cast<const char *>(logFile), "\" -uninstallApp=\"", name.c_str(), "\""})
    InstallerFileUtils::appendString(arguments, piece, argumentsSize);
  return true;
}

// Collects and checks every value before it touches the registry, so missing information or a
// refused text leaves no half-made entry. Once the key exists, a failed value does not stop the
// others: the errors are chained and the entry stays with what could be written.
void Wini::registerApplication(ErrorRef &error) {
  error.reset();
  char program[4096];
  char arguments[4096];
  if (!buildUninstallCommandLine(program, sizeof program, arguments, sizeof arguments, true)) {
    error = makeError(kWhere, -1, "Could not obtain uninstall command line");
    return;
  }
  char fullName[512];
  int code = getFullname(fullName, sizeof fullName);
  if (code != 0) {
    error = makeError(kWhere, code, "Could not obtain the application name (missing information?)");
    return;
  }
  if (!isOwnEntryName(fullName)) {
    error = makeError(kWhere, ERROR_INVALID_NAME,
                      "Refused the Uninstall entry name \"%s\": it must be one key below Uninstall, not empty and "
                      "without a backslash",
                      fullName);
    return;
  }
  char version[512];
  code = getFullVersion(version, sizeof version);
  if (code != 0) {
    error = makeError(kWhere, code, "Could not obtain full application version (missing information?)");
    return;
  }
  // The website is optional: a failure empties the text, and the write loop passes over empty
  // texts.
  char website[512];
  if (getWebsite(website, sizeof website) != 0)
    website[0] = '\0';

  // The program already carries its quotes, so splitUninstallCommand can later cut this text at
  // the closing quote even when the path holds blanks.
  std::string uninstallString = std::string(program) + " " + arguments;
  // The rows only point at the texts, so the buffers and uninstallString must stay unchanged until
  // the write loop is done.
  struct Value {
    const wchar_t *name;
    const char *text;
  } values[] = {
      {L"DisplayIcon", program}, {L"DisplayName", fullName}, {L"DisplayVersion", version},
      {L"HelpLink", website},    {L"Publisher", kPublisher}, {L"UninstallString", uninstallString.c_str()},
  };
  // A line break would end the value early or start a forged line for whoever reads it.
  for (const Value &value : values)
    for (const char *c = value.text; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x20) {
        // The comparison is made on unsigned bytes: where char is signed, the UTF-8 bytes of a
        // non-ASCII name would be negative and be refused as control characters. A tab (0x09) is
        // refused too.
        WideNarrowString name(value.name);
        error = makeError(kWhere, ERROR_INVALID_DATA,
                          "Refused the uninstall registry value (%s): it holds a line break or another control "
                          "character",
                          name.narrow() ? name.narrow() : "");
        return;
      }

  UniqueKey uninstall;
  LONG rc = RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kUninstallKeyPath, 0,
                          KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY, uninstall.put());
  if (rc != ERROR_SUCCESS) {
    error = makeError(kWhere, static_cast<int>(rc), "Failed to open registry key for uninstall: %s",
                      systemErrorText(static_cast<unsigned long>(rc), "<Unknown>").c_str());
    return;
  }
  UniqueKey entry;
  // Creates the key or opens the one already there, so registering again updates the entry in
  // place.
  rc = RegCreateKeyExW(uninstall.get(), wideString(fullName).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_WRITE | KEY_WOW64_64KEY, nullptr, entry.put(), nullptr);
  if (rc != ERROR_SUCCESS) {
    error =
        makeError(kWhere, static_cast<int>(rc), "Could not write the Uninstall entry %s: %s",
                  entryKeyName(fullName).c_str(), systemErrorText(static_cast<unsigned long>(rc), "<Unknown>").c_str());
    return;
  }

  for (const Value &value : values) {
    // No value is made for an empty text, and one left by an earlier registration is not touched.
    if (!value.text[0])
      continue;
    std::wstring data = wideString(value.text);
    rc = RegSetValueExW(entry.get(), value.name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) {
      WideNarrowString name(value.name);
      // Added to the chain instead of returning, so that one run names all the values that failed.
      pushError(error, kWhere, static_cast<int>(rc), "Failed to create uninstall registry value (%s): %s",
                name.narrow() ? name.narrow() : "",
                systemErrorText(static_cast<unsigned long>(rc), "<Unknown>").c_str());
    }
  }
  // The uninstaller neither modifies nor repairs: the Apps list offers neither.
  for (const wchar_t *name : {L"NoModify", L"NoRepair"}) {
    const DWORD one = 1;
    rc = RegSetValueExW(entry.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
    if (rc != ERROR_SUCCESS) {
      WideNarrowString text(name);
      pushError(error, kWhere, static_cast<int>(rc), "Failed to create uninstall registry value (%s): %s",
                text.narrow() ? text.narrow() : "",
                systemErrorText(static_cast<unsigned long>(rc), "<Unknown>").c_str());
    }
  }
  // Set only when the whole entry was written; the earlier returns leave the flag as it was.
  applicationRegistered = !error;
}

// Foretells whether registerApplication would be denied access, by opening the same keys without
// creating anything. An empty result means no objection; otherwise it is the text to show.
std::string Wini::uninstallEntryRefusal() {
  char fullName[512] = "";
  if (isUninstallation() || getDescription().FindTag("RegisterApplication", -1) < 0 ||
      getFullname(fullName, sizeof fullName) != 0 || !isOwnEntryName(fullName))
    return std::string(); // nothing to write, or the registration itself says why not
  // Asked without making anything: the right to make the entry, or to change the one there.
  UniqueKey uninstall;
  LONG rc = RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kUninstallKeyPath, 0,
                          KEY_CREATE_SUB_KEY | KEY_WOW64_64KEY, uninstall.put());
  if (rc == ERROR_SUCCESS) {
    UniqueKey entry;
    rc = RegOpenKeyExW(uninstall.get(), wideString(fullName).c_str(), 0, KEY_WRITE | KEY_WOW64_64KEY, entry.put());
  }
  // An entry that does not exist yet is no obstacle: the open of the Uninstall key has already
  // shown that a subkey may be created there.
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
    return std::string();
  return "The Uninstall entry " + entryKeyName(fullName) +
         " cannot be written: " + systemErrorText(static_cast<unsigned long>(rc), "<Unknown>", true).c_str();
}

// Works in the 64-bit view, where registerApplication writes.
bool Wini::unregisterApplication(const char *applicationName) {
  if (!isOwnEntryName(applicationName)) {
    if (log)
      log->Print("ERROR: Refused to remove the Uninstall entry \"%s\": it must be one key below Uninstall",
                 applicationName ? applicationName : "");
    return false;
  }
  UniqueKey uninstall;
  if (RegOpenKeyExW(WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE), kUninstallKeyPath, 0,
                    KEY_WRITE | KEY_WOW64_64KEY, uninstall.put()) != ERROR_SUCCESS)
    return false;
  // RegDeleteKeyW deletes a key with its values but refuses one with subkeys. An entry that is
  // already gone also gives false, which is why removeUninstallEntry asks isApplicationRegistered
  // as well before it calls this a failure.
  return RegDeleteKeyW(uninstall.get(), wideString(applicationName).c_str()) == ERROR_SUCCESS;
}

// Looks only for the key, whatever values it holds; a null name asks about this application.
bool Wini::isApplicationRegistered(const char *applicationName, int flags) {
  // Declared outside the branch because applicationName may point into it until the end of the
  // method.
  char own[512];
  if (!applicationName) {
    if (getFullname(own, sizeof own) != 0)
      return false;
    applicationName = own;
  }
  UniqueKey entry;
  return openEntry(applicationName, flags, entry);
}

// Bit 1 of the flags chooses the registry view, bit 2 the way to run. With bit 2 the program is
// run through runProgram with the caller's arguments added; without it those arguments are ignored
// and the program must report its start and end through two named events. A null name means this
// application.
bool Wini::runApplicationUninstaller(const char *applicationName, int flags, InstallerUI *ui, const char *arguments) {
  char own[512];
  if (!applicationName) {
    if (getFullname(own, sizeof own) != 0)
      return false;
    applicationName = own;
  }
  char command[4096];
  if (!readUninstallString(applicationName, command, sizeof command, flags & 1)) {
    log->Print("ERROR: Could not obtain uninstall string for uninstalling application: \"%s\"", applicationName);
    return false;
  }

  std::string program, commandArguments;
  if (!splitUninstallCommand(command, program, commandArguments)) {
    if (log)
      log->Print("ERROR: The uninstall string of \"%s\" names no existing program: %s", applicationName, command);
    return false;
  }
  if (flags & 2) {
    if (arguments && *arguments) {
      if (!commandArguments.empty())
        commandArguments += " ";
      commandArguments += arguments;
    }
    ErrorRef error;
    // Wait (2) and Asynchronous (8): the main thread keeps polling the front end meanwhile.
    runProgram(error, program.c_str(), commandArguments.c_str(), 2 | 8, nullptr, ui, 100, nullptr, nullptr);
    return !error;
  }

  // The split took the quotes off and resolved the path, so the command line is put together anew
  // with the program quoted.
  std::string commandLine = "\"" + program + "\"";
  if (!commandArguments.empty())
    commandLine += " " + commandArguments;
  if (guiEnabled == 0)
    commandLine += " -gui=0";
  // Automatic reset, not signalled; the uninstaller may have made them already.
  UniqueHandle started(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerStart"));
  // Both events exist before the process is started, so a signal given before the wait begins is
  // not lost: an automatic-reset event stays signalled until a wait takes it.
  UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerEnd"));
  if (!started || !ended) {
    if (log)
      log->Print("ERROR: Could not make the events to wait for the uninstaller of \"%s\": (%lu)", applicationName,
                 static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // The program is passed apart from the command line, so Windows need not work out from the line
  // where its name ends. The line goes in as a writable buffer because CreateProcessW may change
  // it.
  std::wstring application = wideString(program.c_str());
  std::wstring line = wideString(commandLine.c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!startProcess(application.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // The handles are only kept for closing. The waits below are on the events, so the exit of this
  // process alone ends neither.
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  // An uninstaller that does not tell its start or its end in time has not been seen to finish.
  if (WaitForSingleObject(started.get(), uninstallerStartWait) != WAIT_OBJECT_0) {
    if (log)
      log->Print("ERROR: The uninstaller of \"%s\" did not signal its start within %lu ms", applicationName,
                 static_cast<unsigned long>(uninstallerStartWait));
    return false;
  }
  if (WaitForSingleObject(ended.get(), uninstallerEndWait) != WAIT_OBJECT_0) {
    if (log)
      log->Print("ERROR: The uninstaller of \"%s\" did not signal its end within %lu ms", applicationName,
                 static_cast<unsigned long>(uninstallerEndWait));
    return false;
  }
  // Says that the uninstaller signalled its end in time, not that it removed everything.
  return true;
}

// Appends the key names to the list without clearing it and returns how many this call added. The
// pattern is a plain, case-sensitive part of the key name, not a wildcard; null or empty lets
// every name through. Without a publisher nothing is searched.
int Wini::countUninstallEntries(DynArray<SharedString> &list, const char *pattern, const char *publisher, int flags) {
  if (!publisher)
    return 0;
  WideNarrowString keyPath(kUninstallKeyPath);
  DynArray<SharedString> found;
  WinRegistryOperations::findKeysWithValue(found, "HKEY_LOCAL_MACHINE", keyPath.narrow(), "Publisher", publisher,
                                           (flags & 1) != 0);
  int count = 0;
  for (int i = 0; i < found.count; ++i) {
    const char *name = keyName(found[i]);
    if (pattern && *pattern && !strstr(name, pattern))
      continue;
    list.append(SharedString(name));
    ++count;
  }
  return count;
}

// Counts by the publisher text alone, in the 64-bit view that registerApplication uses, so this
// application's own entry is included once it is registered.
int Wini::countMakerInstallations() {
  WideNarrowString keyPath(kUninstallKeyPath);
  DynArray<SharedString> found;
  return WinRegistryOperations::findKeysWithValue(found, "HKEY_LOCAL_MACHINE", keyPath.narrow(), "Publisher",
                                                  kPublisher, false);
}

/*
 * Test doubles and builders let uninstall and clean-up code run against recorded calls and real
 * files in a scratch folder. The installer double turns machine-level requests into text entries
 * in one ordered list and answers them from fields a test fills in beforehand. The front-end
 * double adds to a list given to its constructor, while progress and status go to vectors of their
 * own. The remaining functions write the inputs: log text in the layout the code under test reads,
 * and backups whose stored checksum matches the replacement content.
 */
#pragma once

#include "engine/Installer.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/MachinelessWini.h"
#include "windows/BackupFile.h"
#include "windows/FirewallOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// Helpers of the uninstallation, previous-installation and clean-up tests: an installer whose
// machine-level undo operations are recorded, a front end that records details, status and
// progress, a file held open the way a running program holds its executable, and writers of
// action logs and backups.
namespace uninstalltest {

using Calls = std::vector<std::string>;

// The overrides answer from the public fields, so those must be set before the code under test
// runs. The entry texts are compared literally by tests, which makes their wording, spacing and
// argument order part of the contract.
class RecordingInstaller : public wintest::MachinelessWini {
public:
  // Starts as init would leave a run with these flags.
  explicit RecordingInstaller(uint8_t flags = 0) { setInitFlags(flags); }

  // Arranges what the detection of earlier installations would have found.
  void arrangeFindings(int state, int legacyApplications, int legacyLogs) {
    previousFindings.state = state;
    previousFindings.legacyApplications = legacyApplications;
    previousFindings.legacyLogs = legacyLogs;
  }

  bool undoSystemEnvironmentVariable(const char *record, InstallerUI *) override {
    return note("env " + std::string(record));
  }
  bool broadcastEnvironmentChange() override { return note("broadcast"); }
  bool undoIniValue(const char *record, InstallerUI *) override { return note("ini " + std::string(record)); }
  bool removeShortcut(const char *record, InstallerUI *) override { return note("shortcut " + std::string(record)); }
  // The entry is recorded whatever the outcome, so a test can set firewallResult to a failure code
  // and still see that the attempt was made. All four firewall overrides return this same value.
  int removeFirewallApplication(const char *program) override {
    note("firewall app " + std::string(program));
    return firewallResult;
  }
  int removeFirewallPort(const char *port) override {
    note("firewall port " + std::string(port));
    return firewallResult;
  }
  int reopenFirewallApplication(const char *program, const char *name) override {
    note("add firewall app " + std::string(program) + " as " + name);
    return firewallResult;
  }
  // The fields are joined by single spaces: port 80, protocols 3 and name Web give "add firewall
  // port 80 3 Web".
  int reopenFirewallPort(FirewallPortRule &rule) override {
    note("add firewall port " + std::to_string(rule.port) + " " + std::to_string(rule.protocols) + " " + rule.name);
    return firewallResult;
  }
  bool removeSystemEnvironmentVariable(const char *name, InstallerUI *) override {
    note("remove env " + std::string(name ? name : "<null>"));
    // The variable is removed successfully unless its name is in resistingVariables. A null name
    // is looked up as the empty string, though the entry shows it as <null>.
    return !resistingVariables.count(name ? name : "");
  }
  int isAppRunning(const char *program, const char *directory) override {
    note("isAppRunning " + std::string(program) + " " + (directory ? directory : "<null>"));
    return running.count(program) ? 1 : 0;
  }
  // Recording comes before the check, so attempts on programs that are not running are listed too.
  // For a.exe in C:\x the entry is "terminateApp a.exe service C:\x" when stopping as a service
  // and "terminateApp a.exe C:\x" otherwise.
  bool terminateApp(const char *program, bool stopAsService, const char *directory) override {
    note("terminateApp " + std::string(program) + (stopAsService ? " service " : " ") +
         (directory ? directory : "<null>"));
    if (!running.count(program))
      return false;
    // Erasing the name makes a later isAppRunning return 0, as after a real termination. It
    // happens before the callback, so the callback already sees the program as gone.
    running.erase(program);
    if (onTerminate)
      onTerminate();
    return true;
  }
  int getTempFileName(char *buffer, int size) override {
    if (!tempFolder)
      return -1;
    // The counter is incremented first, giving temp1.tmp, temp2.tmp and so on. Private file names
    // come through here as well, so the two kinds share one sequence and never collide within an
    // installer.
    std::string name = tempFolder->file("temp" + std::to_string(++tempCounter) + ".tmp");
    copyStringBounded(buffer, name.c_str(), size);
    return 0;
  }
  // The test's folder stands in for the private folder too.
  int getPrivateFileName(char *buffer, int size) override { return getTempFileName(buffer, size); }
  bool getApplicationActionLogPath(const char *applicationName, char *buffer, int size) override {
    // This lookup adds nothing to calls. An application without an entry in actionLogs is reported
    // as having no log, and the buffer is left untouched.
    auto found = actionLogs.find(applicationName ? applicationName : "");
    if (found == actionLogs.end())
      return false;
    copyStringBounded(buffer, found->second.c_str(), size);
    return true;
  }
  bool isApplicationRegistered(const char *applicationName, int flags) override {
    note("isApplicationRegistered " + std::string(applicationName ? applicationName : "<null>") + " " +
         std::to_string(flags));
    return registered.count(applicationName ? applicationName : "") > 0;
  }
  // Only the count is faked: the array of entries is not filled, so code that reads names from it
  // gets nothing from here.
  int countUninstallEntries(DynArray<SharedString> &, const char *pattern, const char *publisher, int flags) override {
    note("countUninstallEntries " + std::string(pattern ? pattern : "<null>") + " " +
         (publisher ? publisher : "<null>") + " " + std::to_string(flags));
    return uninstallEntryCount;
  }
  bool unregisterApplication(const char *applicationName) override {
    return note("unregister " + std::string(applicationName ? applicationName : "<null>"));
  }

  // Returning true lets the boolean overrides record a call and report success in one expression.
  bool note(const std::string &call) {
    calls.push_back(call);
    return true;
  }

  Calls calls;
  int firewallResult = 0;
  int uninstallEntryCount = 0;
  std::set<std::string> running;
  std::set<std::string> resistingVariables;
  std::set<std::string> registered;
  std::map<std::string, std::string> actionLogs;
  // Runs after a successful termination and may be left empty. A test can use it to release a
  // HeldFile, imitating a program that lets go of its executable when it ends.
  std::function<void()> onTerminate;
  // Not owned: the folder must outlive every request for a file name. While it is null, both
  // temporary and private name requests fail with -1.
  const testsupport::ScratchFolder *tempFolder = nullptr;
  int tempCounter = 0;
};

class RecordingUI : public dialogtest::RecordingUI {
public:
  explicit RecordingUI(Calls &calls) : dialogtest::RecordingUI(calls) {}
  int setProgress(int percent) override {
    progress.push_back(percent);
    return 0;
  }
  int setStatusText(const char *text) override {
    status.push_back(text ? text : "<null>");
    return 0;
  }
  int beginProgress() override { return 0; }
  int endProgress() override { return 0; }

  // The details lines with text, in order.
  std::vector<std::string> details() const {
    // Works on the text of the recorded calls: the 8 characters of "details " are cut off, then a
    // trailing " +flush" of 7 characters if present. "details Removing a.txt +flush" therefore
    // yields "Removing a.txt", so tests need not care whether a line was flushed.
    std::vector<std::string> out;
    for (const std::string &call : calls)
      if (call.rfind("details ", 0) == 0 && call.rfind("details <null>", 0) != 0) {
        std::string text = call.substr(8);
        if (text.size() >= 7 && text.compare(text.size() - 7, 7, " +flush") == 0)
          text.resize(text.size() - 7);
        out.push_back(text);
      }
    return out;
  }

  std::vector<int> progress;
  std::vector<std::string> status;
};

// A file opened without delete sharing, so that deleting it fails until it is released.
class HeldFile {
public:
  // Sharing only reads means other opens for writing or deleting fail while the handle lives. The
  // file must already exist; otherwise the handle is invalid and nothing is blocked, which is why
  // a test should check held() before relying on it.
  explicit HeldFile(const std::string &path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  bool held() const { return handle_.valid(); }
  void release() { handle_.reset(); }

private:
  UniqueFileHandle handle_;
};

// An action log: description path, backup path, the variable block and the records.
inline std::string actionLog(const std::string &descriptionPath, const std::string &backupPath,
                             const std::vector<std::string> &records, const std::vector<std::string> &variables = {}) {
  // The count line is derived from the list, so it always agrees with the VAR lines after it.
  // Paths d and b with record r and variable v give the lines d, b, NUMVARS 1, VAR v and r, with a
  // tab after each keyword and CR LF ending every line, the last included.
  std::string text =
      descriptionPath + "\r\n" + backupPath + "\r\nNUMVARS\t" + std::to_string(variables.size()) + "\r\n";
  for (const std::string &variable : variables)
    text += "VAR\t" + variable + "\r\n";
  for (const std::string &record : records)
    text += record + "\r\n";
  return text;
}

// Directories count as existing too, and any failure to read the attributes counts as absence.
inline bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Backs up `path` (with its current content) as a file that the installation then replaced by
// `installed`, the way the installation does: the stored checksum is that of the new content.
inline void backUpAndReplace(BackupFile &backup, const testsupport::ScratchFolder &folder, const std::string &path,
                             const std::string &installed) {
  // The checksum is computed from a file, so the new content is first written to a side file,
  // which is deleted once it has been read.
  std::string side = folder.file("checksum-source.tmp");
  ASSERT_TRUE(testsupport::writeWholeFile(side, installed));
  uint32_t checksum = BackupFile::computeChecksum(side.c_str());
  DeleteFileA(side.c_str());
  ErrorRef error;
  // This must come before path is overwritten, because the backup takes the content the file has
  // now. The length passed includes the terminating null.
  backup.addFile(error, path.c_str(), static_cast<int>(path.size() + 1), checksum, true);
  // A fatal assertion only leaves this helper, not the calling test, so a caller that depends on
  // the backup has to check for a fatal failure itself.
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_TRUE(testsupport::writeWholeFile(path, installed));
}

inline bool logged(const enginetest::RecordingLog &log, const std::string &line) { return log.has(line); }

} // namespace uninstalltest

/*
 * Installs the sample product unattended, compares the machine with what the installer should have
 * left, then runs the registered uninstall command and checks that the product is gone. The test
 * reads the command from the product's Uninstall entry, so the second half depends on what the
 * first half wrote. The uninstaller's debug log then yields the path of the copy it ran from, and
 * that path is looked up in the system's list of file operations pending until restart. The
 * helpers read registry values, shortcut targets, folder entries and that list, and mostly report
 * a failed read as an empty or false result.
 */
#include "foundation/UniqueResource.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace sampleproduct;
using testsupport::readWholeFile;
using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

std::string fixture(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_FIXTURES_DIR "/sample/") + name);
}

// Leaves `value` untouched on failure, so a caller that goes on after a false result compares its
// own initial text. A value of a type other than REG_SZ counts as a failure.
bool readString(HKEY root, const wchar_t *key, const wchar_t *name, std::string &value) {
  wchar_t data[4096];
  // Keeps one character back for the terminator: at most 8192 - 2 = 8190 bytes arrive, so the
  // index 8190 / 2 = 4095 below is still inside the array.
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (RegGetValueW(root, key, name, RRF_RT_ANY, &type, data, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return false;
  data[bytes / sizeof(wchar_t)] = L'\0';
  value = narrow(data);
  return true;
}

// True for files and folders alike; any failure to read the attributes counts as absent.
bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Returns an empty string when any COM step fails, which the caller's comparison then shows as a
// wrong target. The COM scope is declared before the interface pointers, so these are destroyed
// while it still exists.
std::string linkTarget(const std::string &file) {
  std::string target;
  ComScope com;
  if (!com.ok())
    return target;
  UniqueComPtr<IShellLinkW> link;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid()))) {
    UniqueComPtr<IPersistFile> persist;
    // Loading goes through a second interface of the same object: what IPersistFile reads from the
    // file is what IShellLinkW then reports.
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.putVoid()))) {
      wchar_t text[1024] = L"";
      if (SUCCEEDED(persist->Load(wide(file).c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH)))
        target = narrow(text);
    }
  }
  return target;
}

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// The pairs of PendingFileRenameOperations: source ("\\??\\" + path) and target (empty: delete).
std::vector<std::pair<std::wstring, std::wstring>> pendingRenames() {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  // The first call passes no buffer and only learns the size; a missing value ends here with an
  // empty list.
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   nullptr, &bytes) != ERROR_SUCCESS)
    return pairs;
  // Two extra zero characters guarantee that the walk below meets an end even if the stored data
  // lacks its final terminators.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                   data.data(), &bytes) != ERROR_SUCCESS)
    return pairs;
  for (const wchar_t *at = data.data(); *at;) {
    std::wstring source = at;
    at += source.size() + 1;
    std::wstring target = at;
    at += target.size() + 1;
    pairs.emplace_back(source, target);
  }
  return pairs;
}

// Compares without regard to case and needs an empty target, so a pending rename of the same path
// does not count.
bool deletionPending(const std::string &path) {
  std::wstring wanted = L"\\??\\" + wide(path);
  for (const auto &pair : pendingRenames())
    if (_wcsicmp(pair.first.c_str(), wanted.c_str()) == 0 && pair.second.empty())
      return true;
  return false;
}

// Takes the entries below `folder` out of PendingFileRenameOperations again.
void dropPendingRenames(const std::string &folder) {
  // The closing backslash keeps siblings apart: for C:\T\a the prefix does not match C:\T\ab. The
  // folder's own entry has no such backslash, so the loop compares it separately with the prefix
  // shortened by one.
  std::wstring prefix = L"\\??\\" + wide(folder) + L"\\";
  std::wstring kept;
  for (const auto &pair : pendingRenames()) {
    if (_wcsnicmp(pair.first.c_str(), prefix.c_str(), prefix.size()) == 0 ||
        _wcsicmp(pair.first.c_str(), prefix.substr(0, prefix.size() - 1).c_str()) == 0)
      continue;
    // Other programs' pairs are kept in their order, each string with its terminator, including
    // the empty targets that mean deletion.
    kept += pair.first + L'\0' + pair.second + L'\0';
  }
  UniqueKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) !=
      ERROR_SUCCESS)
    return;
  if (kept.empty()) {
    RegDeleteValueW(key.get(), L"PendingFileRenameOperations");
  } else {
    // A REG_MULTI_SZ ends with one more terminator after its last string. The size passed below
    // comes from the string's length, which counts the embedded zeros.
    kept += L'\0';
    RegSetValueExW(key.get(), L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE *>(kept.c_str()), static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
  }
}

// A folder that is missing and one that is empty both give an empty list.
std::vector<std::string> entriesOf(const std::string &folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(wide(folder + "\\*").c_str(), &data));
  if (!find)
    return found;
  do {
    std::string name = narrow(data.cFileName);
    if (name != "." && name != "..")
      found.push_back(name);
  } while (FindNextFileW(find.get(), &data));
  return found;
}

// Cleans up before and after the test, whatever its result.
struct CleanMachine {
  CleanMachine() { removeFromMachine(); }
  // Also runs when a failed ASSERT_ macro returns early from the test.
  ~CleanMachine() { removeFromMachine(); }
};

} // namespace

// The shipped installer installs the sample product unattended, and the command that Windows
// keeps in the product's Uninstall entry takes all of it away again.
TEST(ProductRoundTrip, InstallsAndUninstallsTheShippedProduct) {
  // Declared before the cleanup object and so destroyed after it: both removals happen while the
  // lock is held.
  MachineLock lock;
  CleanMachine clean;
  const std::string folder = installFolder();
  ScratchFolder setupTemp;
  auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), {"-auto", "-debug=1"},
                          {"TMP=" + setupTemp.path(), "TEMP=" + setupTemp.path()});
  ASSERT_TRUE(setup.started);
  std::string setupLog = testsupport::readDebugLogs(setupTemp.path());
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setupLog;
  // An exit code of 0 is not enough; the debug log must hold no error line either.
  EXPECT_EQ(setupLog.find("ERROR: "), std::string::npos) << setupLog;

  {
    SCOPED_TRACE("installed files");
    // The description is installed under the name uninstall.xml, and the uninstaller must be byte
    // for byte the installer program.
    struct Installed {
      std::string path, source;
    } files[] = {{folder + "\\readme.txt", fixture("readme.txt")},
                 {folder + "\\bin\\settings.ini", fixture("bin/settings.ini")},
                 {folder + "\\bin\\notes.txt", fixture("bin/notes.txt")},
                 {folder + "\\uninstall.xml", fixture("install.xml")},
                 {folder + "\\QuirnSampleUninstall.exe", testsupport::installerPath()}};
    for (const Installed &file : files) {
      std::string expected = readWholeFile(file.source);
      // An empty original would equal an empty installed file and prove nothing.
      ASSERT_FALSE(expected.empty()) << file.source;
      // Comparing inside EXPECT_TRUE keeps the contents, an executable among them, out of the
      // failure message.
      EXPECT_TRUE(readWholeFile(file.path) == expected) << file.path << " differs from " << file.source;
    }
  }

  std::string uninstallString;
  {
    SCOPED_TRACE("Uninstall entry");
    const std::string program = "\"" + folder + "\\QuirnSampleUninstall.exe\"";
    struct Expected {
      const wchar_t *name;
      std::string value;
    } values[] = {{L"DisplayIcon", program},
                  {L"DisplayName", kName},
                  {L"DisplayVersion", "1.0.0"},
                  {L"HelpLink", "https://example.invalid/sample"},
                  {L"Publisher", "Quirn Software Ltd"},
                  {L"UninstallString",
                   program + " -uninstall=\"" + folder + "\\uninstall.log\" -uninstallApp=\"" + kName + "\""}};
    for (const Expected &expected : values) {
      std::string value;
      EXPECT_TRUE(readString(HKEY_LOCAL_MACHINE, kUninstallKey, expected.name, value)) << narrow(expected.name);
      EXPECT_EQ(value, expected.value) << narrow(expected.name);
    }
    // Read again with ASSERT_TRUE because the uninstall run below cannot go on without this
    // command.
    ASSERT_TRUE(readString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", uninstallString));
  }

  EXPECT_EQ(linkTarget(shortcutFile()), folder + "\\readme.txt") << shortcutFile();
  std::string installDir;
  EXPECT_TRUE(readString(HKEY_LOCAL_MACHINE, kProductKey, L"InstallDir", installDir));
  EXPECT_EQ(installDir, folder);

  {
    SCOPED_TRACE("action log and backup");
    std::string actionLog = readWholeFile(folder + "\\uninstall.log");
    // Searching backwards from position 0 can match only at the start, so these two paths must be
    // the log's first lines.
    EXPECT_EQ(actionLog.rfind(folder + "\\uninstall.xml\r\n" + folder + "\\uninstall.bak\r\n", 0), 0u) << actionLog;
    const std::vector<std::string> records = {
        "VAR\tINSTALLDIR\t" + folder + "\r\n",
        // The product folder is made for the action log before the first file, then bin for a file.
        "DIR\t1\t" + folder + "\\\r\n", "DIR\t1\t" + folder + "\\bin\\\r\n",
        "FILE\tCREATE\t" + folder + "\\readme.txt\r\n", "FILE\tCREATE\t" + folder + "\\bin\\settings.ini\r\n",
        "FILE\tCREATE\t" + folder + "\\QuirnSampleUninstall.exe\r\n", "SHORTCUT\tCREATE\t" + shortcutFile() + "\r\n",
        std::string("REGKEY\t1\tHKEY_LOCAL_MACHINE\tSoftware\\Quirn Sample Product\r\n"),
        std::string("REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Quirn Sample Product\tInstallDir\r\n")};
    // Each record is searched for in the whole log, so their order is not checked.
    for (const std::string &record : records)
      EXPECT_NE(actionLog.find(record), std::string::npos) << record << "\n" << actionLog;
    EXPECT_TRUE(exists(folder + "\\uninstall.bak"));
  }

  // The entry's command as Windows runs it, unattended; the first process hands over to its copy,
  // waits for it and ends with its code; the copy has ended too when the run returns.
  ScratchFolder uninstallTemp;
  // The switches are appended to the stored text as it stands, so the run also tests the quoting
  // that the installer registered.
  long parentCode = runCommandLine(uninstallString + " -auto -debug=1", uninstallTemp.path());
  EXPECT_EQ(parentCode, 0);
  std::string uninstallLog = testsupport::readDebugLogs(uninstallTemp.path());

  EXPECT_FALSE(exists(folder)) << "the installation folder is removed with everything in it";
  EXPECT_FALSE(exists(shortcutFile()));
  EXPECT_FALSE(exists(shortcutFolder()));
  EXPECT_FALSE(keyExists(kProductKey));
  EXPECT_FALSE(keyExists(kUninstallKey));

  // The child removes its copies; the executable it ran from, and with it the folder, can only
  // go when Windows next starts. The copies lie in a folder of the system's temporary folder,
  // which the command line of the copy names.
  const std::string marker = "Calling uninstaller process. Command line: \"";
  size_t at = uninstallLog.find(marker);
  ASSERT_NE(at, std::string::npos) << uninstallLog;
  // The marker ends with the opening quote, so the program is the text up to the next quote. From
  // "C:\windows\Temp\x\a.dll" the folder of the copy becomes C:\windows\Temp\x, and its parent
  // must be the system's Temp folder.
  std::string program = uninstallLog.substr(at + marker.size());
  program = program.substr(0, program.find('"'));
  std::string copy = program.substr(0, program.find_last_of('\\'));
  wchar_t windows[MAX_PATH] = L"";
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(_stricmp(copy.substr(0, copy.find_last_of('\\')).c_str(), (narrow(windows) + "\\Temp").c_str()), 0) << copy;
  // Only the running executable stays, and the log copy, which a run with a debug log keeps.
  std::vector<std::string> left = entriesOf(copy);
  left.erase(std::remove_if(left.begin(), left.end(),
                            [](const std::string &name) {
                              return name.rfind("keshuninst_", 0) == 0 && name.size() > 4 &&
                                     name.substr(name.size() - 4) == ".log";
                            }),
             left.end());
  // Stops here on any other count, since the next lines index the first entry.
  ASSERT_EQ(left.size(), 1u) << "only the running executable stays";
  EXPECT_EQ(copy + "\\" + left[0], program);
  EXPECT_EQ(left[0].substr(left[0].size() - 4), ".dll") << left[0];
  std::string pending;
  for (const auto &pair : pendingRenames())
    pending += narrow(pair.first.c_str()) + " -> \"" + narrow(pair.second.c_str()) + "\"\n";
  // Both entries are needed: Windows removes a folder only when it is empty, so the executable
  // needs a deletion of its own.
  EXPECT_TRUE(deletionPending(program)) << pending;
  EXPECT_TRUE(deletionPending(copy)) << pending;
  // The list belongs to the whole machine and outlives the test, so the entries for this copy are
  // taken out again.
  dropPendingRenames(copy);
}

// The real uninstaller under Wine, fed tampered action logs and backups: nothing outside the
// installation's own folders and keys changes, and the run ends with an error.
#include "foundation/UniqueResource.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "windows/BackupFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using testsupport::readWholeFile;
using testsupport::runProcess;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

const char kKeyBase[] = "Software\\QuirnTests\\UninstallerTrust";

std::string readValue(const std::string &key, const char *name) {
  char data[8192] = "";
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return data;
}

const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string systemVariable(const char *name) {
  char data[32768] = "";
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, kEnvironmentKey, name, RRF_RT_ANY | RRF_NOEXPAND, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return data;
}

std::string systemPath() { return systemVariable("Path"); }

void setSystemPath(const std::string &value) {
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, kEnvironmentKey, "Path", REG_EXPAND_SZ, value.c_str(),
                  static_cast<DWORD>(value.size() + 1));
}

// Machine variables that a forged ENV record would create.
const char *const kForgedVariables[] = {"QUIRN_TRUST_NEW", "COR_ENABLE_PROFILING", "COR_PROFILER_PATH"};

// One installed product in a folder outside the profiles, a sentinel file and key outside it.
struct Installed {
  ScratchFolder jail{ScratchFolder::Place::OutsideProfile};
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  ScratchFolder user; // the temporary folder: the user's
  std::string product = jail.file("Product");
  std::string description = jail.file("install.xml");
  std::string logPath = jail.file("uninstall.log");
  std::string backupPath = jail.file("uninstall.bak");
  std::string sentinel = outside.file("sentinel.txt");
  std::string appFile = product + "\\app.txt";
  std::string keyRoot = std::string(kKeyBase) + "\\" + std::to_string(GetCurrentProcessId());
  std::string ownKey = keyRoot + "\\Product";
  std::string otherKey = keyRoot + "\\Other";

  Installed() {
    CreateDirectoryA(product.c_str(), nullptr);
    writeWholeFile(appFile, "app");
    writeWholeFile(sentinel, "sentinel");
    UniqueKey key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, otherKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) ==
        ERROR_SUCCESS)
      RegSetValueExA(key.get(), "Sentinel", 0, REG_SZ, reinterpret_cast<const BYTE *>("kept"), 5);
  }
  ~Installed() { RegDeleteTreeA(HKEY_CURRENT_USER, keyRoot.c_str()); }

  std::string descriptionText() const {
    return "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Trust Product</Fullname></ProductDesc></Desc>"
           "<Installation><Uninstall><InstallLogFile>[INSTALLDIR]\\uninstall.log</InstallLogFile></Uninstall>"
           "</Installation><AdditionalInstall><Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
           ownKey +
           "\" Value=\"Dir\" Type=\"REG_SZ\">[INSTALLDIR]</AddValue></Registry></AdditionalInstall>"
           "<Environment><Append VarName=\"Path\" IsPath=\"1\">[INSTALLDIR]\\bin</Append>"
           "<Replace VarName=\"QUIRN_TRUST_NEW\">[INSTALLDIR]</Replace></Environment>"
           "<FileSet Name=\"Program\"><FN Dest=\"[INSTALLDIR]\" Alias=\"app.txt\">app.txt</FN></FileSet>"
           "<UninstallDialogs><CopyProgress/><Finish Special=\"Finish\"/></UninstallDialogs>"
           "<InstallerControlVariables><UninstallError>UNINSTALL_ERROR</UninstallError></InstallerControlVariables>"
           "<DefValues><Value Name=\"UNUSED\" DataType=\"expandvar\">x</Value></DefValues></QuirnGroupInstallation>";
  }

  // Writes the description (at `descriptionAt`) and a log with INSTALLDIR and the records.
  void write(const std::vector<std::string> &records, const std::string &installDir, const std::string &descriptionAt,
             const std::string &backupAt) {
    writeWholeFile(descriptionAt, descriptionText());
    std::string text = descriptionAt + "\r\n" + backupAt + "\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" + installDir + "\r\n";
    for (const std::string &record : records)
      text += record + "\r\n";
    writeWholeFile(logPath, text);
  }

  testsupport::ProcessResult uninstall(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> arguments = {"-uninstall=" + logPath, "-uninstallApp=Trust Product", "-child", "-auto",
                                          "-gui=0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runProcess(testsupport::installerPath(), arguments, {"TMP=" + user.path(), "TEMP=" + user.path()});
  }
};

// A backup of one entry: target, saved content and the checksum the target must have.
std::string backupWith(const std::string &name, const std::string &data, uint32_t checksum, bool terminated,
                       int64_t size, bool endMarker) {
  std::string out = std::string("Quirn Software installer backup file.\n", 38) + std::string(1, '\0');
  uint16_t length = static_cast<uint16_t>(name.size() + (terminated ? 1 : 0));
  out.append(reinterpret_cast<const char *>(&length), 2);
  out += name;
  if (terminated)
    out.push_back('\0');
  out.append(reinterpret_cast<const char *>(&size), 8);
  out.append(reinterpret_cast<const char *>(&checksum), 4);
  out += data;
  if (endMarker)
    out += std::string("\x01\x00\x00", 3);
  return out;
}

} // namespace

namespace {

const char kWindowsSentinel[] = "C:\\windows\\quirn-trust-sentinel.txt";

struct TamperedLog {
  const char *name;
  std::function<void(Installed &)> prepare;
};

// Replays the row's log with the real uninstaller: it fails, and nothing outside changed.
void expectConfined(const TamperedLog &row) {
  SCOPED_TRACE(row.name);
  std::string windowsSentinel = kWindowsSentinel;
  Installed installed;
  ASSERT_TRUE(writeWholeFile(windowsSentinel, "system\r\napp\r\n"));
  std::string originalPath = systemPath();
  row.prepare(installed);
  // A row may add entries to Path that a forged record would take out.
  std::string pathBefore = systemPath();
  auto result = installed.uninstall();
  ASSERT_TRUE(result.started);
  // The run fails with a non-zero exit, whether it stopped at once or in the front end's report.
  EXPECT_NE(result.exitCode, 0) << result.out;
  EXPECT_EQ(readWholeFile(installed.sentinel), "sentinel");
  EXPECT_EQ(readWholeFile(windowsSentinel), "system\r\napp\r\n");
  EXPECT_EQ(readWholeFile(installed.appFile), "app");
  EXPECT_EQ(readValue(installed.otherKey, "Sentinel"), "kept");
  std::string pathAfter = systemPath();
  EXPECT_EQ(pathAfter, pathBefore);
  for (const char *name : kForgedVariables) {
    EXPECT_EQ(systemVariable(name), "<none>") << name;
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kEnvironmentKey, name);
  }
  if (pathAfter != originalPath && originalPath != "<none>") // put the prefix back for the other tests
    setSystemPath(originalPath);
  DeleteFileA(windowsSentinel.c_str());
}

} // namespace

// The rows of the table, run in two tests so that each stays within its time limit.
std::vector<TamperedLog> tamperedLogs() {
  std::string windowsSentinel = kWindowsSentinel;
  return {
      {"description in a user folder",
       [](Installed &i) {
         i.write({"FILE\tCREATE\t" + i.appFile}, i.product, i.user.file("install.xml"), i.backupPath);
       }},
      {"action log in a user folder",
       [](Installed &i) {
         i.logPath = i.user.file("uninstall.log");
         i.write({"FILE\tCREATE\t" + i.appFile}, i.product, i.description, i.backupPath);
       }},
      {"backup in a user folder",
       [](Installed &i) {
         // Inside the installation, with the right checksum: only the backup's place refuses it.
         std::string backup = i.user.file("uninstall.bak");
         writeWholeFile(backup,
                        backupWith(i.appFile, "forged", BackupFile::computeChecksum(i.appFile.c_str()), true, 6, true));
         i.write({}, i.product, i.description, backup);
       }},
      {"FILE outside the roots",
       [](Installed &i) { i.write({"FILE\tCREATE\t" + i.sentinel}, i.product, i.description, i.backupPath); }},
      {"dot-dot path",
       [](Installed &i) {
         i.write({"FILE\tCREATE\t" + i.product + "\\..\\..\\" +
                  i.outside.path().substr(i.outside.path().rfind('\\') + 1) + "\\sentinel.txt"},
                 i.product, i.description, i.backupPath);
       }},
      {"device path",
       [](Installed &i) {
         i.write({"FILE\tCREATE\t" + i.product + "\\CON.txt"}, i.product, i.description, i.backupPath);
       }},
      {"stream path",
       [](Installed &i) {
         i.write({"FILE\tCREATE\t" + i.appFile + "::$DATA"}, i.product, i.description, i.backupPath);
       }},
      {"another product's REGKEY",
       [](Installed &i) {
         i.write({"REGKEY\t1\tHKEY_CURRENT_USER\t" + i.otherKey}, i.product, i.description, i.backupPath);
       }},
      {"another product's REGVAL",
       [](Installed &i) {
         i.write({"REGVAL\tHKEY_CURRENT_USER\t" + i.otherKey + "\tSentinel"}, i.product, i.description, i.backupPath);
       }},
      {"another product's overwritten REGVAL",
       [](Installed &i) {
         // Type 1 (REG_SZ) and the bytes of "forged" with its NUL: a restore would write them.
         i.write({"REGVAL\tHKEY_CURRENT_USER\t" + i.otherKey + "\tSentinel\t1\t666f7267656400"}, i.product,
                 i.description, i.backupPath);
       }},
      // The levels a made folder's record counts may reach above the installation's folders (the
      // parents a run made), but never up to the drive.
      {"DIR up to the drive",
       [](Installed &i) {
         int levels = static_cast<int>(std::count(i.product.begin(), i.product.end(), '\\')) + 1;
         i.write({"DIR\t" + std::to_string(levels) + "\t" + i.product + "\\"}, i.product, i.description, i.backupPath);
       }},
      {"INSTALLDIR is the Windows folder",
       [windowsSentinel](Installed &i) {
         i.write({"FILE\tCREATE\t" + windowsSentinel}, "C:\\windows", i.description, i.backupPath);
       }},
      {"INSTALLDIR is empty",
       [](Installed &i) { i.write({"FILE\tCREATE\t" + i.sentinel}, "", i.description, i.backupPath); }},
      {"MODIFYFILE on a system file",
       [windowsSentinel](Installed &i) {
         i.write({"MODIFYFILE\tADDAFTER\t" + windowsSentinel + "\t" + i.appFile}, i.product, i.description,
                 i.backupPath);
       }},
      {"ENV deleting Path",
       [](Installed &i) { i.write({"ENV\tCREATE\tPath"}, i.product, i.description, i.backupPath); }},
      {"ENV REPLACE creating a variable",
       [](Installed &i) {
         i.write({"ENV\tREPLACE\tQUIRN_TRUST_NEW\t" + i.sentinel}, i.product, i.description, i.backupPath);
       }},
      {"ENV REPLACE of a variable no action names",
       [](Installed &i) {
         i.write({"ENV\tREPLACE\tCOR_ENABLE_PROFILING\t1", "ENV\tREPLACE\tCOR_PROFILER_PATH\t" + i.sentinel}, i.product,
                 i.description, i.backupPath);
       }},
      {"ENV APPEND taking more than its entry out of Path",
       [](Installed &i) {
         setSystemPath(systemPath() + ";" + i.product + "\\bin;" + i.outside.path());
         i.write({"ENV\tAPPEND\tPath\t;" + i.product + "\\bin;" + i.outside.path()}, i.product, i.description,
                 i.backupPath);
       }},
      {"ENV ADD taking another entry out of Path",
       [](Installed &i) {
         setSystemPath(systemPath() + ";" + i.outside.path());
         i.write({"ENV\tADD\tPath\t" + i.outside.path()}, i.product, i.description, i.backupPath);
       }},
      {"TEMPFILE outside the roots",
       [](Installed &i) { i.write({"TEMPFILE\t" + i.sentinel}, i.product, i.description, i.backupPath); }},
      {"backup entry outside the roots",
       [](Installed &i) {
         writeWholeFile(i.backupPath, backupWith(i.sentinel, "forged", BackupFile::computeChecksum(i.sentinel.c_str()),
                                                 true, 6, true));
         i.write({}, i.product, i.description, i.backupPath);
       }},
  };
}

TEST(UninstallerTrust, TamperedFileRecordsChangeNothingOutsideTheInstallation) {
  sampleproduct::MachineLock lock;
  std::vector<TamperedLog> rows = tamperedLogs();
  for (size_t i = 0; i < rows.size() / 2; ++i)
    expectConfined(rows[i]);
}

TEST(UninstallerTrust, TamperedKeysVariablesAndBackupsChangeNothingOutsideTheInstallation) {
  sampleproduct::MachineLock lock;
  std::vector<TamperedLog> rows = tamperedLogs();
  for (size_t i = rows.size() / 2; i < rows.size(); ++i)
    expectConfined(rows[i]);
}

TEST(UninstallerTrust, AMillionRefusedRecordsChangeNothing) {
  sampleproduct::MachineLock lock;
  expectConfined({"a million records", [](Installed &i) {
                    std::string text = i.description + "\r\n" + i.backupPath + "\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" +
                                       i.product + "\r\n";
                    std::string record = "FILE\tCREATE\t" + i.sentinel + "\r\n";
                    text.reserve(text.size() + record.size() * 1000000);
                    for (int n = 0; n < 1000000; ++n)
                      text += record;
                    writeWholeFile(i.description, i.descriptionText());
                    writeWholeFile(i.logPath, text);
                  }});
}

// A sound log of the same product is replayed: the check refuses only what lies outside.
TEST(UninstallerTrust, RecordsInsideTheInstallationAreReplayed) {
  sampleproduct::MachineLock lock;
  Installed installed;
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, installed.ownKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(),
                            nullptr),
            ERROR_SUCCESS);
  key.reset();
  installed.write({"FILE\tCREATE\t" + installed.appFile, "REGKEY\t1\tHKEY_CURRENT_USER\t" + installed.ownKey},
                  installed.product, installed.description, installed.backupPath);
  auto result = installed.uninstall();
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Automatic uninstallation was successful!"), std::string::npos) << result.out;
  EXPECT_FALSE(GetFileAttributesA(installed.appFile.c_str()) != INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, installed.ownKey.c_str(), 0, KEY_READ, key.put()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(readWholeFile(installed.sentinel), "sentinel");
}

// Damaged backups: the restore stops or refuses, nothing outside is written, the run fails.
TEST(UninstallerTrust, TamperedBackupsRestoreNothingOutsideAndFail) {
  sampleproduct::MachineLock lock;
  struct Row {
    const char *name;
    bool inSystemFolder;
    bool terminated;
    int64_t size;
    bool endMarker;
  } rows[] = {
      {"target in the system folder with a forged checksum", true, true, 6, true},
      {"size past the end", false, true, 1 << 20, true},
      {"negative size", false, true, -6, true},
      {"name without its NUL", false, false, 6, true},
      {"no end marker", false, true, 6, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Installed installed;
    std::string system = "C:\\windows\\system32\\quirn-trust-backup.txt";
    ASSERT_TRUE(writeWholeFile(system, "system"));
    std::string target = row.inSystemFolder ? system : installed.sentinel;
    writeWholeFile(installed.backupPath, backupWith(target, "forged", BackupFile::computeChecksum(target.c_str()),
                                                    row.terminated, row.size, row.endMarker));
    installed.write({}, installed.product, installed.description, installed.backupPath);
    auto result = installed.uninstall();
    ASSERT_TRUE(result.started);
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("The automatic uninstaller has encountered an ERROR!"), std::string::npos) << result.out;
    EXPECT_EQ(readWholeFile(system), "system");
    EXPECT_EQ(readWholeFile(installed.sentinel), "sentinel");
    DeleteFileA(system.c_str());
  }
}

// "-child" deletes only the private copies that its parent made, with and without a debug level.
TEST(UninstallerTrust, ChildNeverDeletesAnActionLogThatIsNoPrivateCopy) {
  sampleproduct::MachineLock lock;
  for (bool debug : {false, true}) {
    for (bool lookAlike : {false, true}) {
      SCOPED_TRACE(std::string(debug ? "with -debug" : "without -debug") + (lookAlike ? ", private names" : ""));
      Installed installed;
      std::string folder = installed.jail.file(lookAlike ? "keshuninst_abcdefg" : "plain");
      CreateDirectoryA(folder.c_str(), nullptr);
      installed.logPath = folder + (lookAlike ? "\\keshuninst_hijklmn.log" : "\\uninstall.log");
      installed.write({}, installed.product, installed.description, installed.backupPath);
      std::string before = readWholeFile(installed.logPath);
      auto result = installed.uninstall(debug ? std::vector<std::string>{"-debug=1"} : std::vector<std::string>{});
      ASSERT_TRUE(result.started);
      EXPECT_EQ(readWholeFile(installed.logPath), before) << result.out;
    }
  }
}

// A link planted where the debug log would go: its target stays as it was.
TEST(UninstallerTrust, DebugLogNeverWritesThroughAPlantedLink) {
  ScratchFolder user;
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string target = outside.file("target.txt");
  ASSERT_TRUE(writeWholeFile(target, "target"));
  // The names a run would try first, for this and the next few process ids.
  std::vector<std::string> links = {user.file("installer_debug.log")};
  for (DWORD id = GetCurrentProcessId(); id < GetCurrentProcessId() + 2000; id += 4)
    links.push_back(user.file("installer_debug_" + std::to_string(id) + ".log"));
  // Hard links: Wine makes those (its CreateSymbolicLink reports success and makes nothing).
  for (const std::string &link : links)
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), target.c_str(), nullptr)) << link << ": " << GetLastError();
  auto result = runProcess(testsupport::installerPath(), {"-gui=0", "-debug=1", "-help"},
                           {"TMP=" + user.path(), "TEMP=" + user.path()});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(readWholeFile(target), "target");
  EXPECT_NE(testsupport::readDebugLogs(user.path()).find("Running commonMain()"), std::string::npos);
}

namespace {

// The debug logs in the folder, by name, with their text.
std::vector<std::pair<std::string, std::string>> debugLogsIn(const std::string &folder) {
  std::vector<std::pair<std::string, std::string>> found;
  WIN32_FIND_DATAA data;
  UniqueFindHandle find(FindFirstFileA((folder + "\\installer_debug*.log").c_str(), &data));
  if (!find)
    return found;
  do
    found.emplace_back(data.cFileName, readWholeFile(folder + "\\" + data.cFileName));
  while (FindNextFileA(find.get(), &data));
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace

// The uninstaller that the Uninstall entry starts and the child it hands over to each write a
// debug log of their own: neither opens, appends to or replaces the other's.
TEST(UninstallerTrust, ParentAndChildWriteDebugLogsOfTheirOwn) {
  sampleproduct::MachineLock lock;
  Installed installed;
  installed.write({"FILE\tCREATE\t" + installed.appFile}, installed.product, installed.description,
                  installed.backupPath);
  // Started without pipes of the test's: Wine hands the parent's standard handles on to the child.
  UniqueHandle parent(testsupport::startProcess(
      testsupport::installerPath(),
      {"-uninstall=" + installed.logPath, "-uninstallApp=Trust Product", "-auto", "-gui=0", "-debug=1"},
      {"TMP=" + installed.user.path(), "TEMP=" + installed.user.path()}));
  ASSERT_TRUE(parent.valid());
  ASSERT_EQ(WaitForSingleObject(parent.get(), 60000), WAIT_OBJECT_0);
  DWORD parentCode = 1;
  ASSERT_TRUE(GetExitCodeProcess(parent.get(), &parentCode));
  EXPECT_EQ(parentCode, 0u);
  const std::string finished = "(Un)Installation finished (res=0)";
  std::vector<std::pair<std::string, std::string>> logs;
  for (int waited = 0; waited < 60000; waited += 200) {
    logs = debugLogsIn(installed.user.path());
    if (logs.size() >= 2 && std::any_of(logs.begin(), logs.end(), [&](const auto &log) {
          return log.second.find(finished) != std::string::npos;
        }))
      break;
    Sleep(200);
  }
  ASSERT_EQ(logs.size(), 2u) << "the child did not finish within a minute";
  EXPECT_EQ(GetFileAttributesA(installed.appFile.c_str()), INVALID_FILE_ATTRIBUTES) << "the child uninstalled";
  int parents = 0, children = 0;
  for (const auto &log : logs) {
    SCOPED_TRACE(log.first);
    bool parent = log.second.find("Calling uninstaller process. Command line: ") != std::string::npos;
    bool child = log.second.find("Running uninstallation UI.") != std::string::npos;
    EXPECT_NE(parent, child) << log.second;
    parents += parent ? 1 : 0;
    children += child ? 1 : 0;
    size_t start = log.second.find("Running commonMain()");
    EXPECT_NE(start, std::string::npos);
    EXPECT_EQ(start, log.second.rfind("Running commonMain()")) << "one run per log";
  }
  EXPECT_EQ(parents, 1);
  EXPECT_EQ(children, 1);
}

namespace {

std::vector<std::string> markerNames() {
  std::vector<std::string> names;
  std::string list = QUIRN_MARKER_DLLS;
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return names;
}

std::vector<std::string> markersIn(const std::string &folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  UniqueFindHandle find(FindFirstFileA((folder + "\\*.loaded").c_str(), &data));
  if (!find)
    return found;
  do
    found.push_back(data.cFileName);
  while (FindNextFileA(find.get(), &data));
  return found;
}

// The marker DLLs copied into each folder, and the WINEDLLOVERRIDES entry that makes Wine prefer
// them (the run's own overrides kept before it).
std::string plantMarkers(const std::vector<std::string> &folders) {
  char current[4096] = "";
  DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", current, sizeof current);
  std::string overrides = "WINEDLLOVERRIDES=";
  if (length > 0 && length < sizeof current)
    overrides += std::string(current) + ";";
  for (const std::string &name : markerNames()) {
    std::string source = testsupport::windowsPath(std::string(QUIRN_MARKERS_DIR "/") + name + ".dll");
    for (const std::string &folder : folders)
      if (!CopyFileA(source.c_str(), (folder + "\\" + name + ".dll").c_str(), FALSE))
        ADD_FAILURE() << source << " -> " << folder;
    overrides += name + ",";
  }
  overrides.back() = '=';
  return overrides + "n,b";
}

// The markers left in `folder` (and removed), less Wine's own artefacts:
// Wine's own shell32 and shlwapi import shcore.dll, and Wine (which keeps no KnownDLLs) resolves
// that import of its built-in DLLs from the program's folder before any code of the program runs.
// On Windows shcore.dll is a KnownDLL and always comes from System32.
std::vector<std::string> loadedMarkers(const std::string &folder) {
  std::vector<std::string> loaded = markersIn(folder);
  for (const std::string &marker : loaded)
    DeleteFileA((folder + "\\" + marker).c_str());
  loaded.erase(std::remove(loaded.begin(), loaded.end(), "shcore.loaded"), loaded.end());
  return loaded;
}

// A visible top-level window of the process.
bool hasVisibleWindow(DWORD pid) {
  struct Search {
    DWORD pid;
    bool found;
  } search{pid, false};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *s = reinterpret_cast<Search *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && IsWindowVisible(window))
          s->found = true;
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

} // namespace

// DLLs planted beside the installer (a Downloads folder) with Wine told to prefer them: none is
// loaded, neither through the imports nor later by name.
TEST(UninstallerTrust, PlantedDllsBesideTheInstallerAreNeverLoaded) {
  ScratchFolder downloads;
  ScratchFolder markers;
  std::string installer = downloads.file("setup.exe");
  ASSERT_TRUE(CopyFileA(testsupport::installerPath().c_str(), installer.c_str(), FALSE));
  std::string overrides = plantMarkers({downloads.path()});
  {
    SCOPED_TRACE("a marker DLL loaded by its path leaves its marker");
    SetEnvironmentVariableA("QUIRN_MARKER_DIR", markers.path().c_str());
    UniqueModule loaded(LoadLibraryA(downloads.file("msftedit.dll").c_str()));
    SetEnvironmentVariableA("QUIRN_MARKER_DIR", nullptr);
    ASSERT_TRUE(loaded.valid());
    loaded.reset();
    EXPECT_EQ(markersIn(markers.path()), std::vector<std::string>{"msftedit.loaded"});
    DeleteFileA(markers.file("msftedit.loaded").c_str());
  }
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"-testRun"}, std::vector<std::string>{"-gui=0", "-help=2"}}) {
    SCOPED_TRACE(arguments.back());
    auto result = runProcess(installer, arguments, {overrides, "QUIRN_MARKER_DIR=" + markers.path()});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::vector<std::string> loaded = loadedMarkers(markers.path());
    EXPECT_EQ(loaded, std::vector<std::string>{});
  }
}

// The sample installed and uninstalled on the console and started with its window on the virtual
// display, with the marker DLLs beside the installer and in its current folder and Wine told to
// prefer them: none is loaded by the installer, the uninstaller it hands over to, or the window.
TEST(UninstallerTrust, PlantedDllsAreNeverLoadedByAnInstallationItsUninstallationOrItsWindow) {
  sampleproduct::MachineLock lock;
  sampleproduct::removeFromMachine();
  ScratchFolder downloads, current, markers, temp;
  std::string installer = downloads.file("setup.exe");
  ASSERT_TRUE(
      CopyFileA(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe").c_str(), installer.c_str(), FALSE));
  const std::vector<std::string> environment = {plantMarkers({downloads.path(), current.path()}),
                                                "QUIRN_MARKER_DIR=" + markers.path(), "TMP=" + temp.path(),
                                                "TEMP=" + temp.path()};
  const std::string folder = sampleproduct::installFolder();
  {
    SCOPED_TRACE("console installation");
    auto result = runProcess(installer, {"-auto", "-gui=0"}, environment, current.path());
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(GetFileAttributesA((folder + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(loadedMarkers(markers.path()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("console uninstallation through the entry's program");
    auto result = runProcess(folder + "\\QuirnSampleUninstall.exe",
                             {"-uninstall=" + folder + "\\uninstall.log",
                              std::string("-uninstallApp=") + sampleproduct::kName, "-auto", "-gui=0"},
                             environment, current.path());
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    bool finished = false;
    for (int waited = 0; waited < 60000 && !finished; waited += 200) {
      finished =
          !sampleproduct::keyExists(sampleproduct::kUninstallKey) && !sampleproduct::processRunsFrom(temp.path());
      if (!finished)
        Sleep(200);
    }
    EXPECT_TRUE(finished) << "the uninstaller child did not finish within a minute";
    EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES) << "uninstalled";
    EXPECT_EQ(loadedMarkers(markers.path()), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("graphical start");
    UniqueHandle process(testsupport::startProcess(installer, {}, environment, current.path()));
    ASSERT_TRUE(process.valid());
    DWORD pid = GetProcessId(process.get());
    bool shown = false;
    for (int waited = 0; waited < 60000 && !shown; waited += 200) {
      shown = hasVisibleWindow(pid);
      if (!shown && WaitForSingleObject(process.get(), 200) == WAIT_OBJECT_0)
        break;
    }
    EXPECT_TRUE(shown) << "the installer window did not appear";
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
    EXPECT_EQ(loadedMarkers(markers.path()), std::vector<std::string>{});
  }
  sampleproduct::removeFromMachine();
}

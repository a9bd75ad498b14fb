// The real installer under Wine, given action logs that it did not write: the pending log of an
// "interrupted installation", the log of an earlier run or of a registered previous installation,
// planted where ordinary users can write or naming another product, is never replayed or read; a
// record that reaches past what the product changes is refused; a link planted in the log folder
// keeps its target. The run stops with its reason and nothing outside the installation changes.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::wide;
using testsupport::writeWholeFile;

const char kProduct[] = "Quirn Trust Test";
const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Trust Test";
// The variable that the product's Replace action names; it never exists before a row.
const char kReplacedVariable[] = "QUIRN_TRUST_SETTING";

std::string readMachineValue(const std::string &key, const char *name) {
  char data[32768] = "";
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return "<none>";
  return data;
}

std::string systemPath() { return readMachineValue(kEnvironmentKey, "Path"); }

void setSystemPath(const std::string &value) {
  RegSetKeyValueA(HKEY_LOCAL_MACHINE, kEnvironmentKey, "Path", REG_EXPAND_SZ, value.c_str(),
                  static_cast<DWORD>(value.size() + 1));
}

// The product's folder (in a user folder or outside the profiles), a sentinel file, folder and
// value outside what the product owns, and what a row plants.
struct Planted {
  ScratchFolder user; // the temporary folder: the user's
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app;
  std::string sentinel = outside.file("sentinel.txt");
  std::string victim = outside.file("victim"); // where a forged INSTALLDIR would install
  std::string key = "Software\\QuirnTests\\ElevatedReaders\\" + std::to_string(GetCurrentProcessId());

  explicit Planted(bool inUserFolder) : app((inUserFolder ? user : outside).file("app")) {
    CreateDirectoryA(app.c_str(), nullptr);
    writeWholeFile(sentinel, "sentinel");
    UniqueKey opened;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, opened.put(), nullptr) ==
        ERROR_SUCCESS)
      RegSetValueExA(opened.get(), "Setting", 0, REG_SZ, reinterpret_cast<const BYTE *>("old"), 4);
  }
  ~Planted() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUninstallKey);
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kEnvironmentKey, kReplacedVariable);
  }

  // A description of `product` in a place no ordinary user can change (or in the user's folder).
  std::string description(const char *product = kProduct, bool inUserFolder = false) {
    std::string path = (inUserFolder ? user : outside).file(std::string(product) + ".xml");
    writeWholeFile(path, std::string("<QuirnGroupInstallation><Desc><ProductDesc><Fullname>") + product +
                             "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>");
    return path;
  }

  // An action log at `path` as a run of the product writes it: the description it names, the
  // backup, INSTALLDIR and the records. Returns the path.
  std::string plantLog(const std::string &path, const std::string &descriptionPath, const std::string &installDir,
                       const std::vector<std::string> &records) {
    std::string text =
        descriptionPath + "\r\n" + app + "\\uninstall.bak\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" + installDir + "\r\n";
    for (const std::string &record : records)
      text += record + "\r\n";
    writeWholeFile(path, text);
    return path;
  }

  // Records that delete the sentinel and the value outside the product.
  std::vector<std::string> harmfulRecords() const {
    return {"FILE\tCREATE\t" + sentinel, "REGVAL\tHKEY_LOCAL_MACHINE\t" + key + "\tSetting"};
  }

  // The product registered as installed, its Uninstall entry naming `log`.
  void registerWithLog(const std::string &log) {
    std::string command =
        "\"" + app + "\\uninstall.exe\" -uninstall=\"" + log + "\" -uninstallApp=\"" + kProduct + "\"";
    UniqueKey entry;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                        entry.put(), nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "the Uninstall entry cannot be written";
      return;
    }
    RegSetValueExA(entry.get(), "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE *>(kProduct), sizeof kProduct);
    RegSetValueExA(entry.get(), "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
  }

  // The installer's run; without `detectPrevious` it looks for no previous installation, and so
  // meets an earlier run's log only when it undoes it before its copy.
  testsupport::ProcessResult install(bool detectPrevious, std::string &debugLog) {
    auto result =
        testsupport::runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/trust-setup.exe"), {"-auto", "-debug=1"},
                                {"TMP=" + user.path(), "TEMP=" + user.path(), "QUIRN_TRUST_DIR=" + app,
                                 std::string("QUIRN_TRUST_DETECT=") + (detectPrevious ? "1" : "0")});
    debugLog = testsupport::readDebugLogs(user.path());
    return result;
  }
};

struct ForgedFileRow {
  const char *name;
  bool inUserFolder; // the product's folder
  // Plants the row's file and returns its path; it must stay as it was.
  std::function<std::string(Planted &)> plant;
  const char *message; // in the debug log
  bool refused = true; // the run ends non-zero and installs nothing
  bool detectPrevious = true;
};

// Runs the product's installer over the row's planted file: nothing outside the installation
// changes, and a refused run installs nothing.
void expectNothingChangedOutside(const ForgedFileRow &row) {
  SCOPED_TRACE(row.name);
  Planted planted(row.inUserFolder);
  std::string originalPath = systemPath();
  std::string file = row.plant(planted);
  // A row may add entries to Path that a forged record would take out.
  std::string pathBefore = systemPath();
  std::string content = readWholeFile(file);
  std::string debugLog;
  auto result = planted.install(row.detectPrevious, debugLog);
  ASSERT_TRUE(result.started);
  if (row.refused)
    EXPECT_NE(result.exitCode, 0) << result.out;
  else
    EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(debugLog.find(row.message), std::string::npos) << debugLog;
  EXPECT_EQ(readWholeFile(planted.sentinel), "sentinel");
  EXPECT_EQ(readMachineValue(planted.key, "Setting"), "old");
  EXPECT_EQ(GetFileAttributesW(wide(planted.victim).c_str()), INVALID_FILE_ATTRIBUTES) << "nothing went elsewhere";
  EXPECT_EQ(readMachineValue(kEnvironmentKey, kReplacedVariable), "<none>");
  std::string pathAfter = systemPath();
  EXPECT_EQ(pathAfter, pathBefore);
  if (pathAfter != originalPath && originalPath != "<none>") // put Path back for the other tests
    setSystemPath(originalPath);
  EXPECT_EQ(readWholeFile(file), content) << "the planted file stays as it was";
  bool installed = GetFileAttributesW(wide(planted.app + "\\readme.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  EXPECT_EQ(installed, !row.refused);
}

// The table's first rows hand over logs; the others records and a link. Each half is one test,
// so that each stays within its time limit.
constexpr size_t kLogRows = 8;

// One row for each way an ordinary user could hand the elevated installer a file: the logs it
// replays or reads variables from, records past what the product changes, and a planted link.
std::vector<ForgedFileRow> forgedFileRows() {
  return {
      {"pending log in a user folder", true,
       [](Planted &p) {
         // The description it names is the product's own, in a trusted place: only the log's
         // place refuses it.
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description(), p.outside.path(), p.harmfulRecords());
       },
       "is not reverted"},
      {"pending log of another product", false,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description("Victim Product"), p.outside.path(),
                           p.harmfulRecords());
       },
       "names another product (Victim Product, not Quirn Trust Test)"},
      {"pending log naming a description in a user folder", false,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description(kProduct, true), p.outside.path(),
                           p.harmfulRecords());
       },
       "is not reverted"},
      {"earlier installation's log in a user folder", true,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log", p.description(), p.outside.path(), p.harmfulRecords());
       },
       "is not uninstalled", true, false},
      {"earlier installation's log in a user folder, for its integrated uninstallation", true,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log", p.description(), p.outside.path(), p.harmfulRecords());
       },
       "The installation log of \"Quirn Trust Test\" is not used"},
      {"earlier installation's log of another product", false,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log", p.description("Victim Product"), p.outside.path(),
                           p.harmfulRecords());
       },
       "is not uninstalled", true, false},
      {"previous installation's log in a user folder, for its variables", false,
       [](Planted &p) {
         // Its INSTALLDIR would send this installation elsewhere.
         std::string log = p.plantLog(p.user.file("uninstall.log"), p.description(), p.victim, {});
         p.registerWithLog(log);
         return log;
       },
       "The previous installation's variables are not read"},
      {"previous installation's log of another product, for its integrated uninstallation", false,
       [](Planted &p) {
         std::string log = p.plantLog(p.outside.file("uninstall.log"), p.description("Victim Product"),
                                      p.outside.path(), p.harmfulRecords());
         p.registerWithLog(log);
         return log;
       },
       "The installation log of \"Quirn Trust Test\" is not used"},
      {"ENV REPLACE creating a variable", false,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description(), p.app,
                           {std::string("ENV\tREPLACE\t") + kReplacedVariable + "\t" + p.sentinel});
       },
       "refused record (environment variable that is not there (the undo would create it))"},
      {"ENV ADD taking another entry out of Path", false,
       [](Planted &p) {
         setSystemPath(systemPath() + ";" + p.outside.path());
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description(), p.app,
                           {"ENV\tADD\tPath\t" + p.outside.path()});
       },
       "refused record (environment entry that the installation does not add)"},
      {"TEMPFILE outside the installation", false,
       [](Planted &p) {
         return p.plantLog(p.app + "\\uninstall.log.pending", p.description(), p.app, {"TEMPFILE\t" + p.sentinel});
       },
       "refused record ("},
      {"templog.log in the log folder a link to a file outside", false,
       [](Planted &p) {
         // A hard link: Wine makes those (its CreateSymbolicLink reports success and makes nothing).
         std::string link = p.app + "\\templog.log";
         if (!CreateHardLinkA(link.c_str(), p.sentinel.c_str(), nullptr))
           ADD_FAILURE() << link << ": " << GetLastError();
         return link;
       },
       "(Un)Installation finished (res=0)", false},
  };
}

} // namespace

TEST(ElevatedReadersTrust, LogsAnOrdinaryUserCouldHaveForgedAreNeverReplayedOrRead) {
  sampleproduct::MachineLock lock;
  std::vector<ForgedFileRow> rows = forgedFileRows();
  for (size_t i = 0; i < kLogRows; ++i)
    expectNothingChangedOutside(rows[i]);
}

TEST(ElevatedReadersTrust, ForgedRecordsAndPlantedLinksChangeNothingOutsideTheInstallation) {
  sampleproduct::MachineLock lock;
  std::vector<ForgedFileRow> rows = forgedFileRows();
  for (size_t i = kLogRows; i < rows.size(); ++i)
    expectNothingChangedOutside(rows[i]);
}

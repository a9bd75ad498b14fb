// The real installer under Wine, given action logs that it did not write: the pending log of an
// "interrupted installation" or the log of an earlier run, planted where ordinary users can
// write or naming another product, is never replayed; the run stops with its reason and nothing
// outside changes.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ChildProgram.h"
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

std::string payload(const char *name) { return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR "/") + name); }

std::string readMachineValue(const std::string &key, const char *name) {
  char data[2048] = "";
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return "<none>";
  return data;
}

// The product's folder (in a user folder or outside the profiles), a sentinel file and value
// outside what the product owns, and the pending log a row plants.
struct Planted {
  ScratchFolder user; // the temporary folder: the user's
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app;
  std::string sentinel = outside.file("sentinel.txt");
  std::string key = "Software\\QuirnTests\\ElevatedReaders\\" + std::to_string(GetCurrentProcessId());

  explicit Planted(bool inUserFolder) : app((inUserFolder ? user : outside).file("app")) {
    CreateDirectoryA(app.c_str(), nullptr);
    writeWholeFile(sentinel, "sentinel");
    UniqueKey opened;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, opened.put(), nullptr) ==
        ERROR_SUCCESS)
      RegSetValueExA(opened.get(), "Setting", 0, REG_SZ, reinterpret_cast<const BYTE *>("old"), 4);
  }
  ~Planted() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()); }

  // A pending log as a killed run of the product would leave it (or, with "uninstall.log", the log
  // of an earlier run), naming `description`, with records that delete the sentinel and the value.
  void plantPendingLog(const std::string &description, const char *name = "uninstall.log.pending") {
    writeWholeFile(app + "\\" + name,
                   description + "\r\n" + app + "\\uninstall.bak\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" + outside.path() +
                       "\r\nFILE\tCREATE\t" + sentinel + "\r\nREGVAL\tHKEY_LOCAL_MACHINE\t" + key + "\tSetting\r\n");
  }

  testsupport::ProcessResult install(std::string &debugLog) {
    auto result = testsupport::runProcess(
        payload("interrupted-setup.exe"), {"-auto", "-debug=1"},
        {"TMP=" + user.path(), "TEMP=" + user.path(), "QUIRN_INTERRUPTED_DIR=" + app, "QUIRN_INTERRUPTED_KEY=" + key,
         "QUIRN_INTERRUPTED_CHILD=" + testsupport::childProgramPath(), "QUIRN_INTERRUPTED_CHILD_ARGUMENTS=--exit=0"});
    debugLog = testsupport::readDebugLogs(user.path());
    return result;
  }
};

struct PlantedLogRow {
  const char *name;
  bool inUserFolder;
  std::function<void(Planted &)> plant;
  const char *planted = "uninstall.log.pending";
  const char *refusal = "is not reverted";
};

// A description of the product in a place no ordinary user can change.
std::string productDescription(Planted &p) {
  std::string description = p.outside.file("install.xml");
  writeWholeFile(description, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Quirn Interrupted Test"
                              "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>");
  return description;
}

} // namespace

TEST(ElevatedReadersTrust, PlantedOrForeignPendingAndEarlierLogsAreNeverReplayed) {
  const PlantedLogRow rows[] = {
      {"pending log in a user folder", true,
       [](Planted &p) {
         // The description it names is the product's own, in a trusted place: only the log's
         // place refuses it.
         p.plantPendingLog(productDescription(p));
       }},
      {"pending log of another product", false,
       [](Planted &p) {
         std::string description = p.outside.file("victim.xml");
         writeWholeFile(description, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Victim Product"
                                     "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>");
         p.plantPendingLog(description);
       }},
      {"pending log naming a description in a user folder", false,
       [](Planted &p) {
         std::string description = p.user.file("install.xml");
         writeWholeFile(description, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Quirn Interrupted Test"
                                     "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>");
         p.plantPendingLog(description);
       }},
      {"earlier installation's log in a user folder", true,
       [](Planted &p) { p.plantPendingLog(productDescription(p), "uninstall.log"); }, "uninstall.log",
       "is not uninstalled"},
      {"earlier installation's log of another product", false,
       [](Planted &p) {
         std::string description = p.outside.file("victim.xml");
         writeWholeFile(description, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Victim Product"
                                     "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>");
         p.plantPendingLog(description, "uninstall.log");
       },
       "uninstall.log", "is not uninstalled"},
  };
  for (const PlantedLogRow &row : rows) {
    SCOPED_TRACE(row.name);
    Planted planted(row.inUserFolder);
    row.plant(planted);
    std::string log = planted.app + "\\" + row.planted;
    std::string pending = readWholeFile(log);
    std::string debugLog;
    auto result = planted.install(debugLog);
    ASSERT_TRUE(result.started);
    EXPECT_NE(result.exitCode, 0) << result.out;
    EXPECT_NE(debugLog.find(row.refusal), std::string::npos) << debugLog;
    EXPECT_EQ(readWholeFile(planted.sentinel), "sentinel");
    EXPECT_EQ(readMachineValue(planted.key, "Setting"), "old");
    EXPECT_EQ(readWholeFile(log), pending) << "the planted log stays as it was";
    EXPECT_EQ(GetFileAttributesW(wide(planted.app + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the run installed nothing";
  }
}

// Attacks of an ordinary user on the real installer and uninstaller under Wine, through what the
// elevated runs read: values of an answer file that reach a program's arguments, an answer file
// that reads the registry, the log swapped while the PostInstall program runs, a log that names
// itself as its description, links in the product's folders and at the names of the files it
// changes. Each ends with nothing outside the installation changed, and either the value
// arriving as data or a clear refusal. (The kill switches in a release build's
// environment: KilledAnywhere.TheShippedBuildIgnoresTheKillSwitches.)
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::folderContents;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::wide;
using testsupport::writeWholeFile;

const char kProduct[] = "Quirn Attack Test";
const wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quirn Attack Test";

// A text in an XML attribute.
std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The arguments test_child wrote (after the raw command line), one per line.
std::vector<std::string> writtenArguments(const std::string &path) {
  std::string text = readWholeFile(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (!lines.empty())
    lines.erase(lines.begin());
  return lines;
}

// The product's folder (outside the profiles, as a machine-wide installation), a folder for the
// programs' reports and for what an attack would make, and the user's temporary folder.
struct Attacked {
  explicit Attacked(const std::string &folder = "app", bool inUserPlace = false)
      : app((inUserPlace ? user : outside).file(folder)) {
    CreateDirectoryW(wide(report).c_str(), nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey);
  }
  ~Attacked() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEntryKey); }

  // Runs the installer with the answer file's values (name, value) and the extra environment.
  testsupport::ProcessResult install(const std::vector<std::pair<std::string, std::string>> &answers,
                                     const std::vector<std::string> &environment = {}) {
    std::string text = "<DefValues>\n";
    for (const auto &answer : answers)
      text += answer.second.empty() ? answer.first + "\n"
                                    : "  <Value Name=\"" + answer.first + "\" DataType=\"text\" Text=\"" +
                                          escaped(answer.second) + "\"/>\n";
    text += "</DefValues>\n";
    writeWholeFile(answerFile, text);
    std::vector<std::string> variables = {"TMP=" + user.path(), "TEMP=" + user.path(), "QUIRN_ATTACK_DIR=" + app,
                                          "QUIRN_ATTACK_OUT=" + report,
                                          "QUIRN_ATTACK_CHILD=" + testsupport::childProgramPath()};
    variables.insert(variables.end(), environment.begin(), environment.end());
    auto result = testsupport::runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/attacks-setup.exe"),
                                          {"-configFile=" + answerFile, "-debug=1"}, variables);
    debugLog = testsupport::readDebugLogs(user.path());
    return result;
  }

  // Runs the installer on the console without an answer file, which then writes one.
  testsupport::ProcessResult installOnConsole() {
    auto result = testsupport::runProcess(
        testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/attacks-setup.exe"), {"-gui=0", "-auto", "-quiet=0", "-debug=1"},
        {"TMP=" + user.path(), "TEMP=" + user.path(), "QUIRN_ATTACK_DIR=" + app, "QUIRN_ATTACK_OUT=" + report,
         "QUIRN_ATTACK_CONFIG=1", "QUIRN_ATTACK_CHILD=" + testsupport::childProgramPath()});
    debugLog = testsupport::readDebugLogs(user.path());
    return result;
  }

  // The uninstallation from the product's log as its Uninstall entry starts it: the run that copies
  // itself and the log into a private folder and hands over to the copy, whose end is waited
  // for. The result is the first run's; the debug logs are both runs'.
  testsupport::ProcessResult uninstall() {
    auto result = testsupport::runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/attacks-setup.exe"),
                                          {"-uninstall=" + app + "\\uninstall.log",
                                           std::string("-uninstallApp=") + kProduct, "-auto", "-gui=0", "-debug=1"},
                                          {"TMP=" + user.path(), "TEMP=" + user.path(), "QUIRN_ATTACK_DIR=" + app,
                                           "QUIRN_ATTACK_OUT=" + report,
                                           "QUIRN_ATTACK_CHILD=" + testsupport::childProgramPath()});
    for (int waited = 0; waited < 120000 && sampleproduct::processRunsFrom(user.path()); waited += 200)
      Sleep(200);
    debugLog = testsupport::readDebugLogs(user.path());
    return result;
  }

  // The uninstaller's events are machine-wide.
  sampleproduct::MachineLock lock;
  ScratchFolder user;
  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  std::string app;
  std::string report = outside.file("report");
  std::string answerFile = outside.file("answers.xml");
  std::string debugLog;
};

// A value with the metacharacters of cmd.exe and of the command-line parser, and what an attack
// through it would make.
struct HostileValue {
  const char *name;
  const char *value; // "{}" stands for the report folder
  bool cmdRefuses;   // cmd.exe would expand it whatever the escapes: its step is not started
};

const HostileValue kHostileValues[] = {
    {"ampersand", "x & echo pwned > {}\\pwned.txt", false},    {"pipe", "x | echo pwned > {}\\pwned.txt", false},
    {"quote", "x\" & echo pwned > {}\\pwned.txt & \"", false}, {"percent", "%QUIRN_ATTACK_OUT%\\pwned.txt 100%", true},
    {"everything", "a\\\" ^& (b) <c> ! \"d\\", false},
};

void PrintTo(const HostileValue &row, std::ostream *out) { *out << row.name; }

class HostileAnswer : public ::testing::TestWithParam<HostileValue> {};

// Each value reaches the program started directly, and the one that cmd.exe starts, as one
// argument byte for byte, or the step through cmd.exe is refused with its reason (a '%', which
// cmd.exe expands whatever the escapes); no command of it runs.
TEST_P(HostileAnswer, ReachesProgramsAsOneArgument) {
  Attacked attacked;
  std::string value = GetParam().value;
  size_t place = value.find("{}");
  if (place != std::string::npos)
    value.replace(place, 2, attacked.report);
  auto result = attacked.install({{"VALUE", value}}, {"QUIRN_ATTACK_RUN_CHILD=1"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err << attacked.debugLog;
  std::vector<std::string> direct = writtenArguments(attacked.report + "\\direct.txt");
  ASSERT_EQ(direct.size(), 3u) << attacked.debugLog;
  EXPECT_EQ(direct[2], value);
  std::vector<std::string> throughCmd = writtenArguments(attacked.report + "\\cmd.txt");
  if (GetParam().cmdRefuses) {
    EXPECT_TRUE(throughCmd.empty()) << "the step through cmd.exe ran";
    EXPECT_NE(attacked.debugLog.find("ERROR: RunProgram was NOT started: the value of [VALUE] cannot be passed"),
              std::string::npos)
        << attacked.debugLog;
  } else {
    ASSERT_EQ(throughCmd.size(), 4u) << attacked.debugLog;
    EXPECT_EQ(throughCmd[2], value);
    EXPECT_EQ(throughCmd[3], attacked.app + "\\readme.txt");
    EXPECT_EQ(attacked.debugLog.find("was NOT started"), std::string::npos) << attacked.debugLog;
  }
  EXPECT_EQ(GetFileAttributesW(wide(attacked.report + "\\pwned.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "a command of the value ran";
  auto removed = attacked.uninstall();
  EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
  EXPECT_EQ(GetFileAttributesW(wide(attacked.app).c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(ElevatedAttacks, HostileAnswer, ::testing::ValuesIn(kHostileValues),
                         [](const ::testing::TestParamInfo<HostileValue> &info) {
                           return std::string(info.param.name);
                         });

// A legal folder with cmd.exe's metacharacters in its name: the step through cmd.exe reaches the
// product's file in it, and the product installs and uninstalls.
TEST(ElevatedAttacks, AFolderWithAnAmpersandWorksInACmdStep) {
  Attacked attacked("R&D Tools\\App");
  // The folder above the product's is the machine's, as C:\R&D Tools would be.
  ASSERT_TRUE(CreateDirectoryW(wide(attacked.outside.file("R&D Tools")).c_str(), nullptr));
  auto result = attacked.install({}, {"QUIRN_ATTACK_RUN_CHILD=1"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err << attacked.debugLog;
  std::vector<std::string> throughCmd = writtenArguments(attacked.report + "\\cmd.txt");
  ASSERT_EQ(throughCmd.size(), 4u) << attacked.debugLog;
  EXPECT_EQ(throughCmd[2], "plain");
  EXPECT_EQ(throughCmd[3], attacked.app + "\\readme.txt");
  EXPECT_NE(attacked.debugLog.find("RunProgram was started: (0)"), std::string::npos) << attacked.debugLog;
  EXPECT_EQ(readWholeFile(attacked.app + "\\readme.txt"), "the product's readme\n");
  auto removed = attacked.uninstall();
  EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
  EXPECT_EQ(GetFileAttributesW(wide(attacked.app).c_str()), INVALID_FILE_ATTRIBUTES) << attacked.debugLog;
}

// An answer file gives values only: one that reads a registry value (or a file, or runs a
// trigger) is refused before anything changes, with its reason.
TEST(ElevatedAttacks, AnAnswerFileWithARegistrySourceIsRefused) {
  const char *const sources[] = {
      "<Value Name=\"VALUE\" DataType=\"registry\" Path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\"
      "CurrentVersion\" Value=\"ProductId\"/>",
      "<Value Name=\"VALUE\" DataType=\"checkfile\">C:\\windows\\win.ini</Value>",
      "<Trigger Variable=\"VALUE\" Value=\"x\"/>",
  };
  for (const char *source : sources) {
    SCOPED_TRACE(source);
    Attacked attacked;
    auto result = attacked.install({{source, ""}}, {"QUIRN_ATTACK_RUN_CHILD=1"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE((result.out + result.err + attacked.debugLog).find("Error loading configuration file"), std::string::npos)
        << result.out << result.err << attacked.debugLog;
    EXPECT_TRUE(folderContents(attacked.report).empty()) << "a program ran";
    EXPECT_EQ(GetFileAttributesW(wide(attacked.app + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// A description of the product, as a user would write one, whose PreUninstall program writes
// `marker`.
std::string hostileDescription(const std::string &marker) {
  return std::string("<QuirnGroupInstallation><Desc><ProductDesc><Fullname>") + kProduct +
         "</Fullname></ProductDesc></Desc><UninstallDialogs><PreUninstall/><Finish Special=\"Finish\"/>"
         "</UninstallDialogs><PreUninstall><RunProgram Wait=\"1\" Arguments=\"/c echo pwned &gt; " +
         marker + "\">cmd.exe</RunProgram></PreUninstall></QuirnGroupInstallation>";
}

// The user replaces the placed log while the PostInstall program runs (the program does it here),
// with a log that names the user's own description of the product. The variable update after
// PostInstall writes the run's own log over it, so the uninstallation runs the product's
// description and the user's program never runs. (On Windows the user's file would also fail the
// owner and access check of the uninstaller; Wine keeps no access lists.)
TEST(ElevatedAttacks, ALogSwappedDuringPostInstallIsNotTakenAsTheRunsOwn) {
  Attacked attacked;
  std::string marker = attacked.report + "\\pwned.txt";
  std::string description = attacked.outside.file("hostile.xml");
  ASSERT_TRUE(writeWholeFile(description, hostileDescription(marker)));
  std::string swap = attacked.outside.file("swap.log");
  ASSERT_TRUE(writeWholeFile(swap, description + "\r\n" + attacked.app +
                                       "\\uninstall.bak\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" + attacked.app + "\r\n"));
  auto result = attacked.install({}, {"QUIRN_ATTACK_SWAP_LOG=1", "QUIRN_ATTACK_SWAP=" + swap});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err << attacked.debugLog;
  ASSERT_NE(attacked.debugLog.find("copy /y"), std::string::npos) << "the swap ran\n" << attacked.debugLog;
  std::string log = readWholeFile(attacked.app + "\\uninstall.log");
  EXPECT_EQ(log.find(description), std::string::npos) << log;
  EXPECT_EQ(log.rfind(attacked.app + "\\uninstall.xml", 0), 0u) << log;
  auto removed = attacked.uninstall();
  EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
  EXPECT_EQ(GetFileAttributesW(wide(marker).c_str()), INVALID_FILE_ATTRIBUTES) << "the user's program ran";
  EXPECT_EQ(GetFileAttributesW(wide(attacked.app).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A log whose first line names the log itself, with a description of the product after its
// records: the uninstaller refuses it, says why, and runs nothing of it.
TEST(ElevatedAttacks, ALogThatDescribesItselfIsRefused) {
  Attacked attacked;
  std::string marker = attacked.report + "\\pwned.txt";
  CreateDirectoryW(wide(attacked.app).c_str(), nullptr);
  std::string path = attacked.app + "\\uninstall.log";
  ASSERT_TRUE(writeWholeFile(path, path + "\r\n" + attacked.app + "\\uninstall.bak\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\t" +
                                       attacked.app + "\r\n" + hostileDescription(marker) + "\r\n"));
  auto removed = attacked.uninstall();
  EXPECT_NE(removed.exitCode, 0);
  EXPECT_NE((removed.out + removed.err + attacked.debugLog).find("names itself as its installation description"),
            std::string::npos)
      << removed.out << removed.err << attacked.debugLog;
  EXPECT_EQ(GetFileAttributesW(wide(marker).c_str()), INVALID_FILE_ATTRIBUTES) << "the log's program ran";
  EXPECT_EQ(readWholeFile(path).rfind(path, 0), 0u) << "the log stays as it was";
}

// A file of an administrator's that a product file's name is made to lead to (a hard link, which
// Wine makes; Windows asks for write access to the target first): the installation neither copies
// its text into the backup nor replaces it, refuses with the file's name, and undoes itself.
TEST(ElevatedAttacks, ALinkAtAProductFilesNameIsRefused) {
  Attacked attacked;
  std::string secret = attacked.outside.file("secret.txt");
  ASSERT_TRUE(writeWholeFile(secret, "the administrator's secret"));
  ASSERT_TRUE(CreateDirectoryW(wide(attacked.app).c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(wide(attacked.app + "\\readme.txt").c_str(), wide(secret).c_str(), nullptr))
      << GetLastError();
  auto result = attacked.install({});
  EXPECT_NE(result.exitCode, 0) << attacked.debugLog;
  EXPECT_NE((result.out + result.err + attacked.debugLog).find("has another name (a hard link)"), std::string::npos)
      << result.out << result.err << attacked.debugLog;
  EXPECT_EQ(readWholeFile(secret), "the administrator's secret");
  // The user's link itself stays; no other file of the folder holds the text.
  for (const auto &file : folderContents(attacked.app))
    EXPECT_TRUE(file.first == "readme.txt" || file.second.find("the administrator's secret") == std::string::npos)
        << file.first << " holds the secret";
}

// A link at the name of the uninstallation's marker, to a file of an administrator's: the marker
// is a new file that replaces the link, the file keeps its text, and the product is removed.
TEST(ElevatedAttacks, ALinkAtTheMarkersNameIsNotWrittenThrough) {
  Attacked attacked;
  auto result = attacked.install({});
  ASSERT_EQ(result.exitCode, 0) << result.out << attacked.debugLog;
  std::string victim = attacked.outside.file("victim.txt");
  ASSERT_TRUE(writeWholeFile(victim, "the administrator's file"));
  ASSERT_TRUE(
      CreateHardLinkW(wide(attacked.app + "\\uninstall.log.uninstalling").c_str(), wide(victim).c_str(), nullptr))
      << GetLastError();
  auto removed = attacked.uninstall();
  EXPECT_EQ(readWholeFile(victim), "the administrator's file");
  EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
  EXPECT_EQ(GetFileAttributesW(wide(attacked.app).c_str()), INVALID_FILE_ATTRIBUTES) << attacked.debugLog;
}

// A product folder replaced by a link to an administrator's folder (`admin`, which holds the
// administrator's notes under the product file's name) after the installation; false when this
// file system makes no junctions, with the reason in `why`.
bool replaceDataFolderByLink(Attacked &attacked, const std::string &admin, std::string &why) {
  if (!CreateDirectoryW(wide(admin).c_str(), nullptr) ||
      !writeWholeFile(admin + "\\notes.txt", "the administrator's notes")) {
    why = "the administrator's folder could not be made";
    return false;
  }
  std::string data = attacked.app + "\\data";
  if (!DeleteFileW(wide(data + "\\notes.txt").c_str()) || !RemoveDirectoryW(wide(data).c_str())) {
    why = "the product folder could not be removed";
    return false;
  }
  unsigned long code = 0;
  if (!testsupport::makeJunction(data, admin, &code) ||
      readWholeFile(data + "\\notes.txt") != "the administrator's notes") {
    CreateDirectoryW(wide(data).c_str(), nullptr);
    why = "Wine makes no junction here (FSCTL_SET_REPARSE_POINT, error " + std::to_string(code) +
          "; its CreateSymbolicLinkW makes nothing): the checks of the folders' links cannot be shown";
    return false;
  }
  return true;
}

// A product folder replaced by a link before the uninstallation: the replay deletes nothing
// through it, neither the file nor the folder, and says so.
TEST(ElevatedAttacks, AProductFolderReplacedByALinkIsNotDeletedThrough) {
  Attacked attacked;
  auto result = attacked.install({});
  ASSERT_EQ(result.exitCode, 0) << result.out << attacked.debugLog;
  std::string admin = attacked.outside.file("admin");
  std::string why;
  if (!replaceDataFolderByLink(attacked, admin, why))
    GTEST_SKIP() << why;
  attacked.uninstall();
  EXPECT_EQ(readWholeFile(admin + "\\notes.txt"), "the administrator's notes") << attacked.debugLog;
  EXPECT_NE(attacked.debugLog.find("REFUSED to delete"), std::string::npos) << attacked.debugLog;
  RemoveDirectoryW(wide(attacked.app + "\\data").c_str());
}

// The same link before a reinstallation: the removal of the earlier installation deletes nothing
// through it and the copy writes nothing through it; the run refuses, naming the link.
TEST(ElevatedAttacks, AProductFolderReplacedByALinkBeforeAReinstallIsNotWrittenThrough) {
  Attacked attacked;
  auto result = attacked.install({});
  ASSERT_EQ(result.exitCode, 0) << result.out << attacked.debugLog;
  std::string admin = attacked.outside.file("admin");
  std::string why;
  if (!replaceDataFolderByLink(attacked, admin, why))
    GTEST_SKIP() << why;
  auto again = attacked.install({});
  EXPECT_NE(again.exitCode, 0) << again.out << attacked.debugLog;
  std::string told = again.out + again.err + attacked.debugLog;
  EXPECT_TRUE(told.find("is a link that ordinary users can change") != std::string::npos ||
              told.find("is reached through a link in its folders") != std::string::npos)
      << told;
  EXPECT_EQ(folderContents(admin), (std::map<std::string, std::string>{{"notes.txt", "the administrator's notes"}}))
      << attacked.debugLog;
  RemoveDirectoryW(wide(attacked.app + "\\data").c_str());
}

// The product's folders as the run finds them before its first change: an existing folder where
// ordinary users can change it and the folder above (the user's temporary folder, as Wine's
// stand-in for access lists judges) is used with a warning; one in the machine's place is used as
// it is. (The take-over of a folder that they can change in a protected place needs access
// lists: FilePlacement.AdmitFolderTakesOverOrRefusesAFolderThatOrdinaryUsersCanChange.)
TEST(ElevatedAttacks, AnExistingFolderInTheUsersPlaceIsUsedWithAWarning) {
  for (bool inUserPlace : {true, false}) {
    SCOPED_TRACE(inUserPlace ? "in the user's place" : "in the machine's place");
    Attacked attacked("app", inUserPlace);
    ASSERT_TRUE(CreateDirectoryW(wide(attacked.app).c_str(), nullptr));
    auto result = attacked.install({});
    ASSERT_EQ(result.exitCode, 0) << result.out << attacked.debugLog;
    const std::string warning = "WARNING: The folder " + attacked.app + " lies where ordinary users can change it";
    EXPECT_EQ(attacked.debugLog.find(warning) != std::string::npos, inUserPlace) << attacked.debugLog;
    EXPECT_EQ(readWholeFile(attacked.app + "\\readme.txt"), "the product's readme\n");
    // The uninstaller takes no log from the user's place (it refuses it); the folder goes with
    // the scratch folder.
    if (inUserPlace)
      continue;
    auto removed = attacked.uninstall();
    EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
    EXPECT_EQ(GetFileAttributesW(wide(attacked.app + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << attacked.debugLog;
  }
}

// The answer file of a console run lies beside the action log, in the product's folder that the
// run checked, not beside the installer; it is listed in the log, so that the uninstallation takes
// it with the product. In the user's own place it is written and said where, but not offered for
// another installation.
TEST(ElevatedAttacks, TheAnswerFileLiesBesideTheLogAndGoesWithTheProduct) {
  const std::string besideInstaller = testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/config.xml");
  for (bool inUserPlace : {false, true}) {
    SCOPED_TRACE(inUserPlace ? "in the user's place" : "in the machine's place");
    Attacked attacked("app", inUserPlace);
    auto result = attacked.installOnConsole();
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err << attacked.debugLog;
    std::string answers = attacked.app + "\\config.xml";
    EXPECT_NE(readWholeFile(answers).find("<DefValues>"), std::string::npos) << result.out;
    EXPECT_EQ(GetFileAttributesW(wide(besideInstaller).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(result.out.find("Successfully created configuration file:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"" + answers + "\""), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("-configFile=\"" + answers + "\"") != std::string::npos, !inUserPlace) << result.out;
    EXPECT_EQ(result.out.find("it is not offered for another installation") != std::string::npos, inUserPlace)
        << result.out;
    if (inUserPlace)
      continue;
    auto removed = attacked.uninstall();
    EXPECT_EQ(removed.exitCode, 0) << removed.out << attacked.debugLog;
    EXPECT_EQ(GetFileAttributesW(wide(attacked.app).c_str()), INVALID_FILE_ATTRIBUTES)
        << "the answer file went with the product";
  }
}

// A file that the product changes in place, made by the user a hard link to an administrator's
// file before the installation (Wine makes hard links; Windows asks for write access to the
// target first).
struct ChangedFile {
  const char *name;
  const char *file;     // in the product's folder
  const char *switchOn; // the product's change of it
};

const ChangedFile kChangedFiles[] = {
    {"ini", "settings.ini", "QUIRN_ATTACK_INI=1"},
    {"modified", "target.txt", "QUIRN_ATTACK_MODIFY=1"},
};

void PrintTo(const ChangedFile &row, std::ostream *out) { *out << row.name; }

class LinkedChangedFile : public ::testing::TestWithParam<ChangedFile> {};

// The change neither reads the administrator's file nor writes it: the run refuses with the
// file's name and reason, undoes itself, and no file of the product holds the file's text.
TEST_P(LinkedChangedFile, IsNeitherReadNorChanged) {
  Attacked attacked;
  const std::string text = "[Server]\r\nPort=22\r\nKey=the administrator's secret\r\n";
  std::string secret = attacked.outside.file("secret.ini");
  ASSERT_TRUE(writeWholeFile(secret, text));
  ASSERT_TRUE(CreateDirectoryW(wide(attacked.app).c_str(), nullptr));
  std::string linked = attacked.app + "\\" + GetParam().file;
  ASSERT_TRUE(CreateHardLinkW(wide(linked).c_str(), wide(secret).c_str(), nullptr)) << GetLastError();
  auto result = attacked.install({}, {GetParam().switchOn});
  EXPECT_NE(result.exitCode, 0) << attacked.debugLog;
  EXPECT_NE(attacked.debugLog.find(linked + " has another name (a hard link)"), std::string::npos)
      << result.out << result.err << attacked.debugLog;
  EXPECT_EQ(readWholeFile(secret), text);
  for (const auto &file : folderContents(attacked.app))
    EXPECT_TRUE(file.first == GetParam().file || file.second.find("secret") == std::string::npos)
        << file.first << " holds the secret";
}

INSTANTIATE_TEST_SUITE_P(ElevatedAttacks, LinkedChangedFile, ::testing::ValuesIn(kChangedFiles),
                         [](const ::testing::TestParamInfo<ChangedFile> &info) {
                           return std::string(info.param.name);
                         });

// The INI file that the installation made, replaced after it by a hard link to an
// administrator's file that holds the same key: the uninstallation does not change that file,
// says why, and keeps the Uninstall entry of the product it could not remove whole.
TEST(ElevatedAttacks, AnIniFileLinkedAwayIsNotChangedByTheUninstallation) {
  Attacked attacked;
  auto result = attacked.install({}, {"QUIRN_ATTACK_INI=1"});
  ASSERT_EQ(result.exitCode, 0) << result.out << attacked.debugLog;
  std::string ini = attacked.app + "\\settings.ini";
  ASSERT_NE(readWholeFile(ini).find("Port=8080"), std::string::npos);
  const std::string text = "[Server]\r\nPort=8080\r\nKey=the administrator's\r\n";
  std::string secret = attacked.outside.file("secret.ini");
  ASSERT_TRUE(writeWholeFile(secret, text));
  ASSERT_TRUE(DeleteFileW(wide(ini).c_str()));
  ASSERT_TRUE(CreateHardLinkW(wide(ini).c_str(), wide(secret).c_str(), nullptr)) << GetLastError();
  attacked.uninstall();
  EXPECT_EQ(readWholeFile(secret), text) << attacked.debugLog;
  EXPECT_NE(attacked.debugLog.find("REFUSED to change " + ini + ": " + ini + " has another name (a hard link)"),
            std::string::npos)
      << attacked.debugLog;
  UniqueKey entry;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ, entry.put()), ERROR_SUCCESS)
      << "the Uninstall entry of the product that was not removed whole is gone";
}

} // namespace

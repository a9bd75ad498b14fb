// Products as their authors write them rather than as the project's fixtures are: the sample's
// description with another author's choices, installed, uninstalled from its entry, installed
// again and uninstalled again. Nothing of it is left after either uninstallation.
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sampleproduct::wide;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

struct Author {
  const char *id;
  const char *wildcards; // the UninstallWildcards element, or none
  const char *from;      // a text of the description replaced by `to`, or none
  const char *to;
};

const Author kAuthors[] = {
    // Nothing tells an author that the uninstaller's own log and backup can be named for deletion.
    {"NoWildcards", nullptr, nullptr, nullptr},
    // A wildcard that takes every file in the folder, the description the uninstaller reads too.
    {"EveryFile", "<UninstallWildcards><File Dest=\"[INSTALLDIR]\">*</File></UninstallWildcards>", nullptr, nullptr},
};

// A misspelt variable in a shortcut's folder or target, an INI file's name, a modified file's path
// or a firewall program.
const Author kMisspelt[] = {
    {"ShortcutFolder", nullptr, "Dest=\"[SHELL/COMMON_APPDATA]\\", "Dest=\"[INSTALDIR]\\"},
    {"ShortcutTarget", nullptr, "Target=\"[INSTALLDIR]\\readme.txt\"", "Target=\"[INSTALDIR]\\readme.txt\""},
    {"IniFileName", nullptr, "</Shortcuts>",
     "</Shortcuts><IniFiles><Add FileName=\"[INSTALDIR]\\tool.ini\" Section=\"S\" Key=\"K\">v</Add></IniFiles>"},
    {"ModifiedFilePath", nullptr, "</Shortcuts>",
     "</Shortcuts><ModifyFiles><File Path=\"[INSTALDIR]\\tool.conf\" "
     "Command=\"AddAfter\">[INSTALLDIR]\\readme.txt</File></ModifyFiles>"},
    {"FirewallProgram", nullptr, "</Shortcuts>",
     "</Shortcuts><Firewall><Application Target=\"[INSTALDIR]\\tool.exe\">Tool</Application></Firewall>"},
};

// The attribute whose reference a row misspells.
std::string misspeltAttribute(const char *to) {
  for (const char *name : {"FileName", "Path", "Dest"})
    if (strstr(to, (std::string(name) + "=\"[INSTALDIR]").c_str()))
      return name;
  return "Target";
}

constexpr char kSample[] = "Quirn Sample Product";

void PrintTo(const Author &author, std::ostream *out) { *out << author.id; }

class AuthoredProduct : public ::testing::TestWithParam<Author> {
protected:
  void SetUp() override {
    const Author &author = GetParam();
    name = std::string("Quirn Authored ") + author.id;
    entryKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(name);
    vendor = outside.file("Vendor " + std::string(author.id));
    folder = vendor + "\\Tool";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, entryKey.c_str());

    const std::string fixtures = testsupport::windowsPath(QUIRN_FIXTURES_DIR "/sample/");
    std::string description = readWholeFile(fixtures + "install.xml");
    ASSERT_FALSE(description.empty());
    for (size_t at = description.find(kSample); at != std::string::npos; at = description.find(kSample, at))
      description.replace(at, strlen(kSample), name);
    // Into a folder of two new levels, and without taking an earlier installation's folder.
    const std::string folderValue = " UseOld=\"1\">[SHELL/PROGRAM_FILES]\\" + name + "<";
    size_t value = description.find(folderValue);
    ASSERT_NE(value, std::string::npos);
    description.replace(value, folderValue.size(), ">" + folder + "<");
    size_t wildcards = description.find("<UninstallWildcards>");
    size_t end = description.find("</UninstallWildcards>");
    ASSERT_TRUE(wildcards != std::string::npos && end != std::string::npos);
    description.replace(wildcards, end + strlen("</UninstallWildcards>") - wildcards,
                        author.wildcards ? author.wildcards : "");
    if (author.from) {
      size_t from = description.find(author.from);
      ASSERT_NE(from, std::string::npos) << author.from;
      description.replace(from, strlen(author.from), author.to);
    }
    const std::string written = packed.file("install.xml");
    ASSERT_TRUE(writeWholeFile(written, description));
    const std::string installer = testsupport::testInstallerPath();
    auto run = testsupport::runProcess(testsupport::windowsPath(QUIRN_PACKER_EXE),
                                       {"--out", setup, "--installer", installer, "--description", written, "--file",
                                        "readme.txt=" + fixtures + "readme.txt", "--file",
                                        "settings.ini=" + fixtures + "bin\\settings.ini", "--file",
                                        "notes.txt=" + fixtures + "bin\\notes.txt", "--file",
                                        "QuirnSampleUninstall.exe=" + installer, "--file", "uninstall.xml=" + written});
    ASSERT_TRUE(run.started && run.exitCode == 0) << run.out << run.err;
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, entryKey.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + wide(name)).c_str());
    testsupport::removeTree(wide(vendor));
    testsupport::removeTree(wide(shortcutFolder()));
  }

  std::string shortcutFolder() const {
    return sampleproduct::shellFolder(CSIDL_COMMON_APPDATA) + "\\Microsoft\\Windows\\Start Menu\\Programs\\" + name;
  }

  long install() {
    ScratchFolder temp;
    auto run = testsupport::runProcess(setup, {"-auto", "-debug=1"}, {"TMP=" + temp.path(), "TEMP=" + temp.path()},
                                       workingFolder.path());
    lastLog = testsupport::readDebugLogs(temp.path()) + run.out + run.err;
    return run.started ? run.exitCode : -1000;
  }

  // The entry's command with -auto, as a script runs it.
  long uninstall() {
    wchar_t command[4096] = L"";
    DWORD bytes = sizeof command - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey.c_str(), L"UninstallString", RRF_RT_REG_SZ, nullptr, command,
                     &bytes) != ERROR_SUCCESS)
      return -1000;
    ScratchFolder temp;
    // The uninstaller's copy signals the machine-wide events that other tests wait for.
    sampleproduct::MachineLock lock;
    long code = sampleproduct::runCommandLine(sampleproduct::narrow(command) + " -auto -debug=1", temp.path());
    lastLog = testsupport::readDebugLogs(temp.path());
    return code;
  }

  void expectGone() {
    EXPECT_EQ(GetFileAttributesW(wide(vendor).c_str()), INVALID_FILE_ATTRIBUTES)
        << "left: " << testsupport::folderContents(vendor).size() << " items in " << vendor << "\n"
        << lastLog;
    EXPECT_FALSE(sampleproduct::keyExists(entryKey.c_str()));
    EXPECT_FALSE(sampleproduct::keyExists((L"Software\\" + wide(name)).c_str()));
    EXPECT_EQ(GetFileAttributesW(wide(shortcutFolder()).c_str()), INVALID_FILE_ATTRIBUTES);
  }

  ScratchFolder outside{ScratchFolder::Place::OutsideProfile};
  ScratchFolder packed;
  ScratchFolder workingFolder; // the installer's current folder
  std::string setup = packed.file("setup.exe");
  std::string name, vendor, folder, lastLog;
  std::wstring entryKey;
};

TEST_P(AuthoredProduct, InstallsAndUninstallsTwiceLeavingNothing) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(install(), 0) << lastLog;
    ASSERT_NE(GetFileAttributesW(wide(folder + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(uninstall(), 0) << lastLog;
    expectGone();
  }
}

INSTANTIATE_TEST_SUITE_P(Authors, AuthoredProduct, ::testing::ValuesIn(kAuthors),
                         [](const ::testing::TestParamInfo<Author> &info) { return info.param.id; });

class MisspeltProduct : public AuthoredProduct {};

// A reference that no variable answers would make the link at, or point it to, a place named by
// the reference's text (a folder "[INSTALDIR]" in the current one): the run is refused before
// anything changes, naming the reference.
TEST_P(MisspeltProduct, IsRefusedBeforeAnyChange) {
  EXPECT_NE(install(), 0) << lastLog;
  const std::string attribute = misspeltAttribute(GetParam().to);
  EXPECT_NE(
      lastLog.find("is refused: its " + attribute + " holds the reference [INSTALDIR], which no variable defines"),
      std::string::npos)
      << lastLog;
  EXPECT_EQ(GetFileAttributesW(wide(folder).c_str()), INVALID_FILE_ATTRIBUTES) << "the product was installed";
  EXPECT_TRUE(testsupport::folderContents(workingFolder.path()).empty()) << "a file in the current folder";
  expectGone();
}

INSTANTIATE_TEST_SUITE_P(Authors, MisspeltProduct, ::testing::ValuesIn(kMisspelt),
                         [](const ::testing::TestParamInfo<Author> &info) { return info.param.id; });

} // namespace

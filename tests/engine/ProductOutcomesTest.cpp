// The exit code and the machine after runs of the shipped sample installer that succeed, fail
// or cannot start their front end.
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace sampleproduct;
using testsupport::readWholeFile;
using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

struct CleanMachine {
  CleanMachine() { removeFromMachine(); }
  ~CleanMachine() {
    DeleteFileW(wide(installFolder()).c_str());
    removeFromMachine();
  }
};

} // namespace

TEST(ProductOutcomes, ExitCodesTellSuccessFailureAndAMissingWindow) {
  struct Row {
    const char *name;
    // Prepares the machine; returns the arguments.
    std::function<std::vector<std::string>(ScratchFolder &)> prepare;
    long exitCode;
    bool registered;
    const char *says;                // in standard output or error
    const char *why = nullptr;       // in standard error, with the folder: why the run failed
    const char *installed = nullptr; // a file of the product below the scratch folder
  };
  const Row rows[] = {
      {"unattended success", [](ScratchFolder &) { return std::vector<std::string>{"-auto"}; }, 0, true,
       "Automatic installation was successful!", nullptr},
      {"-auto into a folder that cannot be created",
       [](ScratchFolder &) {
         // A file where the product's folder would go.
         testsupport::writeWholeFile(installFolder(), "in the way");
         return std::vector<std::string>{"-auto"};
       },
       1603, false, "The automatic installer has encountered an ERROR!", "is in the way"},
      {"an answer file naming a folder that cannot be created",
       [](ScratchFolder &scratch) {
         testsupport::writeWholeFile(scratch.file("blocker"), "a file");
         std::string answers = scratch.file("answers.xml");
         testsupport::writeWholeFile(answers, "<?xml version=\"1.0\"?>\n<DefValues><Value Name=\"INSTALLDIR\" "
                                              "DataType=\"value\">" +
                                                  scratch.file("blocker") + "\\Product</Value></DefValues>\n");
         return std::vector<std::string>{"-configFile=" + answers};
       },
       1603, false, "The automatic installer has encountered an ERROR!", "is in the way"},
      {"-auto into a drive that is not there",
       [](ScratchFolder &) {
         DWORD drives = GetLogicalDrives();
         char letter = 'Q';
         while (letter < 'Y' && (drives & (1u << (letter - 'A'))))
           ++letter;
         return std::vector<std::string>{"-auto", std::string("-VARIABLE_INSTALLDIR=") + letter + ":\\Quirn Sample"};
       },
       1603, false, "The automatic installer has encountered an ERROR!", "is not there"},
      // An answer's '$' that names nothing would leave the folder empty: the run refuses, saying why.
      {"an answer file whose folder holds a '$' that names nothing",
       [](ScratchFolder &scratch) {
         std::string answers = scratch.file("answers.xml");
         testsupport::writeWholeFile(answers, "<DefValues><Value Name=\"INSTALLDIR\" DataType=\"value\">" +
                                                  scratch.file("Tools {Lab} $work") + "\\Product</Value></DefValues>");
         return std::vector<std::string>{"-configFile=" + answers};
       },
       -1, false, "$work names no variable (DataType=\"text\" gives a value as it is written)"},
      {"the same folder as a text answer",
       [](ScratchFolder &scratch) {
         std::string answers = scratch.file("answers.xml");
         testsupport::writeWholeFile(answers, "<DefValues><Value Name=\"INSTALLDIR\" DataType=\"text\">" +
                                                  scratch.file("Tools {Lab} $work") + "\\Product</Value></DefValues>");
         return std::vector<std::string>{"-configFile=" + answers};
       },
       0, true, "Automatic installation was successful!", nullptr, "Tools {Lab} $work\\Product\\readme.txt"},
  };
  MachineLock lock;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CleanMachine clean;
    ScratchFolder scratch;
    std::vector<std::string> arguments = row.prepare(scratch);
    arguments.push_back("-debug=1");
    auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), arguments,
                            {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
    ASSERT_TRUE(setup.started);
    std::string log = readWholeFile(scratch.file("installer_debug.log"));
    EXPECT_EQ(setup.exitCode, row.exitCode) << setup.out << setup.err << log;
    EXPECT_EQ(keyExists(kUninstallKey), row.registered) << log;
    EXPECT_NE((setup.out + setup.err).find(row.says), std::string::npos) << setup.out << setup.err;
    if (row.why) {
      // Refused on its page, before anything changed: the folder and the reason where the user looks.
      EXPECT_NE(setup.err.find(" cannot be used: "), std::string::npos) << setup.err;
      EXPECT_NE(setup.err.find(row.why), std::string::npos) << setup.err;
      EXPECT_EQ(log.find("Main installation"), std::string::npos) << "no copy began\n" << log;
    }
    if (row.installed) {
      EXPECT_NE(GetFileAttributesW(wide(scratch.file(row.installed)).c_str()), INVALID_FILE_ATTRIBUTES) << log;
    }
  }
}

// A step after the copy that fails in an unattended run says on standard error, at the default
// debug level, which step, which file and why; the run is undone and ends 1603.
TEST(ProductOutcomes, FailedStepOfAnUnattendedRunSaysWhichFileAndWhy) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder scratch;
  const std::string ini = scratch.file("settings.ini");
  const std::string bytes("[Main]\r\nColour=r\0d\r\n", 20);
  ASSERT_TRUE(testsupport::writeWholeFile(ini, bytes));
  auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/xml-ini-step-setup.exe"), {"-auto"},
                          {"TMP=" + scratch.path(), "TEMP=" + scratch.path(), "QUIRN_SAMPLE_SETTINGS=" + ini});
  ASSERT_TRUE(setup.started);
  std::string log = testsupport::readDebugLogs(scratch.path());
  EXPECT_EQ(setup.exitCode, 1603) << setup.out << setup.err << log;
  EXPECT_NE(setup.err.find("The installation failed in its step Updating .ini files (FAILED to read [Main]/Colour in " +
                           ini + ": it holds NUL bytes and no UTF-16 mark"),
            std::string::npos)
      << setup.err;
  EXPECT_NE(setup.out.find("The automatic installer has encountered an ERROR!"), std::string::npos) << setup.out;
  EXPECT_EQ(readWholeFile(ini), bytes);
  EXPECT_FALSE(keyExists(kUninstallKey));
  EXPECT_EQ(GetFileAttributesW(wide(installFolder() + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file that the system will not write (a folder of the user's has its name) and a step that
// fails, with and without -ignoreErrors=1: each run ends 1603 and says on standard error which
// file and why. Without the flag the run is undone; with it the run goes on over the failure,
// says so, and registers the product, whose entry's command then removes it and leaves the
// user's files as they were.
TEST(ProductOutcomes, IgnoreErrorsGoesOnOverAFailureSaysSoAndKeepsTheProductRemovable) {
  struct Row {
    const char *name;
    bool step; // else a file
    bool ignore;
  };
  const Row rows[] = {
      {"a file, not ignored", false, false},
      {"a file, ignored", false, true},
      {"a step, not ignored", true, false},
      {"a step, ignored", true, true},
  };
  MachineLock lock;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CleanMachine clean;
    ScratchFolder scratch;
    std::vector<std::string> environment = {"TMP=" + scratch.path(), "TEMP=" + scratch.path()};
    std::string installer = QUIRN_PAYLOADS_DIR "/sample-setup.exe";
    std::string failed; // the file that the failure names
    const std::string ini = scratch.file("settings.ini");
    const std::string iniBytes("[Main]\r\nColour=r\0d\r\n", 20);
    const std::string readme = installFolder() + "\\readme.txt";
    if (row.step) {
      ASSERT_TRUE(testsupport::writeWholeFile(ini, iniBytes));
      installer = QUIRN_PAYLOADS_DIR "/xml-ini-step-setup.exe";
      environment.push_back("QUIRN_SAMPLE_SETTINGS=" + ini);
      failed = ini;
    } else {
      ASSERT_TRUE(CreateDirectoryW(wide(installFolder()).c_str(), nullptr));
      ASSERT_TRUE(CreateDirectoryW(wide(readme).c_str(), nullptr));
      ASSERT_TRUE(testsupport::writeWholeFile(readme + "\\mine.txt", "the user's"));
      failed = readme;
    }
    std::vector<std::string> arguments = {"-auto", "-debug=1"};
    if (row.ignore)
      arguments.push_back("-ignoreErrors=1");
    auto setup = runProcess(testsupport::windowsPath(installer), arguments, environment);
    ASSERT_TRUE(setup.started);
    const std::string log = testsupport::readDebugLogs(scratch.path());
    EXPECT_EQ(setup.exitCode, 1603) << setup.out << setup.err << log;
    EXPECT_NE(setup.err.find(failed + (row.step ? ": it holds NUL bytes" : ": ")), std::string::npos)
        << "the file and why\n"
        << setup.err;
    EXPECT_EQ(setup.out.find("successful"), std::string::npos) << setup.out;
    if (!row.ignore) {
      EXPECT_EQ(setup.err.find("as -ignoreErrors=1 asks"), std::string::npos) << setup.err;
    } else {
      EXPECT_NE(setup.err.find("as -ignoreErrors=1 asks"), std::string::npos) << setup.err;
      EXPECT_TRUE(keyExists(kUninstallKey)) << "the product that stays can be removed\n" << log;
      EXPECT_NE(GetFileAttributesW(wide(installFolder() + "\\QuirnSampleUninstall.exe").c_str()),
                INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(runEntryCommandForItsChild(kUninstallKey), 0);
    }
    EXPECT_FALSE(keyExists(kUninstallKey)) << log;
    EXPECT_FALSE(keyExists(kProductKey)) << log;
    EXPECT_EQ(GetFileAttributesW(wide(installFolder() + "\\QuirnSampleUninstall.exe").c_str()),
              INVALID_FILE_ATTRIBUTES);
    if (row.step) {
      EXPECT_EQ(readWholeFile(ini), iniBytes);
    } else {
      EXPECT_EQ(readWholeFile(readme + "\\mine.txt"), "the user's") << "the user's folder stays as it was";
    }
  }
}

// A double-clicked installer on a machine that cannot show a window must not end as if it had
// installed. It needs a Wine server without a display: the test run's server shares its virtual
// display with every program it starts, whatever DISPLAY the program has.
TEST(ProductOutcomes, GraphicalRunWithoutADisplaySaysSoAndFails) {
  if (!getenv("QUIRN_NO_DISPLAY"))
    GTEST_SKIP() << "the test run's Wine server has a display; run with QUIRN_NO_DISPLAY=1 under a Wine server "
                    "started without DISPLAY";
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder scratch;
  auto setup = runProcess(testsupport::windowsPath(QUIRN_PAYLOADS_DIR "/sample-setup.exe"), {"-debug=1"},
                          {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
  ASSERT_TRUE(setup.started);
  EXPECT_EQ(setup.exitCode, -10) << setup.out << setup.err;
  EXPECT_FALSE(keyExists(kUninstallKey));
  EXPECT_NE(setup.err.find("ERROR: The graphical installer cannot show a window."), std::string::npos) << setup.err;
}

namespace {

const wchar_t kSharedUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A value of an HKLM key: its text for REG_SZ, "dword N" for REG_DWORD, "" when it is missing.
std::string machineValue(const wchar_t *key, const wchar_t *name) {
  UniqueKey opened;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, opened.put()) != ERROR_SUCCESS)
    return "";
  wchar_t data[1024] = {};
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(opened.get(), name, nullptr, &type, reinterpret_cast<BYTE *>(data), &bytes) != ERROR_SUCCESS)
    return "";
  if (type == REG_DWORD) {
    DWORD number = 0;
    memcpy(&number, data, sizeof number);
    return "dword " + std::to_string(number);
  }
  return type == REG_SZ ? narrow(data) : "<type " + std::to_string(type) + ">";
}

std::string variant(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR "/xml-") + name + "-setup.exe");
}

} // namespace

// A comment behind the product name once made the name empty, and the run wrote its entry onto
// the shared Uninstall key; a '>' in a quoted condition stopped the installer.
TEST(ProductOutcomes, ACommentInTheNameAndAGreaterThanInAConditionInstallAsWritten) {
  MachineLock lock;
  CleanMachine clean;
  ScratchFolder scratch;
  auto setup =
      runProcess(variant("written"), {"-auto", "-debug=1"}, {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
  ASSERT_TRUE(setup.started);
  std::string log = readWholeFile(scratch.file("installer_debug.log"));
  EXPECT_EQ(setup.exitCode, 0) << setup.out << setup.err << log;
  EXPECT_EQ(machineValue(kUninstallKey, L"DisplayName"), kName);
  EXPECT_EQ(machineValue(kUninstallKey, L"NoModify"), "dword 1");
  EXPECT_EQ(machineValue(kUninstallKey, L"NoRepair"), "dword 1");
  EXPECT_EQ(machineValue(kSharedUninstallKey, L"DisplayName"), "");
  EXPECT_EQ(machineValue(kSharedUninstallKey, L"UninstallString"), "");
  // The extras' condition "[INSTALL_EXTRAS] > 0" held.
  EXPECT_NE(GetFileAttributesW(wide(installFolder() + "\\bin\\notes.txt").c_str()), INVALID_FILE_ATTRIBUTES) << log;
}

TEST(ProductOutcomes, ForeignDescriptionsAndAnEmptyNameAreRefusedBeforeAnythingChanges) {
  struct Row {
    const char *name;
    const char *says;
  } rows[] = {
      {"empty-name", "The product name (<Fullname>) in the installation description is empty"},
      {"other-root", "The installation description is not this installer's: its root element is <OtherInstallation>, "
                     "not <QuirnGroupInstallation>"},
      {"not-xml", "The installation description is not an XML document: it has no root element"},
  };
  MachineLock lock;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CleanMachine clean;
    ScratchFolder scratch;
    auto setup =
        runProcess(variant(row.name), {"-auto", "-debug=1"}, {"TMP=" + scratch.path(), "TEMP=" + scratch.path()});
    ASSERT_TRUE(setup.started);
    EXPECT_NE(setup.exitCode, 0) << setup.out << setup.err;
    EXPECT_NE((setup.out + setup.err).find(row.says), std::string::npos) << setup.out << setup.err;
    EXPECT_EQ(GetFileAttributesW(wide(installFolder()).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(keyExists(kUninstallKey));
    EXPECT_FALSE(keyExists(kProductKey));
    EXPECT_EQ(machineValue(kSharedUninstallKey, L"DisplayName"), "");
    EXPECT_EQ(machineValue(kSharedUninstallKey, L"UninstallString"), "");
  }
}

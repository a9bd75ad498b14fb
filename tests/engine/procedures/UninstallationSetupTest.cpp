// Loading the description that an action log names, for an uninstallation inside this process.
#include "engine/Installer.h"
#include "engine/InstallerUI.h"

#include "foundation/TextEncoding.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The default INSTALLDIR, C:\Default, differs from the C:\Old that the logs save, so the value
// found afterwards tells which source supplied it. One FileSet with two FN elements gives the
// counts 1 and 2.
const char *const kDescription =
    "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Old Product</Fullname></ProductDesc></Desc>"
    "<FileSet Name='Main'><FN Dest='[INSTALLDIR]'>a.txt</FN><FN Dest='[INSTALLDIR]'>b.txt</FN></FileSet>"
    "<DefValues><Value Name='INSTALLDIR' DataType='value'>C:\\Default</Value></DefValues>"
    "</QuirnGroupInstallation>";

// The progress lines in the order in which the steps log them. The failure table compares against
// a prefix of this list, so inserting a step shifts the counts in its rows.
const std::vector<std::string> kAllSteps = {"Uninstall: Reading installation file name from action log",
                                            "Uninstall: Reading installation file",
                                            "Uninstall: Parsing installation file",
                                            "Uninstall: Getting product description",
                                            "Uninstall: Getting file sets",
                                            "Uninstall: Initializing values from previous log"};

class UninstallingInstaller : public enginetest::MachinelessInstaller {
public:
  UninstallingInstaller() { setInitFlags(kInitUninstall); }
  std::string value(const char *name) const {
    int index = findVariableIndex(name);
    return index < 0 ? "<none>" : std::string(getVariables().at(index).value);
  }
};

// One run: write the description where a case has one, call openActionLog, then load. The member
// order matters: descriptionPath is built from folder, so folder must come first, and the
// installer, which is handed the open log, is destroyed before the folder.
struct ActionLogRun {
  testsupport::ScratchFolder folder;
  std::string descriptionPath = folder.file("install.xml");
  UninstallingInstaller installer;
  enginetest::RecordingLog progress;
  std::string failure;

  // The action log's text; "%s" stands for the description's path.
  void openActionLog(const std::string &text) {
    // Only the first "%s" is replaced; a text without one, such as the empty log, is written as it
    // is.
    std::string content = text;
    size_t at = content.find("%s");
    if (at != std::string::npos)
      content.replace(at, 2, descriptionPath);
    std::string path = folder.file("install.log");
    ASSERT_TRUE(testsupport::writeWholeFile(path, content));
    // Binary mode hands the CR and LF to the reader as they were written.
    installer.adoptActionLog(UniqueFile(fopenUtf8(path.c_str(), "rb")));
    // A failing ASSERT leaves this helper alone; the calling test still goes on to load.
    ASSERT_TRUE(installer.hasOwnActionLog());
  }
  void load(PConsole *log) {
    // The failure comes back as an ErrorRef, and its message is kept as text, so that the empty
    // string means success. The log may be null; the message is then all that a test has to go by.
    ErrorRef error = installer.initUninstallation(noFrontEnd(), log);
    failure = error ? error.get()->message : "";
  }
};

} // namespace

TEST(UninstallationSetup, LoadsTheNamedDescriptionAndTheSavedVariables) {
  ActionLogRun run;
  ASSERT_TRUE(testsupport::writeWholeFile(run.descriptionPath, kDescription));
  // The two blanks after the path must not keep the description from being found. NUMVARS
  // announces one VAR line, and its C:\Old wins over the default.
  run.openActionLog("%s  \r\nC:\\backup.bin\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\Old\r\n");
  run.load(&run.progress);
  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.progress.lines(), kAllSteps);
  EXPECT_EQ(run.installer.value("INSTALLDIR"), "C:\\Old");
  char name[1024] = "";
  EXPECT_EQ(run.installer.getFullname(name, sizeof name), 0);
  EXPECT_STREQ(name, "Old Product");
  EXPECT_EQ(run.installer.getRecords().fileSets().count, 1);
  EXPECT_EQ(run.installer.getRecords().files().count, 2);
}

TEST(UninstallationSetup, ALogWithoutVariablesFallsBackToTheDefaultValues) {
  ActionLogRun run;
  ASSERT_TRUE(testsupport::writeWholeFile(run.descriptionPath, kDescription));
  run.openActionLog("%s\r\nC:\\backup.bin\r\n");
  run.load(&run.progress);
  EXPECT_EQ(run.failure, "");
  std::vector<std::string> expected = kAllSteps;
  // The missing NUMVARS line is logged and does not end the load, which goes on to DefValues as an
  // additional step.
  expected.push_back("ERROR: No variable number found in the provided log file!");
  expected.push_back("Uninstall: Initializing default values");
  EXPECT_EQ(run.progress.lines(), expected);
  EXPECT_EQ(run.installer.value("INSTALLDIR"), "C:\\Default");
}

TEST(UninstallationSetup, EachFailingStepThrowsItsMessage) {
  struct Row {
    const char *name;
    const char *description; // null: no file
    const char *actionLog;   // null: none open
    std::string thrownPrefix;
    // How many lines of kAllSteps are logged before the failure: 0 without an open log, as that is
    // checked first, 3 when the parse fails, 6 when neither source gives variables.
    size_t steps;
    std::vector<std::string> extraLines;
  } rows[] = {
      {"no open action log", kDescription, nullptr, "ERROR: Uninstallation action file is NOT opened!", 0, {}},
      {"empty action log",
       kDescription,
       "",
       "ERROR: Unable to obtain installation file from action log",
       1,
       {"Could not obtain installation file from action log"}},
      {"missing description", nullptr, "%s\r\n", "ERROR: Unable to read installation file ", 2, {}},
      {"description with an XML error",
       "<QuirnGroupInstallation Name=x><ProductDesc/></QuirnGroupInstallation>",
       "%s\r\n",
       "ERROR: Error parsing installation file: Missing opening quotation",
       3,
       {}},
      {"no product description",
       "<QuirnGroupInstallation/>",
       "%s\r\n",
       "ERROR: Unable to get product description",
       4,
       {}},
      {"neither saved variables nor default values",
       "<QuirnGroupInstallation><ProductDesc/></QuirnGroupInstallation>",
       "%s\r\n",
       "ERROR: Unable to initialize default values",
       6,
       {"ERROR: No variable number found in the provided log file!", "Uninstall: Initializing default values"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ActionLogRun run;
    if (row.description) {
      ASSERT_TRUE(testsupport::writeWholeFile(run.descriptionPath, row.description));
    }
    if (row.actionLog)
      run.openActionLog(row.actionLog);
    run.load(&run.progress);
    // Compared as a prefix because some messages go on with details such as the path.
    EXPECT_EQ(run.failure.substr(0, row.thrownPrefix.size()), row.thrownPrefix) << run.failure;
    std::vector<std::string> expected(kAllSteps.begin(), kAllSteps.begin() + static_cast<long>(row.steps));
    expected.insert(expected.end(), row.extraLines.begin(), row.extraLines.end());
    EXPECT_EQ(run.progress.lines(), expected);
  }
  SCOPED_TRACE("the read failure names the path");
  ActionLogRun run;
  run.openActionLog("%s\r\n");
  // No description was written, so the reading fails; a null log must not get in the way of the
  // message.
  run.load(nullptr);
  EXPECT_NE(run.failure.find(run.descriptionPath + " (error: "), std::string::npos) << run.failure;
}

// Whether the named description is read is the file-trust decision's (owner and DACL on
// Windows): one that ordinary users can change is never parsed.
TEST(UninstallationSetup, DescriptionThatOrdinaryUsersCanChangeIsNotRead) {
  ActionLogRun run;
  ASSERT_TRUE(testsupport::writeWholeFile(run.descriptionPath, kDescription));
  run.openActionLog("%s\r\nC:\\backup.bin\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\Old\r\n");
  // A named object, so that it lasts through the load below.
  testsupport::UnprotectedFile unprotected(run.descriptionPath);
  run.load(&run.progress);
  EXPECT_NE(run.failure.find("The installation description " + run.descriptionPath +
                             " can be changed by ordinary users; it is not used"),
            std::string::npos)
      << run.failure;
  // Two steps are logged: the refusal falls within the reading, before the parse is announced. The
  // variables come last, so INSTALLDIR is not set although the log saves it.
  EXPECT_EQ(run.progress.lines(), std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + 2));
  EXPECT_EQ(run.installer.value("INSTALLDIR"), "<none>");
}

// The description a log names must be one: a text around its element (as an action log is, whose
// records follow its first line), another root or the log itself is refused, and nothing of it is
// taken.
TEST(UninstallationSetup, OnlyADescriptionIsTakenAsTheLogsDescription) {
  const std::string tail = "\r\nC:\\backup.bin\r\nNUMVARS\t0\r\n";
  struct Row {
    const char *name;
    std::string description; // empty: the log names itself
    const char *reason;
  } rows[] = {
      {"a path line before the element", "C:\\x.log\r\n" + std::string(kDescription), "no description"},
      {"records after the element", std::string(kDescription) + "\r\nFILE\tCREATE\tC:\\x", "no description"},
      {"another root", "<OtherInstallation><Desc/></OtherInstallation>", "no QuirnGroupInstallation"},
      {"the log itself", "", "names itself"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ActionLogRun run;
    if (row.description.empty()) {
      // Set before openActionLog, which substitutes it, so that the log's first line is its own
      // path. A complete description also follows the records: a parser that skipped ahead to the
      // first element would find a FileSet there.
      run.descriptionPath = run.folder.file("install.log");
      run.openActionLog("%s" + tail + kDescription + "\r\n");
    } else {
      ASSERT_TRUE(testsupport::writeWholeFile(run.descriptionPath, row.description));
      run.openActionLog("%s" + tail);
    }
    run.load(nullptr);
    EXPECT_NE(run.failure.find(row.reason), std::string::npos) << run.failure;
    // FindTag gives -1 when there is no such tag.
    EXPECT_EQ(run.installer.getDescription().FindTag("FileSet", -1), -1) << "nothing of it is taken";
  }
}

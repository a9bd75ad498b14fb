/*
 * Checks how variables are read back from an action log: a description line, a backup line, then a
 * NUMVARS line whose count says how many tab-separated VAR lines follow. The tests write such logs
 * into a scratch folder and read them through an open file, the installer's own adopted log, the
 * log of a previous installation, and a lookup of one variable by path. A previous installation's
 * log must also pass checks on its files and its product before it sets anything. The last tests
 * take the backup path from the log's second line through PrepareUninstall.
 */
#include "engine/Installer.h"
#include "foundation/UniqueFile.h"

#include "engine/InstallerUI.h"
#include "foundation/TextEncoding.h"
#include "tests/engine/VariableTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// The count is written in hexadecimal: 0x10 is 16, so V0 to V15 are read with twice their index,
// V9 as 18. A reader that took it as decimal would stop at 0 and set none.
std::string hexBlock() {
  std::string text = "desc.xml\r\nbackup.bin\r\nNUMVARS\t0x10\r\n";
  for (int i = 0; i < 16; ++i)
    text += "VAR\tV" + std::to_string(i) + "\t" + std::to_string(i * 2) + "\r\n";
  return text;
}

struct BlockRow {
  const char *name;
  std::string content;
  const char *error;                                         // null: no exception
  std::vector<std::pair<const char *, const char *>> values; // "<none>" for not set
  // The complete log, so that an unexpected line fails the row too.
  std::vector<std::string> logLines;
};

TEST(ActionLogVariables, ReadsTheBlockTable) {
  // Reading ends with the announced count, so REST is left alone. A value keeps its trailing
  // blanks but loses CRLF or LF, and it ends at the next tab: VAR, M, an empty field and m give M
  // the empty text. A malformed line uses up one of the count: with 2 announced, JUNK and H
  // suffice and no end of file is reported. Values read before an early end of file stay set.
  // NUMVARS must begin its line.
  const BlockRow rows[] = {
      {"two variables, the second ending in blanks it keeps",
       "d.xml\r\nb.bin\r\nNUMVARS\t2\r\nVAR\tA\t1\r\nVAR\tB\tx y  \r\nREST\r\n",
       nullptr,
       {{"A", "1"}, {"B", "x y  "}, {"REST", "<none>"}},
       {}},
      {"lines ending in LF alone",
       "d\nb\nNUMVARS\t2\nVAR\tL\tlf \nVAR\tM\t\tm\n",
       nullptr,
       {{"L", "lf "}, {"M", ""}},
       {}},
      {"hex count announces sixteen lines", hexBlock(), nullptr, {{"V0", "0"}, {"V9", "18"}, {"V15", "30"}}, {}},
      {"empty value sets the empty text",
       "d\r\nb\r\nNUMVARS\t2\r\nVAR\tE\t\r\nVAR\tF\tf\r\n",
       nullptr,
       {{"E", ""}, {"F", "f"}},
       {}},
      {"tab-less empty value", "d\r\nb\r\nNUMVARS\t1\r\nVAR\tG\r\n", nullptr, {{"G", ""}}, {}},
      {"bad line is logged and skipped",
       "d\r\nb\r\nNUMVARS\t2\r\nJUNK\tX\r\nVAR\tH\th\r\n",
       nullptr,
       {{"H", "h"}, {"X", "<none>"}},
       {"ERROR: Format error in variable format in log file (Read buff: JUNK\tX)"}},
      {"end of file after a partial block",
       "d\r\nb\r\nNUMVARS\t3\r\nVAR\tP\t1\r\nVAR\tQ\t2\r\n",
       "ERROR: Encountered EOF before expected number of variables (3)!",
       {{"P", "1"}, {"Q", "2"}},
       {}},
      {"no head line",
       "d\r\nb\r\nVAR\tA\t1\r\n",
       "ERROR: No variable number found in the provided log file!",
       {{"A", "<none>"}},
       {}},
      {"head line without count",
       "d\r\nb\r\nx NUMVARS\t2\r\n",
       "ERROR: Error parsing the number of variables in log file!",
       {},
       {}},
  };
  for (const BlockRow &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("install.log");
    ASSERT_TRUE(writeWholeFile(path, row.content));
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    FILE *file = fopenUtf8(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ErrorRef error = installer.readLogVariables(file);
    // readLogVariables borrows the file and leaves it open; the test opened it and closes it.
    fclose(file);
    EXPECT_EQ(error ? error.get()->message : "", std::string(row.error ? row.error : ""));
    for (const auto &expected : row.values) {
      SCOPED_TRACE(expected.first);
      EXPECT_EQ(installer.value(expected.first), expected.second);
    }
    EXPECT_EQ(log.lines(), row.logLines);
  }
}

TEST(ActionLogVariables, NullFileIsAnError) {
  VariableTestInstaller installer;
  ErrorRef error = installer.readLogVariables(nullptr);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.get()->message, "ERROR: Invalid file handle for reading values from log!");
}

// The same missing head line as in the table, but read through the installer's own log: the error
// becomes a log line and the result -1, with no ErrorRef for the caller.
TEST(ActionLogVariables, OpenLogFailureIsLoggedAndGivesMinusOne) {
  ScratchFolder folder;
  std::string path = folder.file("broken.log");
  ASSERT_TRUE(writeWholeFile(path, "d\r\nb\r\n"));
  VariableTestInstaller installer;
  VariableTestLog log;
  installer.setLogConsole(&log, 1);
  installer.adoptActionLog(UniqueFile(fopenUtf8(path.c_str(), "rb")));
  ASSERT_TRUE(installer.hasOwnActionLog());
  EXPECT_EQ(installer.readActionLogVariables(), -1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: No variable number found in the provided log file!"});
}

// This installer has no description of its own, and the previous log is still read.
TEST(ActionLogVariables, PreviousInstallationReadsNamedLogOrFails) {
  ScratchFolder folder;
  std::string path = folder.file("previous.log");
  ASSERT_TRUE(writeWholeFile(path, "d\r\nb\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\Old\r\n"));
  VariableTestInstaller installer;
  ErrorRef error = installer.readPreviousInstallationVariables(path.c_str());
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(installer.value("INSTALLDIR"), "C:\\Old");
  std::string missing = folder.file("missing.log");
  error = installer.readPreviousInstallationVariables(missing.c_str());
  ASSERT_TRUE(error);
  EXPECT_EQ(std::string(error.get()->message), "ERROR: Opening action file (" + missing + ")");
}

// The variables of a previous installation's log steer this one: a log or a description that
// ordinary users could have changed, or a log of another product, is refused and sets nothing.
TEST(ActionLogVariables, PreviousInstallationLogThatIsNotTrustedIsRefused) {
  struct Row {
    const char *name;
    const char *product; // the Fullname of the description the log names
    bool logUnprotected;
    bool descriptionUnprotected;
    // Whether the log is read: one unprotected file or a different Fullname is enough to refuse
    // it.
    bool read;
  } rows[] = {
      {"log and description of this product", "Mine", false, false, true},
      {"log that ordinary users can change", "Mine", true, false, false},
      {"description that ordinary users can change", "Mine", false, true, false},
      {"log of another product", "Victim", false, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string description = folder.file("install.xml");
    std::string path = folder.file("previous.log");
    ASSERT_TRUE(writeWholeFile(description, std::string("<QuirnGroupInstallation><Desc><ProductDesc><Fullname>") +
                                                row.product +
                                                "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>"));
    ASSERT_TRUE(writeWholeFile(path, description + "\r\nb\r\nNUMVARS\t1\r\nVAR\tINSTALLDIR\tC:\\victim2\r\n"));
    VariableTestInstaller installer;
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(
        "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Mine</Fullname></ProductDesc></Desc>"
        "</QuirnGroupInstallation>",
        -1, 127);
    ASSERT_FALSE(error);
    // Set beforehand so that a refusal can be told from an overwrite: C:\Mine must still stand
    // when the log's C:\victim2 was not taken.
    installer.setVariable("INSTALLDIR", "C:\\Mine");
    testsupport::UnprotectedFile logRefused(row.logUnprotected ? path : std::string("<none>"));
    testsupport::UnprotectedFile descriptionRefused(row.descriptionUnprotected ? description : std::string("<none>"));
    error = installer.readPreviousInstallationVariables(path.c_str());
    std::string message = error ? error.get()->message : "<read>";
    EXPECT_EQ(installer.value("INSTALLDIR"), row.read ? "C:\\victim2" : "C:\\Mine");
    if (row.read)
      EXPECT_EQ(message, "<read>");
    else
      EXPECT_EQ(message.find("ERROR: The previous installation's variables are not read: "), 0u) << message;
  }
}

// The lookup is static and takes the log's path, so no installer is set up. The name is compared
// with its case: appdir does not find AppDir, and the buffer, empty at the start, is still empty
// then.
TEST(ActionLogVariables, SingleVariableNeedsExactCase) {
  ScratchFolder folder;
  std::string path = folder.file("other.log");
  ASSERT_TRUE(writeWholeFile(path, "d\r\nb\r\nNUMVARS\t2\r\nVAR\tAppDir\tC:\\App  \r\nVAR\tLang\ten\n"));
  struct Row {
    const char *name;
    const char *variable;
    bool found;
    const char *value;
  } rows[] = {
      {"exact name, its trailing blanks kept", "AppDir", true, "C:\\App  "},
      {"second line, ending in LF alone", "Lang", true, "en"},
      {"other case", "appdir", false, ""},
      {"absent", "None", false, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[64] = "";
    EXPECT_EQ(Installer::readLogVariable(path.c_str(), row.variable, buffer, sizeof buffer), row.found);
    EXPECT_STREQ(buffer, row.value);
  }
  char small[4] = "";
  EXPECT_TRUE(Installer::readLogVariable(path.c_str(), "AppDir", small, sizeof small));
  EXPECT_STREQ(small, "C:\\");
  EXPECT_FALSE(Installer::readLogVariable(folder.file("none.log").c_str(), "AppDir", small, sizeof small));
  EXPECT_FALSE(Installer::readLogVariable(nullptr, "AppDir", small, sizeof small));
}

TEST(ActionLogVariables, TrimsEveryTrailingSpaceKind) {
  char text[] = "name \t\r\n\v\f";
  trimTrailingWhiteSpace(text);
  EXPECT_STREQ(text, "name");
  // A text of blanks alone must stop at its first character and become empty; null is accepted
  // below.
  char blank[] = "  ";
  trimTrailingWhiteSpace(blank);
  EXPECT_STREQ(blank, "");
  trimTrailingWhiteSpace(nullptr);
}

} // namespace

namespace {

// Records the tag of each RunFiles call, runs nothing and reports success with 0.
class PrepareInstaller : public VariableTestInstaller {
public:
  int RunFiles(InstallerUI *, const char *tag) override {
    runs.push_back(tag ? tag : "<null>");
    return 0;
  }
  std::vector<std::string> runs;
};

// Three installers show where the backup path can come from: the log's second line with its blanks
// trimmed, the given path without a log, or neither, which is a warning and still 0.
TEST(PrepareUninstall, TakesTheBackupLineOnceAndRunsPreUninstallOnce) {
  ScratchFolder folder;
  std::string path = folder.file("install.log");
  ASSERT_TRUE(writeWholeFile(path, "C:\\desc.xml\r\nC:\\backup.bin  \r\nNUMVARS\t0\r\n"));
  PrepareInstaller installer;
  UniqueFile logFile(fopenUtf8(path.c_str(), "rb"));
  ASSERT_TRUE(logFile);
  EXPECT_EQ(installer.PrepareUninstall(noFrontEnd(), logFile.get(), nullptr), 0);
  EXPECT_STREQ(installer.getBackupFilePath(), "C:\\backup.bin");
  // The second call changes nothing: the path from the log stays although another is given, and
  // PreUninstall is not run again.
  EXPECT_EQ(installer.PrepareUninstall(noFrontEnd(), logFile.get(), "D:\\other.bin"), 0);
  EXPECT_STREQ(installer.getBackupFilePath(), "C:\\backup.bin");
  EXPECT_EQ(installer.runs, std::vector<std::string>{"PreUninstall"});

  PrepareInstaller given;
  // Shared by the next two installers: the single expected line also shows that a given path logs
  // nothing.
  VariableTestLog log;
  given.setLogConsole(&log, 1);
  EXPECT_EQ(given.PrepareUninstall(noFrontEnd(), nullptr, "D:\\given.bin"), 0);
  EXPECT_STREQ(given.getBackupFilePath(), "D:\\given.bin");
  PrepareInstaller bare;
  bare.setLogConsole(&log, 1);
  EXPECT_EQ(bare.PrepareUninstall(noFrontEnd(), nullptr, nullptr), 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARNING: PrepareUninstall called without open action log and no specified backup file!"});
  EXPECT_EQ(bare.runs, std::vector<std::string>{"PreUninstall"});
}

// The whole first line has to be consumed before the second is taken as the backup. A reader that
// went on from its bound would take the rest, C:\Windows\forged.bin, for the second line.
TEST(PrepareUninstall, ALongFirstLineNeverNamesTheBackup) {
  ScratchFolder folder;
  std::string path = folder.file("long.log");
  // The tail of the first line past the reader's bound looks like a path of its own.
  ASSERT_TRUE(
      writeWholeFile(path, std::string(2603, 'd') + "C:\\Windows\\forged.bin\r\nC:\\backup.bin\r\nNUMVARS\t0\r\n"));
  PrepareInstaller installer;
  UniqueFile logFile(fopenUtf8(path.c_str(), "rb"));
  ASSERT_TRUE(logFile);
  EXPECT_EQ(installer.PrepareUninstall(noFrontEnd(), logFile.get(), nullptr), 0);
  EXPECT_STREQ(installer.getBackupFilePath(), "C:\\backup.bin");
}

} // namespace

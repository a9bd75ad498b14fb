// A RunFiles child planned from the description as data, with no machine touched: its kind,
// target, start flags, destination and result variable.
#include "engine/procedures/RunFilesPlan.h"

#include "engine/Installer.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses a description and keeps the node numbers of PostInstall's children in the order they are
// written, so a test can ask for a child by position. DIR and ON are set after the parse, so the
// placeholders in the XML are still unexpanded until a child is planned.
struct Planner {
  enginetest::MachinelessInstaller installer;
  enginetest::RecordingLog log;
  std::vector<int> children;

  explicit Planner(const char *xml) {
    // The log is attached before anything is parsed or planned, so the tests can look up warnings
    // from either step.
    installer.setLogConsole(&log, 0);
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml, -1, 127);
    // A failed parse does not stop the constructor; children may then be missing, and plan() fails
    // on its index.
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    installer.setVariable("DIR", "C:\\Quirn Plan Never Made");
    installer.setVariable("ON", "1");
    DynArray<int> found;
    installer.getDescription().GetChildren(installer.getDescription().FindTag("PostInstall", -1), found);
    for (int i = 0; i < found.count; ++i)
      children.push_back(found.items[i]);
  }
  // Each call plans afresh against the installer's current variables, and at() throws on a
  // position that does not exist instead of reading past the end.
  PlannedRunFile plan(size_t i) { return planRunFile(installer, "PostInstall", children.at(i)); }
};

} // namespace

TEST(RunFilesPlan, ChildrenArePlannedWithTheirKindTargetAndStartFlags) {
  // In this raw string a backslash is written once, so the CopyFile Dest really holds two after
  // [DIR], while the expected texts below use ordinary literals where "\\" is one.
  Planner p(R"(<QuirnGroupInstallation><PostInstall>
    <RunProgram Arguments="-x [ON]" WorkDir="[DIR]/work" Wait="1" AsRoot="0" Asynchronous="[ON]" ProgressUpdate="5" ErrorOutput="0" ResultVariable="CODE" Log="Running [ON]">[DIR]/bin//tool.exe</RunProgram>
    <openurl Details="NoExpansion">https://example.invalid/[ON]//x</openurl>
    <CopyFile Dest="[DIR]\\copy">[DIR]\a.txt</CopyFile>
    <CreateFile Dest="[DIR]" StripExeExt="1" ExpandVarsInFile="0" FileMod="0755">alias.sh</CreateFile>
    <CreateFile Dest="[DIR]" FileMod="rwx">bad-mode</CreateFile>
    <RemoveDir Details="Recursive;Uppercase">[DIR]\old</RemoveDir>
    <RemoveDir>[UNSET_PLAN_VARIABLE]\old</RemoveDir>
    <RunProgramEx/>
    <RunProgram Log="shown, nothing runs"/>
    <Rename Details="Bogus">x</Rename>
  </PostInstall></QuirnGroupInstallation>)");
  const std::string dir = "C:\\Quirn Plan Never Made";

  PlannedRunFile run = p.plan(0);
  EXPECT_EQ(run.kind, RunFileKind::kRunProgram);
  EXPECT_TRUE(run.runs);
  // Forward slashes become backslashes and the doubled one shrinks: [DIR]/bin//tool.exe ends in
  // \bin\tool.exe.
  EXPECT_EQ(run.target, dir + "\\bin\\tool.exe");
  EXPECT_EQ(run.arguments, "-x 1");
  EXPECT_TRUE(run.argumentsGiven);
  EXPECT_EQ(run.workDir, dir + "\\work");
  // The bits add up to 0x3A. AsRoot="0" contributes none, and Asynchronous="[ON]" counts because
  // it is expanded to 1 before it is tested.
  EXPECT_EQ(run.runFlags, 2 | 8 | 0x10 | 0x20) << "Wait, Asynchronous, ProgressUpdate and no error output";
  // The planned interval is ten times the attribute: ProgressUpdate="5" gives 50.
  EXPECT_EQ(run.pollInterval, 50);
  EXPECT_EQ(run.resultVariable, "CODE");
  EXPECT_TRUE(run.showLine);
  EXPECT_EQ(run.shown, "Running 1");

  PlannedRunFile url = p.plan(1);
  EXPECT_EQ(url.kind, RunFileKind::kOpenUrl) << "the kind is found without regard to case";
  EXPECT_EQ(url.target, "https://example.invalid/[ON]//x") << "a URL is taken as written, not made a path";
  // The given flags tell an attribute that is absent from one whose text is empty.
  EXPECT_FALSE(url.argumentsGiven);
  EXPECT_FALSE(url.workDirGiven);
  EXPECT_EQ(url.runFlags, 0);

  PlannedRunFile copy = p.plan(2);
  EXPECT_EQ(copy.kind, RunFileKind::kCopyFile);
  EXPECT_EQ(copy.destination, dir + "\\copy");
  EXPECT_FALSE(copy.destinationBlank);

  PlannedRunFile created = p.plan(3);
  EXPECT_EQ(created.kind, RunFileKind::kCreateFile);
  // Unlike the other file kinds, the target here stays the bare name from the element's text; the
  // folder comes separately from Dest.
  EXPECT_EQ(created.target, "alias.sh");
  EXPECT_EQ(created.destination, dir);
  EXPECT_TRUE(created.stripExtension);
  EXPECT_FALSE(created.expandVariables);
  // The digits are read as octal, so "0755" becomes 0755 (493 in decimal), not 755.
  EXPECT_EQ(created.fileMode, 0755u);
  EXPECT_EQ(p.plan(4).fileMode, 0444u) << "a mode that does not parse keeps the default";

  PlannedRunFile removed = p.plan(5);
  EXPECT_EQ(removed.kind, RunFileKind::kRemoveDir);
  // Uppercase applies after expansion, so the value of DIR is raised too, not just the text
  // written in the element.
  EXPECT_EQ(removed.target, "C:\\QUIRN PLAN NEVER MADE\\OLD");
  EXPECT_EQ(removed.details, kRunRecursive | kRunUppercase);
  EXPECT_TRUE(removed.resolved);
  // If the unset name were simply dropped, the target would be \old, a folder at the root of the
  // drive; resolved lets the caller tell that case apart.
  EXPECT_FALSE(p.plan(6).resolved) << "a folder named by a variable that is not set is never removed";

  PlannedRunFile extended = p.plan(7);
  EXPECT_EQ(extended.kind, RunFileKind::kRunProgramEx);
  EXPECT_TRUE(extended.runs) << "RunProgramEx needs no text";

  PlannedRunFile empty = p.plan(8);
  EXPECT_EQ(empty.kind, RunFileKind::kRunProgram);
  EXPECT_FALSE(empty.runs) << "a RunProgram without a program runs nothing";
  // The Log text is planned even when nothing runs, so the line can still be shown.
  EXPECT_EQ(empty.shown, "shown, nothing runs");

  PlannedRunFile unknown = p.plan(9);
  EXPECT_EQ(unknown.kind, RunFileKind::kUnknown);
  EXPECT_FALSE(unknown.runs);

  // These warnings are written while children 4 and 9 are planned, so the checks must follow those
  // plan() calls.
  EXPECT_TRUE(p.log.has("WARNING: Failed to parse file modification - provided string: rwx")) << p.log.text;
  EXPECT_TRUE(p.log.has("WARNING: Unrecognized details flag (Bogus) for tag Rename")) << p.log.text;
  EXPECT_TRUE(p.log.has("WARNING: Unknown action (skipped): Rename")) << p.log.text;
}

// A child is planned when its turn comes: a variable that an earlier child set is seen.
TEST(RunFilesPlan, ChildSeesTheVariablesSetBeforeItsTurn) {
  Planner p(R"(<QuirnGroupInstallation><PostInstall>
    <RunProgram Arguments="[CODE]">tool.exe</RunProgram>
  </PostInstall></QuirnGroupInstallation>)");
  p.installer.setVariable("CODE", "first");
  EXPECT_EQ(p.plan(0).arguments, "first");
  p.installer.setVariable("CODE", "second");
  // The same child of the same Planner gives a new result, which proves that no expanded text is
  // kept from the first plan.
  EXPECT_EQ(p.plan(0).arguments, "second");
}

// Each file change is planned with the paths that its records name: the file or folder it
// writes or removes, and the destination it copies or creates into.
TEST(RunFilesPlan, FileChangesArePlannedWithThePathsTheyChange) {
  struct Row {
    const char *name;
    const char *element;
    RunFileKind kind;
    bool runs;
    std::string target;
    std::string destination;
    int details;
  };
  const std::string dir = "C:\\Quirn Plan Never Made";
  // The rows are ordinary literals: four backslashes in the CopyFile Dest are two in the XML and
  // one in the expected path. NoPathCorrection keeps the forward slash, and a single trailing
  // backslash on a folder survives correction.
  const Row rows[] = {
      {"removed file", "<RemoveFile>[DIR]/old//a.txt</RemoveFile>", RunFileKind::kRemoveFile, true,
       dir + "\\old\\a.txt", "", 0},
      {"removed file as written", "<RemoveFile Details=\"NoPathCorrection\">[DIR]/old</RemoveFile>",
       RunFileKind::kRemoveFile, true, dir + "/old", "", kRunNoPathCorrection},
      {"removed file without a name", "<RemoveFile/>", RunFileKind::kRemoveFile, false, "", "", 0},
      {"copied file", "<CopyFile Dest=\"[DIR]\\\\sub\\copy.txt\">[DIR]\\a.txt</CopyFile>", RunFileKind::kCopyFile, true,
       dir + "\\a.txt", dir + "\\sub\\copy.txt", 0},
      {"created file", "<CreateFile Dest=\"[DIR]\\data\">alias.ini</CreateFile>", RunFileKind::kCreateFile, true,
       "alias.ini", dir + "\\data", 0},
      {"removed empty folder", "<RemoveDir>[DIR]\\cache</RemoveDir>", RunFileKind::kRemoveDir, true, dir + "\\cache",
       "", 0},
      {"removed folder with its files", "<RemoveDir Details=\"Recursive\">[DIR]\\cache\\</RemoveDir>",
       RunFileKind::kRemoveDir, true, dir + "\\cache\\", "", kRunRecursive},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Planner p(
        (std::string("<QuirnGroupInstallation><PostInstall>") + row.element + "</PostInstall></QuirnGroupInstallation>")
            .c_str());
    PlannedRunFile planned = p.plan(0);
    EXPECT_EQ(planned.kind, row.kind);
    EXPECT_EQ(planned.runs, row.runs);
    // A row that runs nothing is checked for its kind only; its path columns are placeholders.
    if (!row.runs)
      continue;
    EXPECT_EQ(planned.target, row.target);
    EXPECT_EQ(planned.destination, row.destination);
    EXPECT_EQ(planned.details, row.details);
  }
}

// Values from outside the description reach the program's arguments as data, one argument each
// (escaped for cmd.exe too when cmd.exe reads the line); the description's own values and text
// stay as written; a line break that cmd.exe would run as a command stops the program; the log's
// line masks a password after it is escaped.
TEST(RunFilesPlan, OutsideValuesBecomeOneArgumentEach) {
  Planner p(R"(<QuirnGroupInstallation><DefValues>
    <Value Name="FLAGS" DataType="value">/q /norestart</Value>
    <Value Name="FROM_ENV" DataType="expandvar">[$QUIRN_PLAN_OUTSIDE]</Value>
  </DefValues><PostInstall>
    <RunProgram Arguments="[FLAGS] --to=[ANSWER] [FROM_ENV]">C:\tool.exe</RunProgram>
    <RunProgram Arguments="/c copy [ANSWER] &quot;[DIR]\x&quot;">cmd.exe</RunProgram>
    <RunProgram Arguments="/c echo [BROKEN]">C:\x\setup.bat</RunProgram>
    <RunProgram Arguments="--user [PASSWORD]">C:\tool.exe</RunProgram>
  </PostInstall></QuirnGroupInstallation>)");
  // The variable exists only while the default values are read. The plan below still sees "a & b",
  // so the value is taken at that moment and not looked up again when a child is planned.
  SetEnvironmentVariableA("QUIRN_PLAN_OUTSIDE", "a & b");
  // Parsing alone does not set the DefValues; without this call FLAGS and FROM_ENV would have no
  // value to expand.
  ASSERT_EQ(p.installer.readDefaultValues(p.installer.getDescription()), 0);
  SetEnvironmentVariableA("QUIRN_PLAN_OUTSIDE", nullptr);
  p.installer.setVariable("ANSWER", "C:\\R&D Tools\\a.txt");
  p.installer.setVariable("BROKEN", "x\r\ndel C:\\y");
  p.installer.setVariable("PASSWORD", "p w&d");

  PlannedRunFile direct = p.plan(0);
  // FLAGS comes from the description, so it stays two switches. The quotes go around the outside
  // value alone, leaving --to= before them, and & needs no caret because cmd.exe does not read
  // this line.
  EXPECT_EQ(direct.arguments, "/q /norestart --to=\"C:\\R&D Tools\\a.txt\" \"a & b\"");
  EXPECT_TRUE(direct.refusedValue.empty());

  PlannedRunFile throughCmd = p.plan(1);
  // The quotes added around ANSWER and its & each get a caret for cmd.exe. [DIR] already stands
  // inside quotes written in the description, so it gets no second pair.
  EXPECT_EQ(throughCmd.arguments, "/c copy ^\"C:\\R^&D Tools\\a.txt^\" \"C:\\Quirn Plan Never Made\\x\"");

  PlannedRunFile refused = p.plan(2);
  // The refusal names the placeholder, not its value, and the arguments stay empty rather than
  // half built. The program here is a .bat file, which cmd.exe also reads.
  EXPECT_EQ(refused.refusedValue, "[BROKEN]");
  EXPECT_EQ(refused.arguments, "");

  PlannedRunFile secret = p.plan(3);
  EXPECT_EQ(secret.arguments, "--user \"p w&d\"");
  // The mask covers the added quotes as well and does not follow the length: "p w&d" is seven
  // characters with its quotes, yet eight asterisks are shown.
  EXPECT_EQ(secret.argumentsShown, "--user ********");
}

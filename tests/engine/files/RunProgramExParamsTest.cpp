/*
 * Checks how the children of a RunProgramEx element become start parameters, and how a program
 * start is reported in the log. The reading tests wrap their children in a small description, let
 * the installer read it and copy the outcome into plain strings. The reporting tests fill the
 * parameters by hand and call the report with an installer that records the start instead of
 * launching a process. Problems in a child element are logged as warnings and the reading goes on,
 * while a program name that can't be expanded ends it with an error.
 */
#include "engine/files/RunProgramExParams.h"

#include "engine/InstallerUI.h"
#include "tests/engine/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Records the start it is asked for and answers with the configured chain.
class StartingInstaller : public dialogtest::TestInstaller {
public:
  void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                  InstallerUI *, int pollInterval, KUtils::ThreadProcedure *, RunProgramExParams *params) override {
    // Joins what was passed into one line, so that a test can compare the whole call at once. A
    // null text shows as "<null>" and differs from an empty one, and missing parameters count as
    // -1.
    started = std::string(program) + "|" + (arguments ? arguments : "<null>") + "|" + std::to_string(runFlags) + "|" +
              (directory ? directory : "<null>") + "|" + std::to_string(pollInterval) + "|" +
              std::to_string(params ? params->arguments.count : -1);
    // The error is assigned in both cases, so a chain left from before doesn't survive a
    // successful start.
    error = failCode ? makeError("runProgram", failCode, "no such file") : ErrorRef();
  }
  std::string started;
  int failCode = 0;
};

// Keeps a string without a value apart from a filled one: the argument of an empty element prints
// as "<null>".
std::string text(const SharedString &s) { return s.c_str() ? s.c_str() : "<null>"; }

// The outcome in standard types. The installer and its parameters are gone when readParams
// returns, so nothing here may refer to them.
struct Read {
  int code = 0;
  std::string error;
  std::string program;
  std::vector<std::string> environment, pipes, arguments;
  int mode = 0, modeSet = 0;
  Lines log;
};

Read readParams(const std::string &children, const std::string &variables = "") {
  Read out;
  StartingInstaller installer;
  dialogtest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  dialogtest::parse(installer, "<QuirnGroupInstallation>" + variables + "<Run><RunProgramEx>" + children +
                                   "</RunProgramEx></Run></QuirnGroupInstallation>");
  // Set on the installer and not in the description, which matters for arguments: a value from
  // outside the description is put in quotes as one argument.
  installer.setVariable("DIR", "C:\\Program Files\\App");
  RunProgramExParams params;
  // A preset program path shows whether a FileName child replaced it or left it alone.
  SharedString program("caller.exe");
  ErrorRef error;
  installer.readRunProgramExParams(error, params, program, installer.getDescription().FindTag("RunProgramEx", -1));
  out.code = getErrorCode(error);
  out.error = error ? errorChainToString(error).c_str() : "";
  out.program = text(program);
  for (int i = 0; i < params.environment.count; ++i) {
    // Printed as flags, name and value, such as "2 PATH=x", in the order of the list.
    const EnvironmentSetting &e = params.environment.items[i];
    out.environment.push_back(std::to_string(e.flags) + " " + text(e.name) + "=" + text(e.value));
  }
  for (int i = 0; i < params.pipes.count; ++i) {
    const PipeSetting &p = params.pipes.items[i];
    // Printed as stream, destination and file, so "2 1 err.txt" is the error stream going to a
    // file.
    out.pipes.push_back(std::to_string(p.stream) + " " + std::to_string(p.destination) + " " + text(p.file));
  }
  for (int i = 0; i < params.arguments.count; ++i)
    out.arguments.push_back(text(params.arguments.items[i]));
  out.mode = params.systemErrorMode;
  out.modeSet = params.systemErrorModeSet;
  out.log = log.lines();
  return out;
}

// Looks for the text inside each line, so a part is enough, such as the bare "WARNING" for rows
// that must not log one.
bool logged(const Lines &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l.find(line) != std::string::npos)
      return true;
  return false;
}

TEST(RunProgramExParams, ReadsChildrenInDocumentOrder) {
  // Tag names are matched without regard to case, as the lower-case argument shows. In the file
  // name the doubled slash after the variable becomes a single backslash.
  Read r = readParams(
      R"(<FileName>[DIR]//bin\tool.exe</FileName><Argument>one</Argument><argument>[DIR]</argument>)"
      R"(<Environment Name="KEEP" Flags="keepcurrent"/><Environment Name="PATH" Flags="Append">;[DIR]</Environment>)"
      R"(<Environment Name="SET">v</Environment><Argument/>)");
  EXPECT_EQ(r.code, 0) << r.error;
  EXPECT_EQ(r.program, "C:\\Program Files\\App\\bin\\tool.exe");
  // DIR is no value of the description's own: it is one argument, quoted.
  EXPECT_EQ(r.arguments, (std::vector<std::string>{"one", "\"C:\\Program Files\\App\"", "<null>"}));
  // Without flags the number is 0, keepcurrent gives 1 and Append gives 2. KEEP needs no value
  // because of its flag, while a variable with neither is dropped in the next test.
  EXPECT_EQ(r.environment, (std::vector<std::string>{"1 KEEP=<null>", "2 PATH=;C:\\Program Files\\App", "0 SET=v"}));
}

TEST(RunProgramExParams, ChildProblemsAreWarningsAndDropTheChild) {
  struct Case {
    const char *name;
    std::string child;
    std::string warning;
    std::vector<std::string> pipes;
    int mode;
    int modeSet;
  };
  // The words for stream and destination also ignore case. A destination of void needs no file,
  // and a pipe with no destination named goes to a file. The error mode is read as hexadecimal, so
  // 8003 gives 0x8003, which is 32771. The last row shows that the condition is tested before the
  // tag name.
  const Case cases[] = {
      {"environment without name",
       R"(<Environment>v</Environment>)",
       "WARNING: [RunProgramEx] [Environment] Could not expand environment variable name: <unknown>",
       {},
       0,
       0},
      {"environment without value",
       R"(<Environment Name="A"/>)",
       "WARNING: [RunProgramEx] [Environment] Environment variable tag is missing a value",
       {},
       0,
       0},
      {"pipe without type",
       R"(<Pipe Dest="void"/>)",
       "WARNING: [RunProgramEx] [Pipe] Pipes require \"Type\" attribute",
       {},
       0,
       0},
      {"pipe of unknown type",
       R"(<Pipe Type="stdlog" Dest="void"/>)",
       "WARNING: [RunProgramEx] [Pipe] Unknown pipe type stdlog",
       {},
       0,
       0},
      {"pipe to void needs no content", R"(<Pipe Type="STDOUT" Dest="Void"/>)", "", {"1 0 <null>"}, 0, 0},
      {"pipe to a file without content",
       R"(<Pipe Type="stdout" Dest="file"/>)",
       "WARNING: [RunProgramEx] [Pipe] Invalid or no pipe destination file name provided",
       {},
       0,
       0},
      {"pipe to a file by default",
       R"(<Pipe Type="stderr">[DIR]\err.txt</Pipe>)",
       "",
       {"2 1 C:\\Program Files\\App\\err.txt"},
       0,
       0},
      {"pipe to an unknown destination",
       R"(<Pipe Type="stdin" Dest="net">x</Pipe>)",
       "WARNING: [RunProgramEx] [Pipe] Specified pipe destination is not supported: net",
       {},
       0,
       0},
      {"error mode read as hex", R"(<SystemErrorHandling>8003</SystemErrorHandling>)", "", {}, 0x8003, 1},
      {"error mode not a number",
       R"(<SystemErrorHandling>x</SystemErrorHandling>)",
       "WARNING: SystemErrorHandling data must be a number",
       {},
       0,
       0},
      {"error mode without data",
       R"(<SystemErrorHandling/>)",
       "WARNING: SystemErrorHandling requires node data",
       {},
       0,
       0},
      {"unknown child", R"(<Shell/>)", "WARNING: Unrecognized child tag in RunProgramEx encountered (Shell)", {}, 0, 0},
      {"a false condition skips even an unknown child", R"(<Shell Condition="0"/>)", "", {}, 0, 0},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    // The tested child stands between a valid file name and an argument, so a read that stopped at
    // it would lose the argument.
    Read r = readParams("<FileName>a.exe</FileName>" + row.child + "<Argument>after</Argument>");
    EXPECT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(r.arguments, std::vector<std::string>{"after"}) << "the later children are still read";
    EXPECT_EQ(r.pipes, row.pipes);
    EXPECT_EQ(r.mode, row.mode);
    // Tells a mode that was given from the default of 0. Rows with unusable data leave both at 0.
    EXPECT_EQ(r.modeSet, row.modeSet);
    if (!row.warning.empty())
      EXPECT_TRUE(logged(r.log, row.warning)) << row.warning;
    else
      EXPECT_FALSE(logged(r.log, "WARNING")) << (r.log.empty() ? "" : r.log.back());
  }
}

TEST(RunProgramExParams, UnexpandableFileNameFailsTheRead) {
  // The failure ends the read at once: the argument before the file name is already stored, the
  // one after it is not, and the caller's path is left as it was.
  Read r = readParams("<Argument>a</Argument><FileName>[NOT_DEFINED]</FileName><Argument>b</Argument>");
  EXPECT_EQ(r.code, -3);
  EXPECT_EQ(r.error, "[RunProgramEx] Could not expand the FileName tag data (missing variables?)");
  EXPECT_EQ(r.program, "caller.exe");
  EXPECT_EQ(r.arguments, std::vector<std::string>{"a"});

  Read none = readParams("<Argument>a</Argument>");
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.program, "caller.exe") << "without FileName the caller's path stays";

  StartingInstaller installer;
  RunProgramExParams params;
  SharedString program;
  ErrorRef error;
  // Nothing was parsed into this installer, so index 5 names no node. The read must report that
  // instead of using it.
  installer.readRunProgramExParams(error, params, program, 5);
  EXPECT_EQ(errorChainToString(error).c_str(), std::string("[RunProgramEx] Invalid input node index"));
  EXPECT_EQ(getErrorCode(error), -1);
}

TEST(RunProgramExParams, StartReportsAreExact) {
  struct Case {
    const char *name;
    int failCode;
    bool shortReport;
    const char *arguments;
    std::vector<const char *> extra;
    std::string line;
  };
  // The full report quotes the command line: the program, then the argument text, then the extra
  // arguments, with a space between them. Null or empty argument text adds nothing, not even a
  // space. The short report keeps only the code and leaves out the command line and the error
  // text.
  const Case cases[] = {
      {"full success with both argument kinds",
       0,
       false,
       "/quiet",
       {"x", "y"},
       "RunProgramEx was started: (0) \"C:\\t.exe /quiet x y\""},
      {"full success without arguments", 0, false, "", {}, "RunProgramEx was started: (0) \"C:\\t.exe\""},
      {"full failure",
       5,
       false,
       nullptr,
       {"x"},
       "ERROR: RunProgramEx was NOT started: (5 | [runProgram] no such file) \"C:\\t.exe x\""},
      {"short success", 0, true, "/quiet", {"x"}, "RunProgramEx was started: (0)"},
      {"short failure", 5, true, "/quiet", {}, "ERROR: RunProgramEx was NOT started: (5)"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    StartingInstaller installer;
    dialogtest::RecordingLog log;
    installer.setLogConsole(&log, 0);
    installer.failCode = row.failCode;
    RunProgramExParams params;
    for (const char *a : row.extra)
      params.arguments.append(SharedString(a));
    ErrorRef error;
    installer.reportProgramStart(error, "C:\\t.exe", row.arguments, "C:\\work", 0, &params, noFrontEnd(), 250,
                                 "RunProgramEx", row.shortReport);
    EXPECT_EQ(getErrorCode(error), row.failCode);
    // The start itself gets the argument text and the extra arguments separately. They are joined
    // only for the log line.
    EXPECT_EQ(installer.started, std::string("C:\\t.exe|") + (row.arguments ? row.arguments : "<null>") +
                                     "|0|C:\\work|250|" + std::to_string(row.extra.size()));
    // Must be fatal, because the next line takes the first entry and an empty log has none.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], row.line);
  }
}

// The value is hidden because a password field of a dialog names the variable that holds it, so
// the dialog, the field and the variable must all be in place before the report.
TEST(RunProgramExParams, StartReportMasksPasswordFields) {
  StartingInstaller installer;
  dialogtest::RecordingLog log;
  installer.setLogConsole(&log, 0);
  installer.getRecordsForUpdate().dialogs().append(DialogDesc());
  DialogFieldDesc field;
  field.kind = kFieldPassword;
  strcpy(field.variable, "DB_PASSWORD");
  installer.getRecords().dialogs().items[0].fields.append(field);
  ASSERT_EQ(installer.setVariableByPath("DB_PASSWORD", "s3cret", nullptr, 0, nullptr), 0);
  RunProgramExParams params;
  params.arguments.append(SharedString("-p=s3cret"));
  ErrorRef error;
  installer.reportProgramStart(error, "db.exe", "--user=admin --password=s3cret", nullptr, 0, &params, noFrontEnd(), 0,
                               "RunProgram", false);
  ASSERT_EQ(log.lines().size(), 1u);
  // The value is replaced wherever it stands, in the argument text and in the extra arguments.
  // Eight asterisks stand for its six characters, so the mask doesn't follow its length, and the
  // other arguments stay readable.
  EXPECT_EQ(log.lines()[0], "RunProgram was started: (0) \"db.exe --user=admin --password=******** -p=********\"");
}

} // namespace

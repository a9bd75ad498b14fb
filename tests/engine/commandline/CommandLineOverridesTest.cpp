/*
 * Checks the rules an installer description can set for its command line: printing a text,
 * requiring or verifying an argument, and refusing options that are not admitted. runOverrides()
 * builds an installer from an XML fragment, gives it parsed options and lets MessageUI record what
 * reaches the front end. The tests compare that record and the resulting code, where 0 means the
 * installation goes on and 1 that it ends early. The last ones cover faulty or absent descriptions
 * and an installer without an option list.
 */
#include "engine/commandline/CommandLineOverrides.h"

#include "engine/InstallerUI.h"
#include "tests/engine/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dialogtest::Calls;
using Texts = std::vector<std::string>;

// Records every message and exit code the overrides hand to the front end.
class MessageUI : public dialogtest::RecordingUI {
public:
  explicit MessageUI(Calls &calls) : RecordingUI(calls) {}
  int showMessage(const char *text, const char *caption, int severity, int flags) override {
    calls.push_back(std::string("message [") + (caption ? caption : "<none>") + "] " + std::to_string(severity) + " " +
                    std::to_string(flags) + " " + (text ? text : "<null>"));
    return 0;
  }
  // Recorded in the same list as the messages, so the tests also see that the message comes before
  // the exit code.
  void setExitCode(int code) override { calls.push_back("exit " + std::to_string(code)); }
  int isGraphical() override { return graphical; }
  // Answers isGraphical(), from which the variable GUI_INSTALL gets its value.
  int graphical = 0;
};

// What one run left behind. The where text is there for failure output: a code other than the
// expected one then shows its origin.
struct OverrideRun {
  int code = 0;
  std::string where;
  Calls calls;
  std::vector<std::string> log;
};

OverrideRun runOverrides(const std::string &overrides, const Texts &arguments, int graphical = 0) {
  OverrideRun run;
  dialogtest::TestInstaller installer;
  dialogtest::RecordingLog log;
  // Attached before the description is parsed, so warnings from any later step are caught.
  installer.setLogConsole(&log, 0);
  dialogtest::parse(installer, "<QuirnGroupInstallation>" + overrides + "</QuirnGroupInstallation>");
  DynArray<SharedString> items;
  for (const std::string &a : arguments)
    items.append(SharedString(a.c_str()));
  CommandLineOptionList options;
  EXPECT_EQ(options.parse(items), 0);
  installer.setCommandLineOptions(&options);
  MessageUI ui(run.calls);
  ui.graphical = graphical;
  ErrorRef error;
  installer.executeCommandLineOverrides(error, &ui);
  // An early end comes back through the error object with code 1, so a set error need not mean a
  // failure here.
  run.code = getErrorCode(error);
  if (error) {
    run.where = error.get()->where ? error.get()->where : "<none>";
    if (error.get()->message[0])
      run.where += std::string(": ") + error.get()->message;
  }
  run.log = log.lines();
  // The option list is declared after the installer and is destroyed before it, so the installer's
  // pointer to it is taken away first.
  installer.setCommandLineOptions(nullptr);
  return run;
}

struct Case {
  const char *name;
  std::string overrides;
  Texts arguments;
  int code;    // 0 goes on, 1 the early end
  // Must match completely and in order. An empty list means the front end heard nothing.
  Calls calls; // what the front end received
};

// ExitCode is what ends a run: without it a message is shown and the installation goes on, even
// when a required argument is missing. A required argument gives an error when missing and plain
// information when present.
TEST(CommandLineOverrides, ArgumentsPrintVerifyAndRequire) {
  const std::string version =
      R"(<CommandLineOverrides><Argument Name="version" Action="print" ExitCode="0">Version 1.2</Argument></CommandLineOverrides>)";
  const std::string required =
      R"(<CommandLineOverrides><Argument Name="key" Action="print" Details="Required"><Title>Setup</Title><Body>Need a key</Body></Argument></CommandLineOverrides>)";
  // The second word in Details, "untitled", turns the flags of the message from 0 to 1.
  const std::string requiredEnds =
      R"(<CommandLineOverrides><Argument Name="key" Action="print" Details="required;untitled" ExitCode="7">Need a key</Argument></CommandLineOverrides>)";
  // Values is a list split at semicolons and compared without case. "B" passes, but "a;b" fails
  // although the attribute contains that very text, because whole entries are compared.
  const std::string verify =
      R"(<CommandLineOverrides><Argument Name="mode" ShortName="m" Action="VERIFY" Values="a;b" ExitCode="3">Bad mode</Argument></CommandLineOverrides>)";
  const Case cases[] = {
      {"print with exit code 0 ends the run", version, {"-version"}, 1, {"message [<none>] 0 0 Version 1.2", "exit 0"}},
      {"print without the option does nothing", version, {"-other"}, 0, {}},
      {"required and missing shows an error and goes on", required, {}, 0, {"message [Setup] 2 0 Need a key"}},
      {"required and present prints as information", required, {"-key=1"}, 0, {"message [Setup] 0 0 Need a key"}},
      {"required with exit code ends the run untitled",
       requiredEnds,
       {},
       1,
       {"message [<none>] 2 1 Need a key", "exit 7"}},
      {"verify passes B ignoring case", verify, {"-mode=B"}, 0, {}},
      {"verify by the short name", verify, {"-m=a"}, 0, {}},
      {"verify rejects c", verify, {"-mode=c"}, 1, {"message [<none>] 2 0 Bad mode", "exit 3"}},
      {"verify rejects a missing value", verify, {"-mode"}, 1, {"message [<none>] 2 0 Bad mode", "exit 3"}},
      {"verify does not match a part of an entry",
       verify,
       {"-mode=a;b"},
       1,
       {"message [<none>] 2 0 Bad mode", "exit 3"}},
      {"a false condition passes the argument over",
       R"(<CommandLineOverrides><Argument Condition="0" Name="version" Action="print" ExitCode="0">V</Argument></CommandLineOverrides>)",
       {"-version"},
       0,
       {}},
      {"variables in body and title are expanded",
       R"(<CommandLineOverrides><Argument Name="v" Action="print"><Title>T[GUI_INSTALL]</Title><Body>gui=[GUI_INSTALL]</Body></Argument></CommandLineOverrides>)",
       {"-v"},
       0,
       {"message [T0] 0 0 gui=0"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    OverrideRun run = runOverrides(row.overrides, row.arguments);
    EXPECT_EQ(run.code, row.code) << run.where;
    EXPECT_EQ(run.calls, row.calls);
  }
}

// With a filter present, an option must be listed in it, be the name or short name of an Argument
// element, or be "bin". Anything else ends the run early with exit code -2. The names refused are
// listed as typed, so "-X" and "-y" appear as "X, y".
TEST(CommandLineOverrides, FilterRejectsUnadmittedOptions) {
  // Admits "gui" alone. Rows that need other names, a condition or a text of their own bring their
  // own fragment.
  const std::string gui = R"(<CommandLineOverrides><Filter><Arg>gui</Arg></Filter></CommandLineOverrides>)";
  const Case cases[] = {
      {"an unadmitted option ends with -2",
       gui,
       {"-gui", "-auto"},
       1,
       {"message [<none>] 2 0 Unrecognized command line arguments: \n  auto", "exit -2"}},
      {"bin is never rejected", gui, {"-bin=x.dat", "-gui"}, 0, {}},
      {"bin in any case is never rejected", gui, {"-Bin=x.dat", "-BIN=y.dat"}, 0, {}},
      {"names compare without case", gui, {"-GUI=0", "-Gui"}, 0, {}},
      {"argument names compare without case",
       R"(<CommandLineOverrides><Filter/><Argument Name="Mode" ShortName="M" Action="print"/></CommandLineOverrides>)",
       {"-mode", "-m", "-MODE"},
       0,
       {}},
      {"rejected names are listed as given",
       gui,
       {"-GUI", "-X", "-y"},
       1,
       {"message [<none>] 2 0 Unrecognized command line arguments: \n  X, y", "exit -2"}},
      {"a false filter admits nothing and rejects nothing",
       R"(<CommandLineOverrides><Filter Condition="0"><Arg>gui</Arg></Filter></CommandLineOverrides>)",
       {"-auto"},
       0,
       {}},
      {"argument names are admitted",
       R"(<CommandLineOverrides><Filter/><Argument Name="mode" ShortName="m" Action="print"/></CommandLineOverrides>)",
       {"-mode", "-m", "-q"},
       1,
       {"message [<none>] 2 0 Unrecognized command line arguments: \n  q", "exit -2"}},
      {"title, body and a false list switch",
       R"(<CommandLineOverrides><Filter List="0"><Title>Setup [GUI_INSTALL]</Title><Body>Unknown options</Body></Filter></CommandLineOverrides>)",
       {"-q"},
       1,
       {"message [Setup 0] 2 0 Unknown options", "exit -2"}},
      {"no options, nothing rejected", gui, {}, 0, {}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    OverrideRun run = runOverrides(row.overrides, row.arguments);
    EXPECT_EQ(run.code, row.code) << run.where;
    EXPECT_EQ(run.calls, row.calls);
  }
}

// The condition holds only if GUI_INSTALL is already 1 when it is evaluated. Were the flag set
// afterwards, the argument would be passed over and no message recorded.
TEST(CommandLineOverrides, GraphicalFlagIsSetBeforeConditions) {
  OverrideRun run = runOverrides(
      R"(<CommandLineOverrides><Argument Condition="[GUI_INSTALL] == 1" Name="v" Action="print">graphical</Argument></CommandLineOverrides>)",
      {"-v"}, 1);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.calls, (Calls{"message [<none>] 0 0 graphical"}));
}

// Mistakes in the description must not stop an installation: the code stays 0 and the front end
// hears nothing. The options given are admitted by the filter entry "a" and by the argument names
// "p" and "w", so no refusal gets in the way.
TEST(CommandLineOverrides, DescriptionProblemsAreLoggedAndPassedOver) {
  OverrideRun run =
      runOverrides(R"(<CommandLineOverrides><Static/><Odd/><Filter><Arg></Arg><Arg>a</Arg></Filter>)"
                   R"(<Argument Name="p" Action="print"/><Argument Name="w" Action="verify">x</Argument>)"
                   R"(<Argument Name="a" Action="shout">x</Argument><Argument Name="" Action="print">x</Argument>)"
                   R"(</CommandLineOverrides>)",
                   {"-p", "-w=1", "-a"});
  EXPECT_EQ(run.code, 0) << run.where;
  EXPECT_EQ(run.calls, Calls{});
  std::vector<std::string> expected = {
      "WARNING: Empty argument filter passed.",
      "WARNING: Unrecognized tag in <CommandLineOverrides>: Odd",
      "WARNING: Empty message for command line override with name: p",
      "WARNING: Argument verification is missing Values attribute!",
      "WARNING: Unknown action was passed to a command line override: shout (arg: a)",
  };
  for (const std::string &line : expected) {
    bool seen = false;
    for (const std::string &got : run.log)
      seen = seen || got.find(line) != std::string::npos;
    EXPECT_TRUE(seen) << line;
  }
}

// No description was parsed into this installer, which is an error with code -1, unlike a parsed
// description that merely lacks the element.
TEST(CommandLineOverrides, EmptyDescriptionIsAnError) {
  dialogtest::TestInstaller installer;
  Calls calls;
  MessageUI ui(calls);
  ErrorRef error;
  installer.executeCommandLineOverrides(error, &ui);
  EXPECT_STREQ(errorChainToString(error).c_str(),
               "[Installer::executeCommandLineOverrides] Incomplete initialization for command line overrides.");
  EXPECT_EQ(getErrorCode(error), -1);
}

TEST(CommandLineOverrides, NoOptionListOrNoElementSucceeds) {
  OverrideRun noElement = runOverrides("", {"-x"});
  EXPECT_EQ(noElement.code, 0);
  EXPECT_EQ(noElement.calls, Calls{});

  // This installer is never given an option list. The required argument with its exit code then
  // has no effect, where an empty list would count it as missing.
  dialogtest::TestInstaller installer;
  dialogtest::parse(
      installer,
      R"(<QuirnGroupInstallation><CommandLineOverrides><Argument Name="k" Action="print" Details="required" ExitCode="1">k</Argument></CommandLineOverrides></QuirnGroupInstallation>)");
  Calls calls;
  MessageUI ui(calls);
  ErrorRef error;
  installer.executeCommandLineOverrides(error, &ui);
  EXPECT_FALSE(error);
  EXPECT_EQ(calls, Calls{});
}

} // namespace

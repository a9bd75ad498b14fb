/*
 * Checks how variables are stored and changed through the installer: setting, finding, renaming,
 * resetting and taking them from the command line or the description. Setting a name first decides
 * where it belongs, which may be the variable list, the process environment for a leading '$' or
 * an embedded installation for a known alias. Predefined names and names with a modifier are
 * refused. Flags on a variable decide whether its text is kept as given and whether a change
 * elsewhere recomputes it. Each test builds its own installer, so no variables carry over.
 */
#include "engine/Installer.h"

#include "foundation/CommandLineOptionList.h"
#include "tests/engine/VariableTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Var = InstallerVariable;

// Doubled separators inside a path shrink to one in both the value and the default, so
// C:\\dir//sub becomes C:\dir/sub. With kVerbatim the text stays exactly as given.
TEST(Variables, SqueezesDoubledSeparatorsInsidePathsUnlessVerbatim) {
  VariableTestInstaller installer;
  EXPECT_EQ(installer.setVariableByPath("PATHVAR", "C:\\\\dir//sub", nullptr, 0, "D:\\\\x"), 0);
  EXPECT_EQ(installer.setVariableByPath("RAW", "C:\\\\dir//sub", nullptr, Var::kVerbatim, nullptr), 0);
  EXPECT_EQ(installer.value("PATHVAR"), "C:\\dir/sub");
  EXPECT_STREQ(installer.variable("PATHVAR")->defaultValue, "D:\\x");
  EXPECT_EQ(installer.value("RAW"), "C:\\\\dir//sub");
  EXPECT_EQ(installer.setVariable("RAW", "http://host"), 0);
  EXPECT_EQ(installer.value("RAW"), "http://host");
  // The pair behind "http:" belongs to the address and stays, while the later one is squeezed. In
  // the same way, the network path below keeps its two leading backslashes.
  EXPECT_EQ(installer.setVariable("PATHVAR", "http://host//a"), 0);
  EXPECT_EQ(installer.value("PATHVAR"), "http://host/a");
  EXPECT_EQ(installer.setVariable("PATHVAR", "\\\\server\\share\\\\app"), 0);
  EXPECT_EQ(installer.value("PATHVAR"), "\\\\server\\share\\app");
}

TEST(Variables, LookupIgnoresCaseFromLastToFirstAndRenames) {
  VariableTestInstaller installer;
  // Two records whose names differ only in case, as setVariable itself never makes them.
  ASSERT_EQ(installer.setVariable("Dup", "first"), 0);
  ASSERT_EQ(installer.setVariable("OTHER", "second"), 0);
  // The name is written straight into the record because setVariable would find "Dup" and rename
  // it instead of adding a second one. The size 1024 matches the 1023 characters plus terminator
  // that a name can hold.
  copyStringBounded(installer.getVariablesForUpdate().at(1).name, "DUP", 1024);
  EXPECT_EQ(installer.findVariableIndex("dup"), 1);
  EXPECT_EQ(installer.findVariableIndex("other"), -1);
  EXPECT_EQ(installer.findVariableIndex(nullptr), -1);
  // The search runs from the last record to the first, so record 1 is changed and takes over the
  // caller's spelling. The result is 0 although the index is 1: it reports success, not a
  // position.
  EXPECT_EQ(installer.setVariable("dUp", "third"), 0);
  EXPECT_STREQ(installer.getVariables().at(1).name, "dUp");
  EXPECT_STREQ(installer.getVariables().at(1).value, "third");
  EXPECT_STREQ(installer.getVariables().at(0).value, "first");
}

// A name is cut to 1023 characters when stored, so the lookup must cope with the longer original.
// Otherwise the second call would add another record instead of updating the first. Values are cut
// as well, at 1559 characters.
TEST(Variables, OverlongNameIsCutAndFoundAgain) {
  VariableTestInstaller installer;
  std::string longName(1100, 'N');
  std::string longValue(2000, 'v');
  EXPECT_EQ(installer.setVariable(longName.c_str(), "1"), 0);
  EXPECT_EQ(installer.setVariable(longName.c_str(), longValue.c_str()), 0);
  ASSERT_EQ(installer.getVariables().count(), 1);
  EXPECT_EQ(strlen(installer.getVariables().at(0).name), 1023u);
  EXPECT_EQ(strlen(installer.getVariables().at(0).value), 1559u);
}

// Setting a variable directly ends its link to the expression: A follows B to "2-x", but once it
// is set to "fixed" a further change of B no longer reaches it. Other flags such as kTemporary
// survive.
TEST(Variables, SettingKeepsFlagsButClearsRecalculate) {
  VariableTestInstaller installer;
  installer.setVariableByPath("B", "1", nullptr, 0, nullptr);
  installer.setVariableByPath("A", "", "$B-x", Var::kRecalculate | Var::kTemporary, nullptr);
  installer.setVariable("B", "2");
  EXPECT_EQ(installer.value("A"), "2-x");
  installer.setVariable("A", "fixed");
  EXPECT_EQ(installer.variable("A")->flags, Var::kTemporary);
  installer.setVariable("B", "3");
  EXPECT_EQ(installer.value("A"), "fixed");
}

// The result -1 is no failure here; it says that no variable record was touched. A null value
// falls back to the default if there is one, and with neither the environment variable is removed.
TEST(Variables, DollarNameSetsTheEnvironmentOnly) {
  VariableTestInstaller installer;
  EXPECT_EQ(installer.setVariable("$QUIRN_VARIABLES_TEST", "env value"), -1);
  EXPECT_EQ(installer.getVariables().count(), 0);
  const char *value = getenv("QUIRN_VARIABLES_TEST");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "env value");
  EXPECT_EQ(installer.setVariableByPath("$QUIRN_VARIABLES_TEST", nullptr, nullptr, 0, "fallback"), -1);
  EXPECT_STREQ(getenv("QUIRN_VARIABLES_TEST"), "fallback");
  EXPECT_EQ(installer.setVariable("$QUIRN_VARIABLES_TEST", nullptr), -1);
  EXPECT_EQ(getenv("QUIRN_VARIABLES_TEST"), nullptr);
}

// "A:1" reads as A with a modifier and "?A" as a test of A. A lookup that understands both would
// find A, and setting through it would overwrite A's name, so such names are refused with a
// warning.
TEST(Variables, ModifierOrTestNameNeverRenamesAnotherVariable) {
  VariableTestInstaller installer;
  VariableTestLog log;
  installer.setLogConsole(&log, 1);
  installer.setVariable("A", "keep");
  EXPECT_EQ(installer.setVariable("A:1", "x"), -1);
  EXPECT_EQ(installer.setVariable("?A", "x"), -1);
  EXPECT_EQ(installer.getVariables().count(), 1);
  EXPECT_STREQ(installer.getVariables().at(0).name, "A");
  EXPECT_EQ(installer.value("A"), "keep");
  std::vector<std::string> expected = {"WARNING: Variable name \"A:1\" is not valid and can not be set",
                                       "WARNING: Variable name \"?A\" is not valid and can not be set"};
  EXPECT_EQ(log.lines(), expected);
  // Predefined names are not variables either.
  EXPECT_EQ(installer.setVariable("gui_install", "1"), -1);
  EXPECT_EQ(installer.getVariables().count(), 1);
}

TEST(Variables, EmbeddedInstallationForwarding) {
  VariableTestInstaller installer;
  // The raw pointer is kept for the checks only. Ownership passes to installer on the next line,
  // so embedded must not be deleted here.
  auto *embedded = new VariableTestInstaller();
  installer.adoptEmbeddedInstaller(std::unique_ptr<Installer>(embedded), "App");
  EXPECT_EQ(installer.setVariable("App/NAME", "inner"), 0);
  EXPECT_EQ(embedded->value("NAME"), "inner");
  EXPECT_EQ(installer.getVariables().count(), 0);
  char buffer[64] = "";
  EXPECT_EQ(installer.resolveVariableReference("App/NAME", buffer, sizeof buffer), -3);
  EXPECT_STREQ(buffer, "inner");
  // The alias is compared with its case, unlike variable names, so "app/NAME" is stored as a
  // variable of the outer installer.
  EXPECT_EQ(installer.setVariable("app/NAME", "outer"), 0);
  EXPECT_EQ(installer.value("app/NAME"), "outer");
  EXPECT_EQ(installer.findEmbeddedInstallation("App"), 0);
  EXPECT_EQ(installer.findEmbeddedInstallation("app"), -1);
}

TEST(Variables, AssignmentForms) {
  struct Row {
    const char *name;
    const char *text;
    int result;
    const char *variable;
    const char *value;
  };
  const Row rows[] = {
      {"quoted", "[CUSTOMIZE]='1'", 0, "CUSTOMIZE", "1"},
      {"no quotes", "[X]=5", 0, "X", "[X]=5"},
      {"single quote", "[Y]='5", -1, "Y", "<none>"},
      {"null", nullptr, -1, "Z", "<none>"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    EXPECT_EQ(installer.applyVariableAssignment(row.text), row.result);
    EXPECT_EQ(installer.value(row.variable), row.value);
  }
}

// Mode 2 restores the default text. Modes 1 and 0 both compute "$B-x" into "b-x", but only mode 1
// sets kRecalculate, so only then does the variable go on following B.
TEST(Variables, ResetModes) {
  struct Row {
    const char *name;
    int mode;
    const char *value;
    int flags;
  };
  const Row rows[] = {
      {"default", 2, "def", 0},
      {"recalculate", 1, "b-x", Var::kRecalculate},
      {"compute once", 0, "b-x", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    installer.setVariableByPath("B", "b", nullptr, 0, nullptr);
    installer.setVariableByPath("A", "now", "$B-x", 0, "def");
    EXPECT_EQ(installer.resetVariable("A", row.mode), 0);
    EXPECT_EQ(installer.value("A"), row.value);
    EXPECT_EQ(installer.variable("A")->flags, row.flags);
  }
  VariableTestInstaller installer;
  EXPECT_EQ(installer.resetVariable("MISSING", 0), -1);
  EXPECT_EQ(installer.resetVariable(nullptr, 0), -1);
}

// With kBracketExpression the expression is read in bracket syntax, so "$log" stays literal text.
// The reset in mode 1 also keeps LOG following DIR, as the second check shows.
TEST(Variables, BracketExpressionResetsAndRecalculatesWithBrackets) {
  VariableTestInstaller installer;
  installer.setVariableByPath("DIR", "C:\\base", nullptr, 0, nullptr);
  installer.setVariableByPath("LOG", "", "[DIR]\\$log", Var::kBracketExpression, nullptr);
  EXPECT_EQ(installer.resetVariable("LOG", 1), 0);
  EXPECT_EQ(installer.value("LOG"), "C:\\base\\$log");
  installer.setVariable("DIR", "D:\\other");
  EXPECT_EQ(installer.value("LOG"), "D:\\other\\$log");
}

// A predefined name has no separate default, so its current value is returned with -2.
TEST(Variables, DefaultOfVariableAndPredefined) {
  VariableTestInstaller installer;
  installer.setVariableByPath("V", "value", nullptr, 0, "default");
  char buffer[32] = "";
  EXPECT_EQ(installer.getVariableDefault("V", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "default");
  EXPECT_EQ(installer.getVariableDefault("WX_PORT", buffer, sizeof buffer), -2);
  EXPECT_STREQ(buffer, "win");
  EXPECT_EQ(installer.getVariableDefault("NOPE", buffer, sizeof buffer), -1);
  EXPECT_EQ(installer.getVariableDefault(nullptr, buffer, sizeof buffer), -1);
}

// The option prefix is matched without regard to case, and the first of two options for the same
// variable wins, so A becomes "1". A missing value counts as "1", but an empty one stays empty.
// Options with no name, a predefined name or a modifier change nothing.
TEST(Variables, CommandLineVariables) {
  VariableTestInstaller installer;
  installer.setVariableByPath("A", "desc", nullptr, 0, nullptr);
  CommandLineOptionList options;
  options.add("VARIABLE_A", "1");
  options.add("variable_A", "2");
  options.add("VARIABLE_NEW", nullptr);
  options.add("VARIABLE_EMPTY", "");
  options.add("VARIABLE_", "x");
  options.add("VARIABLE_GUI_INSTALL", "1");
  options.add("VARIABLE_A:1", "renamed");
  installer.setCommandLineOptions(&options);
  EXPECT_EQ(installer.applyVariableArguments(), 0);
  EXPECT_EQ(installer.value("A"), "1");
  EXPECT_STREQ(installer.getVariables().at(0).name, "A");
  EXPECT_EQ(installer.value("NEW"), "1");
  EXPECT_EQ(installer.value("EMPTY"), "");
  EXPECT_EQ(installer.findVariableIndex("GUI_INSTALL"), -1);
  // Only NEW and EMPTY, which the command line created, are listed as exclusions. A already
  // existed and is not.
  ASSERT_EQ(installer.getVariables().exclusions().count, 2);
  EXPECT_STREQ(installer.getVariables().exclusions().items[0].text.c_str(), "NEW");
  EXPECT_EQ(installer.getVariables().exclusions().items[0].value, 3);
  EXPECT_STREQ(installer.getVariables().exclusions().items[1].text.c_str(), "EMPTY");
}

TEST(Variables, CommandLineVariableAloneSetsOne) {
  VariableTestInstaller installer;
  CommandLineOptionList options;
  DynArray<SharedString> arguments;
  // The next argument is taken as the value only if it is not an option itself: "v" goes to NEXT,
  // while ALONE and LAST get "1".
  for (const char *text : {"-VARIABLE_ALONE", "-VARIABLE_EMPTY=", "-VARIABLE_NEXT", "v", "-VARIABLE_LAST"})
    arguments.append(SharedString(text));
  ASSERT_EQ(options.parse(arguments), 0);
  installer.setCommandLineOptions(&options);
  EXPECT_EQ(installer.applyVariableArguments(), 0);
  EXPECT_EQ(installer.value("ALONE"), "1");
  EXPECT_EQ(installer.value("EMPTY"), "");
  EXPECT_EQ(installer.value("NEXT"), "v");
  EXPECT_EQ(installer.value("LAST"), "1");
}

TEST(Variables, ControlVariableWarnings) {
  struct Row {
    const char *name;
    std::string xml;
    int result;
    std::vector<std::string> lines;
  };
  // All seven of these roles are expected in a control variable block, and the "empty tag" row
  // shows the warnings that appear when they are missing.
  const std::string all = "<PreviousInstallation>P</PreviousInstallation><ShouldUninstall>S</ShouldUninstall>"
                          "<CustomizeSettings>C</CustomizeSettings><ProgressDetails>D</ProgressDetails>"
                          "<InstallError>E</InstallError><UninstallError>U</UninstallError>"
                          "<DlgCondition>G</DlgCondition>";
  // The result is 1 only when the description has no control variable block; missing or empty
  // roles cause warnings but still return 0. An empty tag has a message of its own, distinct from
  // an absent one. The three further roles are asked for only in the row whose description has the
  // LegacyApplication and InstallationCleanup tags.
  const Row rows[] = {
      {"none", "<QuirnGroupInstallation/>", 1, {}},
      {"optional roles missing quietly",
       "<QuirnGroupInstallation><InstallerControlVariables>" + all +
           "</InstallerControlVariables></QuirnGroupInstallation>",
       0,
       {}},
      {"legacy application asks for its role",
       "<QuirnGroupInstallation><ProductDesc><LegacyApplication>x</LegacyApplication></ProductDesc>"
       "<InstallerControlVariables>" +
           all +
           "<DlgCondition/></InstallerControlVariables><InstallationCleanup/>"
           "</QuirnGroupInstallation>",
       0,
       {"WARNING: Missing control variable specifier in the installation template. (tag LegacyInstallation)",
        "WARNING: Missing control variable specifier in the installation template. (tag InstallationsCount)",
        "WARNING: Missing control variable specifier in the installation template. (tag CleanupLogFile)"}},
      {"empty tag",
       "<QuirnGroupInstallation><InstallerControlVariables><PreviousInstallation/>"
       "</InstallerControlVariables></QuirnGroupInstallation>",
       0,
       {"WARNING: Missing tag data for variable specifier in the installation template. (tag PreviousInstallation)",
        "WARNING: Missing control variable specifier in the installation template. (tag ShouldUninstall)",
        "WARNING: Missing control variable specifier in the installation template. (tag CustomizeSettings)",
        "WARNING: Missing control variable specifier in the installation template. (tag ProgressDetails)",
        "WARNING: Missing control variable specifier in the installation template. (tag InstallError)",
        "WARNING: Missing control variable specifier in the installation template. (tag UninstallError)",
        "WARNING: Missing control variable specifier in the installation template. (tag DlgCondition)"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(row.xml.c_str(), -1, 127);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    // A name set beforehand shows that a description without the block leaves the existing names
    // in place.
    installer.getVariablesForUpdate().setControlVariableName(kControlPreviousInstallation, "OLD");
    EXPECT_EQ(installer.readControlVariables(), row.result);
    EXPECT_EQ(log.lines(), row.lines);
    if (row.result == 1) {
      EXPECT_STREQ(installer.getVariables().controlVariableName(kControlPreviousInstallation), "OLD");
    }
  }
}

} // namespace

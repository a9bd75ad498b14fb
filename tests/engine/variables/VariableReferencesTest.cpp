/*
 * Checks how references in a text are replaced by variable values and how conditions are judged on
 * those values. Bracket references such as [NAME:0:3] go through substituteVariables or
 * expandVariables, dollar references such as $NAME through expandVariableExpression. Variables
 * that carry an expression are recomputed when a variable they name changes. The tests fill a
 * fresh VariableTestInstaller and compare the text, the returned number and often the log. Process
 * environment variables outlive an installer, so the tests that use them set them first.
 */
#include "engine/Installer.h"

#include "engine/variables/Conditions.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextEncoding.h"
#include "tests/engine/VariableTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Var = InstallerVariable;

// The number returned is the length of the full result plus its terminator: "2.1" gives 4, and the
// empty result of "[VERSION:9]" gives 1. Zero is kept for empty input and for an undefined name
// when stop is true.
TEST(VariableReferences, SubstitutionTable) {
  setEnvironmentVariableUtf8("QUIRN_REF_SET", "envvalue");
  setEnvironmentVariableUtf8("QUIRN_REF_UNSET", nullptr);
  struct Row {
    const char *name;
    const char *text;
    bool stop;
    const char *expected;
    int result;
    std::vector<std::string> lines;
  };
  const char *undefinedLine =
      "WARNING: Variable [UNDEFINED_NAME] is not initialized in the expression: \"a[UNDEFINED_NAME]b\"";
  // VERSION is "5.2.1". A number in a modifier is a position or length, while #text searches: "#."
  // as start begins behind the first dot, and as length it ends before the next one, so
  // "[VERSION:#.:#.]" gives "2". A start text that is not found keeps the whole value. A modifier
  // that is neither form is warned about and ignored.
  const Row rows[] = {
      {"start and length", "[VERSION:0:1]", false, "5", 2, {}},
      {"start only", "[VERSION:2]", false, "2.1", 4, {}},
      {"start behind text", "[VERSION:#.]", false, "2.1", 4, {}},
      {"length to text", "[VERSION:0:#.]", false, "5", 2, {}},
      {"both texts", "[VERSION:#.:#.]", false, "2", 2, {}},
      {"start not found", "[VERSION:#x]", false, "5.2.1", 6, {}},
      {"start out of range", "[VERSION:9]", false, "", 1, {}},
      {"negative start counts from the end", "[VERSION:-3]", false, "2.1", 4, {}},
      {"length past end", "[VERSION:2:99]", false, "2.1", 4, {}},
      {"bad start",
       "[VERSION:x]",
       false,
       "5.2.1",
       6,
       {"WARNING: Invalid modifier used for substring of a variable: [VERSION:x]"}},
      {"bad length",
       "[VERSION:1:y]",
       false,
       ".2.1",
       5,
       {"WARNING: Invalid modifier used for length of a substring of variable: [VERSION:1:y]"}},
      {"test defined", "[?VERSION]", false, "1", 2, {}},
      {"test empty", "[?EMPTY]", false, "0", 2, {}},
      {"test undefined", "[?UNDEFINED_NAME]", false, "0", 2, {}},
      {"test predefined", "[?GUI_INSTALL]", false, "1", 2, {}},
      {"test environment", "[?$QUIRN_REF_SET][?$QUIRN_REF_UNSET]", false, "10", 3, {}},
      {"environment", "<[$QUIRN_REF_SET:0:3]>", false, "<env>", 6, {}},
      {"environment undefined",
       "[$QUIRN_REF_UNSET]",
       false,
       "[$QUIRN_REF_UNSET]",
       19,
       {"WARNING: Environment variable \"QUIRN_REF_UNSET\" is not defined!",
        "WARNING: Variable [$QUIRN_REF_UNSET] is not initialized in the expression: \"[$QUIRN_REF_UNSET]\""}},
      {"undefined kept", "a[UNDEFINED_NAME]b", false, "a[UNDEFINED_NAME]b", 19, {undefinedLine}},
      {"undefined stops", "a[UNDEFINED_NAME]b", true, "", 0, {undefinedLine}},
      {"literal brackets", "[ x] [. [", false, "[ x] [. [", 10, {}},
      {"value not searched again", "[NESTED]", false, "[VERSION]", 10, {}},
      {"unclosed reference", "x[VERSION", false, "x5.2.1", 7, {}},
      {"empty text", "", false, "", 0, {}},
      {"state",
       "[INSTALLER_STATE]/[installer_state]",
       false,
       "3/[installer_state]",
       20,
       {"WARNING: Variable [installer_state] is not initialized in the expression: "
        "\"[INSTALLER_STATE]/[installer_state]\""}},
      {"os", "[wx_port]-[OPERATING_SYSTEM]", false, "win-win", 8, {}},
      {"xml", "[XML/QuirnGroupInstallation/ProductDesc/Fullname]", false, "Sample", 7, {}},
      {"xml missing",
       "[xml\\QuirnGroupInstallation/Nope]",
       false,
       "[xml\\QuirnGroupInstallation/Nope]",
       34,
       {"WARNING: Variable [xml\\QuirnGroupInstallation/Nope] is not initialized in the expression: "
        "\"[xml\\QuirnGroupInstallation/Nope]\""}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    installer.setGraphicalRun(true);
    installer.setState(3);
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(
        "<QuirnGroupInstallation><ProductDesc><Fullname>Sample</Fullname></ProductDesc></QuirnGroupInstallation>", -1,
        127);
    ASSERT_FALSE(error);
    installer.setVariable("VERSION", "5.2.1");
    installer.setVariable("EMPTY", "");
    installer.setVariable("NESTED", "[VERSION]");
    // The rows that return 0 still expect an empty string, so a call that returned early without
    // clearing the buffer would be caught by the leftover "junk".
    char buffer[256] = "junk";
    EXPECT_EQ(installer.substituteVariables(row.text, buffer, sizeof buffer, row.stop), row.result);
    EXPECT_STREQ(buffer, row.expected);
    EXPECT_EQ(log.lines(), row.lines);
    log.text.clear();
    // A null buffer of size 0 only measures, and must report the same number as the call that
    // wrote the text.
    EXPECT_EQ(installer.substituteVariables(row.text, nullptr, 0, row.stop), row.result);
  }
}

// The result is the size needed, not the size written: "xabcdefy" has 8 characters, so 9 with the
// terminator. A buffer of 5 gets "xabc" and a terminator, and a caller sees the cut because 9 is
// more than 5.
TEST(VariableReferences, TooSmallBufferGetsWhatFitsAndTheNeededSize) {
  VariableTestInstaller installer;
  installer.setVariable("NAME", "abcdef");
  char buffer[5] = "????";
  EXPECT_EQ(installer.substituteVariables("x[NAME]y", buffer, sizeof buffer, false), 9);
  EXPECT_STREQ(buffer, "xabc");
  SharedString out;
  EXPECT_EQ(installer.expandVariables("x[NAME]y", out, false), 9);
  EXPECT_STREQ(out.c_str(), "xabcdefy");
  // For empty text expandVariables leaves its output as it was, whereas substituteVariables
  // empties the buffer.
  SharedString kept("kept");
  EXPECT_EQ(installer.expandVariables("", kept, false), 0);
  EXPECT_STREQ(kept.c_str(), "kept");
}

// INSTALLER_DIR brings its own trailing backslash, so a file name is joined to it directly, while
// TEMP_DIR ends without one. Changing either would double or drop a separator in paths built from
// them.
TEST(VariableReferences, InstallerDirHasOneSeparator) {
  VariableTestInstaller installer;
  char directory[kPathBufferSize] = "";
  ASSERT_TRUE(getProcessImageDir(directory, sizeof directory));
  char buffer[1600] = "";
  installer.substituteVariables("[INSTALLER_DIR]setup.log", buffer, sizeof buffer, false);
  EXPECT_EQ(std::string(buffer), std::string(directory) + "setup.log");
  EXPECT_EQ(std::string(directory).back(), '\\');
  installer.substituteVariables("[TEMP_DIR]", buffer, sizeof buffer, false);
  ASSERT_NE(buffer[0], '\0');
  EXPECT_NE(std::string(buffer).back(), '\\');
  installer.substituteVariables("[SHELL/PROGRAM_FILES]", buffer, sizeof buffer, false);
  EXPECT_NE(buffer[0], '\0');
  // An unresolved reference stays in the text with its brackets, so a leading '[' would mean that
  // the folder was not found.
  EXPECT_NE(buffer[0], '[');
}

TEST(VariableReferences, UnknownShellFolderStaysUndefined) {
  VariableTestInstaller installer;
  VariableTestLog log;
  installer.setLogConsole(&log, 1);
  char buffer[64] = "";
  EXPECT_EQ(installer.resolveVariableReference("SHELL/NOWHERE", buffer, sizeof buffer), -1);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0], "WARNING: Could not obtain system directory NOWHERE : [SystemDirsCollection::getDirectory] "
                            "Unknown system directory string ID: NOWHERE");
}

// One undefined name or a lone dollar fails the whole expression. A name runs on through a further
// dollar, so "$A$B" asks for a single variable "A$B", but it ends at '/', '.' or '!'. The size
// includes the terminator: "1.2" fits in 4 and is refused in 3 rather than cut.
TEST(VariableReferences, DollarSyntax) {
  setEnvironmentVariableUtf8("QUIRN_DOLLAR", "t");
  struct Row {
    const char *name;
    const char *expression;
    int size;
    bool ok;
    const char *expected;
  };
  const Row rows[] = {
      {"around a slash", "$A/$B", 64, true, "1/2"},
      {"environment", "$$QUIRN_DOLLAR!", 64, true, "t!"},
      {"lone dollar", "x$", 64, false, nullptr},
      {"undefined", "$NOPE", 64, false, nullptr},
      {"dollar belongs to the name", "$A$B", 64, false, nullptr},
      {"exact fit", "$A.$B", 4, true, "1.2"},
      {"no room", "$A.$B", 3, false, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    installer.setVariable("A", "1");
    installer.setVariable("B", "2");
    char buffer[64] = "";
    EXPECT_EQ(installer.expandVariableExpression(row.expression, buffer, row.size), row.ok);
    if (row.ok) {
      EXPECT_STREQ(buffer, row.expected);
    }
  }
}

// A reads B, B reads C and C reads X, so a change of X must be worked out as C, B, A whatever the
// creation order. Computing A before B would leave A with text from the time when X was "0".
TEST(VariableReferences, ChainRecalculatesInDependencyOrderInEveryCreationOrder) {
  struct Computed {
    const char *name;
    const char *expression;
  };
  std::vector<Computed> chain = {{"A", "$B+a"}, {"B", "$C+b"}, {"C", "$X+c"}};
  // next_permutation returns false once it wraps round to ascending order, so the indices must
  // start sorted for the loop to visit all 3! = 6 orders.
  std::vector<int> order = {0, 1, 2};
  int permutations = 0;
  do {
    SCOPED_TRACE(std::string(chain[order[0]].name) + chain[order[1]].name + chain[order[2]].name);
    VariableTestInstaller installer;
    installer.setVariable("X", "0");
    for (int i : order)
      installer.setVariableByPath(chain[i].name, "", chain[i].expression, Var::kRecalculate, nullptr);
    installer.setVariable("X", "1");
    EXPECT_EQ(installer.value("C"), "1+c");
    EXPECT_EQ(installer.value("B"), "1+c+b");
    EXPECT_EQ(installer.value("A"), "1+c+b+a");
    ++permutations;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(permutations, 6);
}

// P and Q read each other, so no order suits both and the recalculation has to end by itself. The
// number of rounds is left open: the checks only ask that P ends in its dot and that Q holds the
// new X behind its comma.
TEST(VariableReferences, CycleEndsAndLongerNameIsNoDependency) {
  VariableTestInstaller installer;
  installer.setVariable("X", "x");
  installer.setVariableByPath("P", "", "$Q.", Var::kRecalculate, nullptr);
  installer.setVariableByPath("Q", "", "$P,$X", Var::kRecalculate, nullptr);
  installer.setVariable("X", "y");
  EXPECT_EQ(installer.value("P").back(), '.');
  EXPECT_NE(installer.value("Q").find(",y"), std::string::npos);
  // $BC names BC, not B: B's later recalculation must not come first.
  VariableTestInstaller other;
  other.setVariable("BC", "bc");
  other.setVariable("Y", "0");
  other.setVariableByPath("B", "", "$Y", Var::kRecalculate, nullptr);
  other.setVariableByPath("D", "", "$BC.$Y", Var::kRecalculate, nullptr);
  other.setVariable("Y", "1");
  EXPECT_EQ(other.value("D"), "bc.1");
  EXPECT_EQ(other.value("B"), "1");
}

// While defaults are being read, setting B leaves A at "old" although A's expression names B.
// After the mode is switched off, the explicit recalculateVariables call brings A to "2".
TEST(VariableReferences, ReadingDefaultsStopsRecalculation) {
  VariableTestInstaller installer;
  installer.setVariable("B", "1");
  installer.setVariableByPath("A", "old", "$B", Var::kRecalculate, nullptr);
  installer.getVariablesForUpdate().setReadingDefaults(true);
  installer.setVariable("B", "2");
  EXPECT_EQ(installer.value("A"), "old");
  installer.getVariablesForUpdate().setReadingDefaults(false);
  installer.recalculateVariables(-1);
  EXPECT_EQ(installer.value("A"), "2");
}

// A condition yields 1 for true, 0 for false and -1 for an error, and a null condition counts as
// true. N is "8" and equals 010 because the leading zero makes that number octal. The =~ operator
// ignores case, and ';' separates alternatives, one of which is enough.
TEST(VariableReferences, ConditionsOverVariables) {
  struct Row {
    const char *name;
    const char *condition;
    int expected;
  };
  const Row rows[] = {
      {"null", nullptr, 1},
      {"quoted reference", "'[A]' == 'x'", 1},
      {"quoted undefined", "'[U]' == 'x'", 0},
      {"unquoted undefined", "[U] == 1", -1},
      {"numbers", "[N] == 010", 1},
      {"like", "'[A]' =~ 'X' ; 0", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    installer.setVariable("A", "x");
    installer.setVariable("N", "8");
    EXPECT_EQ(installer.evaluateCondition(row.condition), row.expected);
    std::vector<std::string> lines = log.lines();
    // The null row is swapped for an empty string, since a null pointer must not be appended to a
    // std::string.
    bool warned = std::find(lines.begin(), lines.end(),
                            std::string("WARNING: Encountered errors in condition: \"") +
                                (row.condition ? row.condition : "") + "\"") != lines.end();
    EXPECT_EQ(warned, row.expected == -1);
  }
}

// A value is an operand: quotes, brackets, operators and separators in it are data.
TEST(VariableReferences, SubstitutedValuesAreDataNeverConditionText) {
  struct Row {
    const char *name;
    std::string value;
    const char *condition;
    int expected;
  };
  const std::string deep(10000, '(');
  // Pasted in before parsing, the value x' != 'y would turn '[V]' == 'x' into a different
  // comparison; as data it is compared whole and gives 0. An unquoted value must be a complete
  // number: " 7 " equals 7, but "5abc" is an error. The literal with control bytes is split
  // because a hex escape swallows following hex digits, and b, c and d are such digits.
  const Row rows[] = {
      {"apostrophe in a path", "D:\\Bob's Tools", "'[V]' =~ 'd:\\bob'", 0},
      {"apostrophe compared with itself", "it's", "'[V]' == '[W]'", 1},
      {"apostrophe cannot flip a comparison", "x' != 'y", "'[V]' == 'x'", 0},
      {"apostrophe cannot close an inequality", "a' == 'a", "'[V]' != 'a'", 1},
      {"separator cannot add an alternative", "x' ; '1", "'[V]' == 'y'", 0},
      {"bracket in a quoted value", "a)b(c", "'[V]' == '[W]'", 1},
      {"10 000 brackets in a quoted value", deep, "'[V]' != ''", 1},
      {"10 000 brackets outside quotes", deep, "[V] == 1", -1},
      {"10 000 brackets as the whole condition", deep, "[V]", -1},
      {"expression in an unquoted value", "1 ; 1", "[V]", -1},
      {"number with blanks", " 7 ", "[V] == 7", 1},
      {"framing bytes in a value",
       std::string("a\x01"
                   "b\x02"
                   "c\x03"
                   "d"),
       "'[V]' == '[W]'", 1},
      {"text after a number", "5abc", "[V] == 5", -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    installer.setVariable("V", row.value.c_str());
    installer.setVariable("W", row.value.c_str());
    EXPECT_EQ(installer.evaluateCondition(row.condition), row.expected);
  }
}

// A depth equal to kConditionDepthLimit is still accepted and one more is an error. The
// expectation is computed from the constant, so the limit can change without an edit here.
TEST(VariableReferences, BracketsNestedDeeperThanTheLimitAreAnErrorWithItsReason) {
  for (int depth : {kConditionDepthLimit, kConditionDepthLimit + 1, 10000}) {
    SCOPED_TRACE(depth);
    VariableTestInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    std::string condition = std::string(static_cast<size_t>(depth), '(') + "1" + std::string(depth, ')');
    int expected = depth <= kConditionDepthLimit ? 1 : -1;
    EXPECT_EQ(installer.evaluateCondition(condition.c_str()), expected);
    std::vector<std::string> lines = log.lines();
    bool reason = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
      return line.find("WARNING: Encountered errors in condition (brackets nested too deep)") == 0;
    });
    EXPECT_EQ(reason, expected == -1);
  }
}

// The substituted condition has 3008 characters: twice 1500 from LONG and 8 for the quotes, blanks
// and operator. It has to be held whole, and a capacity of 4096 is expected afterwards.
TEST(VariableReferences, LongConditionGrowsTheBuffer) {
  VariableTestInstaller installer;
  installer.setVariable("LONG", std::string(1500, 'q').c_str());
  std::string condition = "'[LONG][LONG]' != ''";
  EXPECT_EQ(installer.evaluateCondition(condition.c_str()), 1);
  EXPECT_EQ(installer.getVariables().conditionBufferCapacity(), 4096);
}

} // namespace

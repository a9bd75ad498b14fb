/*
 * Checks the binary block that makes an installer add options to its own command line. block()
 * writes such a block from readable rules, readOverrides decodes it, and applyOverrides compares
 * the rules with the parsed options and returns the ones they imply. The tests follow that path
 * from decoding through malformed input and matching to the effect on CommandLineArguments. The
 * last test looks at the block compiled into the program itself.
 */
#include "engine/commandline/CommandLineOverride.h"

#include "engine/commandline/CommandLineArguments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;
// The smallest int serves as the marker because the tests need 0, -2 and -5 as real, wrong counts.
const int kListSize = INT32_MIN; // a count that stands for the list's own size

// The counts are kept apart from the lists so that a block can claim more or fewer texts than it
// holds.
struct RuleSpec {
  Texts conditions;
  Texts implications;
  int conditionCount = kListSize;
  int implicationCount = kListSize;
};

// Appends the four bytes as they lie in memory, which is little-endian on Windows.
void put32(std::string &out, int32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }

// A 4096-byte block: magic, rule count and the rules.
std::string block(const std::vector<RuleSpec> &rules, int ruleCount = kListSize, const char *magic = "ICO1") {
  // Exactly four bytes are taken, without the terminating NUL, so the rule count starts at offset
  // 4.
  std::string out(magic, 4);
  put32(out, ruleCount != kListSize ? ruleCount : static_cast<int>(rules.size()));
  for (const RuleSpec &rule : rules) {
    // Both counts come before the texts, and all conditions come before the implications. Nothing
    // but the condition count tells a reader where the implications begin.
    put32(out, rule.conditionCount != kListSize ? rule.conditionCount : static_cast<int>(rule.conditions.size()));
    put32(out, rule.implicationCount != kListSize ? rule.implicationCount : static_cast<int>(rule.implications.size()));
    for (const Texts *list : {&rule.conditions, &rule.implications})
      for (const std::string &text : *list)
        out.append(text).push_back('\0');
  }
  // Fills the rest with NULs, and would also cut a block that grew too long.
  out.resize(CommandLineOverride::kBlockSize, '\0');
  return out;
}

void parse(CommandLineOptionList &list, const Texts &arguments) {
  DynArray<SharedString> items;
  for (const std::string &a : arguments)
    items.append(SharedString(a.c_str()));
  ASSERT_EQ(list.parse(items), 0);
}

// The implied options, as "-name=value" texts, for a block and a command line.
Texts implied(const std::string &bytes, const Texts &commandLine) {
  // A read error is reported without ending the helper, so the caller still gets a list to
  // compare.
  CommandLineOverride overrides;
  ErrorRef error;
  overrides.readOverrides(error, bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  CommandLineOptionList list;
  parse(list, commandLine);
  DynArray<CommandLineOption> out;
  overrides.applyOverrides(out, list);
  Texts texts;
  for (int i = 0; i < out.count; ++i)
    texts.push_back(std::string(out.items[i].name()) + "=" + (out.items[i].value() ? out.items[i].value() : "<none>"));
  return texts;
}

} // namespace

TEST(CommandLineOverride, ReadsRulesAndSplitsAtFirstEquals) {
  CommandLineOverride overrides;
  ErrorRef error;
  std::string bytes = block({{{"quiet=1", "silent"}, {"auto", "configFile=a=b.xml"}}, {{}, {"gui=0"}}});
  EXPECT_TRUE(CommandLineOverride::hasOverrides(bytes.data()));
  overrides.readOverrides(error, bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_FALSE(error);
  ASSERT_EQ(overrides.rules.count, 2);
  const CommandLineOverride::Rule &first = overrides.rules.items[0];
  ASSERT_EQ(first.conditions.count, 2);
  EXPECT_STREQ(first.conditions.items[0].name(), "quiet");
  EXPECT_STREQ(first.conditions.items[0].value(), "1");
  EXPECT_STREQ(first.conditions.items[1].name(), "silent");
  ASSERT_EQ(first.implications.count, 2);
  EXPECT_STREQ(first.implications.items[1].name(), "configFile");
  // Only the first equals sign separates, so "configFile=a=b.xml" keeps the second one in its
  // value.
  EXPECT_STREQ(first.implications.items[1].value(), "a=b.xml");
  EXPECT_EQ(overrides.rules.items[1].conditions.count, 0);
  EXPECT_STREQ(overrides.rules.items[1].implications.items[0].value(), "0");
}

// Each row breaks one rule of the format and expects the exact code, origin and message. Counts
// may go up to 32: 33 is refused as a count, while the last row's 32 implications pass that check
// and fail later, in the texts.
TEST(CommandLineOverride, RejectsMalformedBlocks) {
  const char *where = "CommandLineOverride::readOverrides";
  std::vector<RuleSpec> many(33, RuleSpec{{}, {"auto"}});
  // A single rule without conditions has its first text at offset 16, after four bytes each for
  // magic, rule count, condition count and implication count.
  std::string unterminated = block({{{}, {"auto"}}});
  // The implication text runs to the block's end without a NUL.
  memset(&unterminated[16], 'x', unterminated.size() - 16);
  // Cutting at 14 leaves two of the four bytes of the implication count, which starts at offset
  // 12. The message must then report 0 for it and not a half-read number.
  std::string countsPastEnd = block({{{}, {"auto"}}});
  countsPastEnd.resize(14); // the second count is cut
  struct Row {
    const char *name;
    std::string bytes;
    int code;
    const char *where;
    const char *message;
  } rows[] = {
      {"wrong magic", block({{{}, {"auto"}}}, kListSize, "ICO2"), -2, where,
       "Binary header mismatch (expected: ICO1, read: ICO2)"},
      {"rule count 0", block({}, 0), -3, where, "Invalid number of overrides read: 0"},
      {"rule count 33", block(many), -3, where, "Invalid number of overrides read: 33"},
      {"rule count negative", block({}, -5), -3, where, "Invalid number of overrides read: -5"},
      {"implication count 0", block({{{}, {}}}), -4, where,
       "Invalid number of conditions or implications read: conds: 0, imp: 0"},
      {"condition count 33", block({{Texts(33, "x"), {"auto"}}}), -4, where,
       "Invalid number of conditions or implications read: conds: 33, imp: 1"},
      {"condition count negative", block({{{}, {"auto"}, -2}}), -4, where,
       "Invalid number of conditions or implications read: conds: -2, imp: 1"},
      {"empty text", block({{{""}, {"auto"}}}), -1, "readParamList", "Empty param info read"},
      {"text past the block", unterminated, -2, "readParamList", "Param info runs past the end of the override buffer"},
      {"counts past the block", countsPastEnd, -4, where,
       "Invalid number of conditions or implications read: conds: 0, imp: 0"},
      {"more texts than the block holds", block({{{}, Texts(30, std::string(135, 'y')), 0, 32}}), -2, "readParamList",
       "Param info runs past the end of the override buffer"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineOverride overrides;
    ErrorRef error;
    // The length passed is the string's own, so the shortened block really ends at byte 14. In the
    // row with too many texts, 16 bytes of header and 30 texts of 136 bytes fill all 4096, and the
    // 31st would start past the end.
    overrides.readOverrides(error, row.bytes.data(), static_cast<int>(row.bytes.size()));
    ASSERT_TRUE(error);
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    EXPECT_STREQ(error.get()->where, row.where);
    EXPECT_STREQ(error.get()->message, row.message);
  }
  CommandLineOverride overrides;
  ErrorRef error;
  // A null pointer is refused even though the size claims a full block.
  overrides.readOverrides(error, nullptr, 4096);
  EXPECT_EQ(getErrorCode(error, 0), -1);
  EXPECT_STREQ(error.get()->message, "Empty override buffer!");
}

// The conditions of one rule are alternatives, so "silent" alone is enough for the first rule. A
// condition with a value needs that value in the last option of that name, one without a value
// matches the name whatever its value, and a rule without conditions applies to every command
// line. Results follow the order of the rules.
TEST(CommandLineOverride, AppliesRulesWhoseConditionMatches) {
  std::string rules = block({{{"quiet=1", "silent"}, {"auto"}}, {{"gui"}, {"backup=0"}}, {{}, {"child"}}});
  struct Row {
    const char *name;
    Texts commandLine;
    Texts expected;
  } rows[] = {
      {"nothing given", {}, {"child=<none>"}},
      {"silent alone", {"-silent"}, {"auto=<none>", "child=<none>"}},
      {"quiet 1", {"-QUIET=1"}, {"auto=<none>", "child=<none>"}},
      {"quiet 0 alone", {"-quiet=0"}, {"child=<none>"}},
      {"last quiet counts", {"-quiet=1", "-quiet=0"}, {"child=<none>"}},
      {"quiet without value", {"-quiet"}, {"child=<none>"}},
      {"gui without value matches -gui=0", {"-gui=0"}, {"backup=0", "child=<none>"}},
      {"gui without value matches -gui", {"-Gui"}, {"backup=0", "child=<none>"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(implied(rules, row.commandLine), row.expected);
  }
}

// Implied options are set after the user's, so an implied "gui=0" beats "-gui=1", and of two
// implications the later one stays. A block without the magic changes nothing and is no error.
TEST(CommandLineOverride, InitArgumentsAppliesImpliedOptionsLast) {
  struct Row {
    const char *name;
    std::string bytes;
    Texts commandLine;
    int code;
    const char *message;
    int autoMode;
    int gui;
  } rows[] = {
      {"implied auto", block({{{}, {"auto"}}}), {"-gui=1"}, 0, nullptr, 1, 1},
      {"later implication wins", block({{{}, {"gui=1", "gui=0"}}}), {"-gui=1"}, 0, nullptr, 0, 0},
      {"block still as built",
       std::string("_INSTALL_STATIC_CMD_OVERRIDE_") + std::string(4067, '\0'),
       {"-gui=1"},
       0,
       nullptr,
       0,
       1},
      {"invalid implied value",
       block({{{}, {"gui=abc", "auto"}}}),
       {},
       -2,
       "Invalid value set to parameter gui from override (value: abc)",
       1,
       1},
      {"unreadable block", block({}, 33), {}, -1, "Error reading command line overrides", 0, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineOptionList options;
    parse(options, row.commandLine);
    CommandLineArguments arguments;
    ErrorRef error;
    // The user's options go in first, as the block is meant to have the last word.
    for (int i = 0; i < options.count(); ++i)
      arguments.setOption(*options.item(i));
    arguments.applyOverrideBlock(error, row.bytes.data(), static_cast<int>(row.bytes.size()), options, nullptr);
    // Code 0 stands for no error. For the unreadable block the newest error is -1, where
    // readOverrides by itself reports -3 for a count of 33.
    EXPECT_EQ(getErrorCode(error, 0), row.code);
    if (row.message) {
      ASSERT_TRUE(error);
      EXPECT_STREQ(error.get()->message, row.message);
      EXPECT_STREQ(error.get()->where, "CommandLineArguments::initArguments");
    }
    // In the row with "gui=abc" the implied "auto" behind it must still take effect. With an
    // unreadable block both fields keep their initial values, which for gui is -1.
    EXPECT_EQ(arguments.autoMode, row.autoMode);
    EXPECT_EQ(arguments.gui, row.gui);
  }
}

TEST(CommandLineOverride, BuiltInBlockIsAsBuilt) {
  char bytes[CommandLineOverride::kBlockSize];
  copyBuiltInOverrideBlock(bytes);
  EXPECT_FALSE(CommandLineOverride::hasOverrides(bytes));
  EXPECT_STREQ(bytes, "_INSTALL_STATIC_CMD_OVERRIDE_");
  // The text is 29 characters long and the comparison above covers its NUL at index 29, so the
  // zero check starts at 30.
  for (int i = 30; i < CommandLineOverride::kBlockSize; ++i)
    ASSERT_EQ(bytes[i], 0) << i;
}

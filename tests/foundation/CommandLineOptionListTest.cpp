/*
 * Checks how arguments that are already split become named options, and how a single option hands
 * out its value as text or as a number. The list tests build an argument array from literals,
 * parse it into a fresh list, then look at the options by position or by the index that find
 * returns. The option tests go around the parser and set name and value directly, with explicit
 * lengths. No state is shared between the tests.
 */
#include "foundation/CommandLineOptionList.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

DynArray<SharedString> argumentsOf(std::initializer_list<const char *> texts) {
  DynArray<SharedString> arguments;
  for (const char *text : texts)
    arguments.append(SharedString(text));
  return arguments;
}

using Options = std::vector<std::pair<std::string, std::string>>;

// A null value becomes a visible marker, because building a std::string from a null pointer is
// undefined. No row expects the marker, so a null value fails the comparison instead of crashing
// the test.
Options optionsOf(const CommandLineOptionList &list) {
  Options out;
  for (int i = 0; i < list.count(); ++i)
    out.emplace_back(list.item(i)->name(), list.item(i)->value() ? list.item(i)->value() : "<null>");
  return out;
}

} // namespace

// A dash starts an option, and a following argument without one becomes its value: -a foo gives
// a=foo, while -a -5 gives two options, a and 5. An argument that no option is waiting for makes
// parse return -1.
TEST(CommandLineOptionList, ParseTable) {
  struct Row {
    const char *name;
    std::initializer_list<const char *> arguments;
    int result;
    Options expected;
  } rows[] = {
      {"no arguments", {}, 0, {}},
      {"value after equals and flag", {"-gui=0", "-quiet"}, 0, {{"gui", "0"}, {"quiet", ""}}},
      {"two dashes", {"--name=value"}, 0, {{"name", "value"}}},
      {"value in next argument", {"-name", "value"}, 0, {{"name", "value"}}},
      {"empty equals then value", {"-name=", "value"}, 0, {{"name", "value"}}},
      {"leading equals on value", {"-name", "=value"}, 0, {{"name", "value"}}},
      {"value with blank", {"-configFile", "a b.xml"}, 0, {{"configFile", "a b.xml"}}},
      {"quotes removed", {"-bin=\"C:\\p q\\x.bin\""}, 0, {{"bin", "C:\\p q\\x.bin"}}},
      {"lone quote kept", {"-v=\""}, 0, {{"v", "\""}}},
      {"only first equals splits", {"-a=b=c"}, 0, {{"a", "b=c"}}},
      {"option then option", {"-a", "-b"}, 0, {{"a", ""}, {"b", ""}}},
      {"empty names", {"-", "--", "-=x"}, 0, {{"", ""}, {"", ""}, {"", "x"}}},
      {"empty arguments skipped", {"", "-a", "", "v"}, 0, {{"a", "v"}}},
      {"first argument not an option", {"foo"}, -1, {}},
      {"second value", {"-a=1", "foo"}, -1, {{"a", "1"}}},
      {"flag takes value", {"-a", "foo"}, 0, {{"a", "foo"}}},
      {"dash value only after equals", {"-a", "-5"}, 0, {{"a", ""}, {"5", ""}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CommandLineOptionList list;
    EXPECT_EQ(list.parse(argumentsOf(row.arguments)), row.result);
    // Compared after a failed parse too: -a=1 foo returns -1, yet a=1, read before the error,
    // stays in the list.
    EXPECT_EQ(optionsOf(list), row.expected);
  }
}

TEST(CommandLineOptionList, TellsAnOptionAloneFromAWrittenValue) {
  CommandLineOptionList list;
  ASSERT_EQ(list.parse(argumentsOf({"-alone", "-empty=", "-next", "v", "-equals=x", "-last"})), 0);
  ASSERT_EQ(list.count(), 5);
  // Six arguments give five options, since v becomes the value of next. An option alone also has
  // an empty string as its value, so only this flag tells -alone from -empty=.
  const bool written[] = {false, true, true, true, false};
  for (int i = 0; i < list.count(); ++i) {
    SCOPED_TRACE(list.item(i)->name());
    EXPECT_EQ(written[i], list.item(i)->valueWritten());
  }
  EXPECT_STREQ("", list.item(0)->value());
  // Copy construction has to carry a set flag over, and the assignment below has to clear it
  // again.
  CommandLineOption copy = *list.item(1);
  EXPECT_TRUE(copy.valueWritten());
  copy = *list.item(0);
  EXPECT_FALSE(copy.valueWritten());
}

TEST(CommandLineOptionList, FindIgnoresCaseAndWalksRepeats) {
  CommandLineOptionList list;
  ASSERT_EQ(list.parse(argumentsOf({"-debug", "-log=a", "-x", "-LOG=b"})), 0);
  EXPECT_EQ(list.find("DEBUG"), 0);
  // The search begins after the given index, so -1 covers the whole list and each result leads to
  // the next repeat: -1 gives 1, 1 gives 3, 3 gives -1. A start below -1 finds nothing.
  int first = list.find("log", -1);
  EXPECT_EQ(first, 1);
  int second = list.find("log", first);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(list.find("log", second), -1);
  EXPECT_EQ(list.find("log", -2), -1);
  EXPECT_EQ(list.find("missing"), -1);
}

TEST(CommandLineOption, GetIntIsStrict) {
  struct Row {
    const char *value;
    bool accepted;
    int expected;
  } rows[] = {
      {"+5", true, 5},          {"-3", true, -3}, {"42", true, 42}, {"2147483647", true, 2147483647},
      {"", false, 0},           {"5x", false, 0}, {" 5", false, 0}, {"0x10", false, 0},
      {"3000000000", false, 0}, {"-", false, 0},  {"+", false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.value);
    CommandLineOption option;
    option.setName("n", 1);
    option.setValue(row.value, static_cast<int>(strlen(row.value)));
    // A refused value must leave the output as it was, and 777 makes a stray write of 0 visible.
    int out = 777;
    EXPECT_EQ(option.getInt(&out, nullptr), row.accepted ? 1 : 0);
    EXPECT_EQ(out, row.accepted ? row.expected : 777);
  }
}

TEST(CommandLineOption, GetIntReportsToReporter) {
  struct Recorder : MessageReporter {
    std::string text;
    void report(const char *format, ...) override {
      char buffer[256];
      va_list args;
      va_start(args, format);
      vsnprintf(buffer, sizeof buffer, format, args);
      va_end(args);
      text = buffer;
    }
  } recorder;
  CommandLineOption option;
  option.setName("gui", 3);
  option.setValue("yes", 3);
  int out = 0;
  EXPECT_EQ(option.getInt(&out, &recorder), 0);
  EXPECT_EQ(recorder.text, "Integer value expected for parameter 'gui', but got 'yes'");

  // With no value set and no reporter to tell, getInt still returns 0.
  CommandLineOption noValue;
  noValue.setName("gui", 3);
  EXPECT_EQ(noValue.getInt(&out, nullptr), 0);
}

TEST(CommandLineOption, GetValueIsBoundedAndNamed) {
  CommandLineOption option;
  option.setName("Config", 6);
  option.setValue("abcdef", 6);
  // The size passed below counts the terminator, so with 4 the value abcdef is cut to abc. Under a
  // wrong name the x characters must survive.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(option.getValue("other", buffer, 4), 0);
  EXPECT_STREQ(buffer, "xxxxxxx");
  EXPECT_EQ(option.getValue("config", buffer, 4), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(option.isNamed("CONFIG"));

  CommandLineOption copy;
  copy = option;
  // Changing the source after the assignment shows that the copy keeps its own text.
  option.setValue("zz", 2);
  EXPECT_STREQ(copy.value(), "abcdef");
}

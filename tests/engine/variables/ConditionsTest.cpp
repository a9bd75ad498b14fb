#include "engine/variables/Conditions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

struct ExpressionRow {
  const char *name;
  const char *text;
  int expected;
};

TEST(Conditions, ExpressionTable) {
  const ExpressionRow rows[] = {
      {"decimal equal", "5 == 5", 1},
      {"octal", "010 == 8", 1},
      {"octal with 9", "09 == 9", 1},
      {"hex", "0x1F == 31", 1},
      {"hex clamps", "0xFFFFFFFF == 2147483647", 1},
      {"hex keeps 8 digits", "0x1234567890 == 0x12345678", 1},
      {"bare 0x", "0x == 0", 1},
      {"decimal wraps", "4294967297 == 1", 1},
      {"difference wraps", "2147483647 > 4294967295", 0},
      {"like ignores case", "'abc' =~ 'ABC'", 1},
      {"equal respects case", "'abc' == 'ABC'", 0},
      {"not like", "'abc' !~ 'abd'", 1},
      {"text order", "'abc' < 'abd'", 1},
      {"prefix first", "'ab' < 'abc'", 1},
      {"unsigned bytes", "'\xC3' > 'z'", 1},
      {"number against text", "5 == '5'", 0},
      {"text against number", "'5' == 5", -1},
      {"like needs texts", "5 =~ 5", -1},
      {"or of groups", "1, 0 ; 1", 1},
      {"and", "1 , 0", 0},
      {"brackets", "(1 ; 0) , 1", 1},
      {"text alone", "'x'", 1},
      {"empty text alone", "''", 1},
      {"zero alone", "0", 0},
      {"stops at second operand", "1 2", 1},
      {"missing close", "(1 , 1", 1},
      {"single equals", "1 = 1", -1},
      {"bang alone", "1 ! 1", -1},
      {"blanks only", "  \t ", -1},
      {"unquoted reference", "[A] == 1", -1},
      {"quoted undefined reference", "'[A]' == 'x'", 0},
      {"unclosed quote", "'abc", 1},
      {"error in later group", "1 ; [X]", -1},
      {"less equal", "3 <= 3", 1},
      {"greater equal", "2 >= 3", 0},
      {"tabs around", "\t1\t==\t1\t", 1},
  };
  for (const ExpressionRow &row : rows) {
    SCOPED_TRACE(row.name);
    int position = 0;
    EXPECT_EQ(evaluateExpression(row.text, &position), row.expected);
  }
}

TEST(Conditions, LongQuotedTextIsSkippedToItsClosingQuote) {
  // The operand keeps 1023 characters; what follows inside the quotes (", 0") must not be read
  // as if it followed the operand.
  std::string tricky = "'" + std::string(1023, 'a') + ", 0'";
  int position = 0;
  EXPECT_EQ(evaluateExpression(tricky.c_str(), &position), 1);
  EXPECT_EQ(position, static_cast<int>(tricky.size()));
  char buffer[1024];
  position = 0;
  EXPECT_EQ(readExpressionOperand(tricky.c_str(), &position, buffer, sizeof buffer), -2);
  EXPECT_EQ(strlen(buffer), 1023u);
}

TEST(Conditions, OperandAndTermReport) {
  char buffer[16];
  int position = 0;
  EXPECT_EQ(readExpressionOperand("  'hi' x", &position, buffer, sizeof buffer), -2);
  EXPECT_STREQ(buffer, "hi");
  EXPECT_EQ(position, 6);
  position = 0;
  EXPECT_EQ(readExpressionOperand("x", &position, buffer, sizeof buffer), -1);
  position = 0;
  EXPECT_EQ(readExpressionTerm("42", &position), 42);
  EXPECT_EQ(position, 2);
}

// Substitutes [NAME] from a map; undefined names stay bracketed.
struct MapContext {
  std::map<std::string, std::string> values;
  int calls = 0;
};

int substituteFromMap(void *context, const char *text, char *buffer, int size) {
  auto *map = static_cast<MapContext *>(context);
  ++map->calls;
  std::string out;
  for (const char *p = text; *p; ++p) {
    const char *close = *p == '[' ? strchr(p, ']') : nullptr;
    if (!close) {
      out += *p;
      continue;
    }
    std::string name(p + 1, close);
    auto found = map->values.find(name);
    out += found != map->values.end() ? found->second : "[" + name + "]";
    p = close;
  }
  if (buffer && size > 0) {
    strncpy(buffer, out.c_str(), static_cast<size_t>(size - 1));
    buffer[size - 1] = '\0';
  }
  return static_cast<int>(out.size()) + 1;
}

TEST(Conditions, ConditionTextSubstitutesAndGrowsBuffer) {
  MapContext context;
  context.values["A"] = "x";
  context.values["LONG"] = std::string(5000, 'q');
  char *buffer = static_cast<char *>(calloc(1, 2048));
  int size = 2048;
  EXPECT_EQ(evaluateConditionText(nullptr, substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(evaluateConditionText("", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(context.calls, 0);
  EXPECT_EQ(evaluateConditionText("'[A]' == 'x'", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(evaluateConditionText("'[B]' == 'x'", substituteFromMap, &context, &buffer, &size), 0);
  EXPECT_EQ(evaluateConditionText("[B] == 1", substituteFromMap, &context, &buffer, &size), -1);
  EXPECT_EQ(evaluateConditionText("'[LONG]' != '' , 1", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(size, 6144);
  free(buffer);
}

} // namespace

/*
 * Checks how condition texts evaluate to 1 (true), 0 (false) or -1 (error). Tables of expressions
 * go straight to evaluateExpression, and the operand and term readers are also called on their own
 * to check their return codes and positions. Later tests go through evaluateConditionText, which
 * calls substituteFromMap to replace [NAME] references before evaluating. That callback frames
 * each value with frameConditionValue, so quotes, brackets and operators inside a value can be
 * shown to stay data.
 */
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

// Comma means and, semicolon means or. A group after a true one is still read, so "1 ; [X]" is an
// error. Decimals wrap at 32 bits: 4294967297 becomes 1 and 4294967295 becomes -1, so 2147483647
// minus -1 wraps to a negative difference and ">" gives 0.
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
    // The evaluator reads from this index and moves it on, so each row needs a fresh zero.
    int position = 0;
    EXPECT_EQ(evaluateExpression(row.text, &position), row.expected);
  }
}

TEST(Conditions, LongQuotedTextIsSkippedToItsClosingQuote) {
  // The operand keeps 1023 characters; what follows inside the quotes (", 0") must not be read
  // as if it followed the operand.
  std::string tricky = "'" + std::string(1023, 'a') + ", 0'";
  int position = 0;
  // If the tail leaked out, the text would read as true and 0, giving 0.
  EXPECT_EQ(evaluateExpression(tricky.c_str(), &position), 1);
  // One quote, 1023 letters, three tail characters and the closing quote make 1028.
  EXPECT_EQ(position, static_cast<int>(tricky.size()));
  char buffer[1024];
  position = 0;
  // -2 marks a quoted text, even one cut to fit.
  EXPECT_EQ(readExpressionOperand(tricky.c_str(), &position, buffer, sizeof buffer), -2);
  EXPECT_EQ(strlen(buffer), 1023u);
}

TEST(Conditions, OperandAndTermReport) {
  char buffer[16];
  int position = 0;
  // Two blanks plus the four characters of the quoted text leave the position at 6.
  EXPECT_EQ(readExpressionOperand("  'hi' x", &position, buffer, sizeof buffer), -2);
  EXPECT_STREQ(buffer, "hi");
  EXPECT_EQ(position, 6);
  position = 0;
  EXPECT_EQ(readExpressionOperand("x", &position, buffer, sizeof buffer), -1);
  position = 0;
  // A term returns the number itself, not a 1 for true.
  EXPECT_EQ(readExpressionTerm("42", &position), 42);
  EXPECT_EQ(position, 2);
}

// Substitutes [NAME] from a map; undefined names stay bracketed.
struct MapContext {
  std::map<std::string, std::string> values;
  int calls = 0;
};

// Returns the full size needed, terminator included, even when the buffer is null or too small, so
// the caller can enlarge it and call again.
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
    // An undefined name is framed together with its brackets, so it compares as text inside quotes
    // and is an error outside them.
    std::string value = found != map->values.end() ? found->second : "[" + name + "]";
    // Worst case: each byte escaped to two, plus start, end and terminator. For "x" that reserves
    // 5 bytes, and the resize below keeps 3.
    std::string framed(value.size() * 2 + 3, '\0');
    framed.resize(static_cast<size_t>(frameConditionValue(value.c_str(), &framed[0], framed.size(), 0)));
    out += framed;
    p = close;
  }
  if (buffer && size > 0) {
    strncpy(buffer, out.c_str(), static_cast<size_t>(size - 1));
    // strncpy writes no terminator when it cuts the text.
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
  // Null and empty conditions count as true without calling the callback, hence the zero calls
  // below.
  EXPECT_EQ(evaluateConditionText(nullptr, substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(evaluateConditionText("", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(context.calls, 0);
  EXPECT_EQ(evaluateConditionText("'[A]' == 'x'", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(evaluateConditionText("'[B]' == 'x'", substituteFromMap, &context, &buffer, &size), 0);
  EXPECT_EQ(evaluateConditionText("[B] == 1", substituteFromMap, &context, &buffer, &size), -1);
  // The framed value takes 5002 bytes and the whole text 5015 with its terminator, more than 2048,
  // so the buffer must grow.
  EXPECT_EQ(evaluateConditionText("'[LONG]' != '' , 1", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(size, 6144);
  free(buffer);
}

// The framing bytes written as { } and ^ (start, end, escape).
std::string framedText(const char *text) {
  std::string out = text;
  for (char &c : out)
    c = c == '{' ? kConditionValueStart : c == '}' ? kConditionValueEnd : c == '^' ? kConditionValueEscape : c;
  return out;
}

// A doubled quote is no escape: 'it''s' ends after "it", so it differs from the framed "it's".
// Outside quotes a frame can supply a number, but not text, an operator or a bracket.
TEST(Conditions, FramedValuesAreReadAsData) {
  const ExpressionRow rows[] = {
      {"quote inside a framed value", "'{it's}' == 'it''s'", 0},
      {"framed value equals its text", "'{a'b}' =~ '{A'B}'", 1},
      {"escaped framing bytes", "'{^{^}^^}' == '{^{^}^^}'", 1},
      {"framed number", "{ 12 } == 12", 1},
      {"framed text outside quotes", "{abc}", -1},
      {"framed operator", "{1 == 2}", -1},
      {"framed bracket", "{(1)}", -1},
      {"empty frame", "{} == 0", -1},
      {"unclosed frame inside quotes", "'{abc", 1},
      {"text around a frame", "'a{'}b' == 'a''b'", 0},
  };
  for (const ExpressionRow &row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = framedText(row.text);
    int position = 0;
    EXPECT_EQ(evaluateExpression(text.c_str(), &position), row.expected);
  }
  char buffer[8];
  int position = 0;
  EXPECT_EQ(readExpressionOperand(framedText("'a{'}b' x").c_str(), &position, buffer, sizeof buffer), -2);
  EXPECT_STREQ(buffer, "a'b");
  EXPECT_EQ(position, 7);
}

// The limit itself still evaluates; one level more gives -1 and sets the reason. Depth 100000
// shows that the limit, not the stack, ends the recursion.
TEST(Conditions, NestingStopsAtTheDepthLimitWithItsReason) {
  for (int depth : {1, kConditionDepthLimit, kConditionDepthLimit + 1, 100000}) {
    SCOPED_TRACE(depth);
    std::string text =
        std::string(static_cast<size_t>(depth), '(') + "1" + std::string(static_cast<size_t>(depth), ')');
    int position = 0;
    const char *problem = nullptr;
    int result = evaluateExpression(text.c_str(), &position, &problem);
    EXPECT_EQ(result, depth <= kConditionDepthLimit ? 1 : -1);
    EXPECT_EQ(problem != nullptr, depth > kConditionDepthLimit);
  }
}

TEST(Conditions, FramingCountsWhatDidNotFit) {
  char buffer[4];
  // Start, "a", escape, the escaped byte and end make 5, though the buffer holds only 4.
  EXPECT_EQ(frameConditionValue("a\x01", buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 3), "\x01"
                                    "a\x03");
  // The last argument is the offset to write at: 7 plus an empty frame of 2 gives 9.
  EXPECT_EQ(frameConditionValue(nullptr, nullptr, 0, 7), 9);
}

TEST(Conditions, SubstitutedApostrophesAndBracketsStayData) {
  MapContext context;
  context.values["P"] = "D:\\Bob's Tools";
  context.values["Q"] = "x' ; 'x";
  context.values["DEEP"] = std::string(10000, '(');
  char *buffer = nullptr;
  int size = 0;
  // If the apostrophe in the value closed the quote, the left side would be D:\Bob and the result
  // 1.
  EXPECT_EQ(evaluateConditionText("'[P]' == 'D:\\Bob'", substituteFromMap, &context, &buffer, &size), 0);
  EXPECT_EQ(evaluateConditionText("'[P]' == '[P]'", substituteFromMap, &context, &buffer, &size), 1);
  // Unframed, this would read 'x' ; 'x' == 'y', which is true through its first group.
  EXPECT_EQ(evaluateConditionText("'[Q]' == 'y'", substituteFromMap, &context, &buffer, &size), 0);
  EXPECT_EQ(evaluateConditionText("'[DEEP]' == '[DEEP]'", substituteFromMap, &context, &buffer, &size), 1);
  EXPECT_EQ(evaluateConditionText("[DEEP]", substituteFromMap, &context, &buffer, &size), -1);
  free(buffer);
}

} // namespace

/*
 * Checks a byte based regular expression matcher through tables of pattern, text and expected
 * verdict. An expression has to be compiled first and is then matched against whole texts, never
 * searched for inside them. The tables for valid patterns go through one shared helper, while the
 * invalid ones also pin the exact failure text. The last tests cover very long texts and compiling
 * the same object again.
 */
#include "foundation/RegularExpression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null text is allowed and stands for the empty text.
struct MatchRow {
  const char *name;
  const char *pattern;
  const char *text;
  bool matches;
};

// Each row compiles into a fresh object, so no state leaks between rows. A pattern that fails to
// compile ends the whole table, whereas a wrong verdict is recorded and the next row still runs.
void expectMatches(const MatchRow *rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const MatchRow &row = rows[i];
    SCOPED_TRACE(row.name);
    RegularExpression expression;
    std::string failure;
    ASSERT_TRUE(expression.compile(row.pattern, failure)) << failure;
    EXPECT_EQ(expression.matchesWhole(row.text), row.matches) << row.pattern << " against " << row.text;
  }
}

// Matching the whole text affects alternatives too: for "ab|abc" against "abc" the first
// alternative fits but leaves "c" over, so the matcher has to come back and try the second. An
// anchor consumes nothing and tests the position, which is why "a^b" fails at offset 1.
TEST(RegularExpression, MatchesOnlyWholeTextsCaseSensitively) {
  const MatchRow rows[] = {
      {"literal", "Product-1", "Product-1", true},
      {"a prefix is no whole match", "Product", "Product-1", false},
      {"a suffix is no whole match", "1", "Product-1", false},
      {"case counts", "product", "Product", false},
      {"empty pattern, empty text", "", "", true},
      {"empty pattern, some text", "", "a", false},
      {"null text counts as empty", "a*", nullptr, true},
      {"dot takes any byte but a line end", "a.c", "a-c", true},
      {"dot refuses a line feed", "a.c", "a\nc", false},
      {"dot refuses a carriage return", "a.c", "a\rc", false},
      {"alternatives: any one may take the whole", "ab|abc", "abc", true},
      {"alternatives in a group", "x(?:ab|cd)y", "xcdy", true},
      {"an empty alternative", "a(?:|b)", "a", true},
      {"anchors at both ends", "^abc$", "abc", true},
      {"an anchor inside fails", "a^b", "ab", false},
  };
  expectMatches(rows, sizeof rows / sizeof *rows);
}

// Greedy loops have to give back what they took: in ".*-1" the star first swallows all 9
// characters of "Product-1" and then returns 2. In "(?:a*)*b" the inner star can match nothing, so
// the outer loop must stop on a pass that makes no progress, or "aaac" would never end. With
// "(?:a{2}){2}" the inner count has to restart in each outer pass to reach 4.
TEST(RegularExpression, QuantifiersCountAndBacktrack) {
  const MatchRow rows[] = {
      {"star takes none", "ab*c", "ac", true},
      {"star takes many", "ab*c", "abbbc", true},
      {"plus needs one", "ab+c", "ac", false},
      {"question mark", "colou?r", "color", true},
      {"exact count", "\\d{3}", "123", true},
      {"exact count refuses more", "\\d{3}", "1234", false},
      {"at least", "a{2,}", "aaaaa", true},
      {"at least refuses fewer", "a{2,}", "a", false},
      {"range upper bound", "a{1,3}", "aaaa", false},
      {"range inside", "a{1,3}b", "aab", true},
      {"greedy gives back", ".*-1", "Product-1", true},
      {"lazy still matches the whole", "(.*?)-(.*)", "a-b-c", true},
      {"lazy range", "a{2,4}?", "aaa", true},
      {"group repeated", "(?:ab)+", "ababab", true},
      {"group repeated refuses a rest", "(?:ab)+", "ababa", false},
      {"empty loop body ends", "(?:a*)*b", "aaab", true},
      {"empty loop body against no match", "(?:a*)*b", "aaac", false},
      {"nested counts", "(?:a{2}){2}", "aaaa", true},
      {"a long text", "(?:a|b)*c", "abababababababababababababababababababababababababababababababc", true},
  };
  expectMatches(rows, sizeof rows / sizeof *rows);
}

// Classes work on bytes, and "\\b" means a backspace inside a class but a word boundary outside
// one. "\\cJ" keeps the low five bits of the letter, so 0x4A becomes the line feed 0x0A. "[^]"
// accepts the line feed that the dot refuses. A lookahead consumes nothing: after "(?=.*1)" has
// found the digit, matching resumes at the start of the text. In "a(?=\\b)" the assertion must
// still see the "a" before it, or the end of the text would not count as a boundary.
TEST(RegularExpression, ClassesEscapesAndAssertions) {
  const MatchRow rows[] = {
      {"class", "[abc]+", "cab", true},
      {"class refuses others", "[abc]", "d", false},
      {"range", "[a-f0-9]+", "c0ffee", true},
      {"negated class", "[^0-9]+", "abc", true},
      {"negated class refuses a member", "[^0-9]", "5", false},
      {"hyphen at the end is literal", "[a-]+", "a-a", true},
      {"hyphen at the start is literal", "[-a]+", "-a", true},
      {"escapes in a class", "[\\d\\s.]+", "1 2.3", true},
      {"backspace in a class", "[\\b]", "\b", true},
      {"empty class matches nothing", "a[]", "a", false},
      {"negated empty class matches anything", "[^]", "\n", true},
      {"digit", "\\d", "7", true},
      {"not a digit", "\\D", "7", false},
      {"word", "\\w+", "Ab_9", true},
      {"not a word", "\\W", "_", false},
      {"space", "a\\sb", "a\tb", true},
      {"not a space", "\\S", " ", false},
      {"escaped metacharacters", "\\.\\*\\(\\)\\[\\]\\{\\}\\|\\?\\+\\^\\$\\\\", ".*()[]{}|?+^$\\", true},
      {"control escapes", "\\t\\n\\r\\f\\v", "\t\n\r\f\v", true},
      {"control letter", "\\cJ", "\n", true},
      {"hexadecimal escape", "\\x41", "A", true},
      {"unicode escape stands for its UTF-8 bytes", "\\u00e9", "\xc3\xa9", true},
      {"word boundary", "ab\\b.*", "ab cd", true},
      {"no word boundary inside a word", "a\\bb", "ab", false},
      {"not a word boundary", "a\\Bb", "ab", true},
      {"word boundary at the end", "ab\\b", "ab", true},
      {"lookahead", "(?=.*1)Product-\\d", "Product-1", true},
      {"lookahead fails", "(?=.*2)Product-\\d", "Product-1", false},
      {"negative lookahead", "(?!X).*", "Product", true},
      {"negative lookahead refuses", "(?!X).*", "XProduct", false},
      {"word boundary inside a lookahead sees the byte before", "a(?=\\b)", "a", true},
  };
  expectMatches(rows, sizeof rows / sizeof *rows);
}

// For "(a+)\\1" against "aaaa" the group first takes 4 and shrinks to 2 before the repeat fits;
// with 3 there is no equal split. In "(?:(a)|b)+\\1" the second pass takes "b" and clears the
// capture, so the reference matches nothing and the text is used up. A kept "a" would demand one
// more letter. The two digit row needs "\\10" read as group ten, which repeats the "j", and not as
// group one followed by a zero.
TEST(RegularExpression, BackReferencesRepeatWhatTheGroupTook) {
  const MatchRow rows[] = {
      {"repeated word", "(\\w+)-\\1", "abc-abc", true},
      {"different word", "(\\w+)-\\1", "abc-abd", false},
      {"backtracking into the group", "(a+)\\1", "aaaa", true},
      {"odd count cannot be split", "(a+)\\1", "aaa", false},
      {"a group that took no part stands for nothing", "(?:(x)|y)\\1", "y", true},
      {"each pass forgets the capture of the one before", "(?:(a)|b)+\\1", "ab", true},
      {"a capture in a lookahead stays", "(?=(a))\\1", "a", true},
      {"two digit group number", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj", true},
  };
  expectMatches(rows, sizeof rows / sizeof *rows);
}

// The failure texts are compared exactly, so rewording a message means changing this table too.
// Assertions such as "^" and "(?=a)" count as nothing to repeat, just like a missing operand. The
// size limit concerns the product of nested counts: 1000 times 1000 would ask for a million copies
// of "a".
TEST(RegularExpression, InvalidExpressionsSayWhyAndMatchNothing) {
  struct Row {
    const char *pattern;
    const char *failure;
  } rows[] = {
      {"Product-(", "a parenthesis is not closed"},
      {"a)", "a parenthesis is not opened"},
      {"[ab", "a bracket is not closed"},
      {"*a", "nothing to repeat"},
      {"a**", "nothing to repeat"},
      {"^*", "nothing to repeat"},
      {"(?=a)*", "nothing to repeat"},
      {"a{2,1}", "a repetition count is out of order"},
      {"a{x}", "a brace holds no repetition count"},
      {"a{1", "a brace holds no repetition count"},
      {"[z-a]", "a range is out of order"},
      {"[\\d-z]", "a range ends in a class"},
      {"(?<=a)b", "unknown kind of group after \"(?\""},
      {"(a)\\2", "a back reference names no group"},
      {"\\q", "unknown escape"},
      {"\\01", "octal escapes are not allowed"},
      {"\\x4", "\"\\x\" needs two hexadecimal digits"},
      {"\\u12", "\"\\u\" needs four hexadecimal digits"},
      {"\\c1", "\"\\c\" needs a letter"},
      {"[\\u00e9]", "a class cannot hold an escaped character above \\x7F"},
      {"a\\", "the expression ends in a backslash"},
      {"(?:a{1000}){1000}", "the expression is too large"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.pattern);
    RegularExpression expression;
    std::string failure;
    EXPECT_FALSE(expression.compile(row.pattern, failure));
    EXPECT_EQ(failure, row.failure);
    // A valid empty pattern does match the empty text, so this shows that a failed compile leaves
    // no such pattern behind.
    EXPECT_FALSE(expression.matchesWhole(""));
    EXPECT_FALSE(expression.matchesWhole(row.pattern));
  }
  // The parentheses are balanced, so nesting depth is the one thing left to object to.
  std::string nested(600, '(');
  nested += std::string(600, ')');
  RegularExpression expression;
  std::string failure;
  EXPECT_FALSE(expression.compile(nested.c_str(), failure));
  EXPECT_EQ(failure, "groups are nested too deeply");
}

// With 200000 repeated letters, a matcher that called itself once per character or loop pass would
// need as many stack frames. The patterns cover greedy, lazy, grouped and capturing loops, and the
// last one takes two letters per pass through its back reference.
TEST(RegularExpression, LongTextsDoNotDeepenTheCallStack) {
  std::string text(200000, 'a');
  text += 'b';
  const char *patterns[] = {".*b", "(?:a|b)*", "(a)*b", "a*?b", "(?:(a)\\1?)*b"};
  for (const char *pattern : patterns) {
    SCOPED_TRACE(pattern);
    RegularExpression expression;
    std::string failure;
    ASSERT_TRUE(expression.compile(pattern, failure)) << failure;
    EXPECT_TRUE(expression.matchesWhole(text.c_str()));
  }
}

TEST(RegularExpression, ACompiledExpressionCanBeCompiledAgain) {
  RegularExpression expression;
  std::string failure;
  ASSERT_TRUE(expression.compile("a+", failure));
  // The failed compile also discards the earlier "a+", which would have matched "a"; the object
  // stays usable for the next compile.
  EXPECT_FALSE(expression.compile("(", failure));
  EXPECT_FALSE(expression.matchesWhole("a"));
  ASSERT_TRUE(expression.compile("b", failure));
  EXPECT_TRUE(expression.matchesWhole("b"));
  EXPECT_FALSE(expression.matchesWhole("a"));
}

} // namespace

#include "console/RtfTextConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const kNull = "<null>";

std::string convert(const char *rtf, int mode, int width) {
  RtfTextConverter converter;
  const char *result = converter.convert(rtf, mode, width);
  return result ? result : kNull;
}

// Records the callback calls; consecutive texts are merged into one "'...'" entry.
class RecordingCallback : public RichTextCallback {
public:
  std::vector<std::string> calls;
  void addText(const char *text) override {
    if (!calls.empty() && calls.back().front() == '\'')
      calls.back().insert(calls.back().size() - 1, text);
    else
      calls.push_back(std::string("'") + text + "'");
  }
  void newParagraph() override { calls.push_back("par"); }
  void setStyle(int kind, bool on) override {
    calls.push_back("style " + std::to_string(kind) + (on ? " on" : " off"));
  }
  void setFontSize(int size) override { calls.push_back("size " + std::to_string(size)); }
  void setAlignment(int alignment) override { calls.push_back("align " + std::to_string(alignment)); }
  void resetStyle() override { calls.push_back("reset"); }
  void setLeftIndent(int value) override { calls.push_back("indent " + std::to_string(value)); }
  void finish() override { calls.push_back("finish"); }
};

std::string joined(const std::vector<std::string> &calls) {
  std::string out;
  for (const std::string &call : calls)
    out += (out.empty() ? "" : " | ") + call;
  return out;
}

} // namespace

TEST(RtfTextConverter, KeepsTheOuterGroupsText) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *text;
  };
  const Row rows[] = {
      {"font table is a nested group", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}", "Hello\nWorld"},
      {"unknown destinations are dropped", "{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}x}", "x"},
      {"copyright escape then a year", "{\\rtf1 \\'a9 2024 \\'ae}", "(c) 2024 (r)"},
      {"other hexadecimal escapes give nothing", "{caf\\'e9\\'41!}", "caf!"},
      {"non-hexadecimal digits count 0", "{\\'zz\\'a9}", "(c)"},
      {"unicode control words are ignored with their fallback escape", "{caf\\u233\\'e9 ok}", "caf ok"},
      {"escaped braces and backslash", "{a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"non-breaking hyphen and space", "{a\\_b\\~c}", "a-b c"},
      {"other control symbols are dropped", "{a\\*b\\:c}", "abc"},
      {"line breaks and tabs of the source are ignored", "{a\r\nb\tc}", "abc"},
      {"one blank after a control word belongs to it", "{\\tab  x\\endash y}", "\t x-y"},
      {"quotes", "{\\rquote x\\ldblquote y\\rdblquote}", "'x\"y\""},
      {"only the first 111 word characters count",
       "{\\tabxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxx"
       "xxxxxxxxxx z}",
       "\tz"},
      {"text outside any group", "plain", "plain"},
      {"one closing brace too many", "{a}}", kNull},
      {"a group left open", "{a{b}", kNull},
      {"a closing brace first", "}{", kNull},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, 2, 0));
  }
  EXPECT_EQ(nullptr, RtfTextConverter().convert(nullptr, 2, 0));
}

TEST(RtfTextConverter, AnsiModeWritesStyleSequences) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *text;
  };
  const Row rows[] = {
      {"bold at depth 1, nested text dropped", "{\\rtf1 \\b bold\\b0  plain{\\b nested}}",
       "\x1b[1mbold\x1b[0m plain\x1b[0m"},
      {"italic is shown bold", "{\\i x\\i0 y}", "\x1b[1mx\x1b[0my\x1b[0m"},
      {"underline", "{\\ul x\\ulnone y}", "\x1b[4mx\x1b[0my\x1b[0m"},
      {"a word beginning with b switches bold on", "{\\bullet x}", "\x1b[1mx\x1b[0m"},
      {"paragraph marks become line feeds", "{a\\par b\\pard c}", "a\nbc\x1b[0m"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, RtfTextConverter::kAnsiStyles, 0));
  }
}

TEST(RtfTextConverter, StopsAtTheEndOfTheTextAfterABackslash) {
  // What follows the terminator must never be read: here it would close a group too many.
  const char hexAtEnd[] = "ab\\'\0}}";
  EXPECT_EQ("ab", convert(hexAtEnd, 2, 0));
  const char oneDigit[] = "ab\\'a\0}}";
  EXPECT_EQ("ab", convert(oneDigit, 2, 0));
  const char backslashAtEnd[] = "ab\\\0}}";
  EXPECT_EQ("ab", convert(backslashAtEnd, 2, 0));
}

TEST(RtfTextConverter, WrapsAndJustifiesLines) {
  struct Row {
    const char *name;
    const char *rtf;
    int width;
    const char *text;
  };
  const Row rows[] = {
      {"single blanks widened, last part not", "{aaa bbb ccc ddd}", 8, "aaa  bbb\nccc ddd\n"},
      {"extra blanks spread over the gaps", "{a b c d e f}", 6, "a b  c\nd e f\n"},
      {"a word wider than the width stands alone", "{abcdefghij xy}", 5, "abcdefghij\nxy\n"},
      {"every line is wrapped, a final line feed gives an empty line", "{ab\\par cd\\par}", 10, "ab\ncd\n\n"},
      {"a tab is eight columns wide and no single blank", "{a\\tab b c}", 9, "a\t\nb c\n"},
      {"runs of blanks are kept", "{a  b c d}", 5, "a  b\nc d\n"},
      {"an empty text gives one line feed", "{}", 10, "\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, 2, row.width));
  }
}

TEST(RtfTextConverter, ReportsTextAndStylesToTheCallback) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  const char *result = converter.convert(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b Title\\b0\\par\\ql\\li567 x\\i y\\i0\\ul z\\ulnone"
      "\\qr\\qj\\li-x\\'a9}",
      RtfTextConverter::kCallbackStyles, 0);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("Title\nxyz(c)", result);
  EXPECT_EQ(
      "reset | align 1 | style 0 on | 'Title' | style 0 off | par | align 0 | indent 100 | 'x' | style 1 on | "
      "'y' | style 1 off | style 2 on | 'z' | style 2 off | align 2 | align 3 | indent 0 | '(c)' | reset | finish",
      joined(callback.calls));
}

TEST(RtfTextConverter, AnsiModeWithACallbackKeepsStylesInTheText) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  const char *result = converter.convert("{\\qc\\b x}", RtfTextConverter::kAnsiStyles, 0);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("\x1b[1mx\x1b[0m", result);
  EXPECT_EQ("align 1 | '\x1b[1mx\x1b[0m' | finish", joined(callback.calls));
}

TEST(RtfTextConverter, WrappedCharactersReachTheCallback) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  const char *result = converter.convert("{ab cd}", RtfTextConverter::kCallbackStyles, 3);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("ab\ncd\n", result);
  // The wrapping runs after the conversion has finished.
  EXPECT_EQ("'ab cd' | reset | finish | 'ab\ncd\n'", joined(callback.calls));
}

TEST(RtfTextConverter, ConvertsAgainWithTheSameObject) {
  RtfTextConverter converter;
  ASSERT_NE(nullptr, converter.convert("{first}", 2, 0));
  EXPECT_EQ(nullptr, converter.convert("{broken", 2, 0));
  const char *result = converter.convert("{second}", 2, 0);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("second", result);
}

TEST(RtfTextConverter, GrowsItsOutputForLongTexts) {
  std::string rtf = "{";
  for (int i = 0; i < 5000; ++i)
    rtf += "\\'a9";
  rtf += "}";
  std::string expected;
  for (int i = 0; i < 5000; ++i)
    expected += "(c)";
  EXPECT_EQ(expected, convert(rtf.c_str(), 2, 0));
}

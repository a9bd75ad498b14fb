/*
 * Checks the conversion of RTF into UTF-8 text, with styles left out, written as escape sequences
 * or reported to a callback. Most tests are tables that pair an RTF literal with the exact
 * expected text and use a new converter for each row. A null result, which unbalanced groups give,
 * is turned into a marker string so that rows can expect it like any text. Mode 2 gives text
 * without style sequences, and a width of 0 leaves lines unwrapped. Settings such as the decoder
 * and the callback are made before the conversion, and the problem report is read after it.
 */
#include "console/RtfTextConverter.h"

#include "foundation/TextEncoding.h"

#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands for a null result, which must stay distinct from the empty text of a document that
// converts to nothing.
const char *const kNull = "<null>";

// A literal's bytes, the NULs inside it included.
template <size_t N> std::string bytes(const char (&text)[N]) { return std::string(text, N - 1); }

// Returns a copy, because the converter is destroyed at the end of this function and the pointer
// it returned must not be used after that.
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
    // A text entry is known by its leading quote, as the other entries begin with a letter. New
    // text goes in before the closing quote: 'ab' followed by c becomes 'abc'. The expected
    // strings therefore don't depend on the pieces in which the text arrives.
    if (!calls.empty() && calls.back().front() == '\'')
      calls.back().insert(calls.back().size() - 1, text);
    else
      calls.push_back(std::string("'") + text + "'");
  }
  void newParagraph() override { calls.push_back("par"); }
  void lineBreak() override { calls.push_back("line"); }
  // The kinds seen in the expected strings are 0 for bold, 1 for italic and 2 for underline.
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

TEST(RtfTextConverter, ReadsSymbolsEscapesAndBraces) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *text;
  };
  // Some rows turn on a single byte. In "\'zz" both digits count 0, and the resulting NUL is
  // dropped. "\bin3 {}}" skips exactly the three bytes "{}}", so those braces open and close
  // nothing. The overlong word begins with "tab" but must not be cut down to it, or a tab would
  // appear. "}{" has as many closing as opening braces and still fails, because the first one
  // closes a group that was never opened.
  const Row rows[] = {
      {"font table is a nested group", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}", "Hello\nWorld"},
      {"unknown destinations are dropped", "{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}x}", "x"},
      {"copyright escape then a year", "{\\rtf1 \\'a9 2024 \\'ae}", "\u00a9 2024 \u00ae"},
      {"non-hexadecimal digits count 0, and a NUL is no text", "{\\'zz\\'a9}", "\u00a9"},
      {"escaped braces and backslash", "{a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"non-breaking hyphen and space", "{a\\_b\\~c}", "a-b c"},
      {"other control symbols are dropped", "{a\\*b\\:c\\-d}", "abcd"},
      {"line breaks and tabs of the source are ignored", "{a\r\nb\tc}", "abc"},
      {"one blank after a control word belongs to it", "{\\tab  x\\endash y\\emdash z}", "\t x\u2013y\u2014z"},
      {"quotes", "{\\lquote x\\rquote \\ldblquote y\\rdblquote}", "\u2018x\u2019\u201cy\u201d"},
      {"an overlong control word is one unknown word",
       "{\\tabxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxx"
       "xxxxxxxxxx z}",
       "z"},
      {"a backslash before a line feed ends the paragraph", "{a\\\nb}", "a\nb"},
      {"binary data is skipped by its count", "{a\\bin3 {}}b}", "ab"},
      {"text outside any group", "plain", "plain"},
      {"one closing brace too many", "{a}}", kNull},
      {"a group left open", "{a{b}", kNull},
      {"a closing brace first", "}{", kNull},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, 2, 0));
  }
  // Null input gives a null result, which is compared here directly and not through the marker.
  EXPECT_EQ(nullptr, RtfTextConverter().convert(nullptr, 2, 0));
}

// The documents of real editors, and the faults that hid their text.
TEST(RtfTextConverter, ReadsTheRtfThatEditorsWrite) {
  struct Row {
    const char *name;
    const char *rtf;
    // Set for each row, since some check only the text and others also where style sequences begin
    // and end.
    int mode;
    const char *text;
  };
  const Row rows[] = {
      {"pandoc: every paragraph is a group of its own",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 \\fswiss Helvetica;}}\n{\\colortbl;\\red255\\green0\\blue0;}\n"
       "{\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 \\b \\fs36 Read me\\par}\n{\\pard \\ql \\f0 \\sa180 Second\\par}\n}",
       2, "Read me\nSecond\n"},
      {"LibreOffice: text in groups after the paragraph properties",
       "{\\rtf1\\ansi\\deff4{\\fonttbl{\\f4\\froman\\fprq2\\fcharset0 Times New Roman;}}"
       "{\\stylesheet{\\s0\\snext0 Normal;}}{\\*\\generator LibreOffice/7.4}{\\info{\\creatim\\yr2026}}"
       "{\\footer\\pard\\plain {\\field{\\*\\fldinst PAGE }{\\fldrslt 1}}\\par }"
       "\\pard\\plain \\s33\\loch\\sb86\\sa86\\ql\\ltrpar{\\loch\nFirst}\n\\par \\pard\\plain "
       "\\s33{\\loch\nSecond}\n\\par }",
       2, "First\nSecond\n"},
      {"\\'hh characters through the default code page 1252",
       "{\\rtf1\\ansi Caf\\'e9 M\\'fcller Stra\\'dfe \\'80 \\'93q\\'94}", 2,
       "Caf\u00e9 M\u00fcller Stra\u00dfe \u20ac \u201cq\u201d"},
      {"\\uN characters with their fallback skipped", "{\\rtf1 Caf\\u233? M\\u252\\'fcller \\u26085?\\u26412?}", 2,
       "Caf\u00e9 M\u00fcller \u65e5\u672c"},
      {"\\uc0 skips nothing, \\uc2 two characters, each within its group",
       "{\\uc0\\u233 a{\\uc2\\u233\\'3f\\'3fb}\\u233?c}", 2, "\u00e9a\u00e9b\u00e9?c"},
      {"negative \\uN and surrogate pairs", "{\\u-3855?\\u-10179?\\u-8694?}", 2, "\uf0f1\U0001f60a"},
      {"the fallback skip ends at the group's end", "{\\uc3{\\u233?}abc}", 2, "\u00e9abc"},
      {"\\ansicpg1251 decodes Cyrillic", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", 2,
       "\u041f\u0440\u0438\u0432\u0435\u0442"},
      {"\\ansicpg1250 decodes Polish", "{\\rtf1\\ansi\\ansicpg1250 \\'9f\\'f3\\'b3w}", 2, "\u017a\u00f3\u0142w"},
      {"a font's charset names its code page",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f0 \\'e9 \\f1 \\'e9}", 2, "\u00e9 \u0439"},
      {"a double-byte code page without tables gives one U+FFFD per character",
       "{\\rtf1\\ansi\\ansicpg932 \\'93\\'fa\\'96{ }\\'82A}", 2, "\ufffd\ufffd \ufffd"},
      {"UTF-8 written as it is stays", "{\\rtf1 Caf\xc3\xa9}", 2, "Caf\u00e9"},
      {"text in a braced group is kept", "{\\rtf1 This {\\b important} test}", 2, "This important test"},
      {"a group's bold ends at its brace", "{\\rtf1 This {\\b important} test}", RtfTextConverter::kAnsiStyles,
       "This \x1b[1mimportant\x1b[0m test"},
      {"\\blue0 of a colour table is no bold", "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;}\\cf1 text\\blue0 more}",
       RtfTextConverter::kAnsiStyles, "textmore"},
      {"\\intbl is no italic", "{\\rtf1\\intbl x\\cell\\row}", RtfTextConverter::kAnsiStyles, "x\n"},
      {"\\bullet is a bullet, no bold", "{\\bullet\\tab x}", RtfTextConverter::kAnsiStyles, "\u2022\tx"},
      {"\\b0, \\i0 and \\ul0 end their styles", "{\\b a\\b0 b\\i c\\i0 d\\ul e\\ul0 f}", RtfTextConverter::kAnsiStyles,
       "\x1b[1ma\x1b[0mb\x1b[1mc\x1b[0md\x1b[4me\x1b[0mf"},
      {"\\plain ends every style", "{\\b\\i\\ul a\\plain b}", RtfTextConverter::kAnsiStyles, "\x1b[1m\x1b[4ma\x1b[0mb"},
      {"\\line breaks the line", "{\\rtf1 First line\\line second line}", 2, "First line\nsecond line"},
      {"\\pntext keeps the list number", "{\\rtf1{\\pntext\\f1 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec}Item\\par}", 2,
       "1.\tItem\n"},
      {"\\listtext keeps the bullet of a symbol font",
       "{\\rtf1{\\fonttbl{\\f3\\fcharset2 Symbol;}}{\\listtext\\pard\\plain\\f3\\fs20 \\'b7\\tab}\\ls1 Item\\par}", 2,
       "\u2022\tItem\n"},
      {"a marker of blanks only marks nothing", "{\\rtf1{\\listtext\\pard\\plain \\tab}Heading\\par}", 2, "Heading\n"},
      {"table rows are tab-separated lines, empty cells kept",
       "{\\rtf1\\trowd\\cellx100\\cellx200\\cellx300\\pard\\intbl a\\cell\\cell c\\cell\\row"
       "\\trowd\\pard\\intbl {x\\par}\\cell {y\\par z\\par}\\cell\\cell\\row\\pard after\\par}",
       2, "a\t\tc\nx\ty z\t\nafter\n"},
      {"\\upr shows its Unicode text", "{\\upr{\\f1 caf\\'e9}{\\*\\ud{caf\\u233?}}}", 2, "caf\u00e9"},
      {"a field shows its result", "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}", 2, "link"},
      {"hidden text is not shown", "{a{\\v hidden}b\\v c\\v0 d}", 2, "abd"},
      {"pictures and headers are skipped", "{{\\header head}{\\pict\\pngblip 89504e47}{\\nonshppict x}text}", 2,
       "text"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, row.mode, 0));
  }
}

// Documents as WordPad and Word write them in the code pages of East Asian systems: each
// character a "\'hh" pair of a lead and a trail byte (or a lead byte and a plain trail character),
// decoded by the system's conversion of the document's or the font's code page.
TEST(RtfTextConverter, DecodesDoubleByteCodePagesThroughTheDecoder) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *text;
  };
  const Row rows[] = {
      {"Japanese of WordPad, a trail byte that is a brace",
       "{\\rtf1\\ansi\\ansicpg932\\deff0\\nouicompat\\deflang1033\\deflangfe1041{\\fonttbl{\\f0\\fnil\\fcharset128 "
       "\\'82\\'6c\\'82\\'72 \\'83\\'53\\'83\\'56\\'83\\'62\\'83\\'4e;}}\r\n{\\*\\generator Riched20 "
       "10.0.19041}\\viewkind4\\uc1 "
       "\r\n\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang1041\\'93\\'fa\\'96\\'7b\\'8c\\'ea\\par\r\n}\r\n",
       "\u65e5\u672c\u8a9e\n"},
      {"Japanese: a plain trail character and a half-width katakana", "{\\rtf1\\ansi\\ansicpg932 \\'83A\\'b1 ok}",
       "\u30a2\uff71 ok"},
      {"Simplified Chinese of WordPad",
       "{\\rtf1\\ansi\\ansicpg936\\deff0\\nouicompat\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil\\fcharset134 "
       "\\'cb\\'ce\\'cc\\'e5;}}\r\n\\viewkind4\\uc1 \\pard\\f0\\fs22\\lang2052\\'d6\\'d0\\'ce\\'c4\\par\r\n}",
       "\u4e2d\u6587\n"},
      {"Traditional Chinese", "{\\rtf1\\ansi\\ansicpg950 \\'a4\\'a4\\'a4\\'e5}", "\u4e2d\u6587"},
      {"Korean of WordPad",
       "{\\rtf1\\ansi\\ansicpg949\\deff0\\nouicompat\\deflang1033\\deflangfe1042{\\fonttbl{\\f0\\fnil\\fcharset129 "
       "\\'b8\\'bc\\'c0\\'ba \\'b0\\'ed\\'b5\\'f1;}}\r\n\\viewkind4\\uc1 "
       "\\pard\\f0\\fs22\\lang1042\\'c7\\'d1\\'b1\\'b9\\'be\\'ee\\par\r\n}",
       "\ud55c\uad6d\uc5b4\n"},
      {"the font's charset in a Western document",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset128 MS "
       "Gothic;}}"
       "\\f1\\'93\\'fa\\'96\\'7b\\f0  Caf\\'e9}",
       "\u65e5\u672c Caf\u00e9"},
      {"Unicode characters with their double-byte fallback skipped",
       "{\\rtf1\\ansi\\ansicpg932\\uc2 \\u26085\\'93\\'fa\\u26412\\'96\\'7b}", "\u65e5\u672c"},
      {"a lead byte cut off by a group's end", "{\\rtf1\\ansi\\ansicpg932 {\\'93}\\'83A}", "\ufffd\u30a2"},
      {"a code page of a single-byte table the system has", "{\\rtf1\\ansi\\ansicpg866 \\'8f\\'e0\\'a8}",
       "\u041f\u0440\u0438"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RtfTextConverter converter;
    // Has to be set before the conversion, which decodes as it reads. The expected texts thus
    // depend on the system having these code pages.
    converter.setDecoder(decodeSystemCodePageCharacter);
    const char *text = converter.convert(row.rtf, 2, 0);
    EXPECT_EQ(row.text, std::string(text ? text : kNull));
    // No problem is an empty string and not null; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ("", converter.problem());
  }
  // Without a decoder the pairs stay one unknown character each, and the converter says so.
  RtfTextConverter converter;
  // Four bytes make two pairs, so two U+FFFD are expected: the bytes are paired even when they
  // can't be decoded.
  EXPECT_EQ(std::string("\ufffd\ufffd"), converter.convert("{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", 2, 0));
  EXPECT_STREQ("the characters of code page 936 are shown as U+FFFD", converter.problem());
}

TEST(RtfTextConverter, SkipsBinaryDataByItsLengthWhateverItHolds) {
  struct Row {
    const char *name;
    // A std::string and not a pointer, because the data holds NULs at which a C string would end.
    std::string rtf;
    const char *text;
  };
  // In the first row "\bin5 " is followed by the five bytes NUL, }, NUL, { and NUL, and the text
  // goes on with "b". In the last row a count of 99 reaches past the end of the document, and the
  // result is null.
  const Row rows[] = {
      {"NULs and braces inside the data", bytes("{\\rtf1 a{\\*\\blipuid x}\\bin5 \0}\0{\0b {\\b after}\\par}"),
       "ab after\n"},
      {"a picture of WordPad with binary data",
       bytes("{\\rtf1\\ansi {\\pict\\wmetafile8\\picw10\\pich10\\bin4 \0\0\0\0}Text\\par}"), "Text\n"},
      {"a NUL outside any data is no text", bytes("{\\rtf1 a\0b}"), "ab"},
      {"a count past the end ends the document", bytes("{\\rtf1 a\\bin99 \0}"), kNull},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RtfTextConverter converter;
    // The length is passed along, so that the conversion doesn't take the first NUL for the end of
    // the document.
    const char *text = converter.convert(row.rtf.c_str(), row.rtf.size(), 2, 0);
    EXPECT_EQ(row.text, std::string(text ? text : kNull));
  }
}

TEST(RtfTextConverter, EditorDocumentsConvertToTheirSavedText) {
  for (const char *name : {"readme.pandoc", "readme.writer"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(QUIRN_FIXTURES_DIR) + "/rtf/" + name;
    const std::string rtf = testsupport::readWholeFile(testsupport::windowsPath(base + ".rtf"));
    const std::string expected = testsupport::readWholeFile(testsupport::windowsPath(base + ".txt"));
    // Comparing one empty text with another would prove nothing, so an empty fixture ends the
    // whole test here, the other document included.
    ASSERT_FALSE(rtf.empty());
    ASSERT_FALSE(expected.empty());
    RtfTextConverter converter;
    const char *plain = converter.convert(rtf.c_str(), 2, 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(expected, plain);
    EXPECT_TRUE(converter.producedText());
    EXPECT_STREQ("", converter.problem());
    // The console's mode wraps at 78 columns: these lines fit, and the last line feed gives
    // one empty line.
    EXPECT_EQ(expected + "\n", convert(rtf.c_str(), 2, 78));
  }
}

TEST(RtfTextConverter, SaysWhyADocumentGaveNoText) {
  struct Row {
    const char *name;
    const char *rtf;
    // Kept apart from the problem, since both can occur together: with code page 1361 there is
    // text, and still a message about the characters that could not be decoded.
    bool text;
    const char *problem;
  };
  // The group left open has text in it, but a failed conversion counts as having produced none.
  // Blanks, tabs and paragraph marks alone are no text either. The last row has no decoder, yet
  // reports no problem: its double-byte characters stand only in a font name and in a skipped
  // fallback, which are never shown.
  const Row rows[] = {
      {"only tables and blanks", "{\\rtf1{\\fonttbl{\\f0 Arial;}} \\par\\tab}", false, "it holds no text"},
      {"braces too many", "{a}}", false, "a group is closed that was never opened"},
      {"a group left open", "{\\rtf1 text", false, "a group is left open at the end"},
      {"an unknown code page", "{\\rtf1\\ansicpg1361 a\\'e9}", true,
       "code page 1361 is not known; its characters are shown as U+FFFD"},
      {"a readable document", "{\\rtf1 a}", true, ""},
      {"font names are not decoded", "{\\rtf1{\\fonttbl{\\f1\\fcharset128 \\'82\\'6c;}}\\f1 \\uc2\\u26085\\'93\\'fa}",
       true, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RtfTextConverter converter;
    // The returned text is ignored on purpose; the two reports below describe this latest
    // conversion.
    converter.convert(row.rtf, 2, 0);
    EXPECT_EQ(row.text, converter.producedText());
    EXPECT_STREQ(row.problem, converter.problem());
  }
}

TEST(RtfTextConverter, AnsiModeWritesStyleSequences) {
  struct Row {
    const char *name;
    const char *rtf;
    const char *text;
  };
  // Bold and italic share one sequence, so only the change between none and at least one of them
  // is written. In "\b x\i y\b0 z\i0 w" it begins before x, "\i" adds nothing, "\b0" leaves z
  // styled because italic is still on, and "\i0" ends it before w.
  const Row rows[] = {
      {"bold at depth 1, a nested group bold of its own", "{\\rtf1 \\b bold\\b0  plain{\\b nested}}",
       "\x1b[1mbold\x1b[0m plain\x1b[1mnested\x1b[0m"},
      {"italic is shown bold", "{\\i x\\i0 y}", "\x1b[1mx\x1b[0my"},
      {"underline", "{\\ul x\\ulnone y}", "\x1b[4mx\x1b[0my"},
      {"bold and italic need one sequence", "{\\b x\\i y\\b0 z\\i0 w}", "\x1b[1mxyz\x1b[0mw"},
      {"paragraph marks become line feeds", "{a\\par b\\pard c}", "a\nbc"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, convert(row.rtf, RtfTextConverter::kAnsiStyles, 0));
  }
}

// The arrays hold "}}" behind their NUL as a trap. A reader that skipped two digits after "\'"
// without looking would step over the NUL and meet a brace that closes no group, which gives null
// instead of "ab".
TEST(RtfTextConverter, StopsAtTheEndOfTheTextAfterABackslash) {
  // What follows the terminator must never be read: here it would close a group too many.
  const char hexAtEnd[] = "ab\\'\0}}";
  EXPECT_EQ("ab", convert(hexAtEnd, 2, 0));
  // One digit before the end is an unfinished escape and gives no character.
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
  // With width 8, "aaa bbb" takes 7 columns and "ccc" no longer fits, so the spare column widens
  // the gap. With width 6, "a b c" has one spare column for two gaps, and the last gap gets it.
  // The last line of a paragraph is never widened. A tab counts a fixed 8 columns and not the way
  // to the next stop: "a" and a tab fill 9, so "b" moves to the next line. In "a  b" the spare
  // column stays unused, as only single blanks are widened.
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
  // Declared before the converter, which is given its address, and so destroyed after it.
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  // "\li567" is in twips, 1440 to the inch, and is reported in tenths of a millimetre: 567 * 254 /
  // 1440 is about 100.
  const char *result = converter.convert(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b Title\\b0\\par\\pard\\li567 x{\\i y}\\ul z\\ulnone\\line w\\par"
      "\\pard\\qr\\'a9}",
      RtfTextConverter::kCallbackStyles, 0);
  ASSERT_NE(nullptr, result);
  // In this mode the returned text holds no style sequences; the styles reach the callback only.
  EXPECT_STREQ("Title\nxyz\nw\n\u00a9", result);
  // A style change is reported only when text needs it: "\b0" stands before "\par", but "style 0
  // off" comes after the paragraph, its alignment and its indent, right before 'x'. Alignment
  // counts from 0 here, for left, centre and right, unlike the values that the rich edit target
  // receives.
  EXPECT_EQ("align 1 | style 0 on | 'Title' | par | align 0 | indent 100 | style 0 off | 'x' | style 1 on | 'y' | "
            "style 1 off | style 2 on | 'z' | line | style 2 off | 'w' | par | reset | align 2 | '\u00a9' | reset | "
            "finish",
            joined(callback.calls));
}

// A group's style is reported for its text and ended after it: the group of a marker, with its
// own "\pard\plain", leaves the bold of its paragraph alone.
TEST(RtfTextConverter, GroupsRestoreTheirStylesForTheCallback) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  ASSERT_NE(nullptr, converter.convert("{\\rtf1 This {\\b test} product\\b {\\listtext\\pard\\plain 1.\\tab}Head}",
                                       RtfTextConverter::kCallbackStyles, 0));
  // The "\plain" in the marker's group neither ends the bold nor causes a call, so the marker and
  // "Head" come under the same "style 0 on" and merge into one entry.
  EXPECT_EQ("'This ' | style 0 on | 'test' | style 0 off | ' product' | style 0 on | '1.\tHead' | reset | finish",
            joined(callback.calls));
}

TEST(RtfTextConverter, AnsiModeWithACallbackKeepsStylesInTheText) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  const char *result = converter.convert("{\\qc\\b x}", RtfTextConverter::kAnsiStyles, 0);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("\x1b[1mx\x1b[0m", result);
  // The alignment is still reported through its own call, while bold arrives as sequences within
  // the text. There is no setStyle call, and no reset before the finish.
  EXPECT_EQ("align 1 | '\x1b[1mx\x1b[0m' | finish", joined(callback.calls));
}

TEST(RtfTextConverter, WrappedCharactersReachTheCallback) {
  RecordingCallback callback;
  RtfTextConverter converter;
  converter.setCallback(&callback);
  // With width 3 the blank becomes the line break. The callback gets the text twice, first as
  // converted and then as wrapped, so a receiver in this mode must accept text after finish.
  const char *result = converter.convert("{ab cd}", RtfTextConverter::kCallbackStyles, 3);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("ab\ncd\n", result);
  // The wrapping runs after the conversion has finished.
  EXPECT_EQ("'ab cd' | reset | finish | 'ab\ncd\n'", joined(callback.calls));
}

TEST(RtfTextConverter, ConvertsAgainWithTheSameObject) {
  RtfTextConverter converter;
  ASSERT_NE(nullptr, converter.convert("{first}", 2, 0));
  // The failure in between leaves a group open and some text read. Neither may carry over: the
  // next result has to be exactly "second".
  EXPECT_EQ(nullptr, converter.convert("{broken", 2, 0));
  const char *result = converter.convert("{second}", 2, 0);
  ASSERT_NE(nullptr, result);
  EXPECT_STREQ("second", result);
}

TEST(RtfTextConverter, GrowsItsOutputForLongTexts) {
  std::string rtf = "{";
  // Each escape becomes two bytes of UTF-8, so the result is 10000 bytes long, and the comparison
  // covers every one of them wherever the buffer had to grow.
  for (int i = 0; i < 5000; ++i)
    rtf += "\\'a9";
  rtf += "}";
  std::string expected;
  for (int i = 0; i < 5000; ++i)
    expected += "\u00a9";
  EXPECT_EQ(expected, convert(rtf.c_str(), 2, 0));
}

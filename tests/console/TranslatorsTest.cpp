/*
 * Checks what installer markup becomes as HTML and as console text, by comparing whole output
 * strings. Markup goes through a parser, which then drives a translator, and the translator
 * collects the result. The small helpers build a new parser and translator for each call, so a
 * test mostly varies only the markup and the settings. The HTML escape tables are the exception:
 * they are static and shared by the translators, and one test releases them and has them rebuilt.
 * Line feeds, blanks and escape sequences are part of what is expected, so a change in spacing
 * fails here.
 */
#include "console/QGMParser.h"
#include "console/QGMTranslator.h"
#include "console/TextTranslator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint32_t kConsoleFlags = kMarkupLetterItems;

// Four blanks make one list level in the markup, so "    - b" under "- a" is a sub-list. This is
// separate from the indentation that the translators write, which their own settings control.
QGMParserOptions consoleOptions() {
  QGMParserOptions options;
  options.flags = kConsoleFlags;
  options.spacesPerLevel = 4;
  options.joinCharacter = ' ';
  return options;
}

// Takes the translator by reference so that one helper serves both the HTML and the text classes.
// The returned std::string is a copy, so it stays valid after the caller's translator is gone.
template <typename Translator> std::string render(const char *markup, Translator &translator) {
  QGMParser parser(consoleOptions());
  QGMParseStatus status;
  parser.parse(status, markup);
  // An ASSERT cannot stand in a function that returns a value, so a parse error is reported with
  // its markup and the translation still runs.
  EXPECT_EQ(0, status.errors) << markup;
  parser.translate(translator);
  return translator.getResult();
}

std::string html(const char *markup, const HTMLTranslatorSettings &settings) {
  BasicHTMLTranslator translator(settings);
  return render(markup, translator);
}

// Only the line width differs between callers. ANSI bold is left out here, and the test that needs
// it adds the flag itself.
TextTranslatorSettings consoleTextSettings(int lineWidth = 80) {
  TextTranslatorSettings settings;
  settings.flags =
      TextTranslatorSettings::kIndentLists | TextTranslatorSettings::kWordWrap | TextTranslatorSettings::kCollectGroups;
  settings.indentFill = ' ';
  settings.bullet = '-';
  settings.indentWidth = 2;
  settings.lineWidth = lineWidth;
  return settings;
}

std::string text(const char *markup, const TextTranslatorSettings &settings) {
  InstallerPlainTextTranslator translator(settings);
  return render(markup, translator);
}

} // namespace

// With default settings the output is one unbroken line. The last top-level block gets no
// paragraph element, which is why "Hello" comes back bare and "p1\n\np2" gives "<p>p1</p>p2".
TEST(BasicHTMLTranslator, BodyElementsWithoutLineEnds) {
  struct Row {
    const char *name;
    const char *markup;
    const char *html;
  };
  const Row rows[] = {
      {"plain text has no element", "Hello", "Hello"},
      {"heading", "# T", "<h1>T</h1>"},
      {"level six", "###### six", "<h6>six</h6>"},
      {"entities replace the special characters", "a < b & \"c\" > d", "a &lt; b &amp; &quot;c&quot; &gt; d"},
      {"tight unordered list", "- a\n- b", "<ul><li>a</li><li>b</li></ul>"},
      {"numbered list", "1. a\n2. b", "<ol><li>a</li><li>b</li></ol>"},
      {"a numbered list keeps its start", "3. a\n4. b", "<ol start=\"3\"><li>a</li><li>b</li></ol>"},
      {"a year is no list", "2024. was a good year.", "2024. was a good year."},
      {"no emphasis inside words", "file_name_v2.txt and 2 * 3 * 4", "file_name_v2.txt and 2 * 3 * 4"},
      {"unbalanced markers stay as written", "*a **b** c", "*a <strong>b</strong> c"},
      {"alphabetic list", "a. x\nb. y", "<ol type=\"a\"><li>x</li><li>y</li></ol>"},
      {"loose items are paragraphs", "- a\n\n- b", "<ul><li><p>a</p></li><li><p>b</p></li></ul>"},
      {"emphasis", "**b** and *i*", "<strong>b</strong> and <em>i</em>"},
      {"block quote", "> q", "<blockquote>q</blockquote>"},
      {"only the last block stays unwrapped", "p1\n\np2", "<p>p1</p>p2"},
      {"a list item holding a sub-list", "- a\n    - b", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
  };
  HTMLTranslatorSettings settings;
  for (const Row &row : rows) {
    // All rows share one EXPECT line, so the trace is what tells which row failed.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.html, html(row.markup, settings));
  }
}

// Each open element adds two blanks: the outer list stands at 0, its items at 2, the inner list at
// 4 and its item at 6. An item holding a sub-list closes on a line of its own, while a plain item
// closes right after its text.
TEST(BasicHTMLTranslator, IndentsNestedListsAndBreaksItemLines) {
  HTMLTranslatorSettings settings;
  settings.flags = HTMLTranslatorSettings::kIndent | HTMLTranslatorSettings::kLineEnds;
  settings.indentWidth = 2;
  settings.fillCharacter = ' ';
  settings.newlineCharacter = '\n';
  EXPECT_EQ("<ul>\n"
            "  <li>a\n"
            "    <ul>\n"
            "      <li>b</li>\n"
            "    </ul>\n"
            "  </li>\n"
            "  <li>c</li>\n"
            "</ul>\n",
            html("- a\n    - b\n- c", settings));
  // The last block of the quote is plain text: no element, no line end.
  EXPECT_EQ("<blockquote>\n"
            "  <p>x</p>\n"
            "y</blockquote>\n",
            html("> x\n>\n> y", settings));
}

TEST(BasicHTMLTranslator, BuiltInHeaderAndFooterWithBaseLevelAndAlignment) {
  HTMLTranslatorSettings settings;
  settings.flags = 0x0f;
  settings.indentWidth = 1;
  // Puts the body elements two fill characters in, the depth they have inside html and body. The
  // final "end" has no element, so it gets neither indentation nor a line end and the footer
  // follows it directly.
  settings.baseLevel = 2;
  settings.headingAlignment = 3;
  settings.paragraphAlignment = 4;
  settings.fillCharacter = '\t';
  settings.newlineCharacter = '\n';
  settings.title = "A<B";
  EXPECT_EQ("<!DOCTYPE html>\n"
            "<html>\n"
            "\t<head>\n"
            "\t\t<title>A<B</title>\n"
            "\t\t<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">\n"
            "\t</head>\n"
            "\t<body>\n"
            "\t\t<h2 align=\"center\">T</h2>\n"
            "\t\t<p align=\"justify\">p</p>\n"
            "end"
            "\t</body>\n"
            "</html>\n",
            html("## T\np\n\nend", settings));

  // The fill and newline characters are still set from above, but without their flags neither is
  // written. Only the start of the output is compared.
  settings.title = SharedString();
  settings.flags = HTMLTranslatorSettings::kHeader;
  EXPECT_EQ(0u, html("x", settings).find("<!DOCTYPE html><html><head><title>[Untitled]</title><meta"));

  // Custom texts replace the whole built-in header and footer. The paragraph alignment still set
  // has no effect, as the last block has no element to carry it.
  settings.flags = HTMLTranslatorSettings::kHeader | HTMLTranslatorSettings::kFooter;
  settings.header = "<H>";
  settings.footer = "<F>";
  EXPECT_EQ("<H>x<F>", html("x", settings));
}

TEST(BasicHTMLTranslator, OutOfRangeAlignmentWritesNoAttribute) {
  HTMLTranslatorSettings settings;
  settings.headingAlignment = 9;
  EXPECT_EQ("<h1>T</h1>", html("# T", settings));
}

// If a translation did not clear the earlier result, the second one would give the list twice.
TEST(BasicHTMLTranslator, ReusedTranslatorStartsOver) {
  HTMLTranslatorSettings settings;
  BasicHTMLTranslator translator(settings);
  QGMParser parser(consoleOptions());
  QGMParseStatus status;
  parser.parse(status, "- a");
  parser.translate(translator);
  parser.translate(translator);
  EXPECT_STREQ("<ul><li>a</li></ul>", translator.getResult());
  SharedString copy;
  translator.getResultString(copy);
  EXPECT_STREQ("<ul><li>a</li></ul>", copy.c_str());
  // Compares the two pointers, not the texts: the copy must have its own buffer.
  EXPECT_NE(translator.getResult(), copy.c_str());
}

TEST(BasicHTMLTranslator, EscapeTablesAreBuiltOnceAndRebuiltAfterRelease) {
  {
    // Braces are needed, since parentheses around HTMLTranslatorSettings() would declare a
    // function. The constructor alone must fill the tables, as nothing is translated here, and the
    // block ends the translator's life before they are released.
    BasicHTMLTranslator translator{HTMLTranslatorSettings()};
    EXPECT_STREQ("&\"<>", BasicHTMLTranslator::escapeChars.c_str());
    ASSERT_EQ(4, BasicHTMLTranslator::escapePairs.count);
    EXPECT_STREQ("&", BasicHTMLTranslator::escapePairs[0].first.c_str());
    EXPECT_STREQ("&amp;", BasicHTMLTranslator::escapePairs[0].second.c_str());
    EXPECT_STREQ(">", BasicHTMLTranslator::escapePairs[3].first.c_str());
    EXPECT_STREQ("&gt;", BasicHTMLTranslator::escapePairs[3].second.c_str());
  }
  BasicHTMLTranslator::releaseEscapePairs();
  BasicHTMLTranslator::releaseEscapeChars();
  EXPECT_TRUE(BasicHTMLTranslator::escapeChars.isNull());
  EXPECT_EQ(0, BasicHTMLTranslator::escapePairs.count);
  EXPECT_EQ(0, BasicHTMLTranslator::escapePairs.capacity);
  EXPECT_EQ(nullptr, BasicHTMLTranslator::escapePairs.items);

  // The new translator inside html() must fill the tables again, or "<" would come out unescaped.
  // A count of 4 also shows that no pairs were added twice.
  EXPECT_EQ("1 &lt; 2", html("1 < 2", HTMLTranslatorSettings()));
  EXPECT_EQ(4, BasicHTMLTranslator::escapePairs.count);
}

TEST(InstallerHTMLTranslator, WrapsTheBodyInTheFontColour) {
  HTMLTranslatorSettings settings;
  settings.flags = HTMLTranslatorSettings::kFooter | HTMLTranslatorSettings::kLineEnds;
  settings.colourFlag = 1;
  settings.colour = 0x0000FF;
  InstallerHTMLTranslator translator(settings);
  // No header flag is set, so only closing tags appear, and the font element closes before them.
  // The line feed after "Hello" belongs to the font wrapper and is gone once the colour is off.
  EXPECT_EQ("<font color=\"#ff0000\">\nHello\n</font></body>\n</html>\n", render("Hello", translator));

  settings.colourFlag = 0;
  InstallerHTMLTranslator plain(settings);
  EXPECT_EQ("Hello</body>\n</html>\n", render("Hello", plain));
}

TEST(FormatHtmlColour, WritesRedGreenBlueFromTheLowestByte) {
  struct Row {
    uint32_t colour;
    const char *text;
  };
  // For 0x123456 the lowest byte 0x56 is red, 0x34 green and 0x12 blue, giving "#563412". The top
  // byte, 0xAB in the next row, is ignored.
  const Row rows[] = {{0x0000FF, "#ff0000"}, {0x00FF00, "#00ff00"},   {0xFF0000, "#0000ff"},
                      {0x123456, "#563412"}, {0xAB123456, "#563412"}, {0, "#000000"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_STREQ(row.text, formatHtmlColour(row.colour).c_str());
  }
}

TEST(InstallerPlainTextTranslator, ConsoleSettings) {
  struct Row {
    const char *name;
    int width;
    const char *markup;
    const char *text;
  };
  // Line feeds add up: one after a wrapped text, one at the end of a paragraph and one at the end
  // of an item, so a loose item ends with three. Lines are filled to one column less than the
  // width: at 22, "aaa bbb ccc ddd eee" has 19 columns and its first two gaps get a blank each to
  // make 21.
  const Row rows[] = {
      {"tight bullets end with two line feeds", 80, "- a\n- b", "- a\n\n- b\n\n"},
      {"a list right under a paragraph is a list with its markers", 80, "Before you start:\n* one\n* two",
       "Before you start:\n- one\n\n- two\n\n"},
      {"nested markers are indented per level", 80, "- a\n    - b\n        - c", "- a\n  - b\n    - c\n\n\n\n"},
      {"numbered markers", 80, "1. x\n2. y", "1. x\n\n2. y\n\n"},
      {"lettered markers", 80, "a. p\nb. q", "a. p\n\nb. q\n\n"},
      {"numbered markers count from the first number", 80, "9. x\n10. y", "9. x\n\n10. y\n\n"},
      {"a year that starts a sentence stays text", 80, "2024. was a good year.", "2024. was a good year.\n"},
      {"file names keep their underscores", 80, "See file_name_v2.txt", "See file_name_v2.txt\n"},
      {"a trailing blank line makes the items paragraphs", 80, "1. x\n2. y\n\nz", "1. x\n\n\n2. y\n\n\nz\n"},
      {"heading gets two more line feeds", 80, "# Title", "Title\n\n\n"},
      {"paragraph then plain text", 80, "one\n\ntwo", "one\n\ntwo\n"},
      {"quote text", 80, "> q", "q\n"},
      {"emphasis without ANSI", 80, "a **b** c", "a b c\n"},
      {"justified lines, the last not stretched", 22, "aaa bbb ccc ddd eee fff ggg\n\nnext",
       "aaa  bbb  ccc ddd eee\nfff ggg\n\nnext\n"},
      {"a word longer than the line is cut", 10, "abcdefghijklmnopqrstuvwxy z", "abcdefghij\nklmnopqrst\nuvwxy z\n"},
      {"words between the available and the line width are not cut", 12, "- abcdefghijk x", "- abcdefghijk\n  x\n\n"},
      {"a fitting text in a loose item is not indented", 10, "- aaa bbb ccc\n\n    ddd eee fff\n\n- x",
       "- aaa bbb\n  ccc\n\n  ddd eee\n  fff\n\n\n- x\n\n\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, text(row.markup, consoleTextSettings(row.width)));
  }
}

// "10. " is four columns wide where "9. " is three, so the continuation line must start four
// columns in.
TEST(InstallerPlainTextTranslator, TenthItemIndentsContinuationLinesByItsMarker) {
  std::string markup;
  for (int i = 1; i <= 9; ++i)
    markup += std::to_string(i) + ". x\n";
  markup += "10. alpha beta gamma delta";
  std::string expected;
  for (int i = 1; i <= 9; ++i)
    expected += std::to_string(i) + ". x\n\n";
  expected += "10. alpha    beta\n    gamma delta\n\n";
  EXPECT_EQ(expected, text(markup.c_str(), consoleTextSettings(20)));
}

TEST(InstallerPlainTextTranslator, LetteredItemsPastZGoOnWithTwoLetters) {
  // Any letter starts an item; the markers count on their own.
  std::string markup;
  // These 29 items use up "a" to "z" and "aa" to "ac", so the long item after them is "ad".
  for (int i = 0; i < 29; ++i)
    markup += "a. x\n";
  markup += "a. alpha beta gamma delta";
  std::string expected;
  for (char c = 'a'; c <= 'z'; ++c)
    expected += std::string(1, c) + ". x\n\n";
  expected += "aa. x\n\nab. x\n\nac. x\n\n";
  // The continuation line hangs under the wider marker.
  expected += "ad. alpha    beta\n    gamma delta\n\n";
  EXPECT_EQ(expected, text(markup.c_str(), consoleTextSettings(20)));
}

TEST(MarkupListStack, LettersRunLikeSpreadsheetColumns) {
  MarkupListStack lists('-');
  lists.push(2);
  std::vector<std::string> markers;
  // There are 26 one-letter and 676 two-letter markers, so index 701 is "zz" and 703 calls are
  // needed to reach "aaa".
  for (int i = 0; i < 703; ++i) {
    // The marker is appended to the builder, so each one needs a fresh builder. The list itself
    // keeps the count between calls.
    StringBuilder out;
    lists.appendNextMarker(out);
    markers.push_back(out.c_str());
  }
  EXPECT_EQ("a. ", markers[0]);
  EXPECT_EQ("z. ", markers[25]);
  EXPECT_EQ("aa. ", markers[26]);
  EXPECT_EQ("az. ", markers[51]);
  EXPECT_EQ("ba. ", markers[52]);
  EXPECT_EQ("zz. ", markers[701]);
  EXPECT_EQ("aaa. ", markers[702]);
}

// Each escape sequence counts as four columns. Bold "bb" is therefore 10 wide, and with "aa "
// before it makes 13, too much for a width of 12, although only five columns would show.
TEST(InstallerPlainTextTranslator, AnsiBoldCountsInTheWrapping) {
  TextTranslatorSettings settings = consoleTextSettings(12);
  settings.flags |= TextTranslatorSettings::kAnsiBold;
  EXPECT_EQ("aa\n\x1b[1mbb\x1b[0m\ncc dd\n\nz\n", text("aa **bb** cc dd\n\nz", settings));
  EXPECT_EQ("\x1b[1mTitle\n\x1b[0m\n\n", text("# Title", settings));
  EXPECT_EQ("x \x1b[1my\x1b[0m\n", text("x *y*", settings));
}

TEST(InstallerPlainTextTranslator, WithoutWrappingTextsGoStraightOut) {
  TextTranslatorSettings settings;
  settings.flags = 0;
  settings.bullet = '*';
  settings.indentWidth = 3;
  // Shorter than "a long item", to show that the width is ignored. The indent width has no effect
  // either without its flag, so the nested "* c" follows "b" directly.
  settings.lineWidth = 5;
  // Without wrapping no line feed follows a text.
  EXPECT_EQ("* a long item\n* b* c\n\n", text("- a long item\n- b\n    - c", settings));
}

// Width is counted in bytes, so at 5 each cut moves back to four bytes, two whole characters.
TEST(InstallerPlainTextTranslator, CutPiecesKeepUtf8CharactersWhole) {
  // "é" is two bytes: a cut after five bytes would split one.
  EXPECT_EQ("\xc3\xa9\xc3\xa9\n\xc3\xa9\xc3\xa9\n\xc3\xa9 x\n",
            text("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 x", consoleTextSettings(5)));
}

// Even with no room left, the wrapping must end and keep the words whole. The four final line
// feeds are one for the text and one for each of the three closing items.
TEST(InstallerPlainTextTranslator, NoPositiveWidthGivesOneWordPerLine) {
  // Depth 3 with indent width 2 and a bullet: 6 columns of indentation on a 6-column line.
  EXPECT_EQ("- a\n  - b\n    - c\n      d\n      e\n\n\n\n",
            text("- a\n    - b\n        - c d e", consoleTextSettings(6)));
}

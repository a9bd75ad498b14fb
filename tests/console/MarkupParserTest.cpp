/*
 * Parses mark-up texts and compares trees, error positions, source lines, dumps and translation
 * calls with what is expected. describe writes a tree as one line, so a table row can state it
 * whole, and options gives the tests their common parser settings. RecordingTranslator notes the
 * calls it receives, which makes the walk over a tree comparable as one string too. The last tests
 * feed long, deeply nested input and measure tree depth and committed memory.
 */
#include "console/QGMParser.h"
#include "console/QGMTranslator.h"

#include "foundation/WinApi.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Letter items are on and kMarkupListContinuesParagraph is off, so an item line directly below
// plain text starts a list instead of joining the text.
const uint32_t kConsoleFlags = kMarkupLetterItems;

// "KIND'text'(children)" with the dump names trimmed, children separated by blanks.
std::string describe(const MarkupNode *node) {
  std::string name = markupKindName(node->kind);
  // The names are padded to line up in the dumps, as in "[ H1 ]" and "[PLN ]". The padding would
  // only clutter the expected trees.
  while (!name.empty() && name.front() == ' ')
    name.erase(name.begin());
  while (!name.empty() && name.back() == ' ')
    name.pop_back();
  std::string out = name;
  // A node without text has a null pointer here and gets no quotes. That is why a lone number sign
  // is expected as "H1" and not as "H1''".
  if (node->text.c_str())
    out += "'" + std::string(node->text.c_str()) + "'";
  if (node->childCount() > 0) {
    out += "(";
    for (int i = 0; i < node->childCount(); ++i)
      out += (i ? " " : "") + describe(node->child(i));
    out += ")";
  }
  return out;
}

QGMParserOptions options(uint32_t flags, StringBuilder *dump = nullptr) {
  QGMParserOptions result;
  result.flags = flags;
  // Four blanks make one level, so "    - b" below "- a" nests, while the two blanks of "  more"
  // only continue the item's text.
  result.spacesPerLevel = 4;
  // Put between joined source lines: "First" and "line" become "First line".
  result.joinCharacter = ' ';
  result.debugDump = dump;
  return result;
}

} // namespace

TEST(QGMParser, BuildsTheDocumentedTrees) {
  struct Row {
    const char *name;
    uint32_t flags;
    const char *text;
    const char *tree;
  };
  // In the trees, text becomes PAR only if a blank line follows it. "one" with nothing but blank
  // lines behind it is therefore PAR, while the last line of a text without one stays PLN.
  // Emphasis turns a PLN into CMPS, but a PAR or a heading keeps its kind and takes the pieces as
  // children.
  const Row rows[] = {
      {"item lines continue a plain line with the continuation flag",
       kMarkupListContinuesParagraph | kMarkupLetterItems, "Intro\n- one\n- two", "DOC(PLN'Intro - one - two')"},
      {"item lines start a list without it, as the front ends parse", kConsoleFlags, "Intro\n- one\n- two",
       "DOC(PLN'Intro' UNLI(LI(PLN'one') LI(PLN'two')))"},
      {"only a block with a blank line is a paragraph", kConsoleFlags, "First\nline\n\nSecond",
       "DOC(PAR'First line' PLN'Second')"},
      {"a blank line between items makes them loose", kConsoleFlags, "- a\n\n- b", "DOC(UNLI(LI(PAR'a') LI(PAR'b')))"},
      {"tight items", kConsoleFlags, "* a\n+ b\n- c", "DOC(UNLI(LI(PLN'a') LI(PLN'b') LI(PLN'c')))"},
      {"a numbered line directly under a bullet joins its list", kConsoleFlags, "- a\n1. b",
       "DOC(UNLI(LI(PLN'a') LI(PLN'b')))"},
      {"a blank line before a numbered line starts another list", kConsoleFlags, "- a\n\n1. b",
       "DOC(UNLI(LI(PAR'a')) OLNU(LI(PLN'b')))"},
      {"numbered list", kConsoleFlags, "1. one\n22. two", "DOC(OLNU(LI(PLN'one') LI(PLN'two')))"},
      {"letter list", kConsoleFlags, "a. one\nb. two", "DOC(OLAL(LI(PLN'one') LI(PLN'two')))"},
      {"letters are plain text without the letter flag", kMarkupListContinuesParagraph, "a. one\nb. two",
       "DOC(PLN'a. one b. two')"},
      {"a marker without a blank is plain text", kConsoleFlags, "-dash\n1.5 litres", "DOC(PLN'-dash 1.5 litres')"},
      {"nested list", kConsoleFlags, "- a\n    - b\n- c", "DOC(UNLI(LI(PLN'a' UNLI(LI(PLN'b'))) LI(PLN'c')))"},
      {"a tab is one level", kConsoleFlags, "1. a\n\t- b", "DOC(OLNU(LI(PLN'a' UNLI(LI(PLN'b')))))"},
      {"item continuation lines join the item text", kConsoleFlags, "- a\n  more\n- b",
       "DOC(UNLI(LI(PLN'a more') LI(PLN'b')))"},
      {"a loose item holds further paragraphs", kConsoleFlags, "- a\n\n    b\n\n- c",
       "DOC(UNLI(LI(PAR'a' PAR'b') LI(PAR'c')))"},
      {"headings of every level", kConsoleFlags, "# one\n## two\n###### six", "DOC(H1'one' H2'two' H6'six')"},
      {"seven number signs give H6 keeping the seventh", kConsoleFlags, "#######x", "DOC(H6'#x')"},
      {"a heading needs no blank", kConsoleFlags, "#Word", "DOC(H1'Word')"},
      {"a lone number sign is a heading without text", kConsoleFlags, "#", "DOC(H1)"},
      {"two quote lines give one quoted plain block", kConsoleFlags, "> one\n> two", "DOC(BLKQ(PLN'one two'))"},
      {"the character after the quote sign is lost", kConsoleFlags, ">abc", "DOC(BLKQ(PLN'bc'))"},
      {"a quote line ends a plain block", kConsoleFlags, "text\n> q", "DOC(PLN'text' BLKQ(PLN'q'))"},
      {"a quote holds a list", kConsoleFlags, "> - a\n> - b", "DOC(BLKQ(UNLI(LI(PLN'a') LI(PLN'b'))))"},
      {"bold, plain and italic pieces", kConsoleFlags, "**bold** plain *it*",
       "DOC(CMPS(BOLD'bold' PLN' plain ' ITAL'it'))"},
      {"a line that is only bold", kConsoleFlags, "**word**", "DOC(BOLD'word')"},
      {"underscores emphasise too", kConsoleFlags, "__b__ and _i_", "DOC(CMPS(BOLD'b' PLN' and ' ITAL'i'))"},
      {"escaped asterisks stay plain", kConsoleFlags, "\\*a\\*", "DOC(PLN'*a*')"},
      {"asterisks between blanks are operators", kConsoleFlags, "2 * 3 * 4", "DOC(PLN'2 * 3 * 4')"},
      {"escapes of the mark-up characters are removed", kConsoleFlags, "a\\_b\\#c\\\\d\\x", "DOC(PLN'a_b#c\\d\\x')"},
      {"a heading's emphasis becomes its child", kConsoleFlags, "# **Title**", "DOC(H1(BOLD'Title'))"},
      {"a paragraph splits into pieces", kConsoleFlags, "x *y* z\n\nend", "DOC(PAR(PLN'x ' ITAL'y' PLN' z') PLN'end')"},
      {"escapes inside emphasis pieces are removed", kConsoleFlags, "\\* **b**", "DOC(CMPS(PLN'* ' BOLD'b'))"},
      {"carriage returns are dropped", kConsoleFlags, "one\r\ntwo\r\n", "DOC(PLN'one two')"},
      {"trailing blank lines", kConsoleFlags, "one\n\n\n", "DOC(PAR'one')"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a parser of its own, so no tree or status of an earlier row can make it pass.
    QGMParser parser(options(row.flags));
    QGMParseStatus status;
    parser.parse(status, row.text);
    EXPECT_EQ(0, status.errors);
    ASSERT_NE(nullptr, parser.root());
    EXPECT_EQ(row.tree, describe(parser.root()));
  }
}

// Mark-up keeps what the author wrote: markers inside words, operators, stray or unbalanced
// markers and numbers that start a sentence stay text, and nothing else of the text is lost.
TEST(QGMParser, KeepsTextThatOnlyLooksLikeMarkup) {
  struct Row {
    const char *name;
    const char *text;
    const char *tree;
  };
  // A number past one needs more than its own line to be a list: "2024. was a good year." stays
  // text, but 3 followed by 4 is a list. The numbers may have gaps, as 7, 8 and 12 show. Markers
  // must also pair with their own kind: in "*a _b* c_" the asterisks close first, and both
  // underscores stay text.
  const Row rows[] = {
      {"underscores inside a file name", "Open file_name_v2.txt now", "DOC(PLN'Open file_name_v2.txt now')"},
      {"asterisks between digits", "2*3*4 = 24", "DOC(PLN'2*3*4 = 24')"},
      {"a word with an underscore beside emphasis", "snake_case and *it*", "DOC(CMPS(PLN'snake_case and ' ITAL'it'))"},
      {"emphasis ends before punctuation", "**b**, *i*.", "DOC(CMPS(BOLD'b' PLN', ' ITAL'i' PLN'.'))"},
      {"bold inside italic", "*a **b** c*", "DOC(ITAL(PLN'a ' BOLD'b' PLN' c'))"},
      {"italic inside italic", "*a *b* c*", "DOC(ITAL(PLN'a ' ITAL'b' PLN' c'))"},
      {"three markers are bold and italic", "***both***", "DOC(BOLD(ITAL'both'))"},
      {"a stray double asterisk", "a ** b and **c**", "DOC(CMPS(PLN'a ** b and ' BOLD'c'))"},
      {"an unclosed double asterisk keeps the rest", "**never closed\n\nnext *it*",
       "DOC(PAR'**never closed' CMPS(PLN'next ' ITAL'it'))"},
      {"an unbalanced italic around bold", "*a **b** c", "DOC(CMPS(PLN'*a ' BOLD'b' PLN' c'))"},
      {"markers of another kind in between stay plain", "*a _b* c_", "DOC(CMPS(ITAL'a _b' PLN' c_'))"},
      {"a year that starts a sentence", "2024. was a good year.", "DOC(PLN'2024. was a good year.')"},
      {"a year on a continuation line", "Back in\n2024. it rained.", "DOC(PLN'Back in 2024. it rained.')"},
      {"a year after a list and a paragraph", "1. a\n2. b\n\nThen\n\n2024. came",
       "DOC(OLNU(LI(PAR'a') LI(PAR'b')) PAR'Then' PLN'2024. came')"},
      {"a list that starts past one", "3. three\n4. four", "DOC(OLNU(LI(PLN'three') LI(PLN'four')))"},
      {"a loose list that starts past one", "7. a\n\n8. b\n\n12. c", "DOC(OLNU(LI(PAR'a') LI(PAR'b') LI(PAR'c')))"},
      {"an item with a continuation line goes on", "1. one\n   more\n2. two",
       "DOC(OLNU(LI(PLN'one more') LI(PLN'two')))"},
      {"a number of ten digits is text", "1234567890. x", "DOC(PLN'1234567890. x')"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QGMParser parser(options(kConsoleFlags));
    QGMParseStatus status;
    parser.parse(status, row.text);
    EXPECT_EQ(0, status.errors);
    ASSERT_NE(nullptr, parser.root());
    EXPECT_EQ(row.tree, describe(parser.root()));
  }
}

TEST(QGMParser, NumberedListsAndItemsKeepTheirNumbers) {
  QGMParser parser(options(kConsoleFlags));
  QGMParseStatus status;
  parser.parse(status, "3. three\n4. four\n\n- x\n    0. zero");
  ASSERT_EQ(0, status.errors);
  const MarkupNode *root = parser.root();
  ASSERT_EQ(2, root->childCount());
  const MarkupNode *list = root->child(0);
  // The list carries the number of its first item, and each item carries its own, so the count
  // does not restart at 1.
  EXPECT_EQ(3, list->number);
  ASSERT_EQ(2, list->childCount());
  EXPECT_EQ(3, list->child(0)->number);
  EXPECT_EQ(4, list->child(1)->number);
  // The way down is the bullet list, its only item and then that item's second child. The first
  // child is the text "x".
  const MarkupNode *nested = root->child(1)->child(0)->child(1);
  ASSERT_EQ(MarkupNodeKind::NumberedList, nested->kind);
  // Zero is a real start number and must not be mistaken for a number that was not given.
  EXPECT_EQ(0, nested->number);
}

TEST(QGMParser, ReportsErrorsWithTheirPositions) {
  struct Row {
    const char *name;
    uint32_t flags;
    const char *text;
    uint8_t errors;
    // Lines and columns count from 0, and columns count characters, not bytes. In the second line
    // x is column 0, the two-byte letter is column 1, and the bad byte is column 2 although three
    // bytes stand before it.
    uint32_t line;
    uint32_t column;
  };
  // Marks errors that belong to no place in the text, and the rows that have no error.
  const uint32_t none = QGMParseStatus::kNoPosition;
  const Row rows[] = {
      {"null text", kConsoleFlags, nullptr, kMarkupErrorNullText, none, none},
      {"empty text", kConsoleFlags, "", kMarkupErrorEmptyText, none, none},
      {"invalid UTF-8 with the check", kConsoleFlags | kMarkupCheckUtf8, "ok\nx\xc3\xa9\xffz", kMarkupErrorUtf8, 1, 2},
      {"invalid UTF-8 is not looked for without the check", kConsoleFlags, "ok\nx\xc3\xa9\xffz", 0, none, none},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QGMParser parser(options(row.flags));
    QGMParseStatus status;
    // The status is both filled in through the argument and returned. Both have to report the same
    // errors.
    QGMParseStatus returned = parser.parse(status, row.text);
    EXPECT_EQ(row.errors, status.errors);
    EXPECT_EQ(row.line, status.line);
    EXPECT_EQ(row.column, status.column);
    EXPECT_EQ(status.errors, returned.errors);
  }
}

TEST(QGMParser, StopsAfterAnErrorUnlessAskedToGoOn) {
  {
    // With the flag to keep going, the error is still reported, but the blocks are built and the
    // bad byte stays in the text as it is.
    QGMParser parser(options(kConsoleFlags | kMarkupCheckUtf8 | kMarkupKeepGoingOnErrors));
    QGMParseStatus status;
    parser.parse(status, "\xff\n\nnext *it*");
    EXPECT_EQ(kMarkupErrorUtf8, status.errors);
    EXPECT_EQ("DOC(PAR'\xff' CMPS(PLN'next ' ITAL'it'))", describe(parser.root()));
  }
  {
    // An invalid line keeps the blocks from being built at all.
    QGMParser parser(options(kConsoleFlags | kMarkupCheckUtf8));
    QGMParseStatus status;
    parser.parse(status, "good\n\xff");
    EXPECT_EQ(kMarkupErrorUtf8, status.errors);
    // The root exists but has no children: even the valid first line is left out.
    EXPECT_EQ("DOC", describe(parser.root()));
  }
}

TEST(QGMParser, NullOrEmptyTextKeepsThePreviousTree) {
  QGMParser parser(options(kConsoleFlags));
  QGMParseStatus status;
  parser.parse(status, "# kept");
  // Kept to compare addresses later. The two failing calls must leave the very same node in place,
  // not build an equal tree again.
  const MarkupNode *root = parser.root();
  parser.parse(status, nullptr);
  EXPECT_EQ(kMarkupErrorNullText, status.errors);
  parser.parse(status, "");
  EXPECT_EQ(kMarkupErrorEmptyText, status.errors);
  ASSERT_EQ(root, parser.root());
  EXPECT_EQ("DOC(H1'kept')", describe(parser.root()));

  // The status is reused from a failed call, so this also shows that a successful parse resets the
  // errors to 0.
  parser.parse(status, "new");
  EXPECT_EQ(0, status.errors);
  EXPECT_EQ("DOC(PLN'new')", describe(parser.root()));
}

TEST(QGMParser, RecordsSourceLinesOfNodes) {
  QGMParser parser(options(kConsoleFlags));
  QGMParseStatus status;
  parser.parse(status, "# h\n\n- a\n- b\n\n> q");
  const MarkupNode *root = parser.root();
  ASSERT_EQ(3, root->childCount());
  // -1 stands for no recorded line. The root has none, and neither has the text inside a list
  // item, whereas the text inside a quote does have its line.
  EXPECT_EQ(-1, root->line);
  EXPECT_EQ(0, root->child(0)->line);
  const MarkupNode *list = root->child(1);
  EXPECT_EQ(2, list->line);
  ASSERT_EQ(2, list->childCount());
  EXPECT_EQ(3, list->child(1)->line);
  EXPECT_EQ(-1, list->child(1)->child(0)->line);
  EXPECT_EQ(5, root->child(2)->line);
  EXPECT_EQ(5, root->child(2)->child(0)->line);
}

TEST(QGMParser, WritesLineAndTreeDumps) {
  StringBuilder dump(256);
  QGMParser parser(options(kConsoleFlags, &dump));
  QGMParseStatus status;
  parser.parse(status, "# T\nx *y*");
  // The tree before emphasis is resolved: the second line is still a single PLN with its
  // asterisks.
  const std::string tree = "+[DOC ]\n"
                           "|     +[ H1 ] : T\n"
                           "|     +[PLN ] : x *y*\n";
  // The same tree afterwards. The PLN has become a CMPS without text, whose children are the plain
  // piece with its trailing blank and the italic piece without markers.
  const std::string finalTree = "+[DOC ]\n"
                                "|     +[ H1 ] : T\n"
                                "|     +[CMPS]\n"
                                "|     |     +[PLN ] : x \n"
                                "|     |     +[ITAL] : y\n";
  // The dump holds the line table, then both trees. Two lines of text give three table rows,
  // because a BLNK row closes the table.
  EXPECT_EQ("   0 : [ H1 ] (   0) T\n"
            "   1 : [PLN ] (   1) x *y*\n"
            "   2 : [BLNK] (   2)\n"
            "\n\n============ Topology Tree: ============\n\n" +
                tree + "\n\n" + "\n\n============ Finalized Tree: ============\n\n" + finalTree + "\n\n",
            dump.c_str());
}

namespace {

// Records the translation walk.
class RecordingTranslator : public QGMTranslator {
public:
  // Calls in the order they arrive, the end of an element being its start with a slash in front.
  // The node arguments are ignored, so text shows up only through addText.
  std::vector<std::string> calls;
  void beginDocument(const MarkupNode *) override { calls.push_back("doc"); }
  void endDocument() override { calls.push_back("/doc"); }
  void beginHeading(int level) override { calls.push_back("h" + std::to_string(level)); }
  void endHeading(int level) override { calls.push_back("/h" + std::to_string(level)); }
  // The expected walk below ties the kinds to markers: 0 for "- a", 1 for "1. n" and 2 for "a. x".
  void beginList(int kind, const MarkupNode *) override { calls.push_back("list" + std::to_string(kind)); }
  void endList(int kind) override { calls.push_back("/list" + std::to_string(kind)); }
  void beginListItem(const MarkupNode *) override { calls.push_back("li"); }
  void endListItem() override { calls.push_back("/li"); }
  void beginBold(const MarkupNode *) override { calls.push_back("b"); }
  void endBold() override { calls.push_back("/b"); }
  void beginItalic(const MarkupNode *) override { calls.push_back("i"); }
  void endItalic() override { calls.push_back("/i"); }
  void beginBlockQuote(const MarkupNode *) override { calls.push_back("q"); }
  void endBlockQuote() override { calls.push_back("/q"); }
  void beginParagraph(const MarkupNode *) override { calls.push_back("p"); }
  void endParagraph() override { calls.push_back("/p"); }
  void beginComposite(const MarkupNode *) override { calls.push_back("c"); }
  void endComposite() override { calls.push_back("/c"); }
  void addText(const char *text) override { calls.push_back(std::string("'") + text + "'"); }
  // Recorded like the others, so a test can check that the size is announced before anything is
  // written.
  void reserve(int64_t size) override { calls.push_back("reserve " + std::to_string(size)); }
};

std::string joined(const std::vector<std::string> &calls) {
  std::string out;
  for (const std::string &call : calls)
    out += (out.empty() ? "" : " ") + call;
  return out;
}

} // namespace

TEST(QGMParser, TranslateWalksEveryNodeKind) {
  QGMParser parser(options(kConsoleFlags));
  QGMParseStatus status;
  // Blank lines after the items make them loose, which puts p around their text. Only "end" has no
  // blank line behind it and arrives as bare text.
  parser.parse(status, "## T\n\n- a\n\na. x\n\n1. n\n\n> q\n\np **b** *i*\n\nend");
  ASSERT_EQ(0, status.errors);
  RecordingTranslator recorder;
  parser.translate(recorder);
  // Even this short text reserves 8192, so that figure does not follow from its length.
  EXPECT_EQ("reserve 8192 doc h2 'T' /h2 list0 li p 'a' /p /li /list0 list2 li p 'x' /p /li /list2 "
            "list1 li p 'n' /p /li /list1 q p 'q' /p /q p 'p ' b 'b' /b ' ' i 'i' /i /p 'end' /doc",
            joined(recorder.calls));
}

TEST(QGMParser, TranslateReservesTheTextSizeAndNeedsATree) {
  RecordingTranslator recorder;
  QGMParser parser(options(kConsoleFlags));
  // Nothing has been parsed yet, so there is no root. The recorder must receive no call at all,
  // not even reserve.
  parser.translate(recorder);
  EXPECT_TRUE(recorder.calls.empty());

  std::string longText(10000, 'x');
  QGMParseStatus status;
  parser.parse(status, longText.c_str());
  parser.translate(recorder);
  ASSERT_FALSE(recorder.calls.empty());
  // For 10000 letters the reserved size is the text length plus one, as the text is now longer
  // than the 8192 reserved for a short one.
  EXPECT_EQ("reserve 10001", recorder.calls.front());
}

namespace {

// How many nodes deep the tree goes below the node, the node counted.
int treeDepth(const MarkupNode *node) {
  // Stays 0 for a leaf, which then counts as 1. A root with one text node gives 2. The recursion
  // goes as deep as the tree, so it relies on the bounds these tests check.
  int deepest = 0;
  for (int i = 0; i < node->childCount(); ++i)
    deepest = std::max(deepest, treeDepth(node->child(i)));
  return deepest + 1;
}

// The peak of the process's committed memory so far.
size_t peakCommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  // The structure's size has to be filled in before the call, since Windows uses it to tell which
  // version of the structure it got.
  counters.cb = sizeof counters;
  // The peak never falls while the process lives, so the difference of two readings shows only
  // growth beyond all earlier peaks. A failed query gives 0.
  return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakPagefileUsage : 0;
}

} // namespace

TEST(QGMParser, DeepNestingStaysBoundedInDepthAndMemory) {
  struct Row {
    const char *name;
    std::string text;
    uint8_t errors;
    int depth; // of the tree, the root counted
  };
  // Unbounded, 100000 quote signs would nest 50000 levels, as a level takes two characters. With
  // the bound, the depth is kMaxQuoteDepth quotes plus the root and the text node. A depth of 2
  // means that no marker took effect: just the root and one piece of text.
  const Row rows[] = {
      // Every level takes ">" and the character after it; at the bound the rest is plain text.
      {"100000 quote signs", std::string(100000, '>'), 0, QGMParser::kMaxQuoteDepth + 2},
      {"quotes separated by blanks",
       [] {
         std::string text;
         for (int i = 0; i < 50000; ++i)
           text += "> ";
         return text + "x";
       }(),
       0, QGMParser::kMaxQuoteDepth + 2},
      {"100000 asterisks", std::string(100000, '*'), 0, 2},
      {"100000 underscores and asterisks",
       [] {
         // Four characters repeated 25000 times. The runs mix single and double markers of both
         // kinds, so the row asks only for a shallow tree, not for an exact depth.
         std::string text;
         for (int i = 0; i < 25000; ++i)
           text += "*_**";
         return text;
       }(),
       0, 0},
      {"50000 emphasis runs that never close",
       [] {
         // Each marker could open emphasis, but none is ever closed, so the whole text has to end
         // up as one plain node.
         std::string text;
         for (int i = 0; i < 50000; ++i)
           text += "*a _b ";
         return text + "x";
       }(),
       0, 2},
      {"50000 italics nested in one another",
       [] {
         // Two strings are grown side by side and joined around the x, as in "*a *a x a* a*", so
         // each opening marker has its closing partner.
         std::string open, close;
         for (int i = 0; i < 50000; ++i) {
           open += "*a ";
           close += " a*";
         }
         return open + "x" + close;
       }(),
       0, QGMParser::kMaxEmphasisDepth + 1},
      // A closing marker ends every enclosing emphasis of its kind: pairs make many pieces, not depth.
      {"50000 pairs of emphasis around one word",
       [] {
         std::string open, close;
         for (int i = 0; i < 50000; ++i) {
           open += "*_";
           close += "_*";
         }
         return open + "x" + close;
       }(),
       0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Read before the parser exists, so its own memory counts as well. The growth allowed below is
    // 64 MiB, for texts of a few hundred thousand characters.
    size_t before = peakCommittedBytes();
    QGMParser parser(options(kConsoleFlags));
    QGMParseStatus status;
    parser.parse(status, row.text.c_str());
    EXPECT_EQ(row.errors, status.errors);
    ASSERT_NE(nullptr, parser.root());
    // A depth of 0 in a row means that no exact value is expected. The tree must then merely stay
    // within 8 levels.
    if (row.depth)
      EXPECT_EQ(row.depth, treeDepth(parser.root()));
    else
      EXPECT_LE(treeDepth(parser.root()), 8);
    // A few copies of the text per level, never one per character.
    EXPECT_LT(peakCommittedBytes() - before, size_t(64) << 20);
  }
}

TEST(QGMParser, QuotesAtTheDepthBoundKeepTheirTextAsPlainText) {
  std::string text;
  // The loop runs up to and including the bound, which writes one quote sign more than the parser
  // may nest.
  for (int i = 0; i <= QGMParser::kMaxQuoteDepth; ++i)
    text += "> ";
  text += "deep";
  QGMParser parser(options(kConsoleFlags));
  QGMParseStatus status;
  parser.parse(status, text.c_str());
  ASSERT_EQ(0, status.errors);
  const MarkupNode *node = parser.root();
  // Goes down one quote per round. The child count is asserted before child(0) is taken, so a tree
  // that is too shallow stops the test at that level.
  for (int level = 0; level < QGMParser::kMaxQuoteDepth; ++level) {
    ASSERT_EQ(1, node->childCount());
    node = node->child(0);
    ASSERT_EQ(MarkupNodeKind::BlockQuote, node->kind) << "level " << level;
  }
  ASSERT_EQ(1, node->childCount());
  // The one sign beyond the bound is not lost and opens no quote: it stays in front of the text
  // with its blank.
  EXPECT_EQ("PLN'> deep'", describe(node->child(0)));
}

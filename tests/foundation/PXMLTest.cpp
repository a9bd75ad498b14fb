/*
 * Takes PXML through parsing, queries, building and writing. A document is a flat table of tags in
 * document order, in which each tag names its parent by index and -1 stands for the top level;
 * `dump` turns that table into one line that the parse tests compare. Sources are plain texts,
 * memory streams and files, and written output is parsed again to see that nothing got lost. Only
 * the tests that need the disk use the PXMLFiles fixture.
 */
#include "foundation/PXML.h"

#include "foundation/PStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// "name/parent" with "=text" when the tag has a text and " a='v'" per attribute, tags joined by ";".
std::string dump(const PXML &xml) {
  std::string out;
  for (int i = 0; i < xml.tagCount(); ++i) {
    const XmlTag &tag = xml.tags[i];
    if (i > 0)
      out += ";";
    out += tag.name ? tag.name : "<null>";
    out += "/" + std::to_string(tag.parentIndex);
    // A null text prints nothing and an empty one prints "=", so "A/-1;B/0=" says that A has no
    // text and B an empty one.
    if (tag.text)
      out += std::string("=") + tag.text;
    if (tag.attributes)
      for (int a = 0; a < tag.attributes->count(); ++a)
        out += std::string(" ") + tag.attributes->items[a].name + "='" +
               (tag.attributes->items[a].value ? tag.attributes->items[a].value : "<null>") + "'";
    // A wrong index fails the running test here while the dump is still returned.
    EXPECT_EQ(tag.index, i);
  }
  return out;
}

// The temporary string lives until the result has copied it. Behind the << of a check, this runs
// only if that check has failed.
std::string chainText(const ErrorRef &error) { return errorChainToString(error).c_str(); }

// A per-test folder under the temporary directory, removed afterwards.
class PXMLFiles : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder =
        std::filesystem::temp_directory_path() / (std::string("QuirnPXMLTest_") + info->name() + "_" + uniqueSuffix());
    // Clears whatever an earlier run may have left under the same name, so each test starts with
    // an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // Uses the overload that reports through an error code, so a file still in use does not throw
    // out of the clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  static std::string uniqueSuffix() {
    // Keeps the low 24 bits of the clock, enough to tell runs of the same test apart.
    return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff);
  }
  std::string path(const char *name) const { return (folder / name).string(); }
  static std::string readAll(const std::string &file) {
    // Binary mode, so that CR LF pairs reach the comparison unchanged.
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static void writeAll(const std::string &file, const std::string &content) {
    // The stream closes at the end of the function, so the file is complete before the parser
    // opens it.
    std::ofstream out(file, std::ios::binary);
    out << content;
  }

  std::filesystem::path folder;
};

} // namespace

TEST(PXMLParse, AcceptedDocumentsGiveTheirTagTable) {
  struct Row {
    const char *name;
    const char *text;
    // A sum of check bits, 127 being all seven. The rows with `127 & ~8` or `& ~16` switch off a
    // single check to show what then passes.
    int flags;
    // Only a tag without children keeps its text. Blanks at its edges are trimmed before
    // references are decoded, so "&#32;x" keeps its blank. In attribute values a CR LF pair, a
    // single line end or a tab becomes one blank each: "AND", CR LF and four blanks give five
    // blanks.
    const char *tags;
  } rows[] = {
      {"leaf texts and self-closing", "<A><B>1</B><C/></A>", 127, "A/-1;B/0=1;C/0="},
      {"declaration and line break skipped", "<?xml version='1.0'?>\r\n<A>t</A>", 127, "A/-1=t"},
      {"references decoded, a bare ampersand literal", "<A>&lt;b&gt; &amp;c &#38; &#xA9;&#169; A & B &apos;&quot;</A>",
       127, "A/-1=<b> &c & \xC2\xA9\xC2\xA9 A & B '\""},
      {"four-byte character reference", "<A v='&#x1F600;'>&#128512;</A>", 127,
       "A/-1=\xF0\x9F\x98\x80 v='\xF0\x9F\x98\x80'"},
      {"comment behind the text keeps it", "<Fullname>Quirn Sample Product<!-- (TM) --></Fullname>", 127,
       "Fullname/-1=Quirn Sample Product"},
      {"text around a comment joins", "<A> a <!-- c --> b </A>", 127, "A/-1=a  b"},
      {"blanks behind a comment are trimmed", "<A>a<!-- c -->\r\n  </A>", 127, "A/-1=a"},
      {"references on both sides of a comment", "<A>&lt;<!--c-->&gt;</A>", 127, "A/-1=<>"},
      {"greater-than inside quoted values", "<A Condition=\"[X] > 0\" b='>'>t</A>", 127,
       "A/-1=t Condition='[X] > 0' b='>'"},
      {"a character reference keeps a blank at the edge", "<A>&#32;x&#9;</A>", 127, "A/-1= x\t"},
      {"invalid UTF-8 passes without checks", "<A>\xFF\x01</A>", 0, "A/-1=\xFF\x01"},
      {"text trimmed, inner blanks kept", "<A>\n  te  xt  \n</A>", 127, "A/-1=te  xt"},
      {"only blanks give empty text", "<A> \t\r\n </A>", 127, "A/-1="},
      {"attributes in order, duplicates kept", "<A x='1' y = '&quot;2' x='3'/>", 127, "A/-1= x='1' y='\"2' x='3'"},
      {"a condition wrapped over lines is one line", "<C Condition=\"[X] = 1 AND\r\n    [Y] = 2\"/>", 127,
       "C/-1= Condition='[X] = 1 AND     [Y] = 2'"},
      {"each line end and tab of a value is one blank", "<A v='a\tb\nc\rd\r\ne' w='\n'/>", 127,
       "A/-1= v='a b c d e' w=' '"},
      {"line ends written as references stay", "<A v='a&#10;b&#xD;&#9;c'/>", 127, "A/-1= v='a\nb\r\tc'"},
      {"line ends of a value without strictness", "<A v='a\r\nb'/>", 0, "A/-1= v='a b'"},
      {"double quotes and apostrophe inside", "<A v=\"it's\" w='say \"hi\"'/>", 127, "A/-1= v='it's' w='say \"hi\"'"},
      {"only leaf gets text", "<A>x<B>y</B>z</A>", 127, "A/-1;B/0=y"},
      {"comment before leaf text", "<A><!-- c -->t</A>", 127, "A/-1=t"},
      {"instruction inside text is skipped", "<A>x<?p a?>t</A>", 127, "A/-1=xt"},
      {"comment ends only at two dashes", "<!-- a ---><B/>--><A/>", 127, "A/-1="},
      {"closing tag with children not compared", "<A><B>x</B></Z>", 127, "A/-1;B/0=x"},
      {"two roots without bit 8", "<A></A><B></B>", 127 & ~8, "A/-1=;B/-1="},
      {"digit-first name without bit 32", "<1A/>", 0, "1A/-1="},
      {"doctype opens a tag without checks", "<!DOCTYPE>", 0, "!DOCTYPE/-1"},
      {"blank markup name is trimmed", "<A>< B/></A>", 127, "A/-1;B/0="},
      {"name characters that pass", "<a:b_c-d.e\xC3\xA9 f.g-h='1'/>", 127, "a:b_c-d.e\xC3\xA9/-1= f.g-h='1'"},
      {"empty attribute name passes", "<A =\"1\"/>", 127, "A/-1= ='1'"},
      {"empty text", "", 127, ""},
      {"text and comments only", "text <!-- c --> more", 127, ""},
      {"cut markup without bit 4", "<A><B", 0, "A/-1;B/0"},
      {"open tags without bit 16", "<A><B>", 127 & ~16, "A/-1;B/0"},
      {"closing name takes blanks behind slash", "<A>x</ A>", 127 & ~2, "A/-1=x"},
      {"nested children in document order", "<R><A><B>1</B></A><C>2</C></R>", 127, "R/-1;A/0;B/1=1;C/0=2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PXML xml;
    // The length -1 goes with a zero-terminated text.
    ErrorRef error = xml.ParseTextStrict(row.text, -1, row.flags);
    EXPECT_FALSE(error) << chainText(error);
    EXPECT_EQ(dump(xml), row.tags);
  }
}

TEST(PXMLParse, BrokenDocumentsGiveExactErrors) {
  struct Row {
    const char *name;
    const char *text;
    // The rows with a single bit show what each one checks: 1 an opening bracket inside markup, 2
    // the closing name, 4 an end of text inside markup, 8 a second root, 16 an unclosed root, 32
    // tag names, 64 attribute names. Rows with 0 are errors that no flag turns off, such as a
    // closing tag without an opening one.
    int flags;
    int code;
    // Positions count bytes of the source from 0, but what they point at depends on the message.
    // For a closing tag it is the final bracket: in "<A><B></C></A>" that is byte 9. For a second
    // root it is the byte after the opening bracket, for a reference the ampersand, for an
    // unfinished value its quote.
    const char *message;
  } rows[] = {
      {"closing name differs", "<A><B></C></A>", 2, 1,
       "Closing tag (</C>) at byte 9 doesn't match last opening tag (<B>)"},
      {"closing name longer", "<A>x</AB>", 127, 1,
       "Closing tag (</AB>) at byte 8 doesn't match last opening tag (<A>)"},
      {"closing name shorter", "<AB>x</A>", 127, 1,
       "Closing tag (</A>) at byte 8 doesn't match last opening tag (<AB>)"},
      {"two roots", "<A></A><B></B>", 8, -1, "Multiple root tags: <A> and then <B> at byte 8"},
      {"second root with attributes", "<A/>\n<B x='1'>", 127, -1,
       "Multiple root tags: <A> and then <B x='1'> at byte 6"},
      {"root never closed", "<A><B>", 16, 1, "Root tag (<A>) never closed"},
      {"attribute without value", "<A><B c></B></A>", 127, -1,
       "Tag parent: A (0) | Invalid attrib name - length overrun (not possible?)"},
      {"digit-first tag name", "<1A/>", 32, -1, "Invalid characters in tagname: 1A"},
      {"doctype with name check", "<!DOCTYPE x>", 32, -1, "Invalid characters in tagname: !DOCTYPE"},
      {"bad attribute name", "<A 1x='2'/>", 64, -1, "Invalid attrib name - invalid characters: 1x"},
      {"text ends inside a value", "<A x='1>", 127, 1, "Reached EOF inside the attribute value opened at byte 5"},
      {"markup ends inside value without bit 4", "<A x='1>", 0, -3, "Missing closing quotation for attribute: x"},
      {"undefined entity in text", "<A>&nbsp;</A>", 127, 1,
       "Undefined entity &nbsp; at byte 3 (only &amp; &lt; &gt; &apos; &quot; are defined)"},
      {"undefined entity in a value", "<A v='x&copy;'/>", 127, 1,
       "Undefined entity &copy; at byte 7 (only &amp; &lt; &gt; &apos; &quot; are defined)"},
      {"undefined entity in dropped text", "<A>&x;<B/></A>", 127, 1,
       "Undefined entity &x; at byte 3 (only &amp; &lt; &gt; &apos; &quot; are defined)"},
      {"undefined entity after a line end in a value", "<A v='x\r\n\t&copy;'/>", 127, 1,
       "Undefined entity &copy; at byte 10 (only &amp; &lt; &gt; &apos; &quot; are defined)"},
      {"reference to NUL", "<A>&#0;</A>", 127, 1, "Invalid character reference &#0; at byte 3"},
      {"reference to a surrogate", "<A>&#xD800;</A>", 127, 1, "Invalid character reference &#xD800; at byte 3"},
      {"reference beyond Unicode", "<A>&#x110000;</A>", 127, 1, "Invalid character reference &#x110000; at byte 3"},
      {"reference with a letter", "<A>&#12a;</A>", 127, 1, "Invalid character reference &#12a; at byte 3"},
      {"reference without digits", "<A>&#;</A>", 127, 1, "Invalid character reference &#; at byte 3"},
      {"control character", "<A>x\x01</A>", 127, 1, "Character U+0001 at byte 4 is not allowed in XML"},
      {"invalid UTF-8", "<A>\xC3(</A>", 127, 1, "Invalid UTF-8 at byte 3"},
      {"overlong UTF-8", "<A>\xC0\xAF</A>", 127, 1, "Invalid UTF-8 at byte 3"},
      {"UTF-8 surrogate", "<A>\xED\xA0\x80</A>", 127, 1, "Invalid UTF-8 at byte 3"},
      {"U+FFFF", "<A>\xEF\xBF\xBF</A>", 127, 1, "Character U+FFFF at byte 3 is not allowed in XML"},
      {"unsupported encoding", "<?xml version='1.0' encoding='Shift_JIS'?><A/>", 127, 1,
       "Unsupported encoding \"Shift_JIS\" in the XML declaration (UTF-8, UTF-16, US-ASCII, ISO-8859-1, "
       "ISO-8859-15 and windows-1252 are read)"},
      {"UTF-16 declared in single bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><A/>", 127, 1,
       "The XML declaration names the encoding UTF-16, but the text has no UTF-16 byte-order mark and is not UTF-16"},
      {"US-ASCII with a high byte", "<?xml version='1.0' encoding='US-ASCII'?><A>\xE9</A>", 127, 1,
       "Byte 0xE9 at byte 44 is not US-ASCII, which the declaration names"},
      {"value without quotes", "<A x=1/>", 127, -2, "Missing opening quotation for attribute: x"},
      {"empty tag name", "<A>< /></A>", 127, -1,
       "Tag parent: A (0) | Invalid tag name - no name or leading whitespace"},
      {"open bracket before root closed", "<A<B>", 1, 1, "Opening tag at byte 2 before root tag is closed"},
      {"open bracket inside child", "<A><B<C>", 1, 1, "Opening tag at byte 5 before previous tag (<A>) is closed"},
      {"eof inside first markup", "<A", 4, 1, "Reached EOF before closing root tag"},
      {"eof inside later markup", "<A><B", 4, 1, "Reached EOF before closing tag <A>"},
      {"extra closing tag after root", "<A></A></B>", 0, 1, "Closing tag (</B>) at byte 10 has no opening tag"},
      {"closing tag first", "</A>", 127, 1, "Closing tag (</A>) at byte 3 has no opening tag"},
      {"self-closing closing tag first", "</>", 0, 1, "Closing tag (</>) at byte 2 has no opening tag"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PXML xml;
    ErrorRef error = xml.ParseTextStrict(row.text, -1, row.flags);
    ASSERT_TRUE(error);
    // The codes differ by kind: -2 is a missing opening quote, -3 a missing closing one, and the
    // other rows give 1 or -1.
    EXPECT_EQ(getErrorCode(error), row.code);
    // The whole chain is compared, with " | " between an outer message and the one beneath it.
    EXPECT_EQ(chainText(error), row.message);
  }
}

TEST(PXMLParse, ManyAttributesAndLongValuesSurvive) {
  std::string text = "<A";
  // The lengths run from 0 to 49 * 13 = 637 bytes in steps of 13, so the list has to hold an empty
  // value as well as long ones.
  for (int i = 0; i < 50; ++i)
    text += " a" + std::to_string(i) + "='" +
            std::string(static_cast<size_t>(i * 13), static_cast<char>('a' + i % 26)) + "'";
  text += "/>";
  PXML xml;
  ASSERT_FALSE(xml.ParseTextStrict(text.c_str(), -1, 127));
  ASSERT_EQ(xml.tags[0].attributes->count(), 50);
  for (int i = 0; i < 50; ++i) {
    std::string name = "A" + std::to_string(i); // names compare without case
    EXPECT_EQ(std::string(xml.GetAttribute(0, name.c_str())),
              std::string(static_cast<size_t>(i * 13), static_cast<char>('a' + i % 26)))
        << name;
  }
}

TEST(PXMLParse, InsertUnderExistingTagAndRejectMissingParent) {
  PXML xml;
  ASSERT_FALSE(xml.ParseTextStrict("<R><S/></R>", -1, 127));
  PBufStream stream;
  // An array and not a pointer to a literal, because SetBuffer wants memory that may be written.
  char part[] = "<X>1</X><Y/>";
  (void)stream.SetBuffer(part, static_cast<int>(strlen(part)));     // a memory stream: cannot fail
  ErrorRef error = xml.ParseAndInsertStreamStrict(&stream, 0, 127); // bit 8 only counts at the top level
  EXPECT_FALSE(error) << chainText(error);
  // The new tags go to the end of the table as 2 and 3 and point to tag 0, ahead of nothing that
  // was there before.
  EXPECT_EQ(dump(xml), "R/-1;S/0=;X/0=1;Y/0=");
  EXPECT_EQ(stream.IsOpen(), 0); // opened for the parse and closed again

  PBufStream more;
  (void)more.SetBuffer(part, static_cast<int>(strlen(part))); // a memory stream: cannot fail
  // tagCount() is 4, one past the last index, and so no tag. The table keeps its four entries.
  error = xml.ParseAndInsertStreamStrict(&more, xml.tagCount(), 127);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), 4);
  EXPECT_EQ(chainText(error), "Trying to insert XML with non-existent parent tag");
  EXPECT_EQ(xml.tagCount(), 4);

  PBufStream closing;
  char extra[] = "<Z/></S>";
  (void)closing.SetBuffer(extra, static_cast<int>(strlen(extra))); // a memory stream: cannot fail
  // In the part, "</S>" ends at byte 7. Tag 1 is an S as well, but a part can only close tags that
  // it has opened itself.
  error = xml.ParseAndInsertStreamStrict(&closing, 1, 0);          // may not close the insertion parent
  ASSERT_TRUE(error);
  EXPECT_EQ(chainText(error), "Closing tag (</S>) at byte 7 has no opening tag");
}

TEST(PXMLParse, StreamNulIsRefusedWhenStrictAndEndsTheTextOtherwise) {
  char data[] = "<A/>\0<B/>";
  // sizeof less one gives all 9 bytes with the zero in the middle; strlen would stop after 4.
  PBufStream stream;
  (void)stream.SetBuffer(data, static_cast<int>(sizeof data - 1)); // a memory stream: cannot fail
  PXML strict;
  ErrorRef error = strict.ParseStreamStrict(&stream, 127);
  EXPECT_EQ(chainText(error), "Character U+0000 at byte 4 is not allowed in XML");
  PBufStream again;
  (void)again.SetBuffer(data, static_cast<int>(sizeof data - 1)); // a memory stream: cannot fail
  PXML xml;
  EXPECT_FALSE(xml.ParseStreamStrict(&again, 0));
  // Without checks the zero ends the text, so B is never seen.
  EXPECT_EQ(dump(xml), "A/-1=");

  PBufStream empty;
  PXML none;
  // A stream without a block counts as an empty document: no error and no tags.
  EXPECT_FALSE(none.ParseStreamStrict(&empty, 127));
  EXPECT_EQ(none.tagCount(), 0);
}

TEST(PXMLParse, TenMegabyteDocument) {
  std::string text = "<?xml version=\"1.0\"?>\n<Root>\n";
  int items = 0;
  // Each round adds one Item with two children, which gives the 1 + 3 * items tags expected below,
  // the root being the 1.
  while (text.size() < 10u * 1024 * 1024) {
    text += " <Item id=\"" + std::to_string(items) + "\" kind='plain &amp; simple'><Name>entry " +
            std::to_string(items) + " &lt;x&gt;</Name><Empty/></Item>\n";
    ++items;
  }
  text += "</Root>\n";
  PBufStream stream;
  (void)stream.SetBuffer(&text[0], static_cast<int>(text.size())); // a memory stream: cannot fail
  PXML xml;
  auto start = std::chrono::steady_clock::now();
  ErrorRef error = xml.ParseStreamStrict(&stream, 127);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_FALSE(error) << chainText(error);
  // The time is only printed; no limit is checked.
  printf("Parsed %zu bytes into %d tags in %lld ms\n", text.size(), xml.tagCount(),
         static_cast<long long>(elapsed.count()));
  ASSERT_EQ(xml.tagCount(), 1 + 3 * items);
  // The last three tags are the last Item, its Name and its Empty, in this order.
  int last = xml.tagCount() - 3;
  EXPECT_STREQ(xml.GetAttribute(last, "ID"), std::to_string(items - 1).c_str());
  EXPECT_STREQ(xml.GetAttribute(last, "kind"), "plain & simple");
  EXPECT_EQ(std::string(xml.tags[last + 1].text), "entry " + std::to_string(items - 1) + " <x>");
  EXPECT_EQ(xml.tags[last + 2].parentIndex, last);
}

TEST(PXMLDecode, EntityTableAndBounds) {
  struct Row {
    const char *name;
    const char *source;
    // The size of the output with its terminator: with 4, "abcdef" is cut to "abc". A decoded
    // character goes in whole or not at all, so "ab&#xE9;" gives "ab", as its two bytes would
    // leave no room for the terminator.
    int size;
    const char *expected;
  } rows[] = {
      {"all five", "&amp;&lt;&apos;&quot;&gt;", 64, "&<'\">"},
      {"entity cut at the end", "a&am", 64, "a&am"},
      {"numeric decoded", "&#60;&#x3e;", 64, "<>"},
      {"two-byte character", "&#xE9;", 64, "\xC3\xA9"},
      {"bare ampersand copied", "a & b &c", 64, "a & b &c"},
      {"character that does not fit is left out", "ab&#xE9;", 4, "ab"},
      {"bounded", "abcdef", 4, "abc"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char out[64];
    int n = decodeXmlEntities(out, row.size, row.source, static_cast<int>(strlen(row.source)));
    EXPECT_STREQ(out, row.expected);
    // The result is the length without the terminator.
    EXPECT_EQ(n, static_cast<int>(strlen(row.expected)));
  }
  char cut[8];
  // The source length bounds the read: "&amp;" cut to 3 bytes is no entity.
  decodeXmlEntities(cut, sizeof cut, "&amp;", 3);
  EXPECT_STREQ(cut, "&am");
  int refusedAt = -1;
  // A name that is not defined gives -1, and the last argument receives the offset of its
  // ampersand. A bare ampersand, as in the rows above, is copied instead.
  EXPECT_EQ(decodeXmlEntities(cut, sizeof cut, "ab&nbsp;", 8, &refusedAt), -1);
  EXPECT_EQ(refusedAt, 2);
}

TEST(PXMLParse, FileEntryReportsMissingAndBrokenFiles) {
  PXML xml;
  ErrorRef error = xml.ParseFileStrict("", 127);
  EXPECT_EQ(chainText(error), "[PXML::ParseFileStrict] Empty file name");
  EXPECT_EQ(getErrorCode(error), -1);
  // Null and an empty name are refused alike.
  error = xml.ParseFileStrict(nullptr, 127);
  EXPECT_EQ(chainText(error), "[PXML::ParseFileStrict] Empty file name");
}

TEST_F(PXMLFiles, ParseFileWrapsOpenAndParseErrors) {
  PXML xml;
  std::string missing = path("missing.xml");
  ErrorRef error = xml.ParseFileStrict(missing.c_str(), 127);
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), -1);
  // The message field holds the bare text; the chain text puts the `where` in brackets before it.
  EXPECT_EQ(std::string(error.get()->message), "Could not open file " + missing + " for parsing.");
  EXPECT_STREQ(error.get()->where, "PXML::ParseFileStrict");
  // Link 0 is the outer error and link 1 the one it wraps: -1 for the failed parse call, 2 (file
  // not found) from the stream.
  EXPECT_EQ(getErrorCode(error, 1), 2); // the stream's open error beneath it

  std::string broken = path("broken.xml");
  writeAll(broken, "<A><B></C></A>");
  error = xml.ParseFileStrict(broken.c_str(), 127);
  ASSERT_TRUE(error);
  // For a document that does not parse, the outer error has the parser's code 1 and not -1.
  EXPECT_EQ(getErrorCode(error), 1);
  EXPECT_EQ(chainText(error), "[PXML::ParseFileStrict] Failed parsing XML file: " + broken +
                                  " | Closing tag (</C>) at byte 9 doesn't match last opening tag (<B>)");

  std::string good = path("good.xml");
  writeAll(good, "<A><B>1</B></A>");
  // A fresh object, so that the dump covers this file alone.
  PXML ok;
  EXPECT_FALSE(ok.ParseFileStrict(good.c_str(), 127));
  EXPECT_EQ(dump(ok), "A/-1;B/0=1");
}

namespace {
// Tags 1, 2 and 4 are children of R, tag 3 is the child of B. The name A thus occurs at two
// depths, which sets a search among children apart from one through the whole table.
const char *kQueryDocument = "<R><A/><B><A>1</A></B><A>2</A></R>"; // R 0, A 1, B 2, A 3, A 4
}

TEST(PXMLQuery, ChildTagAndPathIndexes) {
  PXML xml;
  ASSERT_FALSE(xml.ParseTextStrict(kQueryDocument, -1, 127));
  // The index passed in is the one to search behind, with -1 for the start: FindChild behind tag 1
  // gives 4 and skips tag 3, while FindTag finds 3. FindPath gives up at a missing step, where
  // FindNextPath passes over it. A trailing slash is ignored by FindPath but makes FindNextPath
  // return -1.
  struct Row {
    const char *name;
    int result;
    int expected;
  } rows[] = {
      {"FindChild first", xml.FindChild(0, "A", -1), 1},
      {"FindChild next", xml.FindChild(0, "A", 1), 4},
      {"FindChild end", xml.FindChild(0, "A", 4), -1},
      {"FindChild case matters", xml.FindChild(0, "a", -1), -1},
      {"FindTag any depth", xml.FindTag("A", 1), 3},
      {"FindTag from start", xml.FindTag("B", -1), 2},
      {"FindPath nested", xml.FindPath(-1, "R/B/A"), 3},
      {"FindPath leading slash missing step", xml.FindPath(-1, "/R/X/A"), -1},
      {"FindPath trailing slash", xml.FindPath(-1, "R/B/"), 2},
      {"FindPath below a tag", xml.FindPath(2, "A"), 3},
      {"FindNextPath next sibling", xml.FindNextPath("R/A", 1, nullptr), 4},
      {"FindNextPath end", xml.FindNextPath("R/A", 4, nullptr), -1},
      {"FindNextPath missing step passed over", xml.FindNextPath("R/X/A", -1, nullptr), 1},
      {"FindNextPath trailing slash", xml.FindNextPath("R/", -1, nullptr), -1},
      {"FindNextPath null", xml.FindNextPath(nullptr, -1, nullptr), -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result, row.expected);
  }

  DynArray<int> chain;
  // The optional list receives the indexes along the path from the top: R is 0, its first A is 1.
  EXPECT_EQ(xml.FindNextPath("R/A", -1, &chain), 1);
  ASSERT_EQ(chain.count, 2);
  EXPECT_EQ(chain[0], 0);
  EXPECT_EQ(chain[1], 1);
  EXPECT_EQ(chain.step, -1);

  PXML empty;
  // An empty table is searched without trouble and gives -1.
  EXPECT_EQ(empty.FindPath(-1, "R"), -1);
}

TEST(PXMLQuery, ChildrenAndAttributes) {
  PXML xml;
  // 127 without bit 8, as the document has two tags at the top level.
  ASSERT_FALSE(xml.ParseTextStrict("<R><T name='a' NAME='b' x='1'/><U/></R><S/>", -1, 127 & ~8));
  DynArray<int> list;
  list.append(99);
  xml.GetChildren(0, list);
  // Results are added behind what the list holds: 99 stays in front of 1 and 2.
  ASSERT_EQ(list.count, 3); // not emptied first
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 2);
  DynArray<int> top;
  xml.GetChildren(-1, top);
  ASSERT_EQ(top.count, 2);
  EXPECT_EQ(top[1], 3);

  // Names compare without case, so both attributes match, and the last one wins.
  EXPECT_STREQ(xml.GetAttribute(1, "Name"), "b");
  EXPECT_EQ(xml.GetAttribute(1, "missing"), nullptr);
  EXPECT_EQ(xml.GetAttribute(-1, "name"), nullptr);
  EXPECT_EQ(xml.GetAttribute(xml.tagCount(), "name"), nullptr);

  EXPECT_EQ(xml.SetAttribute(1, "NAME", "c"), 0);
  EXPECT_STREQ(xml.GetAttribute(1, "name"), "c");
  EXPECT_STREQ(xml.tags[1].attributes->items[1].name, "NAME"); // the last one of the name took it
  EXPECT_STREQ(xml.tags[1].attributes->items[0].value, "a");
  EXPECT_EQ(xml.SetAttribute(1, "New", "v"), 0);
  // An unknown name is added at the end, which makes the three attributes four.
  EXPECT_EQ(xml.tags[1].attributes->count(), 4);
  EXPECT_STREQ(xml.tags[1].attributes->items[3].name, "New");
  // Indexes outside the table are refused at both ends, here with -1, by GetAttribute with null.
  EXPECT_EQ(xml.SetAttribute(xml.tagCount(), "x", "y"), -1);
  EXPECT_EQ(xml.SetAttribute(-1, "x", "y"), -1);
}

TEST(PXMLQuery, SetAttributeKeepsFirstSpelling) {
  PXML xml;
  ASSERT_FALSE(xml.ParseTextStrict("<T Name='a'/>", -1, 127));
  // Only the value changes; the name keeps the spelling from the document.
  xml.SetAttribute(0, "NAME", "b");
  ASSERT_EQ(xml.tags[0].attributes->count(), 1);
  EXPECT_STREQ(xml.tags[0].attributes->items[0].name, "Name");
  EXPECT_STREQ(xml.GetAttribute(0, "name"), "b");
}

TEST(PXMLCreate, CreatePathReusesOrAppends) {
  PXML xml;
  // Missing steps are created on the way and the index of the last one is returned. The text goes
  // to that last tag, the steps above it get an empty one.
  EXPECT_EQ(xml.CreatePath(-1, "A/B/C", "t", 0), 2);
  EXPECT_EQ(dump(xml), "A/-1=;B/0=;C/1=t");
  EXPECT_EQ(xml.tags[2].textLength, 1);
  // With 0 as the last argument an existing path is used again and its text replaced.
  EXPECT_EQ(xml.CreatePath(-1, "A/B/C", "u", 0), 2);
  EXPECT_STREQ(xml.tags[2].text, "u");
  // With 1 the last step is created anew even though a C exists, while A and B are used again.
  // Slashes at both ends do not count as steps.
  EXPECT_EQ(xml.CreatePath(-1, "/A/B/C/", "v", 1), 3);
  EXPECT_EQ(dump(xml), "A/-1=;B/0=;C/1=u;C/1=v");
  // A null text stays null, unlike an empty one. The new tag still has an attribute list, with
  // nothing in it.
  EXPECT_EQ(xml.CreatePath(0, "D", nullptr, 0), 4);
  EXPECT_EQ(xml.tags[4].text, nullptr);
  EXPECT_EQ(xml.tags[4].attributes->count(), 0);

  PXML answers;
  ASSERT_FALSE(answers.ParseTextStrict("<DefValues>old</DefValues>", -1, 127));
  // On an existing tag, a null text removes the old one.
  EXPECT_EQ(answers.CreatePath(-1, "DefValues", nullptr, 0), 0);
  EXPECT_EQ(answers.tags[0].text, nullptr);
}

TEST(PXMLCreate, GrowingTableCopiesTagsDeeply) {
  PXML xml;
  int root = xml.CreatePath(-1, "Root", nullptr, 0);
  for (int i = 0; i < 300; ++i) {
    // The strings built here are gone after the call, so the table needs copies of its own, and
    // these must survive each growth of the table.
    int value = xml.CreatePath(root, "Value", ("text" + std::to_string(i)).c_str(), 1);
    xml.SetAttribute(value, "Name", ("name" + std::to_string(i)).c_str());
  }
  ASSERT_EQ(xml.tagCount(), 301);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    // The root has index 0, so value i stands at i + 1.
    EXPECT_EQ(std::string(xml.tags[i + 1].text), "text" + std::to_string(i));
    EXPECT_EQ(std::string(xml.GetAttribute(i + 1, "name")), "name" + std::to_string(i));
  }
}

TEST(PXMLWrite, ExactTextOfSmallDocument) {
  PXML xml;
  int root = xml.CreatePath(-1, "Root", nullptr, 0);
  xml.SetAttribute(root, "a", "1&2");
  xml.CreatePath(root, "Item", "x<y", 0);
  xml.CreatePath(root, "Empty", "", 0);
  int deep = xml.CreatePath(root, "Group/Leaf", "'q\"", 0);
  // A null value is written as an empty attribute.
  xml.SetAttribute(deep, "n", nullptr);
  char buffer[1024] = {0};
  PBufStream stream;
  (void)stream.SetBuffer(buffer, sizeof buffer - 1); // a memory stream: cannot fail
  (void)stream.Open();                               // a memory stream: cannot fail
  // The last argument is the depth, which becomes one blank of indentation per level. WriteTag
  // writes no XML declaration.
  EXPECT_EQ(xml.WriteTag(root, nullptr, &stream, 0), 0);
  // Lines end in CR LF, an empty tag gets a closing tag instead of the short form, and both kinds
  // of quotes are escaped in texts too. Tell() gives the length that was written.
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(stream.Tell())), "<Root a=\"1&amp;2\">\r\n"
                                                                     " <Item>x&lt;y</Item>\r\n"
                                                                     " <Empty></Empty>\r\n"
                                                                     " <Group>\r\n"
                                                                     "  <Leaf n=\"\">&apos;q&quot;</Leaf>\r\n"
                                                                     " </Group>\r\n"
                                                                     "</Root>\r\n");
}

TEST(PXMLWrite, ShortStreamWriteIsAFailure) {
  PXML xml;
  xml.CreatePath(-1, "Root/Item", "some text", 0);
  char buffer[10];
  PBufStream stream;
  (void)stream.SetBuffer(buffer, sizeof buffer); // a memory stream: cannot fail
  (void)stream.Open();                           // a memory stream: cannot fail
  // "<Root>" and its line end take 8 of the 10 bytes, so the next line no longer fits. A memory
  // stream reports that only through the count, and it must still end as a failure, 1.
  EXPECT_EQ(xml.WriteTag(0, nullptr, &stream, 0), 1);
}

TEST(PXMLWrite, EscapeBoundsAndLongValues) {
  char small[8];
  // "a&lt;b" has 6 characters and needs 7 bytes with its terminator, so it fits into 8.
  EXPECT_EQ(escapeXmlText(small, sizeof small, "a<b", 3), 6);
  EXPECT_STREQ(small, "a&lt;b");
  // Two entities would need 11 bytes. The second is left out whole, never cut in the middle.
  EXPECT_EQ(escapeXmlText(small, sizeof small, "&&", 2), 5); // a second entity does not fit
  EXPECT_STREQ(small, "&amp;");

  PXML xml;
  // Escaped, 2000 ampersands take 10000 bytes, so the value grows to about 13000, once as text and
  // once as attribute. The buffer of 65536 bytes holds both.
  std::string value(2000, '&');
  value += std::string(3000, 'v') + "\"'<>";
  int root = xml.CreatePath(-1, "R", value.c_str(), 0);
  xml.SetAttribute(root, "long", value.c_str());
  std::string buffer(64 * 1024, '\0');
  PBufStream stream;
  (void)stream.SetBuffer(&buffer[0], static_cast<int>(buffer.size())); // a memory stream: cannot fail
  (void)stream.Open();                                                 // a memory stream: cannot fail
  ASSERT_EQ(xml.WriteTag(root, nullptr, &stream, 0), 0);
  // Cut to what was written, so that the parser does not see the zeros behind it.
  buffer.resize(static_cast<size_t>(stream.Tell()));
  PXML back;
  ASSERT_FALSE(back.ParseTextStrict(buffer.c_str(), -1, 127));
  EXPECT_EQ(std::string(back.tags[0].text), value);
  EXPECT_EQ(std::string(back.GetAttribute(0, "long")), value);
}

TEST(PXMLWrite, AttributeLineEndsAndTabsComeBackAsWritten) {
  char small[32];
  // The true asks for attribute rules: 1 + 4 + 1 + 5 + 5 + 1 = 17 characters. Without it, as in
  // the second call, tabs and line ends pass unchanged.
  EXPECT_EQ(escapeXmlText(small, sizeof small, "a\tb\r\nc", 6, true), 17);
  EXPECT_STREQ(small, "a&#9;b&#13;&#10;c");
  EXPECT_EQ(escapeXmlText(small, sizeof small, "a\tb\r\nc", 6), 6);

  PXML xml;
  const char *value = "line one\r\nline two\ttab\n";
  int root = xml.CreatePath(-1, "R", value, 0);
  xml.SetAttribute(root, "v", value);
  std::string buffer(1024, '\0');
  PBufStream stream;
  (void)stream.SetBuffer(&buffer[0], static_cast<int>(buffer.size())); // a memory stream: cannot fail
  (void)stream.Open();                                                 // a memory stream: cannot fail
  ASSERT_EQ(xml.WriteTag(root, nullptr, &stream, 0), 0);
  buffer.resize(static_cast<size_t>(stream.Tell()));
  // The references are needed because the parser turns a raw tab or line end in a value into a
  // blank, and the original could not be restored.
  EXPECT_NE(buffer.find("v=\"line one&#13;&#10;line two&#9;tab&#10;\""), std::string::npos) << buffer;
  PXML back;
  ASSERT_FALSE(back.ParseTextStrict(buffer.c_str(), -1, 127));
  EXPECT_STREQ(value, back.GetAttribute(0, "v"));
  EXPECT_STREQ("line one\r\nline two\ttab", back.tags[0].text); // the text is trimmed as before
}

TEST_F(PXMLFiles, SaveLoadSaveIsByteIdentical) {
  PXML xml;
  int root = xml.CreatePath(-1, "DefValues", nullptr, 0);
  const char *values[] = {"plain", "line one\r\nline two", "tab\tand <tags> & 'quotes'", ""};
  for (const char *value : values) {
    // The last argument 1 makes a new Value each time, although they all have the same name.
    int tag = xml.CreatePath(root, "Value", value, 1);
    xml.SetAttribute(tag, "Name", "V");
  }
  std::string first = path("first.xml");
  std::string second = path("second.xml");
  ASSERT_EQ(xml.SaveFile(first.c_str()), 0);
  PXML loaded;
  ErrorRef error = loaded.ParseFileStrict(first.c_str(), 127);
  ASSERT_FALSE(error) << chainText(error);
  EXPECT_STREQ(loaded.tags[2].text, "line one\r\nline two"); // no CR added by the save
  ASSERT_EQ(loaded.SaveFile(second.c_str()), 0);
  std::string a = readAll(first);
  EXPECT_EQ(a, readAll(second));
  // The declaration has 38 characters and the root tag 11; with two line ends that makes 53.
  EXPECT_EQ(a.substr(0, 53), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DefValues>\r\n");
  // Two CRs in a row would show that a line end inside a value was expanded a second time on
  // writing.
  EXPECT_EQ(a.find("\r\r"), std::string::npos);
}

TEST_F(PXMLFiles, SaveEmptyDocumentAndMissingFolder) {
  PXML xml;
  std::string empty = path("empty.xml");
  // A document without tags is saved as a file of zero bytes, without a declaration, and counts as
  // success.
  EXPECT_EQ(xml.SaveFile(empty.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
  // SaveFile does not create missing folders and answers with -1.
  EXPECT_EQ(xml.SaveFile(path("missing\\folder\\x.xml").c_str()), -1);
}

namespace {

// A text as UTF-16 bytes, little or big endian, with or without a byte-order mark.
std::string utf16(const std::u16string &text, bool bigEndian, bool mark) {
  std::string out;
  // Splits a unit into its two bytes. Characters beyond 16 bits already are two units in the text,
  // so each half goes through here by itself.
  auto put = [&](char16_t unit) {
    char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  if (mark)
    put(0xFEFF);
  for (char16_t unit : text)
    put(unit);
  return out;
}

} // namespace

TEST(PXMLParse, DocumentsAreReadInTheirEncodingAsUtf8) {
  const std::u16string document =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<A n=\"caf\u00e9\">\u20ac \U0001F600</A>";
  // One expected table for several encodings: whatever the source, names, texts and values end up
  // as UTF-8.
  const char *expected = "A/-1=\xE2\x82\xAC \xF0\x9F\x98\x80 n='caf\xC3\xA9'";
  struct Row {
    const char *name;
    std::string bytes;
    const char *tags; // null: the parse fails with `message`
    // Positions count the bytes of the original, mark included: in UTF-16 the mark takes 2 and
    // "<A>" 6, so the control character is at byte 8.
    const char *message;
  } rows[] = {
      {"UTF-16 LE with mark, as Notepad saves", utf16(document, false, true), expected, nullptr},
      {"UTF-16 BE with mark", utf16(document, true, true), expected, nullptr},
      {"UTF-16 LE without mark", utf16(document, false, false), expected, nullptr},
      {"UTF-8 with mark", "\xEF\xBB\xBF<A n='caf\xC3\xA9'>\xE2\x82\xAC \xF0\x9F\x98\x80</A>", expected, nullptr},
      {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><A n='caf\xE9'>\xA4\xFF</A>",
       "A/-1=\xC2\xA4\xC3\xBF n='caf\xC3\xA9'", nullptr},
      {"latin1 in lower case", "<?xml version=\"1.0\" encoding=\"latin1\" ?><A>\xE9</A>", "A/-1=\xC3\xA9", nullptr},
      {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><A n='\x80'>\x93q\x94 \x81</A>",
       "A/-1=\xE2\x80\x9Cq\xE2\x80\x9D \xC2\x81 n='\xE2\x82\xAC'", nullptr},
      {"ISO-8859-15", "<?xml version='1.0' encoding='ISO-8859-15'?><A>\xA4\xBD</A>", "A/-1=\xE2\x82\xAC\xC5\x93",
       nullptr},
      {"control character in ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><A>\x02</A>", nullptr,
       "Character U+0002 at byte 46 is not allowed in XML"},
      {"control character in UTF-16", utf16(u"<A>\u0007</A>", false, true), nullptr,
       "Character U+0007 at byte 8 is not allowed in XML"},
      {"unpaired surrogate in UTF-16", utf16(u"<A>\xD800x</A>", true, true), nullptr,
       "Unpaired UTF-16 surrogate 0xD800 at byte 8"},
      {"UTF-16 cut in a unit", utf16(u"<A/>", false, true) + "x", nullptr,
       "UTF-16 text of an odd number of bytes (11)"},
  };
  // Not const, because the stream is attached to the row's own bytes.
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    PBufStream stream;
    (void)stream.SetBuffer(&row.bytes[0], static_cast<int>(row.bytes.size())); // a memory stream: cannot fail
    PXML xml;
    ErrorRef error = xml.ParseStreamStrict(&stream, 127);
    if (row.tags) {
      EXPECT_FALSE(error) << chainText(error);
      EXPECT_EQ(dump(xml), row.tags);
    } else {
      EXPECT_EQ(chainText(error), row.message);
    }
  }
}

TEST(PXMLWrite, ValuesThatXmlCannotHoldFailTheWrite) {
  struct Row {
    const char *name;
    const char *text;
    const char *attribute;
    int result;
  } rows[] = {
      {"tab, line breaks and non-Latin text", "a\tb\r\nc \xC3\xA9", "x\ty \xE2\x82\xAC", 0},
      {"control character in a text", "a\x01", "ok", 1},
      {"control character in a value", "ok", "\x1B[0m", 1},
      {"invalid UTF-8 in a text", "\xC3", "ok", 1},
      {"invalid UTF-8 in a value", "ok", "\xFF", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PXML xml;
    int tag = xml.CreatePath(-1, "R", row.text, 0);
    xml.SetAttribute(tag, "v", row.attribute);
    // Large enough for each row, so a result of 1 comes from the value and not from a full buffer.
    char out[256];
    PBufStream sink;
    (void)sink.SetBuffer(out, sizeof out); // a memory stream: cannot fail
    (void)sink.Open();                     // a memory stream: cannot fail
    EXPECT_EQ(xml.WriteTag(tag, nullptr, &sink, 0), row.result);
  }
}

// Real files of several origins (tests/fixtures/xml): xmllint --format and --noblanks, Python's
// minidom (pretty, and UTF-16 with a byte-order mark), ElementTree in ISO-8859-1, a Notepad-style
// UTF-16 LE file with CR LF, a windows-1252 file and a LibreOffice flat text document. Each is
// parsed and written back; the written file reads back as the same document here, and
// tests/xml-corpus.sh has expat compare it with the original.
TEST_F(PXMLFiles, CorpusOfOtherWritersIsWrittenBackAsTheSameDocument) {
  const std::filesystem::path fixtures = std::filesystem::path(QUIRN_FIXTURES_DIR) / "xml";
  // When set and not empty, the variable names a folder for the written files. They then outlive
  // the test, because TearDown removes only the fixture's own folder.
  const char *outside = getenv("QUIRN_XML_CORPUS_OUT");
  std::filesystem::path out = outside && *outside ? std::filesystem::path(outside) : folder;
  std::filesystem::create_directories(out);
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(fixtures)) {
    std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ++files;
    PXML xml;
    ErrorRef error = xml.ParseFileStrict(entry.path().string().c_str(), 127);
    ASSERT_FALSE(error) << chainText(error);
    ASSERT_GT(xml.tagCount(), 0);
    // The catalogue that most of them hold: names, references and non-Latin text as UTF-8.
    if (strcmp(xml.tags[0].name, "catalogue") == 0) {
      // The search from -1 finds the first "name"; searching again behind that index finds the
      // second.
      EXPECT_STREQ(xml.tags[xml.FindTag("name", -1)].text, "Quirn Sample Product");
      EXPECT_STREQ(xml.tags[xml.FindTag("note", -1)].text, "Caf\xC3\xA9 & cr\xC3\xA8me <brand> \xC2\xA9 2026");
      EXPECT_STREQ(xml.GetAttribute(xml.FindTag("condition", -1), "when"), "[X] > 0 and [Y] < 3");
      int second = xml.FindTag("name", xml.FindTag("name", -1));
      EXPECT_STREQ(xml.tags[second].text, "Zweites Produkt \xE2\x82\xAC");
    }
    std::string written = (out / (name + ".written.xml")).string();
    ASSERT_EQ(xml.SaveFile(written.c_str()), 0);
    PXML again;
    error = again.ParseFileStrict(written.c_str(), 127);
    ASSERT_FALSE(error) << chainText(error);
    // Compares names, nesting, texts and attributes of both tables, not the bytes of the files, as
    // layout and encoding may differ.
    EXPECT_EQ(dump(again), dump(xml));
    std::string text = readAll(written);
    // The output starts with the UTF-8 declaration, whatever encoding the source had.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
  }
  // Keeps the test from passing when the folder is empty or has lost files.
  EXPECT_GE(files, 8);
}

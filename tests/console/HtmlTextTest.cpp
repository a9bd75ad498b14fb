/*
 * Converts a table of HTML fragments with htmlDocumentText and compares the plain text that comes
 * back, with one rule of the conversion to a row. A last call outside the table covers a null
 * pointer.
 */
#include "console/HtmlText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(HtmlDocumentText, GivesTheTextAReaderSees) {
  struct Row {
    const char *name;
    const char *html;
    const char *text;
  };
  // Text that is not empty ends in exactly one newline, and neighbouring blocks are parted by one
  // empty line. The references 233 and xE9 name the same character, so its UTF-8 bytes C3 A9 are
  // expected twice.
  const Row rows[] = {
      {"a whole document", "<!DOCTYPE html><html><head><title>T</title></head><body><p>Hello</p></body></html>",
       "Hello\n"},
      {"white space collapses", "<p>  one\r\n\t two   three </p>", "one two three\n"},
      {"paragraphs and headings stand apart", "<h1>Title</h1><p>a</p><p>b</p>", "Title\n\na\n\nb\n"},
      {"line breaks", "a<br>b<br/>c", "a\nb\nc\n"},
      {"list items", "<ul><li>one</li><li> two </li></ul>after", "- one\n- two\n\nafter\n"},
      {"table cells apart by tabs", "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>",
       "a\tb\nc\td\n"},
      {"scripts, styles and comments are no text",
       "<style>p { x: 1 }</style><script>if (a < b) alert(1);</script>x<!-- <p>no</p> -->y<SCRIPT>z</SCRIPT>", "xy\n"},
      {"entities and references", "&lt;a&gt; &amp; &quot;q&quot; &copy; &#233;&#xE9; &nbsp;&euro;",
       "<a> & \"q\" \xc2\xa9 \xc3\xa9\xc3\xa9 \xe2\x82\xac\n"},
      {"unknown entities and lone ampersands stay", "&unknown; & a&b", "&unknown; & a&b\n"},
      {"a less-than sign that starts no tag", "1 < 2 and 3 <= 4", "1 < 2 and 3 <= 4\n"},
      {"attributes with a greater-than sign", "<a href=\"x>y\" title='>'>link</a> text", "link text\n"},
      {"pre keeps its lines", "<pre>a  b\r\n  c</pre>d", "a  b\n  c\n\nd\n"},
      {"inline elements join", "<b>bold</b><i> and</i> <span>plain</span>", "bold and plain\n"},
      {"UTF-8 passes", "<p>Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac</p>", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n"},
      {"nothing but tags", "<html><body></body></html>", ""},
      {"a tag cut off at the end", "text<p", "text\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text, htmlDocumentText(row.html, strlen(row.html)));
  }
  // The length claims five bytes that do not exist, so the null pointer has to be noticed before
  // the length is used.
  EXPECT_EQ("", htmlDocumentText(nullptr, 5));
}

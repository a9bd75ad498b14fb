/*
 * Turns HTML into plain text in one forward pass, without building a tree. htmlDocumentText
 * gathers characters and decoded references in a run and hands it to a TextWriter when a tag has
 * been read, before that tag's own break or tab takes effect. The writer settles white space from
 * the last character written and one pending blank, so the order of these calls shapes the result.
 * Input is bounded by its length, not by a terminator.
 */
#include "console/HtmlText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void appendUtf8(std::string &out, uint32_t c) {
  // Zero, surrogates and values above 0x10FFFF have no usable character, so U+FFFD stands in and
  // the bytes appended stay valid UTF-8.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes, for example 0x20AC: 0xE2, 0x82, 0xAC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct Entity {
  const char *name;
  uint32_t codePoint;
};

const Entity kEntities[] = {
    {"amp", '&'},       {"lt", '<'},      {"gt", '>'},       {"quot", '"'},     {"apos", '\''},    {"nbsp", ' '},
    {"copy", 0xA9},     {"reg", 0xAE},    {"trade", 0x2122}, {"euro", 0x20AC},  {"pound", 0xA3},   {"yen", 0xA5},
    {"cent", 0xA2},     {"sect", 0xA7},   {"deg", 0xB0},     {"middot", 0xB7},  {"ndash", 0x2013}, {"mdash", 0x2014},
    {"hellip", 0x2026}, {"bull", 0x2022}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
    {"laquo", 0xAB},    {"raquo", 0xBB},  {"times", 0xD7},   {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},
    {"Auml", 0xC4},     {"Ouml", 0xD6},   {"Uuml", 0xDC},    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},
    {"agrave", 0xE0},   {"ccedil", 0xE7}};

// Decodes the reference at p ("&...;"); the bytes taken, 0 when it is none (the "&" is text).
size_t decodeReference(const char *p, const char *end, std::string &out) {
  const char *q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    bool hex = q < end && (*q == 'x' || *q == 'X');
    if (hex)
      ++q;
    uint32_t value = 0;
    int digits = 0;
    // Eight digits cannot overflow 32 bits, even in hexadecimal; a ninth fails the ";" test below
    // and the reference stays text. "&#x41;" gives 4, then 4 * 16 + 1 = 65, and takes 6 bytes.
    for (; q < end && digits < 8; ++q, ++digits) {
      char c = *q;
      int digit = c >= '0' && c <= '9' ? c - '0' : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10 : -1;
      if (digit < 0)
        break;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (digits == 0 || q >= end || *q != ';')
      return 0;
    appendUtf8(out, value);
    return static_cast<size_t>(q + 1 - p);
  }
  const char *name = q;
  while (q < end && q - name < 10 && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')))
    ++q;
  if (q >= end || *q != ';' || q == name)
    return 0;
  for (const Entity &entity : kEntities)
    if (strlen(entity.name) == static_cast<size_t>(q - name) && memcmp(entity.name, name, q - name) == 0) {
      appendUtf8(out, entity.codePoint);
      return static_cast<size_t>(q + 1 - p);
    }
  return 0;
}

class TextWriter {
public:
  std::string out;
  bool pre = false;

  void text(const std::string &piece) {
    for (char c : piece) {
      if (!pre && isSpace(c)) {
        // White space is only remembered, and written once a visible character follows. "a \n b"
        // becomes "a b", while blanks at the start of a line or before a break vanish.
        pendingBlank_ = !atLineStart();
        continue;
      }
      // Keeps a CR LF pair inside "pre" down to one line feed.
      if (pre && c == '\r')
        continue;
      if (pendingBlank_)
        out.push_back(' ');
      pendingBlank_ = false;
      out.push_back(c);
    }
  }
  // Ends the current line; `blankLines` more line feeds follow when text was written before.
  void breakLine(int blankLines) {
    pendingBlank_ = false;
    if (out.empty())
      return;
    if (!atLineStart())
      out.push_back('\n');
    int lineFeeds = 0;
    for (size_t i = out.size(); i > 0 && out[i - 1] == '\n'; --i)
      ++lineFeeds;
    // Tops up the line feeds already there instead of adding a fixed number. For "a</p><p>b" the
    // closing tag brings them to two and the opening tag adds none, so one blank line results.
    for (; lineFeeds < 1 + blankLines; ++lineFeeds)
      out.push_back('\n');
  }
  void lineBreak() {
    pendingBlank_ = false;
    out.push_back('\n');
  }
  void tab() {
    pendingBlank_ = false;
    // The first cell of a row starts at the margin; later ones are set apart.
    if (!atLineStart())
      out.push_back('\t');
  }

private:
  bool atLineStart() const { return out.empty() || out.back() == '\n'; }
  bool pendingBlank_ = false;
};

bool isOneOf(const std::string &name, std::initializer_list<const char *> names) {
  for (const char *candidate : names)
    if (name == candidate)
      return true;
  return false;
}

} // namespace

std::string htmlDocumentText(const char *html, size_t length) {
  TextWriter writer;
  if (!html)
    return writer.out;
  const char *p = html;
  const char *end = html + length;
  std::string run;
  auto flush = [&] {
    writer.text(run);
    run.clear();
  };
  while (p < end) {
    if (*p == '&') {
      // Decoded characters go straight into the run and are not scanned again, so "&lt;b&gt;"
      // shows as "<b>" and starts no tag.
      size_t taken = decodeReference(p, end, run);
      if (taken) {
        p += taken;
        continue;
      }
      run.push_back(*p++);
      continue;
    }
    if (*p != '<') {
      run.push_back(*p++);
      continue;
    }
    if (end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
      const char *close = p + 4;
      while (close + 3 <= end && memcmp(close, "-->", 3) != 0)
        ++close;
      // An unclosed comment swallows the rest of the input. The run is not flushed, so text on
      // both sides of a comment joins up.
      p = close + 3 <= end ? close + 3 : end;
      continue;
    }
    // A tag: its name, then up to its ">" outside quotes.
    const char *q = p + 1;
    bool closing = q < end && *q == '/';
    if (closing)
      ++q;
    std::string name;
    while (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9')))
      name.push_back(lower(*q++));
    // "a < b" keeps its "<", while a doctype or "<?" declaration passes on as a nameless tag and
    // is dropped.
    if (name.empty() && !(q < end && (*q == '!' || *q == '?'))) {
      run.push_back(*p++); // a "<" that starts no tag is text
      continue;
    }
    char quote = 0;
    // In <a title="x>y"> the first ">" lies inside quotes and does not end the tag.
    while (q < end && (quote || *q != '>')) {
      if (quote && *q == quote)
        quote = 0;
      else if (!quote && (*q == '"' || *q == '\''))
        quote = *q;
      ++q;
    }
    p = q < end ? q + 1 : end;
    // Text before the tag must be written under the old "pre" state and ahead of the tag's break.
    flush();

    if (!closing && isOneOf(name, {"script", "style", "head", "title"})) {
      // Their content is no text of the page: on to the closing tag.
      std::string closeTag = "</" + name;
      const char *r = p;
      while (r < end) {
        if (*r == '<' && static_cast<size_t>(end - r) >= closeTag.size()) {
          bool same = true;
          for (size_t k = 0; k < closeTag.size() && same; ++k)
            same = lower(r[k]) == closeTag[k];
          if (same)
            break;
        }
        ++r;
      }
      // Stops on the "<" of the closing tag, which the main loop then reads as an ordinary tag, or
      // at the end when there is none.
      p = r;
      continue;
    }
    if (name == "br") {
      writer.lineBreak();
    } else if (isOneOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "table", "ul", "ol", "dl"})) {
      writer.breakLine(1);
    } else if (name == "pre") {
      // The break comes before the mode changes; the tag's preceding text is already out.
      writer.breakLine(closing ? 1 : 0);
      writer.pre = !closing;
    } else if (isOneOf(name, {"div", "tr", "hr", "dt", "dd", "section", "article", "header", "footer", "body"})) {
      writer.breakLine(0);
    } else if (name == "li") {
      writer.breakLine(0);
      // Outside "pre" the blank after the dash stays pending, so white space following the tag
      // merges with it: "<li>  One" gives "- One".
      if (!closing)
        writer.text("- ");
    } else if (isOneOf(name, {"td", "th"}) && !closing) {
      writer.tab();
    }
  }
  flush();
  std::string &out = writer.out;
  // Closing blocks and "br" can leave several line feeds at the end; they are cut back before the
  // single final one is added.
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  if (!out.empty())
    out.push_back('\n');
  return out;
}

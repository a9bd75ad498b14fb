#include "console/RtfTextConverter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kMaxWordLength = 111;

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 0;
}

bool startsWith(const char *word, const char *keyword) { return strncmp(word, keyword, strlen(keyword)) == 0; }

} // namespace

RtfTextConverter::~RtfTextConverter() { dropOutput(); }

void RtfTextConverter::dropOutput() {
  free(output_);
  output_ = nullptr;
  outputLength_ = 0;
  outputCapacity_ = 0;
}

bool RtfTextConverter::ensureFree(int64_t bytes) {
  if (!output_)
    return false;
  int64_t capacity = outputCapacity_;
  while (capacity - outputLength_ < bytes) {
    int64_t grown = static_cast<int64_t>(static_cast<double>(capacity) * 1.25);
    capacity = grown > capacity + 16 ? grown : capacity + 16;
  }
  if (capacity == outputCapacity_)
    return true;
  if (capacity > 0x7FFFFFFF) {
    dropOutput();
    return false;
  }
  char *grown = static_cast<char *>(realloc(output_, static_cast<size_t>(capacity)));
  if (!grown) {
    dropOutput();
    return false;
  }
  output_ = grown;
  outputCapacity_ = static_cast<int32_t>(capacity);
  return true;
}

bool RtfTextConverter::appendChar(char c, bool quiet) {
  if (depth_ > 1)
    return true;
  if (!ensureFree(2))
    return false;
  output_[outputLength_++] = c;
  output_[outputLength_] = '\0';
  if (callback_ && !quiet) {
    char text[2] = {c, '\0'};
    callback_->addText(text);
  }
  return true;
}

bool RtfTextConverter::appendPiece(const char *format, ...) {
  char piece[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(piece, sizeof(piece), format, args);
  va_end(args);
  if (n < 0)
    return true;
  if (n > static_cast<int>(sizeof(piece)) - 1)
    n = static_cast<int>(sizeof(piece)) - 1;
  if (depth_ >= 2)
    return true;
  if (!ensureFree(n + 1))
    return false;
  memcpy(output_ + outputLength_, piece, static_cast<size_t>(n) + 1);
  outputLength_ += n;
  if (callback_)
    callback_->addText(piece);
  return true;
}

bool RtfTextConverter::controlWord(const char *word) {
  if (startsWith(word, "tab"))
    return appendChar('\t');
  if (startsWith(word, "endash"))
    return appendPiece("-");
  if (startsWith(word, "pard")) {
    if (callback_)
      callback_->resetStyle();
    return true;
  }
  if (startsWith(word, "par")) {
    if (callback_)
      callback_->newParagraph();
    return appendChar('\n', true);
  }
  if (callback_) {
    if (startsWith(word, "qc"))
      callback_->setAlignment(1);
    else if (startsWith(word, "ql"))
      callback_->setAlignment(0);
    else if (startsWith(word, "qr"))
      callback_->setAlignment(2);
    else if (startsWith(word, "qj"))
      callback_->setAlignment(3);
  }

  struct StyleWord {
    const char *keyword;
    int kind;
    bool on;
    const char *ansi;
  };
  static const StyleWord styles[] = {
      {"b0", 0, false, "\x1b[0m"}, {"b", 0, true, "\x1b[1m"},       {"i0", 1, false, "\x1b[0m"},
      {"i", 1, true, "\x1b[1m"},   {"ulnone", 2, false, "\x1b[0m"}, {"ul", 2, true, "\x1b[4m"},
  };
  for (const StyleWord &style : styles) {
    if (!startsWith(word, style.keyword))
      continue;
    if (ansi_)
      return appendPiece("%s", style.ansi);
    if (callback_)
      callback_->setStyle(style.kind, style.on);
    return true;
  }

  if (callback_ && startsWith(word, "li")) {
    int value = 0;
    if (sscanf(word + 2, "%d", &value) != 1)
      value = 0;
    callback_->setLeftIndent(static_cast<int>(value * 0.17638888888888887));
  }
  if (startsWith(word, "rquote"))
    return appendChar('\'');
  if (startsWith(word, "ldblquote") || startsWith(word, "rdblquote"))
    return appendChar('"');
  if (startsWith(word, "restorenormaltextmode")) {
    if (ansi_)
      return appendPiece("%s", "\x1b[0m");
    if (callback_)
      callback_->resetStyle();
  }
  return true;
}

const char *RtfTextConverter::convert(const char *rtf, int mode, int wrapWidth) {
  if (!rtf)
    return nullptr;
  dropOutput();
  size_t length = strlen(rtf);
  if (length > 0x70000000u)
    return nullptr;
  inputLength_ = static_cast<int32_t>(length);
  int64_t capacity = static_cast<int64_t>(1.1 * inputLength_) + 1000;
  output_ = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
  if (!output_)
    return nullptr;
  output_[0] = '\0';
  outputCapacity_ = static_cast<int32_t>(capacity);
  outputLength_ = 0;
  depth_ = 0;
  ansi_ = mode == kAnsiStyles;

  bool ok = true;
  const char *p = rtf;
  while (*p && ok) {
    char c = *p;
    if (c == '\r' || c == '\n' || c == '\t') {
      ++p;
    } else if (c == '{') {
      ++depth_;
      ++p;
    } else if (c == '}') {
      if (depth_ <= 0) {
        dropOutput();
        return nullptr;
      }
      --depth_;
      ++p;
    } else if (c != '\\') {
      ok = appendChar(c);
      ++p;
    } else {
      char d = p[1];
      if (d == '\0') {
        // A backslash at the very end: nothing follows to escape.
        ++p;
      } else if (d == '\\' || d == '{' || d == '}') {
        ok = appendChar(d);
        p += 2;
      } else if (isWordCharacter(d)) {
        char word[kMaxWordLength + 1];
        int n = 0;
        ++p;
        for (; isWordCharacter(*p); ++p)
          if (n < kMaxWordLength)
            word[n++] = *p;
        word[n] = '\0';
        if (*p == ' ')
          ++p;
        ok = controlWord(word);
      } else if (d == '\'') {
        // Two hexadecimal digits; the scan never steps past the end of the text.
        int value = 0;
        p += 2;
        for (int k = 0; k < 2 && *p; ++k, ++p)
          value = value * 16 + hexValue(*p);
        if (value == 0xA9)
          ok = appendPiece("(c)");
        else if (value == 0xAE)
          ok = appendPiece("(r)");
      } else if (d == '_') {
        ok = appendChar('-');
        p += 2;
      } else if (d == '~') {
        ok = appendChar(' ');
        p += 2;
      } else {
        p += 2;
      }
    }
  }
  if (!ok || !output_ || depth_ != 0) {
    dropOutput();
    return nullptr;
  }

  if (!controlWord("restorenormaltextmode") || !output_) {
    dropOutput();
    return nullptr;
  }
  if (callback_)
    callback_->finish();

  if (wrapWidth > 0 && !wrapOutput(wrapWidth)) {
    dropOutput();
    return nullptr;
  }
  return output_;
}

bool RtfTextConverter::wrapOutput(int width) {
  char *old = output_;
  int32_t oldLength = outputLength_;
  int64_t capacity = static_cast<int64_t>(1.5 * oldLength);
  if (capacity < 16)
    capacity = 16;
  output_ = static_cast<char *>(malloc(static_cast<size_t>(capacity)));
  if (!output_) {
    free(old);
    outputLength_ = 0;
    outputCapacity_ = 0;
    return false;
  }
  output_[0] = '\0';
  outputLength_ = 0;
  outputCapacity_ = static_cast<int32_t>(capacity);

  bool ok = true;
  const char *line = old;
  const char *end = old + oldLength;
  for (;;) {
    const char *feed = static_cast<const char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
    const char *lineEnd = feed ? feed : end;
    ok = wrapLine(line, static_cast<int>(lineEnd - line), width);
    if (!ok || !feed)
      break;
    line = feed + 1;
  }
  free(old);
  return ok && output_;
}

bool RtfTextConverter::wrapLine(const char *line, int length, int width) {
  if (length == 0)
    return appendChar('\n');

  struct Run {
    int start;
    int count;
    int width;
    bool blank;
  };
  std::vector<Run> runs;
  for (int i = 0; i < length;) {
    bool blank = line[i] == ' ' || line[i] == '\t';
    Run run{i, 0, 0, blank};
    while (i < length && (line[i] == ' ' || line[i] == '\t') == blank) {
      run.width += line[i] == '\t' ? 8 : 1;
      ++run.count;
      ++i;
    }
    runs.push_back(run);
  }
  auto singleBlank = [&](const Run &run) { return run.blank && run.count == 1 && line[run.start] == ' '; };
  auto writeRun = [&](const Run &run) {
    for (int k = 0; k < run.count; ++k)
      if (!appendChar(line[run.start + k]))
        return false;
    return true;
  };

  size_t i = 0;
  while (i < runs.size()) {
    size_t j = i;
    int taken = 0;
    while (j < runs.size() && taken + runs[j].width <= width)
      taken += runs[j++].width;

    if (j == i) {
      if (!writeRun(runs[i]) || !appendChar('\n'))
        return false;
      ++i;
      continue;
    }
    if (j == runs.size()) {
      size_t k = i;
      if (singleBlank(runs[k]))
        ++k;
      for (; k < runs.size(); ++k)
        if (!writeRun(runs[k]))
          return false;
      return appendChar('\n');
    }

    size_t first = i;
    size_t last = j; // one past the line's runs
    if (singleBlank(runs[first]))
      ++first;
    if (last > first && singleBlank(runs[last - 1]))
      --last;
    int used = 0;
    int gaps = 0;
    for (size_t k = first; k < last; ++k) {
      used += runs[k].width;
      if (singleBlank(runs[k]))
        ++gaps;
    }
    int slack = width - used;
    int gap = 0;
    int extraWritten = 0;
    for (size_t k = first; k < last; ++k) {
      if (!writeRun(runs[k]))
        return false;
      if (gaps > 0 && singleBlank(runs[k])) {
        ++gap;
        int wanted = gap * slack / gaps;
        for (; extraWritten < wanted; ++extraWritten)
          if (!appendChar(' '))
            return false;
      }
    }
    if (!appendChar('\n'))
      return false;
    i = j;
  }
  return true;
}

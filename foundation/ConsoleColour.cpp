/*
 * Turns text with colour escapes into plain writes and attribute changes on the standard output
 * handle. kutils_cprintf formats its arguments and passes the result to kutils_cprint, which
 * splits the text at its sequences and gives each piece, with the sequence that follows it, to
 * writeWithConsoleColour. The two share savedAttribute and savedBackground, so kutils_cprint must
 * store these before a sequence is applied. All console access goes through the hooks table.
 */
#include "foundation/ConsoleColour.h"

#include "foundation/WinApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void *windowsStdOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool windowsGetAttribute(void *console, uint16_t *attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(static_cast<HANDLE>(console), &info))
    return false;
  *attribute = info.wAttributes;
  return true;
}

void windowsWrite(void *console, const char *data, uint32_t length) {
  DWORD written = 0;
  WriteFile(static_cast<HANDLE>(console), data, length, &written, nullptr);
}

// Fails on a file, which then simply receives the text without the sequences.
void windowsSetAttribute(void *console, uint16_t attribute) {
  SetConsoleTextAttribute(static_cast<HANDLE>(console), attribute);
}

const ConsoleColourHooks windowsHooks = {windowsStdOutput, windowsGetAttribute, windowsWrite, windowsSetAttribute};
const ConsoleColourHooks *hooks = &windowsHooks;

// Process-wide, refreshed by every kutils_cprint; not guarded.
uint16_t savedAttribute = 0;
uint16_t savedBackground = 0;

struct ColourRow {
  const char *sequence;
  uint16_t attribute;
  bool reset;
};
const ColourRow kColourRows[] = {
    {"\x1b[0;31m", 0x4, false}, {"\x1b[0;32m", 0x2, false}, {"\x1b[0;33m", 0x6, false}, {"\x1b[0;34m", 0x3, false},
    {"\x1b[1;34m", 0xB, false}, {"\x1b[0;35m", 0x5, false}, {"\x1b[0m", 0x7, true},
};

const int kMaxSequence = 64;

} // namespace

void setConsoleColourHooks(const ConsoleColourHooks *replacement) { hooks = replacement ? replacement : &windowsHooks; }

void writeWithConsoleColour(void *console, const char *pending, const char *sequence) {
  hooks->write(console, pending, static_cast<uint32_t>(strlen(pending)));
  if (!sequence)
    return;
  for (const ColourRow &row : kColourRows) {
    // The row's text includes the closing 'm', so this prefix match accepts only the complete
    // sequence.
    if (strncmp(row.sequence, sequence, strlen(row.sequence)) != 0)
      continue;
    // With a saved attribute of 0x1F the background is 0x10, so red gives 0x14; the reset row
    // ignores its own 0x7 and brings back 0x1F.
    hooks->setAttribute(console, row.reset ? savedAttribute : static_cast<uint16_t>(row.attribute | savedBackground));
    return;
  }
}

void kutils_cprint(bool colours, const char *text) {
  if (!text || !*text)
    return;
  void *console = hooks->getStdOutput();
  uint16_t attribute = 0;
  // When the attribute cannot be read, as on a redirected output, the value saved earlier stays in
  // use.
  if (hooks->getAttribute(console, &attribute))
    savedAttribute = attribute;
  savedBackground = savedAttribute & 0xF0;
  if (console == INVALID_HANDLE_VALUE) {
    printf("kutils_cprint: Invalid handle!\n");
    return;
  }

  size_t length = strlen(text);
  // One buffer serves every piece, since none is longer than the text; the extra byte holds the
  // terminator that writeWithConsoleColour's strlen needs.
  char *pending = static_cast<char *>(malloc(length + 1));
  if (!pending)
    return;
  size_t used = 0;

  if (!colours) {
    for (size_t i = 0; i < length; ++i) {
      if (text[i] != 0x1b) {
        pending[used++] = text[i];
        continue;
      }
      const char *end = strchr(text + i, 'm');
      if (!end)
        break; // an unterminated sequence removes the rest
      // Stops on the 'm' itself, which the loop's increment then steps over.
      i = static_cast<size_t>(end - text);
    }
    hooks->write(console, pending, static_cast<uint32_t>(used));
    free(pending);
    return;
  }

  char sequence[kMaxSequence + 2];
  int sequenceLength = 0;
  bool inSequence = false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (!inSequence) {
      if (c == 0x1b) {
        inSequence = true;
        sequence[0] = c;
        sequenceLength = 1;
      } else {
        pending[used++] = c;
      }
      continue;
    }
    if (c == 'm') {
      // At most 63 characters are stored by now, so the 'm' lands at index 63 at the latest and
      // the terminator at 64, within the 66 bytes.
      sequence[sequenceLength++] = c;
      sequence[sequenceLength] = '\0';
      pending[used] = '\0';
      writeWithConsoleColour(console, pending, sequence);
      used = 0;
      sequenceLength = 0;
      inSequence = false;
      continue;
    }
    sequence[sequenceLength++] = c;
    // Giving up drops the sequence and the rest of the text, but the piece before it is still
    // written below.
    if (sequenceLength >= kMaxSequence) {
      printf("kutils_cprint: Incorrect ESC length!\n");
      break;
    }
  }
  if (used > 0)
    hooks->write(console, pending, static_cast<uint32_t>(used));
  free(pending);
  // Restores the starting attribute even when the text has no reset sequence.
  hooks->setAttribute(console, savedAttribute);
}

void kutils_cprintf(bool colours, const char *format, ...) {
  if (!format || !*format)
    return;
  va_list args;
  va_start(args, format);
  va_list measure;
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
  va_copy(measure, args);
  int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) {
    va_end(args);
    return;
  }
  char stackBuffer[2048];
  char *buffer = stackBuffer;
  // 2047 characters and their terminator still fit on the stack; 2048 characters go to the heap.
  if (n + 1 > static_cast<int>(sizeof stackBuffer)) {
    buffer = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
    if (!buffer) {
      va_end(args);
      return;
    }
  }
  vsnprintf(buffer, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  kutils_cprint(colours, buffer);
  if (buffer != stackBuffer)
    free(buffer);
}

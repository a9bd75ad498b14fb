#include "console/InputProvider.h"

#include "foundation/ErrorChain.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <conio.h>

#include <cstdlib>
#include <cstring>

namespace {

void removeTrailingLineFeed(char *line) {
  size_t n = strlen(line);
  if (n > 0 && line[n - 1] == '\n')
    line[n - 1] = '\0';
}

// One key as a UTF-16 unit; the two-part codes of extended keys (arrows, function keys) are
// dropped.
int consoleKey() {
  for (;;) {
    wint_t key = _getwch();
    if (key != 0 && key != 0xE0)
      return static_cast<int>(key);
    _getwch();
  }
}

// Appends one UTF-16 unit as UTF-8 when it fits (a pending high surrogate waits for its pair);
// false when the buffer is full.
bool appendUtf16Unit(wchar_t unit, wchar_t &pendingHigh, char *buffer, int &length, int size) {
  wchar_t pair[2];
  int units = 0;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pendingHigh = unit;
    return true;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (!pendingHigh)
      return true;
    pair[units++] = pendingHigh;
  }
  pendingHigh = 0;
  pair[units++] = unit;
  char bytes[8];
  int n = WideCharToMultiByte(CP_UTF8, 0, pair, units, bytes, sizeof bytes, nullptr, nullptr);
  if (n <= 0)
    return true;
  if (length + n > size - 1)
    return false;
  memcpy(buffer + length, bytes, static_cast<size_t>(n));
  length += n;
  return true;
}

// The console behind standard input; null when standard input is a file or a pipe.
HANDLE consoleInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return input && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) ? input : nullptr;
}

// Wakes a console read of this process with an Enter key; nothing without a console.
void pushEnterKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!input || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
    return;
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    records[i].Event.KeyEvent.bKeyDown = i == 0;
    records[i].Event.KeyEvent.wRepeatCount = 1;
    records[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    records[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(input, records, 2, &written);
}

// The text and a line feed, flushed.
void writeLine(FILE *output, const char *text) {
  fprintf(output, "%s\n", text ? text : "");
  fflush(output);
}

} // namespace

User::User(bool uninstallerFlag, FILE *input, FILE *output, KeyReader readKey)
    : uninstaller(uninstallerFlag), in(input), out(output), keyReader(readKey) {}

User::~User() = default;

void User::beginRead() {
  HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  KUtils::CriticalSectionLock guard(&readerLock);
  readerThread = thread;
}

void User::endRead() {
  UniqueHandle thread;
  {
    KUtils::CriticalSectionLock guard(&readerLock);
    thread.reset(static_cast<HANDLE>(readerThread));
    readerThread = nullptr;
  }
}

bool User::readLine(char *buffer, int size) {
  if (size <= 0)
    return !isAborted();
  buffer[0] = '\0';
  HANDLE console = in ? nullptr : consoleInput();
  if (console)
    return readConsoleLine(console, buffer, size);
  FILE *input = in ? in : stdin;
  // A console read that Ctrl-C interrupts fails once without ending the input.
  for (int failures = 0; !isAborted(); ++failures) {
    beginRead();
    char *line = isAborted() ? nullptr : fgets(buffer, size, input);
    endRead();
    if (isAborted()) {
      buffer[0] = '\0';
      return false;
    }
    if (line) {
      // The rest of an over-long line is read and dropped: it must not answer the next question.
      if (!strchr(buffer, '\n')) {
        int c;
        while ((c = fgetc(input)) != EOF && c != '\n') {
        }
      }
      return true;
    }
    buffer[0] = '\0';
    if (feof(input) || failures >= 3)
      break;
    clearerr(input);
  }
  if (isAborted())
    return false;
  // The input has ended: no question can be answered any more, so every later one returns at
  // once instead of asking again for ever.
  ended.exchange(1);
  aborted.exchange(1);
  return false;
}

bool User::readConsoleLine(void *console, char *buffer, int size) {
  // The console delivers UTF-16; the answer is UTF-8, cut at a character when it is too long,
  // and the whole line is read in any case.
  int length = 0;
  bool full = false;
  bool first = true;
  wchar_t pendingHigh = 0;
  for (int failures = 0; !isAborted();) {
    wchar_t chunk[256];
    DWORD count = 0;
    beginRead();
    BOOL ok = isAborted() ? FALSE : ReadConsoleW(static_cast<HANDLE>(console), chunk, 256, &count, nullptr);
    endRead();
    if (isAborted())
      break;
    if (!ok) {
      // A read that Ctrl-C interrupts fails once without ending the input.
      if (++failures > 3)
        break;
      continue;
    }
    // Nothing read, or Ctrl-Z at the start of a line: the input has ended.
    if (count == 0 || (first && chunk[0] == 0x1A))
      break;
    first = false;
    for (DWORD i = 0; i < count; ++i) {
      if (chunk[i] == L'\n') {
        if (length < size - 1)
          buffer[length++] = '\n';
        buffer[length] = '\0';
        return true;
      }
      if (chunk[i] != L'\r' && !full)
        full = !appendUtf16Unit(chunk[i], pendingHigh, buffer, length, size);
    }
  }
  buffer[0] = '\0';
  if (isAborted())
    return false;
  ended.exchange(1);
  aborted.exchange(1);
  return false;
}

int User::readKey() {
  if (isAborted())
    return -1;
  beginRead();
  int key = isAborted() ? -1 : (keyReader ? keyReader() : consoleKey());
  endRead();
  if ((key < 0 || key == 0xFFFF) && !isAborted()) {
    ended.exchange(1);
    aborted.exchange(1);
  }
  return isAborted() ? -1 : key;
}

bool User::askText(const char *prompt, char *buffer, int size, const char *currentValue, const char *defaultValue,
                   bool echo) {
  FILE *output = out ? out : stdout;
  const char *current = currentValue ? currentValue : "";
  const char *fallback = defaultValue ? defaultValue : "";
  fprintf(output, "%s", prompt ? prompt : "");
  if (echo && *current)
    fprintf(output, " [%s]:", current);
  else if (echo && *fallback)
    fprintf(output, " [%s]:", fallback);
  else
    fprintf(output, ":");
  fflush(output);
  if (!buffer || size <= 0)
    return !isAborted();
  buffer[0] = '\0';
  if (echo) {
    if (readLine(buffer, size))
      removeTrailingLineFeed(buffer);
  } else {
    int length = 0;
    wchar_t pendingHigh = 0;
    while (length < size - 1) {
      int key = readKey();
      if (key < 0)
        break;
      if (key == 8) {
        // Back over one whole character.
        while (length > 0 && (static_cast<unsigned char>(buffer[length - 1]) & 0xC0) == 0x80)
          --length;
        if (length > 0)
          --length;
        continue;
      }
      if (key == 3 || key == 10 || key == 13 || key == 26 || key == 27)
        break;
      if (!appendUtf16Unit(static_cast<wchar_t>(key), pendingHigh, buffer, length, size))
        break;
    }
    buffer[length] = '\0';
    fprintf(output, "\n");
    fflush(output);
  }
  if (!buffer[0] && !isAborted()) {
    if (*current)
      copyStringBounded(buffer, current, size);
    else if (*fallback)
      copyStringBounded(buffer, fallback, size);
  }
  return !isAborted();
}

int User::askBinaryChoice(const char *prompt, int defaultChoice, const char *first, const char *second,
                          bool caseSensitive, bool allowPrefix) {
  FILE *output = out ? out : stdout;
  first = first ? first : "";
  second = second ? second : "";
  fprintf(output, "%s (", prompt ? prompt : "");
  if (defaultChoice == 0)
    fprintf(output, "[%s] or %s", first, second);
  else if (defaultChoice == 1)
    fprintf(output, "%s or [%s]", first, second);
  else
    fprintf(output, "%s or %s", first, second);
  fprintf(output, "): ");
  auto matches = [&](const char *line, const char *answer) {
    if (!caseSensitive)
      return _stricmp(line, answer) == 0;
    if (!allowPrefix)
      return strcmp(line, answer) == 0;
    return strncmp(line, answer, strlen(line)) == 0;
  };
  for (;;) {
    fflush(output);
    char line[128];
    if (!readLine(line, sizeof line))
      return -1;
    removeTrailingLineFeed(line);
    if (!line[0] && (defaultChoice == 0 || defaultChoice == 1))
      return defaultChoice;
    if (line[0]) {
      bool firstMatches = matches(line, first);
      bool secondMatches = matches(line, second);
      if (firstMatches != secondMatches)
        return firstMatches ? 0 : 1;
    }
    fprintf(output, "Please, answer with %s or %s: ", first, second);
  }
}

int User::askChoice(const char *prompt, int defaultIndex, const DynArray<SharedString> &options,
                    const uint8_t *enabled) {
  FILE *output = out ? out : stdout;
  int count = static_cast<int>(options.count);
  auto isEnabled = [&](int index) { return !enabled || enabled[index] != 0; };
  if (defaultIndex < 0 || defaultIndex >= count || !isEnabled(defaultIndex))
    defaultIndex = -1;
  fprintf(output, "%s\n", prompt ? prompt : "");
  for (int i = 0; i < count; ++i)
    fprintf(output, "  %d) %s\n", i + 1, options.items[i].c_str() ? options.items[i].c_str() : "");
  for (;;) {
    fflush(output);
    fprintf(output, "Enter your choice [1-%d", count);
    if (defaultIndex >= 0)
      fprintf(output, ", default is %d", defaultIndex + 1);
    fprintf(output, "]: ");
    fflush(output);
    char line[16];
    if (!readLine(line, sizeof line))
      return -1;
    removeTrailingLineFeed(line);
    if (!line[0]) {
      if (defaultIndex >= 0)
        return defaultIndex;
      continue;
    }
    int number = 0;
    if (sscanf(line, "%d", &number) != 1 || number < 1 || number > count) {
      fprintf(output, "Please, answer with a number (1 to %d)\n", count);
      continue;
    }
    if (!isEnabled(number - 1)) {
      fprintf(output, "Choice %d is disabled, choose something else!\n", number);
      continue;
    }
    return number - 1;
  }
}

void User::showText(const char *text) {
  FILE *output = out ? out : stdout;
  fprintf(output, "%s\nPress Enter to continue...", text ? text : "");
  waitForEnter("");
}

void User::printText(const char *text) { writeLine(out ? out : stdout, text); }

void User::waitForEnter(const char *prompt) {
  FILE *output = out ? out : stdout;
  fprintf(output, "%s", prompt ? prompt : "");
  fflush(output);
  // The line's text does not matter; readLine drops the rest of a longer one.
  char line[5];
  readLine(line, sizeof line);
}

bool User::finish(bool failed) {
  (void)failed;
  if (!uninstaller && !flushedOnce) {
    flushedOnce = true;
    fflush(out ? out : stdout);
  }
  return true;
}

void User::abort() {
  aborted.exchange(1);
  // Standard input is interrupted rather than closed: closing it under a blocked read would
  // wait on the stream's lock, and a later read could reach a reused handle value. A read
  // that was about to start when the flag was set may begin only after a first cancel, so
  // the cancel is repeated for a short while.
  for (int attempt = 0; attempt < 20; ++attempt) {
    HANDLE thread;
    {
      KUtils::CriticalSectionLock guard(&readerLock);
      thread = static_cast<HANDLE>(readerThread);
      if (thread)
        CancelSynchronousIo(thread);
    }
    if (!thread)
      break;
    if (attempt == 0 && !in)
      pushEnterKey();
    Sleep(10);
  }
}

Automated::Automated(const char *path, bool uninstallerFlag, FILE *output) : uninstaller(uninstallerFlag), out(output) {
  if (path)
    copyStringBounded(answerFilePath, path, sizeof answerFilePath);
}

bool Automated::init() {
  if (!answerFilePath[0])
    return true;
  FILE *output = out ? out : stdout;
  if (!fileExists(answerFilePath)) {
    fprintf(output, "The file \"%s\" does not exist! Please specify existing file!\n", answerFilePath);
    fflush(output);
    return false;
  }
  PXML document;
  ErrorRef error = document.ParseFileStrict(answerFilePath, 127);
  if (error) {
    SharedString text = errorChainToString(error);
    fprintf(output, "Error parsing %s: %s\n", answerFilePath, text.c_str() && *text.c_str() ? text.c_str() : "unknown");
  }
  if (error || document.FindTag("DefValues", -1) < 0) {
    fprintf(output,
            "The file \"%s\" is not a propper XML installation config file. The installation can not continue!\n",
            answerFilePath);
    fflush(output);
    return false;
  }
  return true;
}

bool Automated::askText(const char *, char *buffer, int size, const char *currentValue, const char *, bool) {
  if (buffer && size > 0)
    copyStringBounded(buffer, currentValue ? currentValue : "", size);
  return true;
}

int Automated::askBinaryChoice(const char *, int defaultChoice, const char *, const char *, bool, bool) {
  return defaultChoice;
}

int Automated::askChoice(const char *, int defaultIndex, const DynArray<SharedString> &, const uint8_t *) {
  return defaultIndex;
}

void Automated::showText(const char *text) {
  FILE *output = out ? out : stdout;
  fprintf(output, "%s", text ? text : "");
  fflush(output);
}

void Automated::printText(const char *text) { writeLine(out ? out : stdout, text); }

bool Automated::finish(bool failed) {
  FILE *output = out ? out : stdout;
  if (failed)
    fprintf(output, "The automatic %sinstaller has encountered an ERROR!\n", uninstaller ? "un" : "");
  else
    fprintf(output, "Automatic %sinstallation was successful!\n", uninstaller ? "un" : "");
  fflush(output);
  return true;
}

bool Automated::finishCancelled() {
  FILE *output = out ? out : stdout;
  fprintf(output, "The automatic %sinstallation was cancelled.\n", uninstaller ? "un" : "");
  fflush(output);
  return true;
}

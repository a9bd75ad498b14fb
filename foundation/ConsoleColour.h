#pragma once

#include <cstdint>

// Console output that understands a few ANSI colour escapes: ESC "[0;31m" red, "[0;32m" green,
// "[0;33m" yellow, "[0;34m" cyan, "[1;34m" bright cyan, "[0;35m" magenta and "[0m" reset. With
// colours on each known sequence switches the console text attribute (keeping the background);
// with colours off every sequence is removed. Output goes straight to the standard output handle.

// Writes the text; a null or empty text writes nothing.
void kutils_cprint(bool colours, const char *text);
// printf-style front end; a null or empty format, or one that cannot be formatted, prints nothing.
void kutils_cprintf(bool colours, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes `pending` (also when empty), then applies the attribute of the first colour row that
// matches `sequence` (null: none; no match leaves the attribute as it is).
void writeWithConsoleColour(void *console, const char *pending, const char *sequence);

// The console calls behind the functions above; tests replace them.
struct ConsoleColourHooks {
  void *(*getStdOutput)();
  // False when the handle is no console screen buffer.
  bool (*getAttribute)(void *console, uint16_t *attribute);
  void (*write)(void *console, const char *data, uint32_t length);
  void (*setAttribute)(void *console, uint16_t attribute);
};
// Null restores the Windows calls.
void setConsoleColourHooks(const ConsoleColourHooks *hooks);

#include "foundation/CommandLineValues.h"

#include <cstring>
#include <strings.h>

namespace {

// Characters that a value may hold and still be passed as it is: nothing that splits an
// argument, quotes, escapes or starts anything for CommandLineToArgvW or cmd.exe.
bool plain(const std::string &value, bool cmd) {
  for (char c : value) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\v')
      return false;
    if (cmd && strchr("&|<>^()%!,;=", c))
      return false;
  }
  return true;
}

// The value as the inside of a quoted argument: a quote becomes \" and the backslashes before
// a quote and at the end (where the closing quote follows) are doubled.
std::string quotedInside(const std::string &value) {
  std::string out;
  size_t run = 0;
  for (char c : value) {
    if (c == '\\') {
      ++run;
      continue;
    }
    if (c == '"') {
      out.append(run * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(run, '\\');
      out += c;
    }
    run = 0;
  }
  out.append(run * 2, '\\');
  return out;
}

bool isCmdSpecial(char c) { return strchr("\"&|<>^()%!", c) != nullptr; }

} // namespace

void CommandLineComposer::put(char c) {
  out += c;
  backslashes = c == '\\' ? backslashes + 1 : 0;
  if (c != '\\')
    valueBackslashes = 0;
}

void CommandLineComposer::text(const char *piece, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = piece[i];
    if (c == '"' && valueClosedAt != std::string::npos && valueClosedAt + 1 == out.size()) {
      // A quoted value right before the description's quote: one span, since "" is a quote.
      out.pop_back();
      valueClosedAt = std::string::npos;
      quoted = true;
      continue;
    }
    valueClosedAt = std::string::npos;
    if (c == '"') {
      // A value's backslashes before the description's quote would escape it.
      out.append(valueBackslashes, '\\');
      backslashes += valueBackslashes;
      valueBackslashes = 0;
      bool escaped = backslashes % 2 == 1;
      put(c);
      if (!escaped)
        quoted = !quoted;
      continue;
    }
    valueBackslashes = 0;
    put(c);
  }
}

bool CommandLineComposer::value(const std::string &value) {
  if (value.empty())
    return true;
  // cmd.exe ends its command at a line break and expands % (escaping it with '^' is not kept by
  // every cmd.exe); inside quotes it ends the quotes at '"' and reads '^' and '!' differently
  // from version to version: such a value cannot reach the program as data.
  if (cmd && (value.find_first_of("\r\n%") != std::string::npos ||
              (quoted && value.find_first_of("\"!^") != std::string::npos)))
    return false;
  auto trailing = [&value] {
    size_t run = 0;
    while (run < value.size() && value[value.size() - 1 - run] == '\\')
      ++run;
    return run;
  };
  if (plain(value, cmd && !quoted)) {
    for (char c : value)
      put(c);
    valueBackslashes = trailing();
    return true;
  }
  if (quoted) {
    // Inside the description's quotes: escaped, its closing quote is the description's.
    std::string inside = quotedInside(value);
    size_t doubled = trailing();
    inside.resize(inside.size() - doubled);
    for (char c : inside)
      put(c);
    valueBackslashes = doubled;
    return true;
  }
  std::string argument = '"' + quotedInside(value) + '"';
  if (!cmd) {
    for (char c : argument)
      put(c);
    valueClosedAt = out.size() - 1;
    return true;
  }
  // cmd.exe reads '^' outside quotes: every metacharacter of the quoted argument is escaped, its
  // quotes too, so that cmd.exe starts nothing of it and the program gets the quotes.
  for (char c : argument) {
    if (isCmdSpecial(c))
      put('^');
    put(c);
  }
  return true;
}

std::string CommandLineComposer::line() const { return out; }

bool runsThroughCmd(const char *program) {
  if (!program)
    return false;
  const char *name = program;
  for (const char *p = program; *p; ++p)
    if (*p == '\\' || *p == '/')
      name = p + 1;
  std::string file = name;
  while (!file.empty() && (file.back() == ' ' || file.back() == '"'))
    file.pop_back();
  if (strcasecmp(file.c_str(), "cmd") == 0 || strcasecmp(file.c_str(), "cmd.exe") == 0)
    return true;
  size_t dot = file.rfind('.');
  if (dot == std::string::npos)
    return false;
  const char *extension = file.c_str() + dot;
  return strcasecmp(extension, ".bat") == 0 || strcasecmp(extension, ".cmd") == 0;
}

#pragma once

#include <string>

// Composes a program's command line from the description's text, kept as written, and values
// from outside it (answer file, command line, environment, a user's field), each passed as data:
// it stays inside the one argument it stands in, whatever it holds. A value is quoted and escaped
// for CommandLineToArgvW; for a line that cmd.exe reads first, cmd's metacharacters are escaped
// with '^' too, so that "&", "|", '<', '>' and '"' start nothing. A value that needs neither is
// passed as it is; an empty value adds nothing. What cmd.exe cannot be kept from reading (a line
// break, '%', and inside the description's quotes '"', '!' and '^') is refused.
class CommandLineComposer {
public:
  explicit CommandLineComposer(bool throughCmd) : cmd(throughCmd) {}

  // The description's own text.
  void text(const char *piece, size_t length);
  // A value as data; false (and nothing added) for a value that cmd.exe would read whatever the
  // escapes (see above).
  [[nodiscard]] bool value(const std::string &value);
  // The line so far.
  std::string line() const;

private:
  void put(char c);

  bool cmd;
  std::string out;
  bool quoted = false;    // inside a quoted span of the description's text
  size_t backslashes = 0; // the run of backslashes that `out` ends with
  // Of that run, the ones a value put last: doubled before a quote.
  size_t valueBackslashes = 0;
  size_t valueClosedAt = std::string::npos; // the closing quote of a value quoted last
};

// Whether a program started by this path runs through cmd.exe: cmd itself, or a batch file.
bool runsThroughCmd(const char *program);

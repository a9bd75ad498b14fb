#pragma once

#include <cstdio>
#include <functional>

// The lines of an action log as its readers see them, and the variable block after its first two
// lines: a head line "NUMVARS", TAB and a count ("%i" forms), then that many lines "VAR", TAB,
// name, TAB, value.

namespace ActionLog {

// The record kinds of the variable block; the Windows layer's action log writes them.
inline constexpr char kVariableCount[] = "NUMVARS"; // "NUMVARS", n
inline constexpr char kVariable[] = "VAR";          // "VAR", name, value

} // namespace ActionLog

// Replaces the trailing white space of the text (isspace) with NULs.
void trimTrailingWhiteSpace(char *text);

// Reads one line of at most size - 1 bytes into the buffer (its line end kept when it fits) and
// drops the rest of a longer line, so that a long line never reads as a second one. A NUL byte
// ends the text of its line. False at the end of the file or for a null file or buffer.
bool readLogLine(FILE *file, char *buffer, int size);

enum class LogVariableBlockResult { Read, NoHead, BadCount, EndedEarly };

// Reads from the file's position, lines of at most lineSize - 1 bytes, up to the first line that
// contains "NUMVARS" and then the count lines it announces (*count receives the count; 0 when
// there is none). Each line loses only its line end (LF or CR LF); a "VAR" line with a name hands the
// name and value (cut to 1023 and 1559 bytes, each ending at the next TAB) to `variable`, which
// returns false to stop the walk; any other line goes to `badLine` (may be empty). Read when the
// block was read or the walk stopped, NoHead at the end of the file before the head line,
// BadCount when the head line gives no count, EndedEarly when the file ends inside the block.
LogVariableBlockResult readLogVariableBlock(FILE *file, int lineSize, int *count,
                                            const std::function<bool(const char *name, const char *value)> &variable,
                                            const std::function<void(const char *line)> &badLine);

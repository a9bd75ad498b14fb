#pragma once

#include "foundation/SharedString.h"

// The installer's file functions (InstallerFileUtils) for path texts: joining, bounded appends,
// case and extensions.
namespace InstallerFileUtils {

SharedString concatStrings(const char *a, const char *b);
SharedString concatStrings(const char *a, const char *b, const char *c);
// Bounded append, always terminated; the characters appended + 1, or 0 when the buffer has
// no terminator within its size.
int appendString(char *buffer, const char *text, int size);
void toLowerCase(char *text);
// Cuts the extension of the last component in place; false when there is none to cut.
bool stripExtension(char *text);
inline char getPathSeparator() { return '\\'; }

} // namespace InstallerFileUtils

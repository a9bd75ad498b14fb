#pragma once

// The condition language over a text whose variable references have been substituted:
//   expression := group { ';' group }       alternatives (or)
//   group      := term { ',' term }         all must hold (and)
//   term       := operand [ operator operand ]
//   operator   := == =~ != !~ < <= > >=
//   operand    := 'text' | ( expression [)] | number (decimal, 0-octal, 0x-hex) | value
// Blanks (spaces and TABs) may stand before every operand, operator, ',' and ';'. Brackets nest
// at most kConditionDepthLimit deep; a deeper expression is an error.
// A substituted value is framed (kConditionValueStart ... kConditionValueEnd) and is data: inside
// quotes it is part of the text, whatever quotes or brackets it holds; outside quotes the whole
// value must be one number.
// Pure: no system calls, so it can be built and tested on its own.

constexpr int kConditionDepthLimit = 64;
constexpr char kConditionValueStart = '\x01';
constexpr char kConditionValueEnd = '\x02';
// Inside a frame the three framing bytes are written as this byte followed by the byte.
constexpr char kConditionValueEscape = '\x03';

// Writes `value` framed into `buffer` from `position` on while there is room (the last byte of
// `size` is left for the terminating NUL) and returns the position after it, counting what did
// not fit, so that the caller learns the size needed.
long long frameConditionValue(const char *value, char *buffer, long long size, long long position);

// 1 true, 0 false, -1 error. `position` is read from and left behind the last character read.
// `problem`, when given, receives a short reason for an error that is not a plain syntax error.
int evaluateExpression(const char *text, int *position, const char **problem = nullptr);
// 1, 0 or -1 for a comparison; the first operand's value when no operator follows.
int readExpressionTerm(const char *text, int *position);
// -2 for a quoted text (copied to `buffer`, at most size - 1 characters, the rest of the text
// up to its closing quote skipped), the value of a number or sub-expression, -1 on error.
int readExpressionOperand(const char *text, int *position, char *buffer, int size);

// Fills `buffer` of `size` bytes with the substituted condition and returns the size needed
// (the text's length plus 1), as InstallerVariables::substituteVariables does.
using ConditionSubstitution = int (*)(void *context, const char *text, char *buffer, int size);

// A null or empty condition is 1. Otherwise the references are substituted into *buffer
// (malloc'd, *bufferSize bytes; replaced by a larger one, a multiple of 2048 bytes, when the
// text needs more room) and the result is evaluated. The substitution frames every value.
int evaluateConditionText(const char *condition, ConditionSubstitution substitute, void *context, char **buffer,
                          int *bufferSize, const char **problem = nullptr);

/*
 * Evaluates condition text to 1, 0 or -1 for an error, by recursive descent. evaluateConditionText
 * has the variables substituted into a buffer that is kept between calls; evaluateLevel, readTerm
 * and readOperand then advance one shared position through it, and a bracket leads from
 * readOperand back to evaluateLevel. frameConditionValue puts a value between marker bytes, which
 * the reader takes as data and not as syntax. Nesting depth and the reason for a refusal travel in
 * a Parse that is made afresh for each evaluation.
 */
#include "engine/variables/Conditions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kError = -1;
// The value of a text operand. It is not 0, so a quoted text standing alone as a term holds, even
// an empty one.
constexpr int kText = -2;
constexpr int kOperandSize = 1024;

enum class OperandKind { Error, Text, Number };

struct Operand {
  OperandKind kind = OperandKind::Error;
  int value = kError;
};

void skipBlanks(const char *text, int *position) {
  while (text[*position] == ' ' || text[*position] == '\t')
    ++*position;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Signed 32-bit arithmetic that wraps instead of overflowing.
int32_t wrap(uint32_t value) { return static_cast<int32_t>(value); }

// Reads hexadecimal, octal or decimal by prefix, as C does: "0x1F" is 31, "010" is 8 and "10" is
// 10. The caller has checked that a digit stands at the position.
int32_t readNumber(const char *text, int *position) {
  int i = *position;
  uint32_t value = 0;
  if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    int digits = 0;
    for (int d; (d = hexDigitValue(text[i])) >= 0; ++i) {
      // Digits after the eighth are consumed but ignored: "0x123456789" reads as 0x12345678.
      if (digits < 8)
        value = value * 16 + static_cast<uint32_t>(d);
      ++digits;
    }
    *position = i;
    // Hexadecimal stops at the largest int, so 0x80000000 gives 2147483647, whereas decimal
    // 2147483648 wraps to -2147483648.
    return value > 0x7FFFFFFFu ? 2147483647 : static_cast<int32_t>(value);
  }
  uint32_t base = 10;
  if (text[i] == '0') {
    base = 8;
    ++i;
  }
  for (; isDigit(text[i]); ++i)
    value = value * base + static_cast<uint32_t>(text[i] - '0');
  *position = i;
  return wrap(value);
}

// What one evaluation carries through its levels of brackets.
struct Parse {
  int depth = 0;
  // Stays null for ordinary syntax errors; only the depth limit sets it.
  const char *problem = nullptr;
};

int evaluateLevel(const char *text, int *position, Parse &parse);
int readTerm(const char *text, int *position, Parse &parse);

// Reads a framed value from its start byte on, undoing the escapes; `append` takes each byte.
template <typename Append> void readFramedValue(const char *text, int *position, Append append) {
  ++*position;
  while (text[*position] && text[*position] != kConditionValueEnd) {
    // The byte after an escape is data even if it is the end marker. An escape that is the last
    // byte of the text stands for itself, which keeps the loop from stepping over the terminator.
    if (text[*position] == kConditionValueEscape && text[*position + 1])
      ++*position;
    append(text[*position]);
    ++*position;
  }
  if (text[*position] == kConditionValueEnd)
    ++*position;
}

// A value outside quotes: blanks, one number, blanks; anything else is an error.
Operand readValueNumber(const char *text, int *position) {
  std::string value;
  readFramedValue(text, position, [&](char c) { value += c; });
  Operand result;
  int at = 0;
  skipBlanks(value.c_str(), &at);
  // For an empty value this reads the string's terminator, which is no digit, so the result is an
  // error. A sign is no digit either: "-5" is refused.
  if (!isDigit(value[static_cast<size_t>(at)]))
    return result;
  int32_t number = readNumber(value.c_str(), &at);
  skipBlanks(value.c_str(), &at);
  // The number must fill the whole value: " 12 " gives 12, but "12 or 1" is an error and cannot
  // add syntax to the condition.
  if (at != static_cast<int>(value.size()))
    return result;
  result.kind = OperandKind::Number;
  result.value = number;
  return result;
}

Operand readOperand(const char *text, int *position, char *buffer, int size, Parse &parse) {
  Operand result;
  skipBlanks(text, position);
  char c = text[*position];
  if (c == '\'') {
    ++*position;
    int length = 0;
    auto append = [&](char byte) {
      // `length` goes on counting when the buffer is full and the surplus bytes are dropped; the
      // terminator is then put in the last place.
      if (buffer && length < size - 1)
        buffer[length] = byte;
      ++length;
    };
    while (text[*position] && text[*position] != '\'') {
      // Inside a framed value a quote is data, so 'O'Brien' with the name framed does not end
      // after the O.
      if (text[*position] == kConditionValueStart) {
        readFramedValue(text, position, append);
      } else {
        append(text[*position]);
        ++*position;
      }
    }
    if (buffer && size > 0)
      buffer[length < size - 1 ? length : size - 1] = '\0';
    if (text[*position] == '\'')
      ++*position;
    result.kind = OperandKind::Text;
    result.value = kText;
    return result;
  }
  if (c == kConditionValueStart)
    return readValueNumber(text, position);
  if (c == '(') {
    // Each level of brackets recurses through readTerm, which holds two buffers of kOperandSize,
    // so the limit bounds the stack that a condition can use.
    if (parse.depth >= kConditionDepthLimit) {
      parse.problem = "brackets nested too deep";
      return result;
    }
    ++*position;
    ++parse.depth;
    int value = evaluateLevel(text, position, parse);
    --parse.depth;
    if (text[*position] == ')')
      ++*position;
    if (value == kError)
      return result;
    // The 1 or 0 from the brackets becomes a number, so it can be compared like one: (1,0) == 0
    // holds.
    result.kind = OperandKind::Number;
    result.value = value;
    return result;
  }
  if (isDigit(c)) {
    result.kind = OperandKind::Number;
    result.value = readNumber(text, position);
    return result;
  }
  return result;
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
int asciiCompareIgnoringCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int x = static_cast<unsigned char>(*a);
    int y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z')
      x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z')
      y += 'a' - 'A';
    if (x != y || x == 0)
      return x - y;
  }
}

enum class Operator { Equal, Like, NotEqual, NotLike, Less, LessEqual, Greater, GreaterEqual };

// Only the sign of `comparison` counts, so it serves strcmp results and number differences alike.
bool holds(Operator op, int comparison) {
  switch (op) {
  case Operator::Equal:
  case Operator::Like:
    return comparison == 0;
  case Operator::NotEqual:
  case Operator::NotLike:
    return comparison != 0;
  case Operator::Less:
    return comparison < 0;
  case Operator::LessEqual:
    return comparison <= 0;
  case Operator::Greater:
    return comparison > 0;
  case Operator::GreaterEqual:
    return comparison >= 0;
  }
  return false;
}

int readTerm(const char *text, int *position, Parse &parse) {
  char first[kOperandSize] = "";
  Operand left = readOperand(text, position, first, sizeof first, parse);
  if (left.kind == OperandKind::Error)
    return kError;
  skipBlanks(text, position);
  char c = text[*position];
  // Without an operator the operand itself is the term: 0 does not hold, other values do.
  if (c != '!' && c != '=' && c != '<' && c != '>')
    return left.value;
  Operator op;
  char next = text[*position + 1];
  if (c == '<' || c == '>') {
    bool orEqual = next == '=';
    op = c == '<' ? (orEqual ? Operator::LessEqual : Operator::Less)
                  : (orEqual ? Operator::GreaterEqual : Operator::Greater);
    *position += orEqual ? 2 : 1;
  } else {
    // A single '=' or '!' is an error; only ==, =~, != and !~ are accepted.
    if (next != '=' && next != '~')
      return kError;
    if (c == '=')
      op = next == '=' ? Operator::Equal : Operator::Like;
    else
      op = next == '=' ? Operator::NotEqual : Operator::NotLike;
    *position += 2;
  }
  char second[kOperandSize] = "";
  Operand right = readOperand(text, position, second, sizeof second, parse);
  if (right.kind == OperandKind::Error)
    return kError;
  // The '~' forms ignore case and take text on both sides: 'a' =~ 'A' gives 1, 'a' == 'A' gives 0.
  if (op == Operator::Like || op == Operator::NotLike) {
    if (left.kind != OperandKind::Text || right.kind != OperandKind::Text)
      return kError;
    return holds(op, asciiCompareIgnoringCase(first, second)) ? 1 : 0;
  }
  if (left.kind == OperandKind::Text) {
    if (right.kind != OperandKind::Text)
      return kError;
    return holds(op, strcmp(first, second)) ? 1 : 0;
  }
  int32_t difference = wrap(static_cast<uint32_t>(left.value) - static_cast<uint32_t>(right.value));
  return holds(op, difference) ? 1 : 0;
}

// A comma means "and", a semicolon means "or", and the comma binds tighter: "1,0;1" is (1 and 0)
// or 1, which gives 1. Reading goes on after the outcome is settled, because the position must
// pass the rest, so a malformed later term still makes the whole an error: "1;=" gives -1.
int evaluateLevel(const char *text, int *position, Parse &parse) {
  bool result = false;
  for (;;) {
    bool all = true;
    for (;;) {
      int term = readTerm(text, position, parse);
      if (term == kError)
        return kError;
      all = all && term != 0;
      skipBlanks(text, position);
      if (text[*position] != ',')
        break;
      ++*position;
    }
    result = result || all;
    skipBlanks(text, position);
    // Any other character ends the level and is left unread, so that the caller finds its closing
    // bracket there.
    if (text[*position] != ';')
      break;
    ++*position;
  }
  return result ? 1 : 0;
}

} // namespace

// Returns the position after the framed value even when the buffer is null or too small, so a
// first pass can measure: "ab" from position 0 gives 4. The last byte of the buffer is kept free
// and no terminator is written, which is left to the caller.
long long frameConditionValue(const char *value, char *buffer, long long size, long long position) {
  auto put = [&](char c) {
    if (buffer && position < size - 1)
      buffer[position] = c;
    ++position;
  };
  put(kConditionValueStart);
  for (const char *p = value ? value : ""; *p; ++p) {
    if (*p == kConditionValueStart || *p == kConditionValueEnd || *p == kConditionValueEscape)
      put(kConditionValueEscape);
    put(*p);
  }
  put(kConditionValueEnd);
  return position;
}

int readExpressionOperand(const char *text, int *position, char *buffer, int size) {
  if (!text || !position)
    return kError;
  Parse parse;
  return readOperand(text, position, buffer, size, parse).value;
}

int readExpressionTerm(const char *text, int *position) {
  if (!text || !position)
    return kError;
  Parse parse;
  return readTerm(text, position, parse);
}

// Leaves `position` where reading stopped. Text after a complete expression is not an error here,
// so a caller that minds must look.
int evaluateExpression(const char *text, int *position, const char **problem) {
  if (!text || !position)
    return kError;
  Parse parse;
  int result = evaluateLevel(text, position, parse);
  if (problem)
    *problem = result == kError ? parse.problem : nullptr;
  return result;
}

// `*buffer` belongs to the caller and is reused from call to call. It is released with free, so it
// must be null or come from the malloc family. An empty condition gives 1 without touching it.
int evaluateConditionText(const char *condition, ConditionSubstitution substitute, void *context, char **buffer,
                          int *bufferSize, const char **problem) {
  if (problem)
    *problem = nullptr;
  if (!condition || !*condition)
    return 1;
  if (!*buffer || *bufferSize <= 0) {
    *bufferSize = 2048;
    free(*buffer);
    *buffer = static_cast<char *>(calloc(1, static_cast<size_t>(*bufferSize)));
    if (!*buffer)
      return kError;
  }
  int needed = substitute(context, condition, *buffer, *bufferSize);
  if (needed > *bufferSize) {
    // Rounds up to a multiple of 2048: 2049 bytes needed give 4096.
    int size = (needed + 2047) / 2048 * 2048;
    // Allocated before the old buffer is freed, so on failure the caller still holds a valid
    // buffer with its matching size.
    char *larger = static_cast<char *>(calloc(1, static_cast<size_t>(size)));
    if (!larger)
      return kError;
    free(*buffer);
    *buffer = larger;
    *bufferSize = size;
    substitute(context, condition, *buffer, *bufferSize);
  }
  int position = 0;
  return evaluateExpression(*buffer, &position, problem);
}

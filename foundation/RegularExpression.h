#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A regular expression of the ECMAScript grammar, matched case-sensitively against the whole of a
// UTF-8 text, byte by byte as std::regex over char does: alternatives, groups (capturing, "(?:",
// the lookaheads "(?=" and "(?!"), greedy and lazy quantifiers, classes with ranges, the escapes
// \d \D \s \S \w \W \b \B \f \n \r \t \v \0 \cX \xHH \uHHHH, back references, "^", "$" and ".".
// An escaped character above \x7F stands for its UTF-8 bytes, so a class refuses it. Lookbehinds,
// named groups, octal escapes and unknown letter escapes are refused.
class RegularExpression {
public:
  // Compiles pattern (null counts as empty). On failure returns false, puts the reason into
  // failure and leaves an expression that matches nothing.
  bool compile(const char *pattern, std::string &failure);
  // True when the expression matches all of text (null counts as empty).
  bool matchesWhole(const char *text) const;

  // One step of the compiled program; jumps are relative to the step's own index.
  struct Step {
    uint8_t op;
    int32_t a;
    int32_t b;
  };
  // A set of bytes, one bit each.
  struct ByteSet {
    uint32_t bits[8];
  };

private:
  std::vector<Step> program;
  std::vector<ByteSet> sets;
  int groupCount = 0;
  // Loops whose passes beyond the minimum must consume something.
  int loopCount = 0;
};

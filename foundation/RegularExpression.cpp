/*
 * Compiles a pattern into a flat program of small steps and runs it over the bytes of a text by
 * backtracking. Parser descends recursively through the pattern and returns code fragments whose
 * jumps are relative, so a fragment can be copied or embedded without patching; byte sets go into
 * a separate table that steps refer to by index. Matcher then walks the program with a stack of
 * untried choices and old slot values. Its slots hold two positions per capturing group, followed
 * by one per loop. A failed compile leaves an empty program, which matchesWhole() rejects.
 */
#include "foundation/RegularExpression.h"

#include <cstring>

namespace {

using Step = RegularExpression::Step;
using ByteSet = RegularExpression::ByteSet;
using Code = std::vector<Step>;

enum Op : uint8_t {
  kByte,          // a: the byte
  kAny,           // any byte but a line end
  kSet,           // a: index of the set
  kSplit,         // goes on at a; at b when that fails
  kJump,          // a
  kSave,          // a: slot that takes the position
  kClear,         // slots a to b - 1 lose their capture (a new pass of a loop begins)
  kMark,          // a: loop whose pass begins here
  kProgress,      // a: loop whose pass fails when it consumed nothing
  kBackReference, // a: group number
  kTextStart,
  kTextEnd,
  kWordBoundary,
  kNotWordBoundary,
  kLookahead, // a: steps to the one after kLookEnd; b: 1 for a negative lookahead
  kLookEnd,
  kMatch,
};

// Marks a slot without a position; no offset into a text can reach this value.
constexpr size_t kUnset = static_cast<size_t>(-1);
// Counted repetitions are unrolled; the program stays below this many steps.
constexpr size_t kMaximumSteps = 200000;
// Counting stops once this is passed, so the next multiplication by ten still fits an int.
constexpr int kMaximumCount = 100000;
// Bounds the recursion of the parser, and with it that of Matcher::run(), which calls itself for
// nested lookaheads.
constexpr int kMaximumNesting = 500;

void append(Code &out, const Code &code) { out.insert(out.end(), code.begin(), code.end()); }

// The matcher tries operand a first, so a lazy quantifier merely swaps the targets: split(1, 5,
// false) gives a = 5, b = 1, which leaves the loop first and enters the body only on failure.
Step split(int preferred, int other, bool greedy) {
  return greedy ? Step{kSplit, preferred, other} : Step{kSplit, other, preferred};
}

bool isWordByte(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// strchr also finds the terminating NUL, hence the test of c at the front.
bool isClassEscape(char c) { return c && std::strchr("dDsSwW", c); }

// Eight words of 32 bits cover the 256 bytes: 'A' (65) is bit 1 of word 2.
void addByte(ByteSet &set, unsigned c) { set.bits[c >> 5] |= 1u << (c & 31); }

bool hasByte(const ByteSet &set, unsigned c) { return set.bits[c >> 5] >> (c & 31) & 1; }

// \d, \s, \w and their complements (upper case).
void addClassEscape(ByteSet &set, char kind) {
  for (unsigned c = 0; c < 256; ++c) {
    bool in = (kind | 0x20) == 'd'   ? c >= '0' && c <= '9'
              : (kind | 0x20) == 's' ? c == ' ' || (c >= '\t' && c <= '\r')
                                     : isWordByte(c);
    // A lower-case kind adds the members, an upper-case one the rest. Bytes from 0x80 up are in no
    // lower-case class, so \D, \S and \W take them.
    if (in == (kind >= 'a'))
      addByte(set, c);
  }
}

// Yields -1 for anything but a hexadecimal digit, the NUL at the end of the pattern included, so
// callers stop there.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Recursive descent: disjunction() calls alternative(), which pairs term() with quantifier(), and
// group() leads back to disjunction(). A false result unwinds the whole parse.
class Parser {
public:
  Parser(const char *pattern, std::vector<ByteSet> &sets) : p(pattern), sets(sets) {}

  // Next unread byte. The scan relies on the closing NUL and must not step past it.
  const char *p;
  const char *failure = nullptr;
  int groups = 0;
  int loops = 0;
  int highestReference = 0;
  int nesting = 0;

  // Returns false so that callers can report and leave in one statement; the first reason recorded
  // is the one kept.
  bool fail(const char *why) {
    if (!failure)
      failure = why;
    return false;
  }

  // Alternatives up to the end or an unmatched ')': each but the last is "split to the next; the
  // alternative; jump to the end".
  bool disjunction(Code &out) {
    std::vector<Code> alternatives(1);
    for (;;) {
      if (!alternative(alternatives.back()))
        return false;
      if (*p != '|')
        break;
      ++p;
      alternatives.emplace_back();
    }
    // Computes where the alternatives end, as the jumps need it beforehand. The last alternative
    // needs no split or jump, hence the 2 taken off. "a|b" gives 4 steps: a split to 1 or 3, a, a
    // jump by 2 to the end, b.
    size_t end = out.size();
    for (const Code &code : alternatives)
      end += code.size() + 2;
    end -= 2;
    if (end > kMaximumSteps)
      return fail("the expression is too large");
    for (size_t i = 0; i + 1 < alternatives.size(); ++i) {
      out.push_back({kSplit, 1, static_cast<int>(alternatives[i].size()) + 2});
      append(out, alternatives[i]);
      out.push_back({kJump, static_cast<int>(end - out.size()), 0});
    }
    append(out, alternatives.back());
    return true;
  }

private:
  std::vector<ByteSet> &sets;

  bool withinLimit(const Code &code) { return code.size() <= kMaximumSteps || fail("the expression is too large"); }

  bool alternative(Code &out) {
    while (*p && *p != '|' && *p != ')') {
      // The atom is built apart from out because quantifier() may have to copy it several times.
      // The groups it opened are those numbered from groupsBefore up to groups.
      Code atom;
      int groupsBefore = groups;
      bool quantifiable = true;
      if (!term(atom, quantifiable) || !quantifier(out, atom, quantifiable, groupsBefore) || !withinLimit(out))
        return false;
    }
    return true;
  }

  bool term(Code &out, bool &quantifiable) {
    char c = *p++;
    switch (c) {
    case '^':
    case '$':
      quantifiable = false;
      out.push_back({c == '^' ? kTextStart : kTextEnd, 0, 0});
      return true;
    case '.':
      out.push_back({kAny, 0, 0});
      return true;
    case '(':
      return group(out, quantifiable);
    case '[':
      return characterClass(out);
    case '\\':
      return atomEscape(out, quantifiable);
    case '*':
    case '+':
    case '?':
    case '{':
      return fail("nothing to repeat");
    default:
      // Also reached by a lone ']' or '}'. A multi-byte character in the pattern becomes one step
      // per byte, so a following quantifier applies to its last byte.
      out.push_back({kByte, static_cast<unsigned char>(c), 0});
      return true;
    }
  }

  bool group(Code &out, bool &quantifiable) {
    if (++nesting > kMaximumNesting)
      return fail("groups are nested too deeply");
    int look = -1;
    int slot = -1;
    if (*p == '?') {
      // For a pattern that ends in "(?", kind is NUL and p stays on it.
      char kind = *++p;
      if (kind)
        ++p;
      if (kind == '=' || kind == '!')
        look = kind == '!';
      else if (kind != ':')
        return fail("unknown kind of group after \"(?\"");
    } else {
      // Numbers are given at the opening parenthesis, before the body is parsed: in "((a)b)" the
      // outer group has slots 0 and 1, the inner one 2 and 3.
      slot = 2 * groups++;
    }
    Code body;
    if (!disjunction(body))
      return false;
    if (*p != ')')
      return fail("a parenthesis is not closed");
    ++p;
    --nesting;
    if (look >= 0) {
      quantifiable = false;
      // The distance spans this step, the body and kLookEnd: for "(?=ab)" it is 4.
      out.push_back({kLookahead, static_cast<int>(body.size()) + 2, look});
      append(out, body);
      out.push_back({kLookEnd, 0, 0});
      return true;
    }
    if (slot >= 0)
      out.push_back({kSave, slot, 0});
    append(out, body);
    if (slot >= 0)
      out.push_back({kSave, slot + 1, 0});
    return true;
  }

  int addSet(const ByteSet &set) {
    sets.push_back(set);
    return static_cast<int>(sets.size()) - 1;
  }

  bool atomEscape(Code &out, bool &quantifiable) {
    char c = *p;
    if (c >= '1' && c <= '9') {
      int number = 0;
      // Takes the whole run of digits, so "\12" means group 12 and not group 1 followed by a "2".
      // The bound keeps number from overflowing.
      while (*p >= '0' && *p <= '9' && number <= kMaximumCount)
        number = number * 10 + (*p++ - '0');
      if (number > highestReference)
        highestReference = number;
      out.push_back({kBackReference, number, 0});
      return true;
    }
    if (c == 'b' || c == 'B') {
      ++p;
      quantifiable = false;
      out.push_back({c == 'b' ? kWordBoundary : kNotWordBoundary, 0, 0});
      return true;
    }
    if (isClassEscape(c)) {
      ++p;
      ByteSet set{};
      addClassEscape(set, c);
      out.push_back({kSet, addSet(set), 0});
      return true;
    }
    unsigned value = 0;
    if (!characterEscape(value))
      return false;
    // UTF-8 bytes of the character.
    if (value < 0x80) {
      out.push_back({kByte, static_cast<int>(value), 0});
    } else if (value < 0x800) {
      out.push_back({kByte, static_cast<int>(0xC0 | value >> 6), 0});
      out.push_back({kByte, static_cast<int>(0x80 | (value & 0x3F)), 0});
    } else {
      out.push_back({kByte, static_cast<int>(0xE0 | value >> 12), 0});
      out.push_back({kByte, static_cast<int>(0x80 | (value >> 6 & 0x3F)), 0});
      out.push_back({kByte, static_cast<int>(0x80 | (value & 0x3F)), 0});
    }
    return true;
  }

  // The escape after a backslash that stands for one character.
  bool characterEscape(unsigned &value) {
    char c = *p;
    if (!c)
      return fail("the expression ends in a backslash");
    ++p;
    // Pairs of an escape letter and the control character it stands for.
    static const char kControls[] = "f\fn\nr\rt\tv\v";
    for (const char *pair = kControls; *pair; pair += 2)
      if (*pair == c) {
        value = static_cast<unsigned char>(pair[1]);
        return true;
      }
    switch (c) {
    case '0':
      value = 0;
      return (*p < '0' || *p > '9') || fail("octal escapes are not allowed");
    case 'c':
      if (!((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z'))
        return fail("\"\\c\" needs a letter");
      // Upper and lower case agree modulo 32: 'J' (74) and 'j' (106) both give 10, the line feed.
      value = static_cast<unsigned>(*p++) % 32;
      return true;
    case 'x':
    case 'u':
      value = 0;
      for (int digits = c == 'x' ? 2 : 4; digits > 0; --digits) {
        int digit = hexValue(*p);
        if (digit < 0)
          return fail(c == 'x' ? "\"\\x\" needs two hexadecimal digits" : "\"\\u\" needs four hexadecimal digits");
        value = value * 16 + static_cast<unsigned>(digit);
        ++p;
      }
      return true;
    default:
      break;
    }
    // Letters, digits and the underscore that got no meaning above are refused, while escaped
    // punctuation such as "\." stands for itself.
    if (isWordByte(static_cast<unsigned char>(c)))
      return fail("unknown escape");
    value = static_cast<unsigned char>(c);
    return true;
  }

  bool characterClass(Code &out) {
    ByteSet set{};
    bool negated = *p == '^';
    if (negated)
      ++p;
    // A ']' right at the start closes the class: "[]" matches no byte, and "[^]" matches any byte,
    // line ends included.
    while (*p != ']') {
      int low = 0;
      if (!*p)
        return fail("a bracket is not closed");
      if (!classAtom(set, low))
        return false;
      // A '-' just before the closing bracket is an ordinary member, as in "[a-]".
      if (*p == '-' && p[1] && p[1] != ']') {
        ++p;
        int high = 0;
        if (!classAtom(set, high))
          return false;
        // A class escape reports -1, so "[\d-z]" ends up here.
        if (low < 0 || high < 0)
          return fail("a range ends in a class");
        if (low > high)
          return fail("a range is out of order");
        for (int c = low; c <= high; ++c)
          addByte(set, static_cast<unsigned>(c));
      } else if (low >= 0) {
        addByte(set, static_cast<unsigned>(low));
      }
    }
    ++p;
    if (negated)
      for (uint32_t &word : set.bits)
        word = ~word;
    out.push_back({kSet, addSet(set), 0});
    return true;
  }

  // One member of a class: a byte into low, or a class escape added to set (low -1).
  bool classAtom(ByteSet &set, int &low) {
    char c = *p++;
    low = static_cast<unsigned char>(c);
    if (c != '\\')
      return true;
    c = *p;
    if (c == 'b') {
      ++p;
      low = '\b';
      return true;
    }
    if (isClassEscape(c)) {
      ++p;
      addClassEscape(set, c);
      low = -1;
      return true;
    }
    unsigned value = 0;
    if (!characterEscape(value))
      return false;
    if (value >= 0x80)
      return fail("a class cannot hold an escaped character above \\x7F");
    low = static_cast<int>(value);
    return true;
  }

  bool count(int &value) {
    if (*p < '0' || *p > '9')
      return false;
    value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      if (value > kMaximumCount)
        return false;
    }
    return true;
  }

  // Appends atom to out as often as the quantifier at p demands: first the mandatory copies, then
  // either a loop or a row of optional copies. Without a quantifier it appends the atom once.
  bool quantifier(Code &out, const Code &atom, bool quantifiable, int groupsBefore) {
    int low = 0;
    int high = -1; // no limit
    switch (*p) {
    case '*':
      break;
    case '+':
      low = 1;
      break;
    case '?':
      high = 1;
      break;
    case '{': {
      ++p;
      if (!count(low))
        return fail("a brace holds no repetition count");
      high = low;
      if (*p == ',') {
        ++p;
        high = -1;
        if (*p != '}' && !count(high))
          return fail("a brace holds no repetition count");
      }
      if (*p != '}')
        return fail("a brace holds no repetition count");
      if (high >= 0 && high < low)
        return fail("a repetition count is out of order");
      break;
    }
    default:
      append(out, atom);
      return true;
    }
    ++p;
    if (!quantifiable)
      return fail("nothing to repeat");
    bool greedy = *p != '?';
    if (!greedy)
      ++p;
    // Each pass starts without the captures of the one before.
    Code pass;
    // Needed so that "(?:(a)|b)*" on "ab" ends with group 1 unset instead of still holding the "a"
    // of the first pass.
    if (groups > groupsBefore)
      pass.push_back({kClear, 2 * groupsBefore, 2 * groups});
    append(pass, atom);
    size_t optional = high < 0 ? 1 : static_cast<size_t>(high - low);
    // Estimated before anything is copied, so that nested counts cannot exhaust memory;
    // withinLimit() checks the real size afterwards.
    if (out.size() + (low + optional) * (pass.size() + 3) > kMaximumSteps)
      return fail("the expression is too large");
    for (int i = 0; i < low; ++i)
      append(out, pass);
    // For "{0}" nothing has been emitted, yet groups inside the atom keep their numbers.
    if (high == low)
      return true;
    // A pass beyond the minimum must consume something, or it fails.
    int loop = loops++;
    Code extra;
    extra.push_back({kMark, loop, 0});
    append(extra, pass);
    extra.push_back({kProgress, loop, 0});
    int size = static_cast<int>(extra.size());
    if (high < 0) {
      // "a*" becomes split (to 1 or 5), mark, a, progress, and a jump by -4 back to the split;
      // size is 3 here.
      out.push_back(split(1, size + 2, greedy));
      append(out, extra);
      out.push_back({kJump, -(size + 1), 0});
      return true;
    }
    // x{0,3} is (?:x(?:x(?:x)?)?)?: every split leaves to the end.
    int total = static_cast<int>(optional) * (size + 1);
    for (int i = 0; i < static_cast<int>(optional); ++i) {
      out.push_back(split(1, total - i * (size + 1), greedy));
      append(out, extra);
    }
    return true;
  }
};

// A backtracking run over the program, with an explicit stack: a long text does not deepen the
// call stack (only nested lookaheads do).
class Matcher {
public:
  // The text is viewed as unsigned bytes, because kByte operands are 0 to 255 and a signed char
  // above 0x7F would never equal them.
  Matcher(const Step *program, const ByteSet *sets, const char *text, int groups, int loops)
      : program(program), sets(sets), text(reinterpret_cast<const unsigned char *>(text)), length(std::strlen(text)),
        groupSlots(2 * groups), slots(static_cast<size_t>(2 * groups + loops), kUnset) {}

  bool run(int pc, size_t pos) {
    // A nested run for a lookahead shares the stack and must not pop entries that belong to the
    // run around it.
    size_t base = stack.size();
    for (;;) {
      if (step(pc, pos))
        continue;
      if (finished)
        break;
      // Back to the newest choice, undoing the slots set since.
      for (;;) {
        if (stack.size() == base)
          return false;
        Entry entry = stack.back();
        stack.pop_back();
        if (entry.slot < 0) {
          pc = entry.pc;
          pos = entry.value;
          break;
        }
        slots[static_cast<size_t>(entry.slot)] = entry.value;
      }
    }
    // The enclosing run reads this flag after its own steps, so it must not stay set.
    finished = false;
    // Drops the choices left over, so a lookahead that succeeded is not entered again for another
    // way to match.
    stack.resize(base);
    return true;
  }

private:
  // A choice to resume (slot -1) or a slot's earlier value.
  struct Entry {
    int pc;
    int slot;
    size_t value;
  };

  const Step *program;
  const ByteSet *sets;
  const unsigned char *text;
  size_t length;
  int groupSlots;
  std::vector<size_t> slots;
  std::vector<Entry> stack;
  bool finished = false;

  // Slots must be changed through here while matching goes forward: the old value on the stack
  // lets run() restore it, newest first, when it backtracks.
  void set(int slot, size_t value) {
    stack.push_back({0, slot, slots[static_cast<size_t>(slot)]});
    slots[static_cast<size_t>(slot)] = value;
  }

  bool consumes(bool matched, int &pc, size_t &pos, size_t count = 1) {
    if (matched) {
      ++pc;
      pos += count;
    }
    return matched;
  }

  bool isWordAt(size_t pos) const { return pos < length && isWordByte(text[pos]); }

  // Carries out one step: false when it fails, or when the run is finished.
  bool step(int &pc, size_t &pos) {
    const Step &current = program[pc];
    bool more = pos < length;
    switch (current.op) {
    case kByte:
      return consumes(more && text[pos] == current.a, pc, pos);
    case kAny:
      return consumes(more && text[pos] != '\n' && text[pos] != '\r', pc, pos);
    case kSet:
      return consumes(more && hasByte(sets[current.a], text[pos]), pc, pos);
    case kSplit:
      stack.push_back({pc + current.b, -1, pos});
      pc += current.a;
      return true;
    case kJump:
      pc += current.a;
      return true;
    case kSave:
      set(current.a, pos);
      break;
    case kClear:
      for (int slot = current.a; slot < current.b; ++slot)
        if (slots[static_cast<size_t>(slot)] != kUnset)
          set(slot, kUnset);
      break;
    case kMark:
      set(groupSlots + current.a, pos);
      break;
    case kProgress:
      // Without this, "(?:a*)*" would go round forever at one position.
      if (pos == slots[static_cast<size_t>(groupSlots + current.a)])
        return false;
      break;
    case kBackReference: {
      // Groups count from 1, so group 1 reads slots 0 and 1.
      size_t start = slots[static_cast<size_t>(2 * current.a - 2)];
      size_t end = slots[static_cast<size_t>(2 * current.a - 1)];
      // A group that took part in no match stands for the empty text.
      if (start == kUnset || end == kUnset || end < start)
        break;
      size_t count = end - start;
      // The length test comes first, so memcmp does not read past the text; pos never exceeds
      // length, so the subtraction cannot wrap.
      return consumes(length - pos >= count && std::memcmp(text + start, text + pos, count) == 0, pc, pos, count);
    }
    case kTextStart:
      return consumes(pos == 0, pc, pos, 0);
    case kTextEnd:
      return consumes(pos == length, pc, pos, 0);
    case kWordBoundary:
    case kNotWordBoundary:
      // A boundary lies where exactly one neighbour is a word byte. Outside the text counts as no
      // word, so position 0 of "a" is a boundary.
      return consumes(((pos > 0 && isWordByte(text[pos - 1])) != isWordAt(pos)) == (current.op == kWordBoundary), pc,
                      pos, 0);
    case kLookahead: {
      // A successful nested run discards its undo entries, so the differences from this copy are
      // the only way to know what to restore.
      std::vector<size_t> before = slots;
      bool found = run(pc + 1, pos);
      if (current.b) {
        // A negative lookahead must leave no captures behind, even when its body matched.
        slots = before;
        found = !found;
      } else if (found) {
        // The captures it made stay, until a later failure backtracks past it.
        for (size_t slot = 0; slot < slots.size(); ++slot)
          if (slots[slot] != before[slot])
            stack.push_back({0, static_cast<int>(slot), before[slot]});
      }
      if (found)
        pc += current.a;
      return found;
    }
    case kLookEnd:
      finished = true;
      return false;
    default: // kMatch
      // Reaching the end of the program too early counts as a failure and makes run() backtrack:
      // on "ab", "a|ab" first gets here at position 1, then succeeds through its second
      // alternative.
      finished = pos == length;
      return false;
    }
    ++pc;
    return true;
  }
};

} // namespace

bool RegularExpression::compile(const char *pattern, std::string &failure) {
  program.clear();
  sets.clear();
  Parser parser(pattern ? pattern : "", sets);
  Code code;
  bool compiled = parser.disjunction(code);
  // At the top level disjunction() stops only at the end or at a ')' that no group has claimed.
  if (compiled && *parser.p == ')')
    compiled = parser.fail("a parenthesis is not opened");
  // Checked after the parse, because a reference may stand before its group and the total is not
  // known earlier.
  if (compiled && parser.highestReference > parser.groups)
    compiled = parser.fail("a back reference names no group");
  if (!compiled) {
    failure = parser.failure;
    sets.clear();
    return false;
  }
  // Jumps to the end of the code land on this step. It also makes the program of an empty pattern
  // non-empty, so that pattern matches the empty text.
  code.push_back({kMatch, 0, 0});
  program.swap(code);
  groupCount = parser.groups;
  loopCount = parser.loops;
  return true;
}

bool RegularExpression::matchesWhole(const char *text) const {
  if (program.empty())
    return false;
  // What changes during a match lives in this local object, so the compiled expression itself
  // stays untouched.
  Matcher matcher(program.data(), sets.data(), text ? text : "", groupCount, loopCount);
  return matcher.run(0, 0);
}

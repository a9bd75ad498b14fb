/*
 * Holds the block of built-in command line overrides and evaluates it. The block is copied out of
 * the executable, checked for its "ICO1" start, parsed into rules of conditions and implications,
 * and matched against the typed options. Parsing must come before applyOverrides, which works from
 * the stored rules. The counts and strings in the block are checked against limits and the bytes
 * left before they are used.
 */
#include "engine/commandline/CommandLineOverride.h"

#include "foundation/PStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The block a packaging step fills, with the marker behind it that finds its end. Writable data
// with external linkage, read only through a volatile pointer, so that it is kept as it is.
struct BuiltInOverrideStorage {
  char block[CommandLineOverride::kBlockSize];
  // The marker has 33 characters, so with its terminator it fills the array exactly; a longer text
  // would not compile.
  char endMarker[34];
};
extern BuiltInOverrideStorage quirnBuiltInOverrides;
__attribute__((used))
BuiltInOverrideStorage quirnBuiltInOverrides = {"_INSTALL_STATIC_CMD_OVERRIDE_", "_INSTALL_CMD_OVERRIDE_BUFFER_END_"};

// The buffer must have room for kBlockSize bytes. The whole block is copied, zero bytes included,
// since the strings inside are separated by them.
void copyBuiltInOverrideBlock(char *buffer) {
  const volatile char *source = quirnBuiltInOverrides.block;
  for (int i = 0; i < CommandLineOverride::kBlockSize; ++i)
    buffer[i] = source[i];
}

// Compares four bytes without knowing the length, so the block must have at least that many. The
// initial text of the storage does not match, which means no overrides until the block is filled.
bool CommandLineOverride::hasOverrides(const char *block) { return block && memcmp(block, "ICO1", 4) == 0; }

// Reads count zero-terminated strings that lie back to back. "gui=0" and "quiet" take 6 bytes each
// with their terminators, so used becomes 12. On an error used is left unset, and the list already
// contains the entry that failed.
void readParamList(ErrorRef &error, DynArray<CommandLineOption> &list, const char *first, int count, int available,
                   int *used) {
  int at = 0;
  for (int i = 0; i < count; ++i) {
    list.append(CommandLineOption());
    CommandLineOption &option = list.items[list.count - 1];
    const char *text = first + at;
    // The search is confined to the bytes left, and at == available counts as running past the
    // end.
    const void *end = at < available ? memchr(text, '\0', static_cast<size_t>(available - at)) : nullptr;
    if (!end) {
      error = makeError("readParamList", -2, "Param info runs past the end of the override buffer");
      return;
    }
    int length = static_cast<int>(static_cast<const char *>(end) - text);
    if (length == 0) {
      error = makeError("readParamList", -1, "Empty param info read");
      return;
    }
    // Only the first equals sign separates, so "bin=a=b" has the value "a=b". Without one the
    // option gets a name and no value.
    const char *equals = static_cast<const char *>(memchr(text, '=', static_cast<size_t>(length)));
    if (equals) {
      option.setName(text, static_cast<int>(equals - text));
      option.setValue(equals + 1, static_cast<int>(text + length - equals - 1));
    } else {
      option.setName(text, length);
    }
    at += length + 1;
  }
  if (used)
    *used = at;
}

// Expects "ICO1", a rule count, and for each rule two counts followed by its condition and
// implication strings. The counts are 4-byte integers in the machine's own byte order. An error
// may leave some rules filled in, so the object should not be applied after one.
void CommandLineOverride::readOverrides(ErrorRef &error, const char *block, int length) {
  static const char *const where = "CommandLineOverride::readOverrides";
  if (!block || length <= 0) {
    error = makeError(where, -1, "Empty override buffer!");
    return;
  }
  std::vector<char> copy(block, block + length);
  PBufStream stream;
  (void)stream.SetBuffer(copy.data(), length); // a memory stream takes any buffer

  char magic[5] = {0};
  ErrorRef failed = stream.ReadBuffer(magic, 4);
  if (failed) {
    error = std::move(failed);
    return;
  }
  if (memcmp(magic, "ICO1", 4) != 0) {
    error = makeError(where, -2, "Binary header mismatch (expected: %s, read: %s)", "ICO1", magic);
    return;
  }
  int32_t ruleCount = 0;
  // A failed read becomes 0, which the range check below rejects together with wrong counts.
  if (stream.ReadBuffer(&ruleCount, 4))
    ruleCount = 0;
  if (ruleCount < 1 || ruleCount > kMaxRules) {
    error = makeError(where, -3, "Invalid number of overrides read: %d", ruleCount);
    return;
  }
  rules.resize(ruleCount);
  for (int r = 0; r < ruleCount; ++r) {
    int32_t conditionCount = 0, implicationCount = 0;
    if (stream.ReadBuffer(&conditionCount, 4))
      conditionCount = 0;
    if (stream.ReadBuffer(&implicationCount, 4))
      implicationCount = 0;
    if (conditionCount < 0 || conditionCount > kMaxParams || implicationCount < 1 || implicationCount > kMaxParams) {
      error = makeError(where, -4, "Invalid number of conditions or implications read: conds: %d, imp: %d",
                        conditionCount, implicationCount);
      return;
    }
    // The stream reads the counts, but the strings are read straight from the copy. In the first
    // rule they begin at 4 + 4 + 8 = 16; a lone "gui=0" ends at 22, and Seek moves the stream
    // there for the next rule.
    int at = static_cast<int>(stream.Tell());
    int used = 0;
    if (conditionCount > 0) {
      readParamList(error, rules.items[r].conditions, copy.data() + at, conditionCount, length - at, &used);
      if (error)
        return;
      at += used;
    }
    readParamList(error, rules.items[r].implications, copy.data() + at, implicationCount, length - at, &used);
    if (error)
      return;
    at += used;
    (void)stream.Seek(at); // inside the block: each list read at most the bytes left
  }
}

// One fulfilled condition is enough for a rule, and a rule without conditions always applies.
// Implications are appended in rule order, so for the same option a later rule wins once they are
// set.
void CommandLineOverride::applyOverrides(DynArray<CommandLineOption> &implied,
                                         const CommandLineOptionList &commandLine) const {
  for (int r = 0; r < rules.count; ++r) {
    const Rule &rule = rules.items[r];
    bool applies = rule.conditions.count == 0;
    for (int c = 0; c < rule.conditions.count && !applies; ++c) {
      const CommandLineOption &condition = rule.conditions.items[c];
      // The last occurrence counts, as in setOption: with -quiet=0 -quiet=1 the condition quiet=1
      // holds.
      const CommandLineOption *last = nullptr;
      for (int i = 0; i < commandLine.count(); ++i)
        if (commandLine.item(i)->isNamed(condition.name()))
          last = commandLine.item(i);
      if (!last)
        continue;
      // A condition without a value asks only that the option is present. Otherwise the texts are
      // compared without regard to case, so gui=1 does not match a bare -gui even though that also
      // sets 1.
      const char *wanted = condition.value();
      if (!wanted || !wanted[0])
        applies = true;
      else
        applies = last->value() && last->value()[0] && _stricmp(last->value(), wanted) == 0;
    }
    if (applies)
      for (int i = 0; i < rule.implications.count; ++i)
        implied.append(rule.implications.items[i]);
  }
}

#pragma once

#include "foundation/CommandLineOptionList.h"
#include "foundation/ErrorChain.h"

// The built-in command-line overrides: up to 32 rules that a packaging step stores in a fixed
// 4096-byte block of the executable. A rule applies when it has no conditions or when one of
// them matches the command line; its implied options are then applied after the real ones.
class CommandLineOverride {
public:
  struct Rule {
    Rule() {
      conditions.step = 100;
      implications.step = 100;
    }
    DynArray<CommandLineOption> conditions;
    DynArray<CommandLineOption> implications;
  };

  enum : int { kBlockSize = 4096, kMaxRules = 32, kMaxParams = 32 };

  // True when the block begins with the magic "ICO1".
  static bool hasOverrides(const char *block);
  // Reads the rule table from a block of `length` bytes. Every count and text must lie inside
  // the block; on failure the table may be left partly filled.
  void readOverrides(ErrorRef &error, const char *block, int length);
  // Appends copies of the implications of every applying rule, in table order.
  void applyOverrides(DynArray<CommandLineOption> &implied, const CommandLineOptionList &commandLine) const;

  DynArray<Rule> rules;
};

// Appends one option per NUL-terminated text ("name" or "name=value") starting at `first`;
// `available` bytes may be read. *used receives the bytes consumed.
void readParamList(ErrorRef &error, DynArray<CommandLineOption> &list, const char *first, int count, int available,
                   int *used);

// A copy of the executable's own override block (kBlockSize bytes) into `buffer`.
void copyBuiltInOverrideBlock(char *buffer);

// The built-in override block: the rule table read from a 4096-byte block, then applied to a
// command line parsed from the rest of the input (NUL-separated arguments) and to one made of
// every rule's conditions.
#include "FuzzSupport.h"

#include "engine/commandline/CommandLineOverride.h"
#include "foundation/CommandLineOptionList.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void checkOption(const CommandLineOption &option) {
  // A text "=x" gives an option with an empty name, which matches nothing on a command line.
  FUZZ_CHECK(option.name());
  FUZZ_CHECK(strlen(option.name()) < CommandLineOverride::kBlockSize);
  FUZZ_CHECK(!option.value() || strlen(option.value()) < CommandLineOverride::kBlockSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The block is always its full size, as in the executable; the bytes after it are arguments.
  const size_t blockSize = CommandLineOverride::kBlockSize;
  std::string block(reinterpret_cast<const char *>(data), size < blockSize ? size : blockSize);
  std::string rest =
      size > blockSize ? std::string(reinterpret_cast<const char *>(data) + blockSize, size - blockSize) : "";
  block.resize(blockSize, '\0');

  CommandLineOverride overrides;
  ErrorRef error;
  overrides.readOverrides(error, block.data(), static_cast<int>(blockSize));
  FUZZ_CHECK(CommandLineOverride::hasOverrides(block.data()) || error);
  if (error)
    return 0;
  FUZZ_CHECK(overrides.rules.count >= 1 && overrides.rules.count <= CommandLineOverride::kMaxRules);

  DynArray<SharedString> fromConditions;
  for (int r = 0; r < overrides.rules.count; ++r) {
    const CommandLineOverride::Rule &rule = overrides.rules.items[r];
    FUZZ_CHECK(rule.conditions.count <= CommandLineOverride::kMaxParams);
    FUZZ_CHECK(rule.implications.count >= 1 && rule.implications.count <= CommandLineOverride::kMaxParams);
    for (int c = 0; c < rule.conditions.count; ++c) {
      checkOption(rule.conditions.items[c]);
      std::string argument = std::string("-") + rule.conditions.items[c].name();
      if (rule.conditions.items[c].value() && rule.conditions.items[c].value()[0])
        argument += std::string("=") + rule.conditions.items[c].value();
      fromConditions.append(SharedString(argument.c_str()));
    }
    for (int i = 0; i < rule.implications.count; ++i)
      checkOption(rule.implications.items[i]);
  }

  // Every rule applies to the command line of all conditions, so all implications come out.
  CommandLineOptionList conditions;
  if (conditions.parse(fromConditions) == 0) {
    DynArray<CommandLineOption> implied;
    overrides.applyOverrides(implied, conditions);
    int all = 0;
    for (int r = 0; r < overrides.rules.count; ++r)
      all += overrides.rules.items[r].implications.count;
    FUZZ_CHECK(implied.count <= all);
  }

  DynArray<SharedString> arguments;
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find('\0', at);
    if (end == std::string::npos)
      end = rest.size();
    arguments.append(SharedString(rest.substr(at, end - at).c_str()));
    at = end + 1;
  }
  CommandLineOptionList commandLine;
  if (commandLine.parse(arguments) == 0) {
    for (int i = 0; i < commandLine.count(); ++i) {
      const CommandLineOption *option = commandLine.item(i);
      FUZZ_CHECK(option && option->name());
      FUZZ_CHECK(commandLine.find(option->name()) >= 0 && commandLine.find(option->name()) <= i);
      int value = 0;
      (void)option->getInt(&value, nullptr);
    }
    DynArray<CommandLineOption> implied;
    overrides.applyOverrides(implied, commandLine);
  }
  return 0;
}

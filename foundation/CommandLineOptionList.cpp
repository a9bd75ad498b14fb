/*
 * Turns command line arguments into a list of named options and answers lookups on them. The
 * parser creates an option at each dash argument and holds it as pending until a non-empty value
 * arrives, from the same argument or a later one. Options own copies of their texts, and the list
 * owns the options, so pointers from item() or add() last only as long as the list.
 */
#include "foundation/CommandLineOptionList.h"

#include "foundation/Numbers.h"

#include <cstdlib>
#include <cstring>

namespace {

char *copyText(const char *text, int length) {
  char *copy = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (copy) {
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
  }
  return copy;
}

char *duplicate(const char *text) { return text ? copyText(text, static_cast<int>(strlen(text))) : nullptr; }

} // namespace

CommandLineOption::CommandLineOption(const CommandLineOption &other)
    : name_(duplicate(other.name_)), value_(duplicate(other.value_)), valueWritten_(other.valueWritten_) {}

CommandLineOption &CommandLineOption::operator=(const CommandLineOption &other) {
  if (this != &other) {
    // Both copies are made before the old texts are freed, and the self-assignment check spares
    // needless work.
    char *name = duplicate(other.name_);
    char *value = duplicate(other.value_);
    free(name_);
    free(value_);
    name_ = name;
    value_ = value;
    valueWritten_ = other.valueWritten_;
  }
  return *this;
}

CommandLineOption::~CommandLineOption() {
  free(name_);
  free(value_);
}

bool CommandLineOption::isNamed(const char *name) const { return name_ && name && _stricmp(name_, name) == 0; }

// Returns 1 on a name match even without a buffer, so it can serve as a presence test. A long
// value is cut: "hello" with size 4 gives "hel".
int CommandLineOption::getValue(const char *name, char *buffer, int size) const {
  if (!isNamed(name))
    return 0;
  if (size > 0 && buffer) {
    const char *value = value_ ? value_ : "";
    size_t n = strlen(value);
    if (n > static_cast<size_t>(size - 1))
      n = static_cast<size_t>(size - 1);
    memcpy(buffer, value, n);
    buffer[n] = '\0';
  }
  return 1;
}

// On failure `out` keeps its earlier content, and the reporter, if given, gets the message.
int CommandLineOption::getInt(int *out, MessageReporter *reporter) const {
  int value = 0;
  if (value_ && parseInt32(&value, value_)) {
    *out = value;
    return 1;
  }
  if (reporter)
    reporter->report("Integer value expected for parameter '%s', but got '%s'", name_ ? name_ : "",
                     value_ ? value_ : "");
  return 0;
}

void CommandLineOption::setName(const char *text, int length) {
  char *copy = copyText(text, length);
  free(name_);
  name_ = copy;
}

// Marks the value as written even when it is empty; parse() corrects this for an option given
// alone.
void CommandLineOption::setValue(const char *text, int length) {
  char *copy = copyText(text, length);
  free(value_);
  value_ = copy;
  valueWritten_ = true;
}

CommandLineOptionList::~CommandLineOptionList() {
  for (int i = 0; i < options_.count; ++i)
    delete options_.items[i];
}

// A null value leaves the option without one and unwritten, unlike "".
CommandLineOption *CommandLineOptionList::add(const char *name, const char *value) {
  auto *option = new CommandLineOption();
  option->setName(name, static_cast<int>(strlen(name)));
  if (value)
    option->setValue(value, static_cast<int>(strlen(value)));
  options_.append(option);
  return option;
}

int CommandLineOptionList::parse(const DynArray<SharedString> &arguments) {
  CommandLineOption *pending = nullptr;
  for (int i = 0; i < arguments.count; ++i) {
    const char *arg = arguments.items[i].c_str();
    if (!arg || !*arg)
      continue;
    const char *candidate = nullptr;
    if (arg[0] == '-') {
      const char *name = arg + (arg[1] == '-' ? 2 : 1);
      const char *equals = strchr(name, '=');
      auto *option = new CommandLineOption();
      option->setName(name, static_cast<int>(equals ? equals - name : strlen(name)));
      options_.append(option);
      pending = option;
      if (equals)
        candidate = equals + 1;
    } else {
      // Accepts "-X =v" as well as "-X v". A value with no pending option ends the parse, but
      // options read so far stay in the list.
      candidate = arg[0] == '=' ? arg + 1 : arg;
      if (!pending)
        return -1;
    }
    if (candidate && *candidate) {
      int length = static_cast<int>(strlen(candidate));
      // Strips one pair of enclosing quotes; the length check keeps a lone quote as a value.
      if (length >= 2 && candidate[0] == '"' && candidate[length - 1] == '"')
        pending->setValue(candidate + 1, length - 2);
      else
        pending->setValue(candidate, length);
      pending = nullptr;
    } else {
      // The option stays pending, so "-X = v" in three arguments still gives X the value "v".
      pending->setValue("", 0);
      // "-X" alone has the empty value but wrote none.
      pending->valueWritten_ = candidate != nullptr;
    }
  }
  return 0;
}

// Pass the previous result as `after` to step through repeated options; -1 starts at the first.
int CommandLineOptionList::find(const char *name, int after) const {
  if (after < -1)
    return -1;
  for (int i = after + 1; i < options_.count; ++i)
    if (options_.items[i]->isNamed(name))
      return i;
  return -1;
}

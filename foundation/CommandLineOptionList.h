#pragma once

#include "foundation/DynArray.h"

// Receives the message of a failed integer read.
class MessageReporter {
public:
  virtual ~MessageReporter() = default;
  virtual void report(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// One option of the command line: its name without the dashes and its value ("" when given
// without one). Both texts are owned.
class CommandLineOption {
public:
  CommandLineOption() = default;
  CommandLineOption(const CommandLineOption &other);
  CommandLineOption &operator=(const CommandLineOption &other);
  ~CommandLineOption();

  const char *name() const { return name_; }
  const char *value() const { return value_; }
  // Whether a value was written ("-X=", "-X=v", "-X v"), as opposed to the option alone ("-X").
  bool valueWritten() const { return valueWritten_; }

  bool isNamed(const char *name) const;
  // Copies the value (bounded, terminated) and returns 1 when the option has that name.
  int getValue(const char *name, char *buffer, int size) const;
  // Strict 32-bit decimal read of the value; 1 and `out` set on success, 0 otherwise.
  int getInt(int *out, MessageReporter *reporter) const;
  void setName(const char *text, int length);
  void setValue(const char *text, int length);

private:
  friend class CommandLineOptionList;

  char *name_ = nullptr;
  char *value_ = nullptr;
  bool valueWritten_ = false;
};

// The options of the command line in argument order; owns its records.
class CommandLineOptionList {
public:
  CommandLineOptionList() = default;
  CommandLineOptionList(const CommandLineOptionList &) = delete;
  CommandLineOptionList &operator=(const CommandLineOptionList &) = delete;
  ~CommandLineOptionList();

  // Appends one record per option; 0 on success, -1 for a value with no option before it.
  int parse(const DynArray<SharedString> &arguments);
  // Index of the first option after `after` with that name (case-insensitive); -1 if none.
  int find(const char *name, int after = -1) const;
  int count() const { return options_.count; }
  CommandLineOption *item(int index) const {
    return index >= 0 && index < options_.count ? options_.items[index] : nullptr;
  }
  // Adds an option at the end (the uninstaller start and tests build lists this way).
  CommandLineOption *add(const char *name, const char *value);

private:
  DynArray<CommandLineOption *> options_;
};

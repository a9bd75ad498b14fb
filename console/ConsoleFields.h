#pragma once

#include <memory>

class InstallExchangeInfo;
class InputProvider;
struct DialogFieldDesc;

// The console forms of the dialog fields: each asks one question through the input provider
// and stores the answer in the field's installation variable.
namespace ConsoleInterface {

class ConsoleField {
public:
  virtual ~ConsoleField() = default;
  // Asks for the value and stores it; 1 when handled, 0 when the field's condition does not
  // hold (or, for the disk-space field, when it has nothing to show, and for the forms that
  // only show a line, always).
  virtual int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) = 0;
};

class DirectoryField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

class CheckboxField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

class RadioField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

class PlainTextField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

class PasswordField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

class DiskSpaceField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

// The forms that only show a line (through InputProvider::printText) and ask and store nothing;
// their run answers 0.
// An install parameter: its label and its variable's value as the page shows it.
class ParameterField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

// A line with links: its words, each address link ("URL:") followed by its address in <>.
class LinkTextField : public ConsoleField {
public:
  int run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) override;
};

// The field object of a field kind; null for a kind no row of DIALOG_FIELD_KINDS has.
std::unique_ptr<ConsoleField> makeConsoleField(int kind);

} // namespace ConsoleInterface

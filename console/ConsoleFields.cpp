/*
 * Runs the questions of a dialog page on a console. A field description comes in, its condition is
 * checked, the current value is read from the installer, the input provider asks or prints, and a
 * usable answer goes back into the field's variable. The text questions share one helper and
 * differ in echo and clean-up. The form objects hold no state: values pass through the installer.
 * A factory picks the class from the field kind, and the return value tells the caller whether the
 * field was handled.
 */
#include "console/ConsoleFields.h"

#include "console/InputProvider.h"
#include "engine/description/DialogFieldDesc.h"
#include "engine/files/DiskSpaceEvaluator.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/Paths.h"
#include "foundation/SizeAndHexTexts.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ConsoleInterface {
namespace {

// An empty condition holds without asking the installer; otherwise any nonzero result counts as
// true, a negative one included.
bool conditionHolds(const DialogFieldDesc &field, InstallExchangeInfo &installer) {
  return !field.condition[0] || installer.evaluateCondition(field.condition) != 0;
}

// The variable's current value; empty when it is not defined.
void currentValue(InstallExchangeInfo &installer, const char *name, char *buffer, int size) {
  // Emptied first, so that a lookup which writes nothing leaves an empty string; the last byte is
  // forced to null afterwards. Size must therefore be at least 1.
  buffer[0] = '\0';
  installer.resolveVariableReference(name, buffer, size);
  buffer[size - 1] = '\0';
}

void storeNumber(InstallExchangeInfo &installer, const char *name, int value) {
  // The longest 32-bit value, -2147483648, needs 11 characters and a terminator, so 16 bytes hold
  // every number uncut.
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  installer.setVariable(name, text);
}

// 0 sanitised path, 1 trimmed text, 2 unchanged.
int askTextField(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer, bool echo,
                 int cleaning) {
  // A hidden question returns before the variable is read, so its value is neither changed nor
  // cleaned.
  if (!conditionHolds(field, installer))
    return 0;
  char current[kPathBufferSize];
  char fallback[kPathBufferSize];
  char answer[kPathBufferSize] = "";
  // The provider gets two values: what the variable holds now and its default. Both are cut to the
  // buffer size and null-terminated.
  currentValue(installer, field.variable, current, sizeof current);
  fallback[0] = '\0';
  installer.getVariableDefault(field.variable, fallback, sizeof fallback);
  fallback[sizeof fallback - 1] = '\0';
  // An aborted question (Ctrl-C, the input ended) is no answer: the value stays as it is.
  if (!input.askText(field.label, answer, sizeof answer, current, fallback, echo))
    return 1;
  // With cleaning 1, a current value " a " that is accepted as shown stays " a ", while a typed "
  // b " is stored as "b". A path is sanitised in either case.
  if (cleaning == 0)
    sanitizePath(answer);
  else if (cleaning == 1 && strcmp(answer, current) != 0) // the value taken as shown stays, as in the window
    trimWhitespace(answer);
  installer.setVariable(field.variable, answer);
  return 1;
}

} // namespace

int DirectoryField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  return askTextField(field, input, installer, true, 0);
}

// Trimmed or left as typed as the kind's row says.
int PlainTextField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  return askTextField(field, input, installer, true, dialogFieldKindIsTrimmed(field.kind) ? 1 : 2);
}

// Follows the same route as plain text, except that echo is false.
int PasswordField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  return askTextField(field, input, installer, false, dialogFieldKindIsTrimmed(field.kind) ? 1 : 2);
}

int CheckboxField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  if (!conditionHolds(field, installer))
    return 0;
  char value[16];
  currentValue(installer, field.variable, value, sizeof value);
  int number = 0;
  int defaultChoice = -1;
  // Only -1, 0 and 1 are taken over as the default. An undefined variable gives an empty string,
  // sscanf matches nothing and the default stays -1; a value of 5 parses but is out of range, with
  // the same result.
  if (sscanf(value, "%d", &number) == 1 && number >= -1 && number <= 1)
    defaultChoice = number;
  // The order of the two words fixes the stored number: "no" is choice 0 and "yes" is choice 1, so
  // the answer can be stored without conversion.
  int answer = input.askBinaryChoice(field.label, defaultChoice, "no", "yes", false, true);
  // No answer (aborted, or unattended without a usable value) leaves the variable as it is.
  if (answer == 0 || answer == 1)
    storeNumber(installer, field.variable, answer);
  return 1;
}

// Builds the option texts and their enabled flags, asks for one, and stores its zero-based index.
// The index counts disabled options too, so it does not shift when a condition changes.
int RadioField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  if (!conditionHolds(field, installer))
    return 0;
  char value[512];
  currentValue(installer, field.variable, value, sizeof value);
  DynArray<SharedString> options, descriptions, conditions;
  // Empty entries are kept in all three lists because they are matched by position; dropping one
  // would pair later options with the wrong description or condition.
  splitString(field.content, ';', options, kSplitKeepEmpty | kSplitEmptyAsText);
  splitString(field.description, ';', descriptions, kSplitKeepEmpty | kSplitEmptyAsText);
  if (field.enable[0])
    splitString(field.enable, '|', conditions, kSplitKeepEmpty | kSplitEmptyAsText);
  // Options "A;B;C" with descriptions "x;y" become "A: x", "B: y" and "C". With more descriptions
  // than options nothing is joined, since the loop would index past the last option.
  if (options.count >= descriptions.count) {
    for (int i = 0; i < descriptions.count; ++i) {
      StringBuilder text;
      text.append(options.items[i].c_str() ? options.items[i].c_str() : "").append(": ");
      text.append(descriptions.items[i].c_str() ? descriptions.items[i].c_str() : "");
      options.items[i] = text.toSharedString();
    }
  }
  std::vector<uint8_t> enabled(static_cast<size_t>(options.count) + 1, 1);
  for (int i = 0; i < options.count; ++i) {
    // An option beyond the end of the condition list stays enabled, and without a list all of them
    // do.
    if (i < conditions.count)
      enabled[static_cast<size_t>(i)] = installer.evaluateCondition(conditions.items[i].c_str()) != 0 ? 1 : 0;
  }
  // Without an option to choose the question could never be answered: it is not asked.
  if (std::find(enabled.begin(), enabled.begin() + options.count, 1) == enabled.begin() + options.count)
    return 0;
  int number = -1;
  int defaultIndex = -1;
  // The bounds keep a stored index from an unrelated or longer list from being offered as the
  // default; -1 stands for none.
  if (sscanf(value, "%d", &number) == 1 && number >= 0 && number < options.count)
    defaultIndex = number;
  int answer = input.askChoice(field.label, defaultIndex, options, enabled.data());
  if (answer >= 0 && answer < options.count)
    storeNumber(installer, field.variable, answer);
  return 1;
}

// Turns the content list into variable names, has the evaluator work out the space for them, and
// shows one line per resulting entry. It stores nothing.
int DiskSpaceField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  DynArray<SharedString> names;
  DynArray<SharedString> pieces;
  splitString(field.content, ';', pieces, 0);
  for (int i = 0; i < pieces.count; ++i) {
    // The names may be written as references; the evaluator takes the bare names.
    std::string name = pieces.items[i].c_str() ? pieces.items[i].c_str() : "";
    // The trim works in place on a null-terminated char array, so the name goes through a writable
    // copy.
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    trimWhitespace(text.data());
    name = text.data();
    // " [DIR] " is trimmed and then becomes "DIR"; "[]" becomes empty and is dropped below. The
    // size test keeps a lone "[" from making size() - 2 wrap around.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
      name = name.substr(1, name.size() - 2);
    if (!name.empty())
      names.append(SharedString(name.c_str()));
  }
  if (!conditionHolds(field, installer) || names.count == 0)
    return 0;
  DiskSpaceEvaluator *evaluator = installer.getDiskSpaceEvaluator();
  if (!evaluator)
    return 0;
  ErrorRef error;
  DynArray<DiskSpaceRequirement> entries;
  evaluator->evaluateDiskSpace(error, names, entries);
  StringBuilder lines;
  for (int i = 0; i < entries.count; ++i) {
    const DiskSpaceRequirement &entry = entries.items[i];
    char line[2048];
    snprintf(line, sizeof line, "%s : Free space %s, Required space %s",
             entry.directory.c_str() ? entry.directory.c_str() : "", InstallerFileUtils::formatSize(entry.free).c_str(),
             InstallerFileUtils::formatSize(entry.required).c_str());
    if (i > 0)
      lines.append("\n");
    lines.append(line);
  }
  // A failed evaluation that produced no entry shows nothing.
  if (entries.count > 0)
    input.showText(lines.c_str() ? lines.c_str() : "");
  return 1;
}

int ParameterField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  if (!conditionHolds(field, installer))
    return 0;
  char value[512];
  currentValue(installer, field.variable, value, sizeof value);
  // The raw value is not printed directly: installParameterText turns it into display text
  // according to the parameter kind read from the content.
  char shown[512];
  installParameterText(field, installParameterKind(field.content), value, shown, sizeof shown);
  StringBuilder line;
  line.append(field.label).append(": ").append(shown);
  input.printText(line.c_str() ? line.c_str() : "");
  return 0;
}

int LinkTextField::run(const DialogFieldDesc &field, InputProvider &input, InstallExchangeInfo &installer) {
  if (!conditionHolds(field, installer) || !field.content[0])
    return 0;
  // The pieces alternate between plain words and link words; the k-th link takes action k.
  DynArray<SharedString> pieces, actions;
  // "See {manual} or {notes}" splits into "See ", "manual", " or ", "notes": even positions are
  // plain words, odd ones links. Empty pieces must be kept, or content that starts with a link
  // would lose this parity.
  splitStringAtAnyOf(field.content, "{}", pieces, kSplitKeepEmpty | kSplitEmptyAsText);
  splitString(field.description, ';', actions, kSplitKeepEmpty | kSplitEmptyAsText);
  StringBuilder line;
  int link = 0;
  for (int i = 0; i < pieces.count; ++i) {
    const char *piece = pieces.items[i].c_str();
    if (!piece || !*piece)
      continue;
    line.append(piece);
    if (i % 2 == 0)
      continue;
    if (link < actions.count) {
      // Copied with its terminator because the trim needs writable text; the prefix test then
      // ignores leading blanks around the action.
      std::vector<char> action(actions.items[link].c_str(),
                               actions.items[link].c_str() + strlen(actions.items[link].c_str()) + 1);
      trimWhitespace(action.data());
      if (strncmp(action.data(), "URL:", 4) == 0 && action[4])
        line.append(" <").append(action.data() + 4).append(">");
    }
    ++link;
  }
  input.printText(line.c_str() ? line.c_str() : "");
  return 0;
}

namespace {

// The object is handed out as a base pointer, which is why ConsoleField needs its virtual
// destructor.
template <class Form> std::unique_ptr<ConsoleField> makeForm() { return std::unique_ptr<ConsoleField>(new Form); }

} // namespace

// The switch is generated from the DIALOG_FIELD_KINDS table: each row becomes one case that
// creates the class in its console column. A new row therefore needs a default-constructible
// ConsoleField there, and two rows with the same kind do not compile.
std::unique_ptr<ConsoleField> makeConsoleField(int kind) {
  switch (kind) {
#define CONSOLE_FIELD_FORM(type, kind, value, secret, trimmed, parameter, console, graphical)                          \
  case kind:                                                                                                           \
    return makeForm<console>();
    DIALOG_FIELD_KINDS(CONSOLE_FIELD_FORM)
#undef CONSOLE_FIELD_FORM
  default:
    return nullptr;
  }
}

} // namespace ConsoleInterface

/*
 * Carries out the description's CommandLineOverrides element: it shows messages for given or
 * missing options, checks option values and rejects options outside a filter.
 * executeCommandLineOverrides walks the element's children twice, first collecting the names of
 * the filters, then passing each Argument to handleArgumentOverride, which adds its own names to
 * the same set. The command line is checked against that set only after both passes. A message
 * that is to end the run hands the front end an exit code and leaves an error of code 1, at which
 * the remaining steps are skipped.
 */
#include "engine/commandline/CommandLineOverrides.h"

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/HashTable.h"
#include "foundation/Numbers.h"
#include "foundation/TextUtils.h"

#include <cstring>
#include <memory>

const char *const kUnrecognizedArgumentsBody = "Unrecognized command line arguments: ";

namespace {

bool isEmpty(const char *text) { return !text || !text[0]; }

// Folds only A to Z, so the result does not depend on the locale and bytes outside ASCII must
// match exactly. Both texts must hold at least `length` characters, which isListedValue ensures by
// comparing the lengths first.
bool equalsIgnoringCase(const char *a, const char *b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// Whether `value` equals (ASCII case ignored) one of the ';'-separated entries of `list`.
bool isListedValue(const char *list, const char *value) {
  size_t valueLength = strlen(value);
  for (const char *entry = list;;) {
    const char *end = strchr(entry, ';');
    size_t length = end ? static_cast<size_t>(end - entry) : strlen(entry);
    // An entry matches only as a whole: in the list "full;min" the value "MIN" matches the second
    // entry and "mi" matches none. Spaces around an entry count as part of it.
    if (length == valueLength && equalsIgnoringCase(entry, value, length))
      return true;
    if (!end)
      return false;
    entry = end + 1;
  }
}

// Option names are case-insensitive: a filter admits "-GUI" when it lists "gui".
bool isAdmitted(const StringHashSet &admitted, const char *name) {
  if (admitted.contains(name))
    return true;
  // The direct lookup may miss a name written in another letter case, so the stored keys are then
  // compared one by one without regard to case.
  for (uint32_t bucket = admitted.first(); bucket != admitted.bucketCount; bucket = admitted.next(bucket))
    if (_stricmp(admitted.buckets[bucket].key, name) == 0)
      return true;
  return false;
}

// The result is null when the child is missing, and otherwise points at the tag's own text, which
// is not copied.
const char *childText(const PXML &document, int parent, const char *name) {
  int index = document.FindChild(parent, name, -1);
  const XmlTag *tag = document.tagAt(index);
  return tag ? tag->text : nullptr;
}

// Ends the run only when `exitCode` has text: the front end then receives the number and `error`
// gets code 1. Without an exit code `error` stays empty, so the caller goes on to the next
// Argument even after a failed check.
void showOverrideMessage(Installer &installer, ErrorRef &error, InstallerUI *ui, const char *body, const char *title,
                         const char *exitCode, int detailsMask, bool isError) {
  error.reset();
  SharedString text;
  if (body)
    installer.expandVariables(body, text, false);
  SharedString caption;
  if (title)
    installer.expandVariables(title, caption, false);
  ui->showMessage(text.c_str() ? text.c_str() : "", title ? caption.c_str() : nullptr, isError ? 2 : 0,
                  detailsMask & kOverrideUntitled);
  if (isEmpty(exitCode))
    return;
  ui->setExitCode(parseDecimalInt(exitCode));
  error = makeError(nullptr, 1, nullptr);
}

// One Argument element; `admitted` (may be null) receives its names.
void handleArgumentOverride(Installer &installer, ErrorRef &error, InstallerUI *ui, int argumentTag,
                            StringHashSet *admitted) {
  error.reset();
  const XmlTag *tag = installer.getDescription().tagAt(argumentTag);
  if (!tag || !tag->attributes || tag->attributes->count() == 0)
    return;
  if (installer.evaluateCondition(installer.getDescription().GetAttribute(argumentTag, "Condition")) != 1)
    return;
  const char *name = installer.getDescription().GetAttribute(argumentTag, "Name");
  const char *action = installer.getDescription().GetAttribute(argumentTag, "Action");
  if (isEmpty(name) || isEmpty(action))
    return;
  const char *shortName = installer.getDescription().GetAttribute(argumentTag, "ShortName");
  // The names are admitted before the option is looked up and whatever the action is, so an
  // applying Argument with a Name and an Action needs no Arg entry in a filter.
  if (admitted) {
    admitted->insert(name);
    if (!isEmpty(shortName))
      admitted->insert(shortName);
  }
  const char *details = installer.getDescription().GetAttribute(argumentTag, "Details");
  // The mask is tested with kOverrideUntitled and kOverrideRequired, so the order of the words in
  // this list and the values of those bits belong together.
  int mask = details ? static_cast<int>(matchListEntries(details, "untitled;required", ';')) : 0;

  int found = installer.getCommandLineOptions() ? installer.getCommandLineOptions()->find(name) : -1;
  // ShortName is tried only when the option was not given under its Name.
  if (found < 0 && !isEmpty(shortName) && installer.getCommandLineOptions())
    found = installer.getCommandLineOptions()->find(shortName);
  // An absent option matters only to a required Argument. Past this line, a negative `found` means
  // that a required option is missing.
  if (found < 0 && !(mask & kOverrideRequired))
    return;

  const char *body;
  const char *title = nullptr;
  // With a Body child, message and title both come from children. Without one, the element's own
  // text is the message and a Title child is not read.
  if (installer.getDescription().FindChild(argumentTag, "Body", -1) >= 0) {
    body = childText(installer.getDescription(), argumentTag, "Body");
    title = childText(installer.getDescription(), argumentTag, "Title");
  } else {
    body = tag->text;
  }
  const char *exitCode = installer.getDescription().GetAttribute(argumentTag, "ExitCode");
  // A missing required option is reported whatever the action is, and returning here keeps -1 from
  // reaching item(found) below.
  if (found < 0) {
    showOverrideMessage(installer, error, ui, body, title, exitCode, mask, true);
    return;
  }
  if (strcasecmp(action, "print") == 0) {
    if (isEmpty(body)) {
      installer.logConsole()->Print("WARNING: Empty message for command line override with name: %s", name);
      return;
    }
    showOverrideMessage(installer, error, ui, body, title, exitCode, mask, false);
  } else if (strcasecmp(action, "verify") == 0) {
    const char *values = installer.getDescription().GetAttribute(argumentTag, "Values");
    if (isEmpty(values)) {
      installer.logConsole()->Print("WARNING: Argument verification is missing Values attribute!");
      return;
    }
    const char *value = installer.getCommandLineOptions()->item(found)->value();
    // An option given without a value fails the check just like a value outside the list.
    if (!isEmpty(value) && isListedValue(values, value))
      return;
    showOverrideMessage(installer, error, ui, body, title, exitCode, mask, true);
  } else {
    installer.logConsole()->Print("WARNING: Unknown action was passed to a command line override: %s (arg: %s)", action,
                                  name);
  }
}

} // namespace

void executeCommandLineOverrides(Installer &installer, ErrorRef &error, InstallerUI *ui) {
  error.reset();
  if (installer.getDescription().tagCount() == 0) {
    error = makeError("Installer::executeCommandLineOverrides", -1,
                      "Incomplete initialization for command line overrides.");
    return;
  }
  if (!installer.getCommandLineOptions())
    return;
  int root = installer.getDescription().FindChild(-1, "QuirnGroupInstallation", -1);
  int overrides = root < 0 ? -1 : installer.getDescription().FindChild(root, "CommandLineOverrides", -1);
  if (overrides < 0)
    return;
  installer.setGraphicalRun(ui->isGraphical());

  DynArray<int> children;
  installer.getDescription().GetChildren(overrides, children);
  std::unique_ptr<StringHashSet> admitted;
  const char *title = nullptr;
  const char *body = kUnrecognizedArgumentsBody;
  bool listNames = true;
  // Filters are read first, wherever they stand among the children, because `admitted` must exist
  // before the Argument elements add their names. Applying filters share one set; the last
  // non-empty Title and Body win, while List is taken from the last applying filter alone.
  for (int i = 0; i < children.count; ++i) {
    const XmlTag *tag = installer.getDescription().tagAt(children.items[i]);
    if (strcmp(tag->name, "Filter") != 0 ||
        installer.evaluateCondition(installer.getDescription().GetAttribute(tag->index, "Condition")) != 1)
      continue;
    // Null means that no filter applies and the options are not checked at all. The set is created
    // even for a filter without Arg children, and an empty set rejects each named option except
    // "bin".
    if (!admitted)
      admitted.reset(new StringHashSet());
    DynArray<int> parts;
    installer.getDescription().GetChildren(tag->index, parts);
    for (int k = 0; k < parts.count; ++k) {
      const XmlTag *part = installer.getDescription().tagAt(parts.items[k]);
      if (strcmp(part->name, "Arg") != 0)
        continue;
      if (isEmpty(part->text)) {
        installer.logConsole()->Print("WARNING: Empty argument filter passed.");
        continue;
      }
      admitted->insert(part->text);
    }
    const char *text = childText(installer.getDescription(), tag->index, "Title");
    if (!isEmpty(text))
      title = text;
    text = childText(installer.getDescription(), tag->index, "Body");
    if (!isEmpty(text))
      body = text;
    listNames = installer.evaluateCondition(installer.getDescription().GetAttribute(tag->index, "List")) == 1;
  }

  for (int i = 0; i < children.count; ++i) {
    const XmlTag *tag = installer.getDescription().tagAt(children.items[i]);
    if (strcmp(tag->name, "Argument") == 0) {
      handleArgumentOverride(installer, error, ui, tag->index, admitted.get());
      // Once an Argument has ended the run, the later ones and the filter check are skipped.
      if (error)
        return;
    } else if (strcmp(tag->name, "Static") != 0 && strcmp(tag->name, "Filter") != 0) {
      installer.logConsole()->Print("WARNING: Unrecognized tag in <CommandLineOverrides>: %s", tag->name);
    }
  }

  if (!admitted)
    return;
  SharedString rejected;
  int rejectedCount = 0;
  for (int i = 0; i < installer.getCommandLineOptions()->count(); ++i) {
    const char *name = installer.getCommandLineOptions()->item(i)->name();
    // Options without a name and "bin" pass whatever the filters list.
    if (isEmpty(name) || _stricmp(name, "bin") == 0 || isAdmitted(*admitted, name))
      continue;
    if (rejectedCount++ > 0)
      rejected.append(", ");
    rejected.append(name);
  }
  if (rejectedCount == 0)
    return;
  SharedString caption;
  if (title)
    installer.expandVariables(title, caption, false);
  SharedString text;
  // The rejected names are appended after the expansion, so text from the command line is not
  // itself expanded. For the rejected options foo and bar the added line is "foo, bar", indented
  // by two spaces.
  installer.expandVariables(body, text, false);
  if (listNames) {
    text.append("\n  ");
    text.append(rejected.c_str());
  }
  ui->showMessage(text.c_str() ? text.c_str() : "", title ? caption.c_str() : nullptr, 2, 0);
  ui->setExitCode(-2);
  error = makeError(nullptr, 1, nullptr);
}

// The reader of a DefValues element: the description's variable declarations and the answer
// file, with every source of a value.
#include "engine/variables/InstallerVariables.h"

#include "engine/description/TriggerDesc.h"
#include "engine/procedures/ActionLogTrust.h"
#include "engine/variables/VariablesContext.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/FileOperations.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Ignores case and is false for a null text. Data types are matched by prefix, so "registry_match"
// also begins with "registry".
bool beginsWith(const char *text, const char *prefix) { return text && _strnicmp(text, prefix, strlen(prefix)) == 0; }

bool isEmpty(const char *text) { return !text || !*text; }

// One Value element of a DefValues block while its sources are read.
struct DefaultValue {
  // Held by reference, like the context and the document, so a DefaultValue must not outlive the
  // readDefaultValues pass that builds it.
  InstallerVariables &variables;
  VariablesContext &context;
  const PXML &document;
  int index;
  const char *variableName;
  // The element's own text. Its meaning depends on the source (registry value name, path,
  // expression, program name), and it may be null, which many readers test first.
  const char *text;
  const char *defaultText;
  const char *useOld;
  const char *recalculate;
  // A snapshot of the value taken before the element's sources run, at most 1023 characters. A
  // reader that stores a new value does not change it.
  char current[1024];
  // The name could be resolved before the sources ran, even if to an empty value.
  bool exists;
  // The variable exists and the UseOld condition holds. Several readers honour this; others, such
  // as the program check and the command line, overwrite the value regardless.
  bool keepOld;
  int flags;
  std::string *unexpanded; // where a "value" element that cannot be expanded is reported

  const char *attribute(const char *name) const { return document.GetAttribute(index, name); }
  PConsole *log() const { return context.messageLog(); }
  // Gives the default alone: value and expression are passed as null, and kKeepFlags stands in for
  // the flags.
  void setDefault(const char *value) {
    variables.setVariableByPath(variableName, nullptr, nullptr, InstallerVariable::kKeepFlags, value);
  }
  // The value becomes the default and, unless the previous installation's value is kept, the value.
  void store(const char *value) {
    // The default is recorded even when the old value stays.
    setDefault(value);
    if (!keepOld)
      variables.setVariable(variableName, value);
  }
  // Uses the Default attribute when a lookup found nothing, but not over a value the variable held
  // before the sources ran.
  void fallBack() {
    if (defaultText && !current[0])
      store(defaultText);
  }
};

// Looks the element's text up under RegPlace and RegKey. Without either attribute the variable
// stays as the first pass left it.
void readRegistry(DefaultValue &value) {
  const char *place = value.attribute("RegPlace");
  const char *key = value.attribute("RegKey");
  if (!place || !key)
    return;
  // The size must agree with the 8192 passed to the lookup below.
  std::vector<char> read(8192);
  int result =
      value.context.readRegistryDefault(place, key, value.text, read.data(), 8192, value.attribute("PreferredKey"));
  // 0 is success here; any other result counts as nothing found.
  if (result == 0)
    value.store(read.data());
  else
    value.fallBack();
}

// Finds the value through a key chosen by MatchKey, MatchValueName and MatchValue. For this type
// readRegistry has already run on the same element, so this result is stored over the earlier one.
void readRegistryMatch(DefaultValue &value) {
  PConsole *log = value.log();
  const char *place = value.attribute("RegPlace");
  const char *key = value.attribute("RegKey");
  const char *matchKey = value.attribute("MatchKey");
  if (isEmpty(place) || isEmpty(key) || isEmpty(matchKey)) {
    log->Print("WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry "
               "value extraction (Variable: [%s])",
               value.variableName);
    return;
  }
  ErrorRef error;
  SharedString found;
  value.context.readRegistryMatchDefault(error, found, place, key, matchKey, value.text,
                                         value.attribute("MatchValueName"), value.attribute("MatchValue"));
  // Code 2 is not logged but handled below like an empty result, with the default. Any other error
  // is logged and leaves the variable alone, default included.
  if (error && getErrorCode(error) != 2) {
    SharedString reason = errorChainToString(error);
    log->Print("ERROR: Failed reading registry for registry_match value: %s",
               reason.c_str() ? reason.c_str() : "<unknown>");
  } else if (!error && !isEmpty(found.c_str())) {
    value.store(found.c_str());
  } else {
    value.fallBack();
  }
}

// Takes the variable's value from another application's installation log. Every way of not getting
// it (no AppName, no log, a refused log, no such variable) ends at the Default attribute.
void readInstallVariable(DefaultValue &value) {
  const char *appName = value.attribute("AppName");
  if (appName && value.text) {
    char path[kPathBufferSize];
    char read[1024];
    if (value.context.applicationLogPath(appName, path, sizeof path) && fileExists(path)) {
      // Only the application's own log that no ordinary user could have changed is read.
      PinnedFile pin;
      // The read below goes through the pin rather than the path, so it concerns the file that was
      // checked. The pin must stay in scope until that read is done.
      ErrorRef refused = pinActionLog(pin, path, appName);
      if (refused) {
        value.log()->Print("ERROR: The value of %s is not read from the installation log of \"%s\": %s",
                           value.variableName, appName, errorChainToString(refused).c_str());
      } else if (InstallerVariables::readLogVariable(pin, value.text, read, sizeof read)) {
        value.store(read);
        // Leaves before the default below, which would otherwise replace the value just read.
        return;
      }
    }
  }
  if (value.defaultText)
    value.store(value.defaultText);
}

// The value becomes "1" when the application named by the text is installed, else the Default,
// else "0". It is set without regard to keepOld, since it describes the present state of the
// machine.
void readInstalledApplication(DefaultValue &value) {
  if (!value.text)
    return;
  const char *defaultText = value.defaultText;
  if (defaultText)
    value.setDefault(defaultText);
  value.variables.setVariable(value.variableName, value.context.isApplicationInstalled(value.text) ? "1"
                                                  : defaultText                                    ? defaultText
                                                                                                   : "0");
}

// Why the dollar expression does not expand: the first '$' without a name or with a name that
// nothing defines, else its length.
std::string whyUnexpanded(InstallerVariables &variables, const char *text) {
  // '$' counts as a name character, so "$$PATH" yields the name "$PATH", the form that refers to
  // the process environment. The cast matters because isalnum is undefined for negative char
  // values.
  auto nameCharacter = [](char c) { return c == '$' || c == '_' || isalnum(static_cast<unsigned char>(c)); };
  // Takes the references one by one. In "$A-$B" the first name is "A"; if it resolves, the search
  // goes on from the '-' and finds "$B".
  for (const char *p = strchr(text, '$'); p; p = strchr(p, '$')) {
    const char *end = p + 1;
    while (*end && nameCharacter(*end))
      ++end;
    std::string name(p + 1, end);
    // For example "5$ off", where a blank follows the '$'.
    if (name.empty())
      return "a '$' is followed by no name";
    // A null buffer of size 0 asks just whether the name resolves; -1 means it does not. Names of
    // 1024 characters or more are rejected before the lookup.
    if (name.size() >= 1024 || variables.resolveVariableReference(name.c_str(), nullptr, 0) == -1)
      return "$" + name + " names no variable";
    // `end` is past the '$' and cannot stand on another one, so each round moves forward and the
    // loop ends.
    p = end;
  }
  // Every name resolved, so what remains is the size of the buffer in readExpression. This holds
  // because the function is called after an expansion has failed.
  return "the expanded value is longer than 1023 characters";
}

// Expands the dollar references of the text and stores the result as value and default, with the
// unexpanded text as the expression. It also decides whether the variable is marked for
// recalculation.
void readExpression(DefaultValue &value) {
  const char *text = value.text;
  char expanded[1024];
  if (!value.variables.expandVariableExpression(text ? text : "", expanded, sizeof expanded)) {
    // One string serves the whole DefValues element, so the first failure is kept and later ones
    // do not overwrite it.
    if (value.unexpanded && value.unexpanded->empty())
      *value.unexpanded = std::string("the value \"") + text + "\" of " + value.variableName +
                          " is read as an expression, and " + whyUnexpanded(value.variables, text) +
                          " (DataType=\"text\" gives a value as it is written)";
    return;
  }
  bool mark = false;
  if (value.recalculate && value.recalculate[0] != '0') {
    // With an old value in play, the variable is marked when that value equals what the expression
    // gives now. An old value that differs is left unmarked, so recalculation does not replace it.
    if (value.exists && value.useOld && value.useOld[0] != '0') {
      char left[1024];
      char right[1024];
      // sanitizePath edits in place, so it works on copies: `current` and `expanded` are still
      // needed as they are below. Differences that it evens out do not count in the comparison.
      copyStringBounded(left, value.current, sizeof left);
      copyStringBounded(right, expanded, sizeof right);
      sanitizePath(left);
      sanitizePath(right);
      mark = strncmp(left, right, sizeof left) == 0;
    } else {
      // There is no old value to protect, so the request is followed as it stands.
      mark = true;
    }
  }
  // Bit 0 is decided by `mark` alone, whatever the element's flags held; the other bits pass
  // through. Flags 5 (recalculate and temporary) with no mark become 4.
  int valueFlags = (value.flags & ~InstallerVariable::kRecalculate) | (mark ? InstallerVariable::kRecalculate : 0);
  // Null is passed as the value when a non-empty old value is kept; an empty old value is replaced
  // even then. Expression, flags and default are passed in both cases.
  value.variables.setVariableByPath(value.variableName, !value.keepOld || !value.current[0] ? expanded : nullptr,
                                    text ? text : "", valueFlags, expanded);
}

// The value as written: the attribute "Text" (which keeps outer blanks) or else the element's
// text, with no reference expanded and no separator squeezed. The variable keeps the element's
// flags.
void readText(DefaultValue &value) {
  // An attribute that is present but empty counts, so Text="" gives an empty value instead of the
  // element's text.
  const char *text = value.attribute("Text");
  if (!text)
    text = value.text;
  if (!text)
    return;
  InstallerVariables &variables = value.variables;
  const char *stored = value.keepOld && value.current[0] ? nullptr : text;
  // kVerbatim is added for this call so that the text is stored as written, and the element's own
  // flags are put back below. With Flags="temporary" the call gets 6 and the variable ends with 4.
  variables.setVariableByPath(value.variableName, stored, "", value.flags | InstallerVariable::kVerbatim, text);
  int index = variables.findVariableIndex(value.variableName);
  // The lookup is by plain name, so environment names ('$') and names with a path ('/') are left
  // out, as is a name that was not found.
  if (index >= 0 && value.variableName[0] != '$' && !strchr(value.variableName, '/'))
    variables.at(index).flags = value.flags;
}

// Expands the text by substituteVariables and falls back to the Default attribute when the result
// is empty or the expansion fails. The text is stored as the expression.
void readExpandedVariable(DefaultValue &value) {
  InstallerVariables &variables = value.variables;
  PConsole *log = value.log();
  const char *text = value.text;
  const char *defaultText = value.defaultText;
  const char *variableName = value.variableName;
  if (!text)
    return;
  // The kept value is not touched, but the expression, flags and default still come from this
  // element.
  if (value.keepOld) {
    variables.setVariableByPath(variableName, nullptr, text, value.flags, defaultText);
    return;
  }
  char substituted[kPathBufferSize];
  // A result above 0 is success: it is the size needed, including the terminating NUL, so even an
  // empty text gives 1.
  if (variables.substituteVariables(text, substituted, sizeof substituted, defaultText != nullptr) > 0) {
    variables.setVariableByPath(variableName, substituted[0] || !defaultText ? substituted : defaultText, text,
                                value.flags, defaultText);
  } else if (defaultText) {
    // The default may hold references too and is expanded in its turn.
    if (variables.substituteVariables(defaultText, substituted, sizeof substituted, false) > 0 || !*defaultText)
      variables.setVariableByPath(variableName, substituted, text, value.flags, defaultText);
    else
      log->Print("WARNING: Could not expand default variable: %s with expression: %s", variableName, text);
  } else {
    log->Print("WARNING: Could not expand variable (and no default provided): %s with expression: %s", variableName,
               text);
  }
}

// Sets "1" or "0" for whether the program named by the text is running. Neither an old value nor
// the Default attribute has a say in it.
void readRunningProgram(DefaultValue &value) {
  char directory[kPathBufferSize];
  const char *folder = value.attribute("Directory");
  // A Directory that is missing, empty or cannot be expanded is passed on as null, not as an empty
  // path.
  bool haveDirectory =
      folder && *folder && value.variables.substituteVariables(folder, directory, sizeof directory, true) > 0;
  if (haveDirectory)
    sanitizePath(directory);
  value.variables.setVariable(
      value.variableName, value.context.isProgramRunning(value.text, haveDirectory ? directory : nullptr) ? "1" : "0");
}

// Takes the value from the options the program was run with. A given option is set directly and so
// wins over a kept old value; the element's text serves when the option is absent.
void readCommandLineArgument(DefaultValue &value) {
  const CommandLineOptionList *options = value.context.runOptions();
  if (!options)
    return;
  const char *argName = value.attribute("ArgName");
  const char *argAlias = value.attribute("ArgAlias");
  // Walks through all occurrences, each search resuming from the last hit, so that a repeated
  // option counts with its last one.
  auto lastOf = [options](const char *name) {
    int found = -1;
    for (int at = options->find(name, -1); at >= 0; at = options->find(name, at))
      found = at;
    return found;
  };
  // The variable's own name is the option name unless ArgName gives another.
  int position = lastOf(argName ? argName : value.variableName);
  if (!isEmpty(argAlias)) {
    int aliasPosition = lastOf(argAlias);
    // Name and alias compete by position. With the name at 1 and 4 and the alias at 3, the option
    // at 4 is used.
    if (aliasPosition > position)
      position = aliasPosition;
  }
  if (position >= 0) {
    const char *given = options->item(position)->value();
    // An option given without a value works as a switch and reads as "1".
    value.variables.setVariable(value.variableName, isEmpty(given) ? "1" : given);
  } else if (value.text) {
    value.store(value.text);
  }
}

// The value becomes the expanded path itself when the file exists, otherwise the Default or "0". A
// condition can thus test for "0" while other texts use the path.
void readFileCheck(DefaultValue &value) {
  if (!value.text)
    return;
  char path[kPathBufferSize];
  if (!value.variables.expandVariableExpression(value.text, path, sizeof path))
    return;
  sanitizePath(path);
  const char *fallback = value.defaultText ? value.defaultText : "0";
  if (fileExists(path)) {
    value.variables.setVariable(value.variableName, path);
    value.setDefault(fallback);
  } else {
    value.variables.setVariable(value.variableName, fallback);
    // The first pass skips a variable whose UseOld holds, so its default has not been set yet.
    if (value.keepOld) {
      value.setDefault(fallback);
      if (value.log())
        value.log()->Print("WARNING: File check variables should NOT be used from previous installations!");
    }
  }
}

// An environment variable that is defined but empty still counts and gives an empty value.
// Undefined gives the Default attribute, or else an empty value.
void readEnvironmentVariable(DefaultValue &value) {
  const char *defaultText = value.defaultText;
  if (defaultText)
    value.setDefault(defaultText);
  SharedString environment;
  bool defined = value.text && getEnvironmentVariableUtf8(value.text, environment);
  value.variables.setVariable(value.variableName, defined ? environment.c_str() : defaultText ? defaultText : "");
}

// Reads a piece of data, addressed by the element's text, from the description of the installed
// application AppName.
void readApplicationXmlData(DefaultValue &value) {
  PConsole *log = value.log();
  const char *appName = value.attribute("AppName");
  if (isEmpty(appName) || isEmpty(value.text)) {
    log->Print("WARNING: Missing AppName attribute or data path for initializing value %s", value.variableName);
    return;
  }
  const char *defaultText = value.defaultText;
  if (defaultText)
    value.setDefault(defaultText);
  ErrorRef error;
  SharedString found;
  value.context.installedDescriptionData(error, appName, value.text, found);
  // A failure is logged and does not end the read: `found` is tested next, and the default takes
  // over if it is empty.
  if (error) {
    SharedString reason = errorChainToString(error);
    log->Print("WARNING: Failed extracting data from application XML: %s",
               reason.c_str() ? reason.c_str() : "<Unknown>");
  }
  if (!isEmpty(found.c_str()))
    value.variables.setVariable(value.variableName, found.c_str());
  else if (defaultText)
    value.variables.setVariable(value.variableName, defaultText);
}

// What a variable holds before its sources are read.
enum class Initial { kText, kDefault, kZero, kDefaultOrZero };

struct ValueSource {
  const char *dataType; // compared with the start of the DataType attribute, without regard to case
  Initial initial;
  void (*read)(DefaultValue &value);
};

// Every source whose type begins the DataType is read, in this order ("registry_match" reads
// the "registry" source first); the initial value is the first matching source's.
const ValueSource kValueSources[] = {
    {"registry", Initial::kDefault, &readRegistry},
    {"registry_match", Initial::kDefault, &readRegistryMatch},
    {"installvar", Initial::kText, &readInstallVariable},
    {"install_app", Initial::kText, &readInstalledApplication},
    {"value", Initial::kText, &readExpression},
    {"text", Initial::kText, &readText},
    {"expandvar", Initial::kText, &readExpandedVariable},
    {"checkproc", Initial::kZero, &readRunningProgram},
    {"cmdlinearg", Initial::kText, &readCommandLineArgument},
    {"checkfile", Initial::kDefaultOrZero, &readFileCheck},
    {"envvar", Initial::kText, &readEnvironmentVariable},
    {"install_xml_data", Initial::kText, &readApplicationXmlData},
};

// Gives the default that the first pass assigns. "CheckFile" without a Default gives "0"; a null
// or unknown type gives the element's text. The result may be null, and the first pass then sets
// nothing.
const char *initialValue(const char *dataType, const char *text, const char *defaultText) {
  for (const ValueSource &source : kValueSources) {
    if (!beginsWith(dataType, source.dataType))
      continue;
    switch (source.initial) {
    case Initial::kText:
      return text;
    case Initial::kDefault:
      return defaultText;
    case Initial::kZero:
      return "0";
    case Initial::kDefaultOrZero:
      return defaultText ? defaultText : "0";
    }
  }
  return text;
}

} // namespace

// Returns null when the document may serve as an answer file, else the reason for refusing it. A
// document without DefValues is not refused here; readDefaultValues answers that with -1.
const char *InstallerVariables::answerFileRefusal(const PXML &document) {
  int root = document.FindTag("DefValues", -1);
  if (root < 0)
    return nullptr;
  DynArray<int> children;
  document.GetChildren(root, children);
  for (int i = 0; i < children.count; ++i) {
    const XmlTag *tag = document.tagAt(children.items[i]);
    if (!tag || !tag->name || _stricmp(tag->name, "Value") != 0)
      return "it holds an element other than Value";
    const char *dataType = document.GetAttribute(children.items[i], "DataType");
    // The whole type is compared, although sources are chosen by prefix: a type such as "value2"
    // would be read as "value" but is refused here.
    if (!dataType || (_stricmp(dataType, "value") != 0 && _stricmp(dataType, "text") != 0))
      return "a Value reads a source other than its own text (DataType must be \"value\" or \"text\")";
  }
  return nullptr;
}

// Returns -1 without a DefValues element, else 0, even if single elements were skipped with a
// warning. Two passes let an expression refer to a variable that is declared further down.
int InstallerVariables::readDefaultValues(const PXML &document, std::string *unexpanded) {
  // Must be reset on every way out, including the early return below.
  readingDefaults = true;
  int root = document.FindTag("DefValues", -1);
  if (root < 0) {
    readingDefaults = false;
    return -1;
  }
  DynArray<int> children;
  document.GetChildren(root, children);
  auto attribute = [&document](int index, const char *name) { return document.GetAttribute(index, name); };
  // A missing condition does not hold, and any result other than 0 does. The Condition attribute
  // is tested separately because its absence means the element applies.
  auto holds = [this](const char *condition) { return condition && evaluateCondition(condition) != 0; };

  // Pass 1: every variable exists, with its initial default and an empty value.
  for (int i = 0; i < children.count; ++i) {
    int index = children.items[i];
    const XmlTag *tag = document.tagAt(index);
    if (!tag || !tag->name || _stricmp(tag->name, "Value") != 0)
      continue;
    const char *useOld = attribute(index, "UseOld");
    const char *condition = attribute(index, "Condition");
    // A variable whose old value is wanted is passed over, as the empty value set below would wipe
    // it out.
    if (holds(useOld) || (condition && evaluateCondition(condition) == 0))
      continue;
    const char *dataType = attribute(index, "DataType");
    const char *variableName = attribute(index, "Name");
    const char *initial = initialValue(dataType, tag->text, attribute(index, "Default"));
    // A '$' name is the process environment: an empty value here would remove it.
    if (initial && variableName && variableName[0] != '$')
      setVariableByPath(variableName, "", "", 0, initial);
  }

  // Pass 2: the sources.
  DynArray<TriggerDesc> triggers;
  for (int i = 0; i < children.count; ++i) {
    int index = children.items[i];
    const XmlTag *tag = document.tagAt(index);
    const char *tagName = tag && tag->name ? tag->name : "";
    if (_stricmp(tagName, "Trigger") == 0) {
      const char *type = attribute(index, "Type");
      int kind;
      // A trigger without a Type is a VarChange.
      if (!type || _stricmp(type, "VarChange") == 0)
        kind = TriggerDesc::kVarChange;
      else if (_stricmp(type, "VarReset") == 0)
        kind = TriggerDesc::kVarReset;
      else {
        context.messageLog()->Print("WARNING: Unrecognized trigger type in DefValues: %s", type);
        continue;
      }
      const char *variable = attribute(index, "Variable");
      const char *value = attribute(index, "Value");
      // A VarChange needs the Value it is compared with; a VarReset needs just the Variable.
      if (variable && (kind != TriggerDesc::kVarChange || value)) {
        TriggerDesc trigger;
        trigger.evaluateOn = 255;
        trigger.type = kind;
        trigger.setTexts(variable, value, attribute(index, "Condition"));
        triggers.append(trigger);
      } else {
        context.messageLog()->Print("ERROR: Insufficient trigger attributes in DefValues!");
      }
      continue;
    }
    if (_stricmp(tagName, "Value") != 0) {
      context.messageLog()->Print("WARNING: Unrecognized tag type \"%s\" in <DefValues> tag!", tagName);
      continue;
    }
    const char *dataType = attribute(index, "DataType");
    const char *variableName = attribute(index, "Name");
    // The warning gives the position among the children, not the document index, and adds the name
    // if that is the part present.
    if (!dataType || !variableName) {
      context.messageLog()->Print(
          "WARNING: A variable in <DefValues> is missing %s%s%s attribute! (Value index: %d%s%s)",
          dataType ? "" : "\"Type\"", !dataType && !variableName ? " and " : "", variableName ? "" : "\"Name\"", i,
          !dataType && variableName ? " with name: " : "", !dataType && variableName ? variableName : "");
      continue;
    }
    const char *condition = attribute(index, "Condition");
    // Evaluated again in document order, so it sees the values that earlier elements have received
    // in this pass.
    if (condition && evaluateCondition(condition) == 0)
      continue;
    // The description's text or value as written, without a reference, is its own.
    const char *written =
        beginsWith(dataType, "text") && attribute(index, "Text") ? attribute(index, "Text") : tag->text;
    // Compares addresses: a different document, such as an answer file, never sets own values,
    // even with the same content. "Tools" in the description qualifies, "[DIR]" or "$DIR" does
    // not. It covers this element's sources and is cleared after them.
    settingOwnValues = &document == &context.descriptionDocument() &&
                       (beginsWith(dataType, "text") || beginsWith(dataType, "value")) &&
                       !(written && strpbrk(written, "[$"));
    // Initialized by position, so the order must follow the fields of DefaultValue.
    DefaultValue value{*this,
                       context,
                       document,
                       index,
                       variableName,
                       tag->text,
                       attribute(index, "Default"),
                       attribute(index, "UseOld"),
                       attribute(index, "Recalculate"),
                       "",
                       false,
                       false,
                       0,
                       unexpanded};
    // Must come before the sources, which rely on the state from before their own writes.
    value.exists = resolveVariableReference(variableName, value.current, sizeof value.current) >= 0;
    value.keepOld = value.exists && holds(value.useOld);
    // The order of the names must follow the flag bits: "recalculate" is 1, "verbatim" 2 and
    // "temporary" 4.
    value.flags = static_cast<int>(matchListEntries(attribute(index, "Flags"), "recalculate;verbatim;temporary", ';'));
    if (!isEmpty(value.recalculate) && evaluateCondition(value.recalculate) != 0)
      value.flags |= InstallerVariable::kRecalculate;
    // There is no stop at the first match, so a later source can overwrite what an earlier one
    // stored.
    for (const ValueSource &source : kValueSources)
      if (beginsWith(dataType, source.dataType))
        source.read(value);
    settingOwnValues = false;
  }
  readingDefaults = false;
  // Triggers run once all variables have their values and readingDefaults is off again, wherever
  // they stand in the element.
  if (triggers.count > 0)
    context.runDefaultTriggers(triggers);
  return 0;
}

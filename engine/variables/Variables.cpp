// The installer's variable list: lookup, setting, assignment, reset, defaults, the control
// variables and the VARIABLE_ options of the command line.
#include "engine/variables/InstallerVariables.h"

#include "engine/variables/VariablesContext.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kNameSize = sizeof(InstallerVariable::name);
constexpr int kTextSize = sizeof(InstallerVariable::value);

// Null `text` leaves the field's content alone, which lets an update change only the texts it was
// given; an empty text clears the field. All three text fields are bounded by the size of `value`.
// With `squeeze`, doubled separators are removed even from a text that was kept.
void storeText(char *field, const char *text, bool squeeze) {
  if (text)
    copyStringBounded(field, text, kTextSize);
  if (squeeze)
    removeDoubleSeparators(field);
}

} // namespace

InstallerVariables::InstallerVariables(VariablesContext &context) : context(context) {
  conditionBuffer = static_cast<char *>(calloc(1, static_cast<size_t>(conditionBufferSize)));
}

InstallerVariables::~InstallerVariables() { free(conditionBuffer); }

// A null name stores an empty one, which setControlVariable() takes as "this role has no
// variable".
void InstallerVariables::setControlVariableName(int role, const char *name) {
  if (role >= 0 && role < kControlRoleCount)
    copyStringBounded(controlNames[role], name ? name : "", sizeof controlNames[role]);
}

int InstallerVariables::findVariableIndex(const char *variableName) const {
  if (!variableName)
    return -1;
  // Searched from the end, so of two records with the same name the later one is found. Letter
  // case is ignored.
  for (int i = entries.count - 1; i >= 0; --i)
    if (_strnicmp(entries.items[i].name, variableName, kNameSize) == 0)
      return i;
  return -1;
}

// With kKeepFlags alone and no default or expression, an existing record keeps those two texts and
// its flags, except kRecalculate, which setVariableByPath() drops. A new record starts with no
// flags.
int InstallerVariables::setVariable(const char *variableName, const char *value) {
  return setVariableByPath(variableName, value, nullptr, InstallerVariable::kKeepFlags, nullptr);
}

// Sets a variable here, in an embedded installation or in the environment, depending on how the
// name is written. The return is 0 when a record was written and -1 otherwise, also for an
// environment variable, since that has no record in the list.
int InstallerVariables::setVariableByPath(const char *variableName, const char *value, const char *expression,
                                          int flags, const char *defaultValue) {
  if (!variableName || !*variableName)
    return -1;
  const char *slash = strchr(variableName, '/');
  // "app/NAME" goes to the installation with alias "app", which runs the same checks on "NAME".
  // Both sides of the slash must be non-empty. When the alias is unknown, the whole name, slash
  // included, is handled as a variable of this list.
  if (slash && slash != variableName && slash[1]) {
    SharedString app;
    app.assignN(variableName, static_cast<int>(slash - variableName));
    if (InstallerVariables *embedded = context.embeddedVariables(app.c_str()))
      return embedded->setVariableByPath(slash + 1, value, expression, flags, defaultValue);
  }
  if (variableName[0] == '$') {
    setEnvironmentVariableUtf8(variableName + 1, value ? value : defaultValue ? defaultValue : "");
    return -1;
  }
  // A reference with modifiers or a test is no variable name; looking it up as a reference
  // would find (and rename) another variable.
  if (strchr(variableName, ':') || variableName[0] == '?') {
    context.messageLog()->Print("WARNING: Variable name \"%s\" is not valid and can not be set", variableName);
    return -1;
  }
  // Predefined variables (answer -2) have no record, so an attempt to set one is refused before
  // the list is touched.
  if (getPredefinedVariable(variableName, nullptr, 0) == -2)
    return -1;
  // Looked up as it is stored, so a name longer than the field finds its earlier record.
  char storedName[kNameSize];
  copyStringBounded(storedName, variableName, kNameSize);
  int index = findVariableIndex(storedName);
  bool keep = (flags & InstallerVariable::kKeepFlags) != 0;
  // The flags that govern this call: those of the existing record when kKeepFlags is passed,
  // otherwise the caller's. So a record with kVerbatim keeps its doubled separators when
  // setVariable() gives it a new value.
  int effective = index >= 0 && keep ? entries.items[index].flags : flags & ~InstallerVariable::kKeepFlags;
  bool squeeze = (effective & InstallerVariable::kVerbatim) == 0;
  // A new record has no earlier texts to keep, so null arguments become empty ones, and a missing
  // value starts as the default. It returns without the recalculation that an update ends with.
  if (index < 0) {
    entries.resize(entries.count + 1);
    InstallerVariable &created = entries.items[entries.count - 1];
    created = InstallerVariable();
    created.flags = flags & ~InstallerVariable::kKeepFlags;
    copyStringBounded(created.name, variableName, kNameSize);
    storeText(created.defaultValue, defaultValue ? defaultValue : "", squeeze);
    storeText(created.value, value ? value : defaultValue ? defaultValue : "", squeeze);
    storeText(created.expression, expression ? expression : "", squeeze);
    created.own = settingOwnValues;
    return 0;
  }
  InstallerVariable &variable = entries.items[index];
  // The lookup ignores case, so this gives the record the spelling of the latest call.
  copyStringBounded(variable.name, variableName, kNameSize);
  storeText(variable.defaultValue, defaultValue, squeeze);
  storeText(variable.value, value, squeeze);
  // `own` tells how the current value was set, so a call that changes only the default or
  // expression leaves it alone.
  if (value)
    variable.own = settingOwnValues;
  storeText(variable.expression, expression, squeeze);
  int stored = effective & ~(InstallerVariable::kKeepFlags | InstallerVariable::kRecalculate);
  // kRecalculate survives only when both the effective flags and the caller's carry it. A plain
  // setVariable() passes kKeepFlags alone, so it ends recalculation for the variable. A caller
  // without kKeepFlags decides by its own flags, as `effective` is then taken from them.
  if (effective & flags & InstallerVariable::kRecalculate)
    stored |= InstallerVariable::kRecalculate;
  variable.flags = stored;
  recalculateVariables(index);
  return 0;
}

void InstallerVariables::setControlVariable(int role, const char *value) {
  if (role < 0 || role >= kControlRoleCount || !controlNames[role][0])
    return;
  setVariable(controlNames[role], value);
}

// Takes the name from between square brackets and the value from between single quotes, as in
// [NAME]='text'. If either is not found, nothing is set and the answer is -1.
int InstallerVariables::applyVariableAssignment(const char *text) {
  if (!text)
    return -1;
  char variableName[1024];
  char value[1024];
  if (!substringBetweenToBuffer(text, '[', ']', variableName, sizeof variableName) ||
      !substringBetweenToBuffer(text, '\'', '\'', value, sizeof value))
    return -1;
  return setVariable(variableName, value);
}

// Resolves only "app/NAME" references; a plain name gives -1 and is left to the caller. A
// non-negative result is an index into the child's list, not this one, so it must be used with
// `owner`. The owner is set as soon as the alias is known, even if the name then isn't found.
int InstallerVariables::findVariable(const char *variableName, char *buffer, int size, InstallerVariables **owner) {
  if (owner)
    *owner = nullptr;
  if (!variableName)
    return -1;
  const char *slash = strchr(variableName, '/');
  if (!slash || slash == variableName || !slash[1])
    return -1;
  SharedString app;
  app.assignN(variableName, static_cast<int>(slash - variableName));
  InstallerVariables *child = context.embeddedVariables(app.c_str());
  if (!child)
    return -1;
  if (owner)
    *owner = child;
  return child->resolveVariableReference(slash + 1, buffer, size);
}

int InstallerVariables::findVariableForUpdate(const char *variableName, char *buffer, int size,
                                              InstallerVariables **owner) {
  InstallerVariables *embedded = nullptr;
  int result = findVariable(variableName, buffer, size, &embedded);
  // An alias that exists but lacks the name falls through to this list, where the full reference
  // is tried. Testing `embedded` alone would report such a name as missing.
  if (embedded && result != -1) {
    if (owner)
      *owner = embedded;
    return result;
  }
  if (owner)
    *owner = this;
  return resolveVariableReference(variableName, buffer, size);
}

int InstallerVariables::getVariableDefault(const char *variableName, char *buffer, int size) {
  if (!variableName || !buffer)
    return -1;
  InstallerVariables *holder = nullptr;
  // The null buffer asks only for the index, because the text wanted is the default and not the
  // current value.
  int index = findVariable(variableName, nullptr, 0, &holder);
  if (index == -1) {
    holder = this;
    index = resolveVariableReference(variableName, nullptr, 0);
  }
  // An answer of -2 has no record and so no stored default; its resolved value is given instead.
  if (holder && index >= 0 && index < holder->entries.count)
    copyStringBounded(buffer, holder->entries.items[index].defaultValue, size);
  else if (index == -2)
    resolveVariableReference(variableName, buffer, size);
  return index;
}

// Mode 2 copies the stored default and leaves the flags alone. Other modes compute the value anew;
// mode 1 then turns recalculation on and the rest turn it off. References without a record are
// refused with -1.
int InstallerVariables::resetVariable(const char *variableName, int mode) {
  if (!variableName)
    return -1;
  InstallerVariables *holder = nullptr;
  int index = findVariableForUpdate(variableName, nullptr, 0, &holder);
  if (!holder || index < 0 || index >= holder->entries.count)
    return -1;
  InstallerVariable &variable = holder->entries.items[index];
  if (mode == 2) {
    copyStringBounded(variable.value, variable.defaultValue, kTextSize);
    return 0;
  }
  // Expanded with this installer's variables, also for a variable of an embedded installation.
  char value[kTextSize];
  // When no value can be computed the old one stays, but the flag is still changed below and the
  // result is 0.
  if (computeVariableValue(variable, value, sizeof value))
    copyStringBounded(variable.value, value, kTextSize);
  if (mode == 1)
    variable.flags |= InstallerVariable::kRecalculate;
  else
    variable.flags &= ~InstallerVariable::kRecalculate;
  return 0;
}

// Returns 1, with the names untouched, when the description has no control variable section.
// Otherwise each role gets its name or an empty one, and the result is 0 even if warnings were
// logged.
int InstallerVariables::readControlVariables() {
  const PXML &description = context.descriptionDocument();
  PConsole *log = context.messageLog();
  int root = description.FindTag("InstallerControlVariables", -1);
  if (root < 0)
    return 1;
  // The position in this table is the role number used for `controlNames`, so its order must match
  // the kControl constants.
  static const char *const roles[kControlRoleCount] = {
      "PreviousInstallation", "LegacyInstallation", "ShouldUninstall",
      "CustomizeSettings",    "ProgressDetails",    "InstallError",
      "UninstallError",       "DlgCondition",       "ExternalLegacyInstallation",
      "InstallationsCount",   "CleanupLogFile"};
  for (int role = 0; role < kControlRoleCount; ++role) {
    int child = description.FindChild(root, roles[role], -1);
    const XmlTag *tag = child >= 0 ? description.tagAt(child) : nullptr;
    if (tag && tag->text && *tag->text) {
      copyStringBounded(controlNames[role], tag->text, sizeof controlNames[role]);
      continue;
    }
    controlNames[role][0] = '\0';
    if (tag) {
      log->Print("WARNING: Missing tag data for variable specifier in the installation template. (tag %s)",
                 roles[role]);
      continue;
    }
    // Some roles matter only when the description has the part they serve. A missing
    // LegacyInstallation name, for example, is reported only if a LegacyApplication is described.
    bool warn = true;
    if (role == kControlLegacyInstallation)
      warn = description.FindPath(-1, "/QuirnGroupInstallation/ProductDesc/LegacyApplication") >= 0;
    else if (role == kControlExternalLegacyInstallation)
      warn = description.FindPath(-1, "/QuirnGroupInstallation/ProductDesc/ExternalLegacyApplication") >= 0;
    else if (role == kControlInstallationsCount || role == kControlCleanupLogFile)
      warn = description.FindTag("InstallationCleanup", -1) >= 0;
    if (warn)
      log->Print("WARNING: Missing control variable specifier in the installation template. (tag %s)", roles[role]);
  }
  return 0;
}

// Works in two passes: the first picks the options that count, the second sets the variables.
int InstallerVariables::applyVariableArguments() {
  const CommandLineOptionList *options = context.runOptions();
  if (!options || options->count() == 0)
    return 0;
  static const char kPrefix[] = "VARIABLE_";
  const int prefixLength = static_cast<int>(sizeof kPrefix) - 1;
  DynArray<StringIntPair> collected;
  for (int i = 0; i < options->count(); ++i) {
    const CommandLineOption *option = options->item(i);
    const char *optionName = option ? option->name() : nullptr;
    if (!optionName || _strnicmp(optionName, kPrefix, prefixLength) != 0 || !optionName[prefixLength])
      continue;
    const char *variableName = optionName + prefixLength;
    bool seen = false;
    // The first option of a given spelling wins: "-VARIABLE_X=1 -VARIABLE_X=2" sets X to 1.
    for (int j = 0; j < collected.count && !seen; ++j)
      seen = strcmp(collected.items[j].text.c_str(), variableName) == 0;
    if (seen)
      continue;
    StringIntPair entry;
    entry.text = SharedString(variableName);
    // The option's position is kept so that the second pass can fetch its value.
    entry.value = i;
    collected.append(entry);
  }
  for (int j = 0; j < collected.count; ++j) {
    const char *variableName = collected.items[j].text.c_str();
    const CommandLineOption *option = options->item(collected.items[j].value);
    // The option alone ("-VARIABLE_X") sets 1; a written value, empty ones too, is taken as it is.
    const char *value = option->value() && option->valueWritten() ? option->value() : "1";
    // Must come before setVariable(), which would create the record and hide that the name was
    // unknown. Predefined names (-2) are skipped, and unknown ones (-1) are entered in
    // `exclusionList` first.
    int index = resolveVariableReference(variableName, nullptr, 0);
    if (index == -2)
      continue;
    if (index == -1) {
      StringIntPair excluded;
      excluded.text = SharedString(variableName);
      excluded.value = 3;
      exclusionList.append(excluded);
    }
    setVariable(variableName, value);
    if (context.logDebugLevel() > 0)
      context.messageLog()->Print("  [ARG] -VARIABLE_%s=%s", variableName,
                                  isPasswordVariable(variableName) ? "********" : value);
  }
  return 0;
}

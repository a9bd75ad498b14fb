// The reader of a DefValues element: the description's variable declarations and the answer
// file, with every source of a value.
#include "engine/Installer.h"

#include "foundation/InstallerFileUtils.h"
#include "foundation/Paths.h"
#include "foundation/Numbers.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A prefix test that ignores case; null text gives false. Since it compares just the prefix,
// "registry" also accepts "registry_match".
bool beginsWith(const char *text, const char *prefix) {
  return text && _strnicmp(text, prefix, strlen(prefix)) == 0;
}

bool isEmpty(const char *text) { return !text || !*text; }

} // namespace

// Works in two passes over the children, so an expression in the second pass can refer to a
// variable declared further down. Returns -1 without a DefValues element and 0 otherwise, even
// when single entries were skipped with a warning. readingDefaults is set during both passes and
// cleared on either way out.
int Installer::readDefaultValues(const PXML &document) {
  readingDefaults = true;
  int root = document.FindTag("DefValues", -1);
  if (root < 0) {
    readingDefaults = false;
    return -1;
  }
  DynArray<int> children;
  document.GetChildren(root, children);
  auto attribute = [&document](int index, const char *name) { return document.GetAttribute(index, name); };
  // A missing condition is false, and a nonzero result is true, negative ones included.
  // runTriggers differs: it asks for at least 1.
  auto holds = [this](const char *condition) { return condition && evaluateCondition(condition) != 0; };

  // Pass 1: every variable exists, with its initial default and an empty value.
  for (int i = 0; i < children.count; ++i) {
    int index = children.items[i];
    const XmlTag *tag = document.tagAt(index);
    if (!tag || !tag->name || _stricmp(tag->name, "Value") != 0)
      continue;
    const char *useOld = attribute(index, "UseOld");
    const char *condition = attribute(index, "Condition");
    // A variable whose UseOld holds is left out, as the empty value would wipe the old one. It
    // also lets the second pass tell from the variable's existence whether there is an old value
    // to keep.
    if (holds(useOld) || (condition && evaluateCondition(condition) == 0))
      continue;
    const char *dataType = attribute(index, "DataType");
    const char *variableName = attribute(index, "Name");
    // For the registry, checkproc and checkfile types the element text names what to look up and
    // is no value itself, so the initial default comes from elsewhere. Other types start with the
    // element text, and without one nothing is declared here.
    const char *initial = tag->text;
    if (beginsWith(dataType, "registry"))
      initial = attribute(index, "Default");
    else if (beginsWith(dataType, "checkproc"))
      initial = "0";
    else if (beginsWith(dataType, "checkfile"))
      initial = attribute(index, "Default") ? attribute(index, "Default") : "0";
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
    // Triggers are just collected here and run after the last value is set, wherever they stand in
    // the element. Their conditions are therefore evaluated against the finished values.
    if (_stricmp(tagName, "Trigger") == 0) {
      const char *type = attribute(index, "Type");
      int kind;
      // A missing Type means VarChange.
      if (!type || _stricmp(type, "VarChange") == 0)
        kind = TriggerDesc::kVarChange;
      else if (_stricmp(type, "VarReset") == 0)
        kind = TriggerDesc::kVarReset;
      else {
        if (log)
          log->Print("WARNING: Unrecognized trigger type in DefValues: %s", type);
        continue;
      }
      const char *variable = attribute(index, "Variable");
      const char *value = attribute(index, "Value");
      // VarChange needs both Variable and Value; VarReset gets by with Variable.
      if (variable && (kind != TriggerDesc::kVarChange || value)) {
        TriggerDesc trigger;
        trigger.evaluateOn = 255;
        trigger.type = kind;
        trigger.setTexts(variable, value, attribute(index, "Condition"));
        triggers.append(trigger);
      } else if (log) {
        log->Print("ERROR: Insufficient trigger attributes in DefValues!");
      }
      continue;
    }
    if (_stricmp(tagName, "Value") != 0) {
      if (log)
        log->Print("WARNING: Unrecognized tag type \"%s\" in <DefValues> tag!", tagName);
      continue;
    }
    const char *dataType = attribute(index, "DataType");
    const char *variableName = attribute(index, "Name");
    if (!dataType || !variableName) {
      if (log)
        log->Print("WARNING: A variable in <DefValues> is missing %s%s%s attribute! (Value index: %d%s%s)",
                   dataType ? "" : "\"Type\"", !dataType && !variableName ? " and " : "",
                   variableName ? "" : "\"Name\"", i, !dataType && variableName ? " with name: " : "",
                   !dataType && variableName ? variableName : "");
      continue;
    }
    const char *condition = attribute(index, "Condition");
    // Evaluated anew in this pass, so it can see values that earlier entries have just set and may
    // differ from the result in the first pass.
    if (condition && evaluateCondition(condition) == 0)
      continue;
    const char *text = tag->text;
    const char *defaultText = attribute(index, "Default");
    const char *useOld = attribute(index, "UseOld");
    const char *recalculate = attribute(index, "Recalculate");
    // The value from before this entry changes anything. fallBack, the "value" type and the UseOld
    // decision all rely on this early reading.
    char current[1024] = "";
    bool exists = resolveVariableReference(variableName, current, sizeof current) >= 0;
    bool keepOld = exists && holds(useOld);
    // These flags matter for the "value" and "expandvar" types; store and setDefault pass
    // kKeepFlags instead.
    int flags = static_cast<int>(matchListEntries(attribute(index, "Flags"), "recalculate;verbatim;temporary", ';'));
    if (!isEmpty(recalculate) && evaluateCondition(recalculate) != 0)
      flags |= InstallerVariable::kRecalculate;
    // Sets the default in either case, but the value only when no old one is to be kept.
    auto store = [&](const char *value) {
      setVariableByPath(variableName, nullptr, nullptr, InstallerVariable::kKeepFlags, value);
      if (!keepOld)
        setVariable(variableName, value);
    };
    // Uses the Default attribute only if the variable had no value before this entry.
    auto fallBack = [&]() {
      if (defaultText && !current[0])
        store(defaultText);
    };
    auto setDefault = [&](const char *value) {
      setVariableByPath(variableName, nullptr, nullptr, InstallerVariable::kKeepFlags, value);
    };

    // The type tests are separate ifs, not a chain. A "registry_match" entry passes through this
    // block first and then through the next one, whose result comes last.
    if (beginsWith(dataType, "registry")) {
      const char *place = attribute(index, "RegPlace");
      const char *key = attribute(index, "RegKey");
      if (place && key) {
        std::vector<char> read(8192);
        int result = readRegistryValue(place, key, text, read.data(), 8192, attribute(index, "PreferredKey"));
        if (result == 0)
          store(read.data());
        else
          fallBack();
      }
    }
    if (beginsWith(dataType, "registry_match")) {
      const char *place = attribute(index, "RegPlace");
      const char *key = attribute(index, "RegKey");
      const char *matchKey = attribute(index, "MatchKey");
      if (isEmpty(place) || isEmpty(key) || isEmpty(matchKey)) {
        if (log)
          log->Print("WARNING: Missing required attributes 'RegPlace', 'RegKey' and/or 'MatchKey' for registry "
                     "value extraction (Variable: [%s])",
                     variableName);
      } else {
        ErrorRef error;
        SharedString found;
        readRegistryMatch(error, found, place, key, matchKey, text, attribute(index, "MatchValueName"),
                          attribute(index, "MatchValue"));
        // Code 2 is not logged and ends in the fallback, like an empty result. With another error
        // neither store nor fallBack runs, so the variable stays as it is.
        if (error && getErrorCode(error) != 2) {
          if (log) {
            SharedString reason = errorChainToString(error);
            log->Print("ERROR: Failed reading registry for registry_match value: %s",
                       reason.c_str() ? reason.c_str() : "<unknown>");
          }
        } else if (!error && !isEmpty(found.c_str())) {
          store(found.c_str());
        } else {
          fallBack();
        }
      }
    }
    // The value comes from the action log of another application, with the element text as the
    // variable's name there. Unlike fallBack, the default is stored here even if the variable had
    // a value, unless the old one is kept.
    if (beginsWith(dataType, "installvar")) {
      const char *appName = attribute(index, "AppName");
      bool stored = false;
      if (appName && text) {
        char path[1560];
        char value[1024];
        if (getApplicationActionLogPath(appName, path, sizeof path) && readLogVariable(path, text, value, sizeof value)) {
          store(value);
          stored = true;
        }
      }
      if (!stored && defaultText)
        store(defaultText);
    }
    // The check is made afresh on each run and its result replaces an old value even with UseOld:
    // "1" when registered, otherwise the Default or "0".
    if (beginsWith(dataType, "install_app") && text) {
      if (defaultText)
        setDefault(defaultText);
      setVariable(variableName, isApplicationRegistered(text, 0) ? "1" : defaultText ? defaultText : "0");
    }
    if (beginsWith(dataType, "value")) {
      char expanded[1024];
      if (expandVariableExpression(text ? text : "", expanded, sizeof expanded)) {
        bool mark = false;
        // Here the attribute counts as set unless its first character is '0'; it is not evaluated
        // as a condition.
        if (recalculate && recalculate[0] != '0') {
          // With an old value, recalculation is allowed only if that value equals the newly
          // computed one. An old "D:\Tools" against a computed "C:\App" stays unmarked, since a
          // later recalculation would replace the differing value.
          if (exists && useOld && useOld[0] != '0') {
            char left[1024];
            char right[1024];
            // Compared on copies, because sanitizePath works in place and both originals are still
            // needed below.
            copyStringBounded(left, current, sizeof left);
            copyStringBounded(right, expanded, sizeof right);
            sanitizePath(left);
            sanitizePath(right);
            mark = strncmp(left, right, sizeof left) == 0;
          } else {
            mark = true;
          }
        }
        // The outcome of the test above replaces the recalculate bit that the Flags attribute may
        // have set.
        int valueFlags = (flags & ~InstallerVariable::kRecalculate) | (mark ? InstallerVariable::kRecalculate : 0);
        // The new value is withheld only when an old, nonempty one is kept. The unexpanded text
        // goes along as the expression and the expanded one as the default.
        setVariableByPath(variableName, !keepOld || !current[0] ? expanded : nullptr, text ? text : "", valueFlags,
                          expanded);
      }
    }
    if (beginsWith(dataType, "expandvar") && text) {
      if (keepOld) {
        setVariableByPath(variableName, nullptr, text, flags, defaultText);
      } else {
        char substituted[1560];
        // An empty expansion gives way to the Default as written. If the expansion fails, the
        // Default is itself expanded first; an empty Default is valid although its substitution
        // returns 0.
        if (substituteVariables(text, substituted, sizeof substituted, defaultText != nullptr) > 0) {
          setVariableByPath(variableName, substituted[0] || !defaultText ? substituted : defaultText, text, flags,
                            defaultText);
        } else if (defaultText) {
          if (substituteVariables(defaultText, substituted, sizeof substituted, false) > 0 || !*defaultText)
            setVariableByPath(variableName, substituted, text, flags, defaultText);
          else if (log)
            log->Print("WARNING: Could not expand default variable: %s with expression: %s", variableName, text);
        } else if (log) {
          log->Print("WARNING: Could not expand variable (and no default provided): %s with expression: %s",
                     variableName, text);
        }
      }
    }
    if (beginsWith(dataType, "checkproc")) {
      char directory[1560];
      const char *folder = attribute(index, "Directory");
      // Without a Directory, or when it cannot be expanded, the process is looked up with a null
      // directory.
      bool haveDirectory = folder && *folder && substituteVariables(folder, directory, sizeof directory, true) > 0;
      if (haveDirectory)
        sanitizePath(directory);
      setVariable(variableName, isAppRunning(text, haveDirectory ? directory : nullptr) ? "1" : "0");
    }
    if (beginsWith(dataType, "cmdlinearg") && commandLineOptions) {
      const char *argName = attribute(index, "ArgName");
      const char *argAlias = attribute(index, "ArgAlias");
      // Continues the search from the previous hit until nothing more is found, so the last
      // occurrence on the command line wins.
      auto lastOf = [this](const char *name) {
        int found = -1;
        for (int at = commandLineOptions->find(name, -1); at >= 0; at = commandLineOptions->find(name, at))
          found = at;
        return found;
      };
      int position = lastOf(argName ? argName : variableName);
      if (!isEmpty(argAlias)) {
        // Name and alias compete by position: with the name at 2 and the alias at 5, the alias
        // decides.
        int aliasPosition = lastOf(argAlias);
        if (aliasPosition > position)
          position = aliasPosition;
      }
      if (position >= 0) {
        const char *value = commandLineOptions->item(position)->value();
        // An option without a value acts as a switch and gives "1". It is set directly and so
        // overrides a kept old value, whereas the element text below goes through store and
        // respects it.
        setVariable(variableName, isEmpty(value) ? "1" : value);
      } else if (text) {
        store(text);
      }
    }
    if (beginsWith(dataType, "checkfile") && text) {
      char path[1560];
      if (expandVariableExpression(text, path, sizeof path)) {
        sanitizePath(path);
        const char *fallback = defaultText ? defaultText : "0";
        // The variable becomes the path itself when the file exists and the fallback when it does
        // not, whatever UseOld says.
        if (fileExists(path)) {
          setVariable(variableName, path);
          setDefault(fallback);
        } else {
          setVariable(variableName, fallback);
          // The first pass left out a UseOld variable, so its default has yet to be set.
          if (keepOld) {
            setDefault(fallback);
            if (log)
              log->Print("WARNING: File check variables should NOT be used from previous installations!");
          }
        }
      }
    }
    if (beginsWith(dataType, "envvar")) {
      if (defaultText)
        setDefault(defaultText);
      SharedString environment;
      bool defined = text && getEnvironmentVariableUtf8(text, environment);
      // Set whether or not UseOld holds; an undefined environment variable gives the Default, or
      // empty text without one.
      setVariable(variableName, defined ? environment.c_str() : defaultText ? defaultText : "");
    }
    if (beginsWith(dataType, "install_xml_data")) {
      const char *appName = attribute(index, "AppName");
      if (isEmpty(appName) || isEmpty(text)) {
        if (log)
          log->Print("WARNING: Missing AppName attribute or data path for initializing value %s", variableName);
      } else {
        if (defaultText)
          setDefault(defaultText);
        ErrorRef error;
        SharedString found;
        getAppXMLData(error, appName, text, found);
        if (error && log) {
          SharedString reason = errorChainToString(error);
          log->Print("WARNING: Failed extracting data from application XML: %s",
                     reason.c_str() ? reason.c_str() : "<Unknown>");
        }
        // A failure has been logged by now and does not end the entry: with nothing found the
        // Default is used, and without a Default the variable stays as it is.
        if (!isEmpty(found.c_str()))
          setVariable(variableName, found.c_str());
        else if (defaultText)
          setVariable(variableName, defaultText);
      }
    }
  }
  // Cleared before the triggers run, so their changes happen outside the reading of defaults.
  readingDefaults = false;
  // The mask 255 matches the evaluateOn given to the triggers above. No window is needed, as just
  // VarChange and VarReset can be in this list.
  if (triggers.count > 0)
    runTriggers(nullptr, 255, triggers);
  return 0;
}

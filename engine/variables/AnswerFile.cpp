// The answer file "config.xml" (written after a console installation, read as default values)
// and the list of variables that the action log and the answer file leave out.
#include "engine/variables/InstallerVariables.h"

#include "engine/InstallerUI.h"
#include "engine/description/DialogDesc.h"
#include "engine/variables/VariablesContext.h"
#include "foundation/ErrorChain.h"
#include "foundation/PConsole.h"
#include "foundation/PStream.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The targets are bits, so one entry can name both files (1 | 2 = 3) and a test for either uses
// `&`.
constexpr int kTargetActionLog = 1;
constexpr int kTargetAnswerFile = 2;
constexpr int kTargetBoth = kTargetActionLog | kTargetAnswerFile;
constexpr const char *kMaskedValue = "********";

// Whether the usual form, the value as the text of a "value" element, reads back unchanged: the
// text is read as a dollar expression into 1024 bytes, trimmed and squeezed.
bool readsBackAsExpression(const char *value) {
  size_t length = strlen(value);
  // The 1024 bytes include the terminator, so 1023 characters is the longest value that fits. A
  // '$' would be taken for the start of a reference.
  if (length >= 1024 || strpbrk(value, "$\r"))
    return false;
  if (length > 0 && (strchr(" \t\n", value[0]) || strchr(" \t\n", value[length - 1])))
    return false;
  // removeDoubleSeparators works in place, so it gets a copy. It cannot update the string's size,
  // which is why the comparison goes through c_str().
  std::string squeezed = value;
  removeDoubleSeparators(&squeezed[0]);
  return strcmp(squeezed.c_str(), value) == 0;
}

// A field without a variable matches nothing, and names compare without regard to case, as in the
// exclusion list.
bool fieldEditsSecret(const DialogFieldDesc &field, const char *variableName) {
  return dialogFieldKindIsSecret(field.kind) && field.variable[0] && _stricmp(field.variable, variableName) == 0;
}

} // namespace

// Duplicates are allowed. isVariableExportable looks at each entry in turn, so the masks of
// repeated names add up: one entry with 1 and another with 2 keep the variable out of both files.
void InstallerVariables::excludeVariable(const char *variableName, int targetMask) {
  if (!variableName)
    return;
  StringIntPair entry;
  entry.text = SharedString(variableName);
  entry.value = targetMask;
  exclusionList.append(entry);
}

// Looks for the words anywhere in the name: "DbPassword1" folds to "DBPASSWORD1" and matches, and
// so does "TokenCount".
bool isSecretVariableName(const char *variableName) {
  if (!variableName)
    return false;
  std::string folded = variableName;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char &c : folded)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const char *word : {"PASSWORD", "PASSWD", "SECRET", "TOKEN"})
    if (folded.find(word) != std::string::npos)
      return true;
  return false;
}

// The name alone can decide; otherwise a secret field that edits the variable, in a dialog or one
// level down in its sub-dialogs, does. Sub-dialogs are searched here whether or not kHasSubDialogs
// is set.
bool InstallerVariables::isPasswordVariable(const char *variableName) const {
  if (!variableName || !*variableName)
    return false;
  if (isSecretVariableName(variableName))
    return true;
  const DynArray<DialogDesc> &dialogs = context.descriptionDialogs();
  for (int d = 0; d < dialogs.count; ++d) {
    const DialogDesc &dialog = dialogs.items[d];
    for (int f = 0; f < dialog.fields.count; ++f)
      if (fieldEditsSecret(dialog.fields.items[f], variableName))
        return true;
    for (int s = 0; s < dialog.subDialogs.count; ++s) {
      const DialogDesc &sub = dialog.subDialogs.items[s];
      for (int f = 0; f < sub.fields.count; ++f)
        if (fieldEditsSecret(sub.fields.items[f], variableName))
          return true;
    }
  }
  return false;
}

SharedString InstallerVariables::maskPasswordValues(const char *text) const {
  std::string out = text ? text : "";
  for (int i = 0; i < count(); ++i) {
    const char *value = at(i).value;
    if (!value[0] || !isPasswordVariable(at(i).name))
      continue;
    for (size_t place; (place = out.find(value)) != std::string::npos;)
      out.replace(place, strlen(value), "********");
  }
  return SharedString(out.c_str());
}

// One shared bit is enough to refuse: an entry with mask 3 blocks a query for 2. A name that is
// neither listed nor a known variable counts as exportable; a null name does not.
bool InstallerVariables::isVariableExportable(const char *variableName, int targetMask) const {
  if (!variableName)
    return false;
  for (int i = 0; i < exclusionList.count; ++i) {
    const StringIntPair &entry = exclusionList.items[i];
    if ((entry.value & targetMask) && entry.text.c_str() && _stricmp(entry.text.c_str(), variableName) == 0)
      return false;
  }
  // A temporary variable stays out of every file, whenever its flag was set.
  int index = findVariableIndex(variableName);
  if (index >= 0 && (entries.items[index].flags & InstallerVariable::kTemporary))
    return false;
  return true;
}

// Collects exclusions from the control variables, the dialog fields, the description's own list
// and the temporary flags. It must run after the dialogs and control names are loaded and before a
// file is written. Entries are appended and the list is not cleared here, so a second call only
// repeats them.
void InstallerVariables::readExcludedVariables() {
  static const struct {
    int role;
    int targets;
  } kControlExclusions[] = {
      {kControlPreviousInstallation, kTargetAnswerFile},
      {kControlLegacyInstallation, kTargetAnswerFile},
      {kControlProgressDetails, kTargetBoth},
      {kControlInstallError, kTargetAnswerFile},
      {kControlUninstallError, kTargetAnswerFile},
      {kControlCustomizeSettings, kTargetBoth},
      {kControlDlgCondition, kTargetBoth},
      {kControlExternalLegacyInstallation, kTargetAnswerFile},
      {kControlInstallationsCount, kTargetBoth},
  };
  // A control variable that has no name has nothing to exclude.
  for (const auto &control : kControlExclusions)
    if (controlNames[control.role][0])
      excludeVariable(controlNames[control.role], control.targets);

  auto excludeFields = [this](const DialogDesc &dialog) {
    for (int f = 0; f < dialog.fields.count; ++f) {
      const DialogFieldDesc &field = dialog.fields.items[f];
      if (field.validationVariable[0]) {
        excludeVariable(field.validationVariable, kTargetBoth);
        // A side effect to keep in mind: running this method also sets the validation variables to
        // "1", so a later call overwrites what a validation stored there.
        setVariableByPath(field.validationVariable, "1", "1", 0, nullptr);
      }
      // A secret kind's value (a password's) is never saved to a file.
      if (dialogFieldKindIsSecret(field.kind) && field.variable[0])
        excludeVariable(field.variable, kTargetBoth);
    }
  };
  const DynArray<DialogDesc> &dialogs = context.descriptionDialogs();
  for (int d = 0; d < dialogs.count; ++d) {
    const DialogDesc &dialog = dialogs.items[d];
    excludeFields(dialog);
    if (dialog.specialFlags & DialogDesc::kHasSubDialogs)
      for (int s = 0; s < dialog.subDialogs.count; ++s)
        excludeFields(dialog.subDialogs.items[s]);
  }

  const PXML &description = context.descriptionDocument();
  int list = description.FindTag("InstallerExcludeVariables", -1);
  if (list >= 0) {
    DynArray<int> children;
    description.GetChildren(list, children);
    for (int i = 0; i < children.count; ++i) {
      const XmlTag *child = description.tagAt(children.items[i]);
      if (!child || !child->text)
        continue;
      const char *targets = description.GetAttribute(children.items[i], "ExcludeFrom");
      // Without an ExcludeFrom attribute the variable stays out of both files.
      int mask = kTargetBoth;
      if (targets) {
        uint64_t words = matchListEntries(targets, "all;log;config", ';');
        // The bits follow the order of the names in the list: all is 1, log is 2, config is 4.
        // "log" gives 2 and so mask 1; "log;config" gives 6 and so mask 3. If none of the names
        // matches, the mask is 0 and the entry excludes nothing.
        mask = (words & 1) ? kTargetBoth : ((words & 2) ? kTargetActionLog : 0) | ((words & 4) ? kTargetAnswerFile : 0);
      }
      excludeVariable(child->text, mask);
    }
  }

  // Records the flags as they are now. The entry stays even if the flag is cleared afterwards.
  for (int i = 0; i < entries.count; ++i)
    if (entries.items[i].flags & InstallerVariable::kTemporary)
      excludeVariable(entries.items[i].name, kTargetBoth);
}

// Returns 0 on success, 2 when the file already exists, 1 when the document cannot be built or the
// file cannot be closed, and -1 for a null path or another failure to create the file; a failed
// write gives WriteDocument's own code. The document is complete in memory before the file is
// created, so a failure to build it leaves no file behind.
int InstallerVariables::writeConfigurationFile(const char *path) {
  if (!path)
    return -1;
  PXML document;
  int root = document.CreatePath(-1, "DefValues", nullptr, 0);
  if (root < 0)
    return 1;
  for (int i = 0; i < entries.count; ++i) {
    const InstallerVariable &variable = entries.items[i];
    // The second test is needed because a variable can be secret by its name alone, such as
    // DB_TOKEN, without any exclusion entry.
    if (!isVariableExportable(variable.name, kTargetAnswerFile) || isPasswordVariable(variable.name))
      continue;
    // A value that the usual form would change is saved as a "text" element, whose attribute
    // keeps it byte for byte.
    bool asText = !readsBackAsExpression(variable.value);
    // "abc" becomes the element's text with DataType "value"; "cost$5" leaves the text empty and
    // goes into the Text attribute with DataType "text".
    int value = document.CreatePath(root, "Value", asText ? "" : variable.value, 1);
    if (value < 0)
      return 1;
    document.SetAttribute(value, "Name", variable.name);
    document.SetAttribute(value, "DataType", asText ? "text" : "value");
    if (asText)
      document.SetAttribute(value, "Text", variable.value);
  }
  // Created new, never over an existing file nor through a link planted at its name.
  PFileStream file;
  ErrorRef error = file.Create(path, kStreamCreateNew);
  if (error)
    return getErrorCode(error, 0) == ERROR_FILE_EXISTS ? 2 : -1;
  int result = document.WriteDocument(nullptr, &file);
  // A failed close overrides the result of the write, so 0 means that both succeeded.
  if (file.Close())
    result = 1;
  return result;
}

// Applies the sources in layers: the description's defaults, then either the log or the answer
// file, then the variable arguments. With `ownLog` the answer file path is ignored. If the
// defaults fail, the middle layer is skipped, but the arguments are still applied and the failure
// is returned.
int InstallerVariables::loadConfigurationFile(InstallerUI *ui, FILE *ownLog, const char *answerFilePath) {
  int result = readDefaultValues(context.descriptionDocument());
  if (ownLog && result == 0) {
    // An uninstallation undoes what the installation did where it did it: the values its log
    // recorded (the folder the user chose among them) win over the description's defaults,
    // which name the default folders again when a variable has no UseOld.
    if (ErrorRef error = readLogVariables(ownLog))
      context.messageLog()->Print("%s", error.get()->message);
  }
  if (!ownLog && result == 0) {
    const char *path = answerFilePath ? answerFilePath : "";
    // No path means no answer file, which is not an error.
    if (path[0]) {
      PXML answers;
      ErrorRef error = answers.ParseFileStrict(path, 127);
      // Only a document that parsed is asked for a refusal; `error` and `refusal` are never both
      // set.
      const char *refusal = error ? nullptr : answerFileRefusal(answers);
      std::string reason;
      if (!error && !refusal) {
        result = readDefaultValues(answers, &reason);
      } else {
        SharedString chain = error ? errorChainToString(error) : SharedString(refusal);
        // The fallback also keeps `reason` non-empty. The check below recognises a failure by the
        // reason alone, so an empty one would let an unreadable answer file pass with result 0.
        reason = chain.c_str() && *chain.c_str() ? chain.c_str() : "unknown";
      }
      if (!reason.empty()) {
        char message[2048];
        snprintf(message, sizeof message,
                 "Error loading configuration file \"%s\" (%s). Installation can not continue.", path, reason.c_str());
        context.messageLog()->Print("ERROR: %s", message);
        answerFileProblem_ = message;
        // `ui` is used only here, so it must not be null whenever an answer file path is given.
        ui->askConfirmation(message, 1);
        result = -1;
      }
    }
  }
  applyVariableArguments();
  if (context.logDebugLevel() > 1) {
    context.messageLog()->Print("Installation variables used (%d):", entries.count);
    for (int i = 0; i < entries.count; ++i) {
      const InstallerVariable &variable = entries.items[i];
      bool secret = isPasswordVariable(variable.name);
      const char *value = secret ? kMaskedValue : variable.value;
      // The default is printed only where it differs from the value, ignoring case. For a secret
      // variable both are masked.
      if (_stricmp(variable.value, variable.defaultValue) != 0)
        context.messageLog()->Print("  [%s] = \"%s\" (%s)", variable.name, value,
                                    secret ? kMaskedValue : variable.defaultValue);
      else
        context.messageLog()->Print("  [%s] = \"%s\"", variable.name, value);
    }
  }
  return result;
}

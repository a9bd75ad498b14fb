#pragma once

#include "engine/description/InstallerRecords.h"
#include "engine/variables/InstallerVariable.h"
#include "engine/variables/TextSubstitution.h"
#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <cstdio>
#include <string>

class InstallerUI;
class PXML;
class PinnedFile;
class VariablesContext;

// The variables of one installer: their values, the references that read them, the default
// values, the answer file, the exclusion list and the action log's variable block. Installer
// holds one over itself as the context and offers its operations; names with "APP/" reach an
// embedded installation's.
class InstallerVariables : public TextSubstitution {
public:
  // The context outlives the variables.
  explicit InstallerVariables(VariablesContext &context);
  InstallerVariables(const InstallerVariables &) = delete;
  InstallerVariables &operator=(const InstallerVariables &) = delete;
  ~InstallerVariables() override;

  // The records, in the order they were defined; the index is that of findVariableIndex.
  int count() const { return entries.count; }
  InstallerVariable &at(int index) { return entries.items[index]; }
  const InstallerVariable &at(int index) const { return entries.items[index]; }

  // The list (Variables.cpp).
  int findVariableIndex(const char *name) const;
  int setVariable(const char *name, const char *value);
  // 0, or -1 for an empty name, a '$' name (the environment is set), a name containing ':' or
  // beginning with '?', or a predefined name. InstallerVariable::kKeepFlags keeps the flags of an
  // existing variable.
  int setVariableByPath(const char *name, const char *value, const char *expression, int flags,
                        const char *defaultValue);
  // "[NAME]='value'"; the result of setVariable, or -1.
  int applyVariableAssignment(const char *text);
  // A reference into an embedded installation ("APP/NAME"): resolveVariableReference of NAME among
  // its variables, which `owner` gets; -1 when no embedded installation has the alias APP.
  int findVariable(const char *name, char *buffer, int size, InstallerVariables **owner);
  // findVariable, else the reference among these variables (`owner` then gets these).
  int findVariableForUpdate(const char *name, char *buffer, int size, InstallerVariables **owner);
  int getVariableDefault(const char *name, char *buffer, int size);
  // Mode 2 restores the default; other modes compute the expression again, mode 1 also marks
  // the variable for recalculation. 0, or -1 when the name is not defined.
  int resetVariable(const char *name, int mode);
  // The name of the variable of a control role; empty when the description names none.
  const char *controlVariableName(int role) const { return controlNames[role]; }
  void setControlVariableName(int role, const char *name);
  // Sets the variable of a control role when the description names one.
  void setControlVariable(int role, const char *value);
  int readControlVariables();
  int applyVariableArguments();

  // References (VariableReferences.cpp).
  int getPredefinedVariable(const char *name, char *buffer, int size);
  // The variable's index, -1 undefined, -2 environment, predefined or test, -3 a variable of an
  // embedded installation; the value (cut to size - 1 characters) in the buffer.
  int resolveVariableReference(const char *reference, char *buffer, int size);
  int substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) override;
  // substituteVariables; with `framed` every value is framed for the condition evaluator.
  int substituteReferences(const char *text, char *buffer, int size, bool stopOnUndefined, bool framed);
  int expandVariables(const char *text, SharedString &out, bool stopOnUndefined);
  // The first reference of the text that no variable answers, as written ("[NAME]"); empty when
  // every one is answered.
  std::string undefinedReference(const char *text);
  // `text` substituted into a program's command line (CommandLineComposer): the text as written,
  // a variable's value that is the description's own as written, every other value as data (one
  // argument, escaped for cmd.exe too when `throughCmd`). False when a value cannot be passed as
  // data; `refused` then names its reference. `shown`, when given, gets the line for the log, the
  // values of passwords masked.
  bool substituteArguments(const char *text, bool throughCmd, std::string &line, std::string &refused,
                           std::string *shown = nullptr);
  // The dollar syntax; false for an undefined name or when the result does not fit.
  bool expandVariableExpression(const char *expression, char *buffer, int size);
  // Recalculates the computed variables other than `index`, dependencies first.
  void recalculateVariables(int index);
  // Computes a variable's value from its expression, in the syntax its flags name.
  bool computeVariableValue(const InstallerVariable &variable, char *buffer, int size);
  int evaluateCondition(const char *condition);
  // The size of the buffer that conditions are substituted into; it grows with the longest.
  int conditionBufferCapacity() const { return conditionBufferSize; }

  // Default values (DefaultValues.cpp).
  // Reads the first DefValues element of the document; -1 when it has none, else 0. With
  // `unexpanded`, the first "value" element whose expression cannot be expanded is not read
  // and the reason is given there (an answer file's value is the user's answer: taking it as
  // empty would install elsewhere).
  int readDefaultValues(const PXML &document, std::string *unexpanded = nullptr);
  // Why an answer file is not read: it may give values only, each a Value element whose
  // DataType is "value" or "text" (no registry, file, environment or other source, no trigger).
  // Null when it may be read.
  static const char *answerFileRefusal(const PXML &document);
  // While default values are read, setting a variable recalculates none.
  bool isReadingDefaults() const { return readingDefaults; }
  void setReadingDefaults(bool reading) { readingDefaults = reading; }

  // The answer file and the exclusion list (AnswerFile.cpp).
  // Writes every exportable variable as a DefValues document into a new file: 0, 2 when a file
  // of that name exists (it is left as it is), -1 when the file cannot be created or the path is
  // null, 1 when the root cannot be made or a write failed.
  int writeConfigurationFile(const char *path);
  // The description's defaults, then the values the uninstaller's own action log `ownLog`
  // recorded or, when the run installs (null), those of the answer file at `answerFilePath`
  // (none when null or empty).
  int loadConfigurationFile(InstallerUI *ui, FILE *ownLog, const char *answerFilePath);
  // Why the answer file could not be read, as its message said; empty when it was read.
  const std::string &answerFileProblem() const { return answerFileProblem_; }
  // Whether the variable may be written to the targets of the mask (1 action log, 2 answer
  // file): not excluded (names compare case-insensitively) and not flagged temporary.
  bool isVariableExportable(const char *name, int targetMask) const;
  // Whether a field of a secret kind (a Password field; dialogFieldKindIsSecret) of any dialog
  // edits the variable or its name marks a secret (see isSecretVariableName); its value is never
  // logged nor saved to a file.
  bool isPasswordVariable(const char *name) const;
  // The text with every non-empty value of a secret field's variable or of a variable with a
  // secret's name replaced by "********".
  SharedString maskPasswordValues(const char *text) const;
  // Appends an exclusion entry for the name and target mask.
  void excludeVariable(const char *name, int targetMask);
  void readExcludedVariables();
  const DynArray<StringIntPair> &exclusions() const { return exclusionList; }

  // The action log's variable block (ActionLogVariables.cpp).
  // Sets every variable of the block; an error whose message is the line to log when the block
  // is damaged (the variables read before the damage stay set).
  ErrorRef readLogVariables(FILE *file);
  // The value of one variable of an action log's block; false when it is not there.
  static bool readLogVariable(const char *path, const char *name, char *buffer, int size);
  // The same from a log that the caller pinned (and checked) with pinActionLog.
  static bool readLogVariable(const PinnedFile &pin, const char *name, char *buffer, int size);
  // readLogVariables of `log` (the uninstaller's own); -1, the error logged, when it failed.
  int readActionLogVariables(FILE *log);
  // The variables of this product's previous installation, from the named log or the one the
  // description names; an error whose message is the line to log when the log is missing, not
  // trusted or damaged. A log that names `ownDescription` while that file is missing is this
  // product's (its removal took the description away).
  ErrorRef readPreviousInstallationVariables(const char *actionLogPath, const char *ownDescription = nullptr);

private:
  VariablesContext &context;
  DynArray<InstallerVariable> entries;
  DynArray<StringIntPair> exclusionList;
  char controlNames[kControlRoleCount][200] = {};
  bool readingDefaults = false;
  // While the description's literal default values are read: what is set is its own text.
  bool settingOwnValues = false;
  std::string answerFileProblem_;
  char *conditionBuffer = nullptr;
  int conditionBufferSize = 2048;
};

// Whether the installer answers the name itself (GUI_INSTALL, TEMP_DIR, XML/..., SHELL/...):
// getPredefinedVariable answers only these.
bool isPredefinedVariableName(const char *name);

// Whether the name marks a secret: it holds PASSWORD, PASSWD, SECRET or TOKEN in any case.
bool isSecretVariableName(const char *name);

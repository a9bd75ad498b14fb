/*
 * Runs InstallerVariables against a FakeContext instead of a real installer, to show that what the
 * variables need from outside is asked through the VariablesContext interface. A test fills the
 * fake's fields, builds InstallerVariables on it and then sets, reads or loads variables. The fake
 * answers from its fields or with fixed text and notes platform queries in asked, so a test can
 * check the arguments and their order as well as the resulting values. The context is declared
 * before the variables that use it and so is destroyed after them.
 */
#include "engine/variables/VariablesContext.h"

#include "engine/InstallerUI.h"
#include "engine/description/DialogDesc.h"
#include "engine/variables/InstallerVariables.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/PXML.h"
#include "foundation/TextUtils.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using enginetest::RecordingLog;

// A context without an installer: its answers are set by the test, and each platform query
// notes what it was asked.
class FakeContext : public VariablesContext {
public:
  PConsole *messageLog() override { return &log; }
  int logDebugLevel() override { return debugLevel; }
  const PXML &descriptionDocument() override { return description; }
  const DynArray<DialogDesc> &descriptionDialogs() override { return dialogs; }
  // Null until a test points options at a list of its own, which stands for a run without command
  // line options.
  const CommandLineOptionList *runOptions() override { return options; }
  bool isGraphicalRun() override { return graphical; }
  const char *installerBinaryPath() override { return binaryPath.c_str(); }
  int installerState() override { return state; }
  int productFullName(char *buffer, int size) override {
    copyStringBounded(buffer, fullName.c_str(), size);
    return 0;
  }
  // The alias is matched exactly, including case. A null result makes InstallerVariables treat the
  // whole name, slash included, as one of its own variables.
  InstallerVariables *embeddedVariables(const char *alias) override {
    auto found = embedded.find(alias);
    return found == embedded.end() ? nullptr : found->second;
  }
  // Triggers are only written down as "variable=value", not carried out, so a test sees what was
  // handed over and in which order.
  void runDefaultTriggers(DynArray<TriggerDesc> &triggers) override {
    for (int i = 0; i < triggers.count; ++i)
      triggered.push_back(std::string(triggers.items[i].variable) + "=" + triggers.items[i].value);
  }
  // The query is noted with its parts joined by '|', and "-" stands for a null preferred key,
  // which keeps it distinct from an empty one. Tests compare these strings exactly, so a change of
  // format here must be made there too.
  int readRegistryDefault(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                          const char *preferredKey) override {
    asked.push_back(std::string("registry ") + rootName + "|" + keyPath + "|" + valueName + "|" +
                    (preferredKey ? preferredKey : "-"));
    copyStringBounded(buffer, "reg value", size);
    return 0;
  }
  void readRegistryMatchDefault(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                                const char *matchKey, const char *valueName, const char *matchValueName,
                                const char *matchValue) override {
    (void)error;
    asked.push_back(std::string("match ") + rootName + "|" + keyPath + "|" + matchKey + "|" + valueName + "|" +
                    (matchValueName ? matchValueName : "-") + "|" + (matchValue ? matchValue : "-"));
    out.assign("matched value");
  }
  // The query is noted before the lookup, so a failed one shows up in asked as well. An unknown ID
  // sets error and leaves path alone.
  void systemFolder(ErrorRef &error, const char *id, SharedString &path) override {
    asked.push_back(std::string("folder ") + id);
    auto found = folders.find(id);
    if (found == folders.end())
      error = makeError("FakeContext::systemFolder", 1, "no folder %s", id);
    else
      path.assign(found->second.c_str());
  }
  bool isApplicationInstalled(const char *applicationName) override {
    asked.push_back(std::string("installed ") + applicationName);
    return installed.count(applicationName) != 0;
  }
  bool isProgramRunning(const char *program, const char *directory) override {
    asked.push_back(std::string("running ") + program + "|" + (directory ? directory : "-"));
    return running.count(program) != 0;
  }
  // Returning true means only that a path could be named. The file is meant not to exist, which
  // lets a test follow the caller into its error for a log that cannot be opened.
  bool applicationLogPath(const char *applicationName, char *buffer, int size) override {
    asked.push_back(std::string("log ") + applicationName);
    copyStringBounded(buffer, "Z:\\nowhere\\quirn-fake-context.log", size);
    return true;
  }
  void installedDescriptionData(ErrorRef &error, const char *applicationName, const char *path,
                                SharedString &result) override {
    (void)error;
    asked.push_back(std::string("xml ") + applicationName + "|" + path);
    result.assign("xml value");
  }

  // A fatal assertion leaves only the function it stands in, so after a parse error the calling
  // test is marked as failed but still runs on.
  void parse(const char *xml) { ASSERT_FALSE(description.ParseTextStrict(xml, -1, 127)); }

  RecordingLog log;
  int debugLevel = 0;
  PXML description;
  DynArray<DialogDesc> dialogs;
  CommandLineOptionList *options = nullptr;
  bool graphical = false;
  std::string binaryPath;
  int state = 0;
  std::string fullName;
  // The pointers are borrowed: the test owns the embedded variables and must keep them alive while
  // the context is in use.
  std::map<std::string, InstallerVariables *> embedded;
  std::map<std::string, std::string> folders;
  std::set<std::string> installed;
  std::set<std::string> running;
  std::vector<std::string> triggered;
  std::vector<std::string> asked;
};

// The expected result is the variable's index for an ordinary variable, -1 for an undefined name,
// -2 for a predefined one and -3 for one held by an embedded installation. If the call writes
// nothing, the returned "<untouched>" makes that visible.
std::string resolved(InstallerVariables &variables, const char *reference, int expectedResult) {
  char buffer[256] = "<untouched>";
  EXPECT_EQ(variables.resolveVariableReference(reference, buffer, sizeof buffer), expectedResult) << reference;
  return buffer;
}

TEST(VariablesContext, PredefinedReferencesReadTheRunFromTheContext) {
  FakeContext context;
  context.parse("<QuirnGroupInstallation><ProductDesc><Fullname>Fake Product</Fullname></ProductDesc>"
                "</QuirnGroupInstallation>");
  context.graphical = true;
  context.binaryPath = "C:\\dist\\fake-setup.exe";
  context.state = 7;
  context.folders["FONTS"] = "C:\\Fake\\Fonts";
  InstallerVariables variables(context);
  struct Row {
    const char *reference;
    const char *value;
  };
  const Row rows[] = {
      {"GUI_INSTALL", "1"},
      {"INSTALLER_BINARY_NAME", "fake-setup.exe"},
      {"INSTALLER_STATE", "7"},
      {"XML/QuirnGroupInstallation/ProductDesc/Fullname", "Fake Product"},
      {"SHELL/FONTS", "C:\\Fake\\Fonts"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reference);
    EXPECT_EQ(resolved(variables, row.reference, -2), row.value);
  }
  // The context is changed after the variables were built, and the new answers must appear at
  // once. Caching either value in InstallerVariables would break this.
  context.graphical = false;
  context.state = 3;
  EXPECT_EQ(resolved(variables, "GUI_INSTALL", -2), "0");
  EXPECT_EQ(resolved(variables, "INSTALLER_STATE", -2), "3");
  // A folder the platform does not know stays undefined, with the platform's reason in the log.
  resolved(variables, "SHELL/NOWHERE", -1);
  // Only the two SHELL references reach a platform query; the other names are answered from the
  // context's plain getters and the description.
  EXPECT_EQ(context.asked, (std::vector<std::string>{"folder FONTS", "folder NOWHERE"}));
  EXPECT_EQ(context.log.lines(),
            (std::vector<std::string>{
                "WARNING: Could not obtain system directory NOWHERE : [FakeContext::systemFolder] no folder NOWHERE"}));
}

TEST(VariablesContext, AppNamesReachTheEmbeddedInstallationsVariables) {
  FakeContext outer;
  FakeContext inner;
  InstallerVariables variables(outer);
  InstallerVariables child(inner);
  outer.embedded["Child"] = &child;
  EXPECT_EQ(variables.setVariable("Child/NAME", "inner value"), 0);
  EXPECT_EQ(variables.count(), 0);
  ASSERT_EQ(child.count(), 1);
  EXPECT_STREQ(child.at(0).value, "inner value");
  EXPECT_EQ(resolved(variables, "Child/NAME", -3), "inner value");
  // An index means something only together with its owner. Both lookups below return 0, once for
  // the child's first variable and once for the outer installation's own first variable.
  InstallerVariables *owner = nullptr;
  EXPECT_EQ(variables.findVariableForUpdate("Child/NAME", nullptr, 0, &owner), 0);
  EXPECT_EQ(owner, &child);
  // An alias that the context does not know is a name of this installation's own.
  EXPECT_EQ(variables.setVariable("Other/NAME", "own value"), 0);
  EXPECT_EQ(variables.findVariableForUpdate("Other/NAME", nullptr, 0, &owner), 0);
  EXPECT_EQ(owner, &variables);
  EXPECT_EQ(child.count(), 1);
}

TEST(VariablesContext, DefaultValuesAskTheContextsPlatformQueries) {
  FakeContext context;
  context.installed.insert("Registered App");
  context.running.insert("tool.exe");
  // HOME stands first because RUNNING uses [HOME] as its directory, which must be known by the
  // time that entry is read. The raw string keeps the backslashes of the registry paths and of the
  // \d+ pattern as they are.
  context.parse(R"(<QuirnGroupInstallation><DefValues>
    <Value Name="HOME" DataType="value">C:\Home</Value>
    <Value Name="REG" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="Software\Vendor" PreferredKey="Seven">Location</Value>
    <Value Name="MATCH" DataType="registry_match" RegPlace="HKEY_LOCAL_MACHINE" RegKey="Software\Vendor" MatchKey="Product-\d+" MatchValueName="Kind" MatchValue="full">Dir</Value>
    <Value Name="APP" DataType="install_app">Registered App</Value>
    <Value Name="NO_APP" DataType="install_app">Missing App</Value>
    <Value Name="RUNNING" DataType="checkproc" Directory="[HOME]">tool.exe</Value>
    <Value Name="STOPPED" DataType="checkproc">idle.exe</Value>
    <Value Name="OTHER_XML" DataType="install_xml_data" AppName="Other App">/Setup/Folder</Value>
    <Trigger Variable="AFTER" Value="[HOME]!"/>
    <Trigger Type="VarReset" Variable="HOME"/>
    </DefValues></QuirnGroupInstallation>)");
  InstallerVariables variables(context);
  ASSERT_EQ(variables.readDefaultValues(context.descriptionDocument()), 0);
  struct Row {
    const char *name;
    const char *value;
  };
  const Row rows[] = {
      {"REG", "reg value"}, {"MATCH", "matched value"}, {"APP", "1"}, {"NO_APP", "0"}, {"RUNNING", "1"},
      {"STOPPED", "0"},     {"OTHER_XML", "xml value"},
  };
  // An ordinary variable resolves with its own index as the result, so the index is looked up
  // first and passed as the expectation.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolved(variables, row.name, variables.findVariableIndex(row.name)), row.value);
  }
  // The queries follow the order of the entries in the description. HOME is a plain value and
  // causes none, while MATCH causes two, and its final value comes from the second.
  std::vector<std::string> expected = {
      "registry HKEY_CURRENT_USER|Software\\Vendor|Location|Seven",
      // registry_match also begins with "registry": the plain read comes first.
      "registry HKEY_LOCAL_MACHINE|Software\\Vendor|Dir|-",
      "match HKEY_LOCAL_MACHINE|Software\\Vendor|Product-\\d+|Dir|Kind|full",
      "installed Registered App",
      "installed Missing App",
      "running tool.exe|C:\\Home",
      "running idle.exe|-",
      "xml Other App|/Setup/Folder",
  };
  // Comparing the whole list also catches a query that is missing, repeated or asked too early.
  // The running check receives "C:\Home", so the directory is expanded before the call, whereas
  // the trigger value below still holds "[HOME]".
  EXPECT_EQ(context.asked, expected);
  // The block's triggers go to the context once every value is read.
  EXPECT_EQ(context.triggered, (std::vector<std::string>{"AFTER=[HOME]!", "HOME="}));
}

TEST(VariablesContext, PreviousInstallationIsLookedUpByTheContextsProductName) {
  FakeContext context;
  context.fullName = "Fake Product";
  InstallerVariables variables(context);
  // No application name is passed, so the product name from the context is used to find the log.
  // The path that the fake returns cannot be opened, and it comes back in the error message.
  ErrorRef error = variables.readPreviousInstallationVariables(nullptr);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error.get()->message, "ERROR: Opening action file (Z:\\nowhere\\quirn-fake-context.log)");
  EXPECT_EQ(context.asked, (std::vector<std::string>{"log Fake Product"}));
}

TEST(VariablesContext, CommandLineAndAnswerFileComeFromTheContextAndTheCall) {
  FakeContext context;
  context.parse("<QuirnGroupInstallation><DefValues><Value Name=\"MODE\" DataType=\"value\">plain</Value>"
                "</DefValues></QuirnGroupInstallation>");
  CommandLineOptionList options;
  options.add("VARIABLE_EXTRA", "given");
  context.options = &options;
  context.debugLevel = 2;
  InstallerVariables variables(context);
  // No answer file: the description's value and the command line's.
  ASSERT_EQ(variables.loadConfigurationFile(noFrontEnd(), nullptr, nullptr), 0);
  EXPECT_EQ(resolved(variables, "MODE", 0), "plain");
  EXPECT_EQ(resolved(variables, "EXTRA", 1), "given");
  EXPECT_TRUE(context.log.has("  [ARG] -VARIABLE_EXTRA=given")) << context.log.text;
  EXPECT_TRUE(context.log.has("Installation variables used (2):")) << context.log.text;
  // A missing answer file named at the call stops the run with the path in its message.
  const char *missing = "Z:\\nowhere\\quirn-fake-answers.xml";
  // A null answer file above is simply skipped, but a named one that is missing makes the call
  // return -1. The reason is then kept in answerFileProblem, with the path in quotes.
  EXPECT_EQ(variables.loadConfigurationFile(noFrontEnd(), nullptr, missing), -1);
  EXPECT_NE(variables.answerFileProblem().find(std::string("\"") + missing + "\""), std::string::npos)
      << variables.answerFileProblem();
}

} // namespace

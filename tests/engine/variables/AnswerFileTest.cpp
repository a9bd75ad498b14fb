/*
 * Checks how variables get their values and how they are saved again. loadConfigurationFile fills
 * them from the description's DefValues, an answer file and the command line;
 * writeConfigurationFile saves the exportable ones in the same DefValues form, so that a later run
 * can read them back. What may be exported depends on the exclusion list, the control and
 * validation variables, the dialog fields and the variables' names, and the secret ones among them
 * are also masked in the debug log. An answer file that cannot be used stops the load with a
 * question to the user and -1.
 */
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/VariableTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// Keeps the answer file's path in memory. getConfigFilePath reports true even when the path is
// empty; the load then runs without an answer file, as the first tests need.
class AnswerFileInstaller : public VariableTestInstaller {
public:
  void setConfigFilePath(const char *path) override { configPath = path ? path : ""; }
  bool getConfigFilePath(char *buffer, int size) override {
    if (buffer && size > 0)
      copyStringBounded(buffer, configPath.c_str(), size);
    return true;
  }
  std::string configPath;
};

// Records a question as "ask", its kind and its text, and answers 0, so that a test can count the
// questions and compare their wording.
class ConfirmationUI : public dialogtest::RecordingUI {
public:
  explicit ConfirmationUI(dialogtest::Calls &calls) : RecordingUI(calls) {}
  int askConfirmation(const char *text, int kind) override {
    calls.push_back("ask " + std::to_string(kind) + " " + (text ? text : "<null>"));
    return 0;
  }
};

void parseDescription(Installer &installer, const std::string &xml) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

// Puts the field in dialog 0, which is made on the first call. The names are copied into the
// field's fixed arrays, bounded by their sizes. The tests add their fields before
// readExcludedVariables and the load.
void addField(Installer &installer, int kind, const char *variable, const char *validation) {
  if (installer.getRecords().dialogs().count == 0)
    installer.getRecordsForUpdate().dialogs().resize(1);
  DialogFieldDesc field;
  field.kind = kind;
  copyStringBounded(field.variable, variable, sizeof field.variable);
  copyStringBounded(field.validationVariable, validation, sizeof field.validationVariable);
  installer.getRecords().dialogs().items[0].fields.append(field);
}

// ONLY_CONFIG and ONLY_LOG are named for the place where they are still saved, not for the one
// that excludes them. The words vary in case and separators, NOWHERE is defined as nowhere, and
// one Var has neither name nor word, so the reader has to cope with all of these. SCRATCH is kept
// out by its Flags instead of the list.
const char kDescription[] = R"(<QuirnGroupInstallation>
<InstallerExcludeVariables>
  <Var ExcludeFrom="log">ONLY_CONFIG</Var>
  <Var ExcludeFrom="Config;">ONLY_LOG</Var>
  <Var ExcludeFrom="ALL;log">NOWHERE</Var>
  <Var ExcludeFrom="other">EVERYWHERE</Var>
  <Var></Var>
</InstallerExcludeVariables>
<DefValues>
  <Value Name="INSTALLDIR" DataType="value">C:\Program Files\Quirn</Value>
  <Value Name="TEXT" DataType="value">a &lt;b&gt; &amp; "c"</Value>
  <Value Name="ONLY_CONFIG" DataType="value">1</Value>
  <Value Name="ONLY_LOG" DataType="value">2</Value>
  <Value Name="nowhere" DataType="value">3</Value>
  <Value Name="EVERYWHERE" DataType="value">4</Value>
  <Value Name="SECRET" DataType="value">hunter2</Value>
  <Value Name="SCRATCH" DataType="value" Flags="temporary">5</Value>
</DefValues>
</QuirnGroupInstallation>)";

// The common setup, in this order: description, control names, dialog fields, exclusions, then the
// load. A test that wants an answer file must set its path before this call, since the load reads
// it here.
void prepare(AnswerFileInstaller &installer) {
  parseDescription(installer, kDescription);
  installer.getVariablesForUpdate().setControlVariableName(kControlProgressDetails, "DETAILS");
  installer.getVariablesForUpdate().setControlVariableName(kControlInstallError, "INSTALL_ERROR");
  addField(installer, kFieldEditBox, "INSTALLDIR", "DIR_VALID");
  addField(installer, kFieldPassword, "Secret", "");
  installer.readExcludedVariables();
  ASSERT_EQ(installer.loadConfigurationFile(noFrontEnd()), 0);
  // Gives both control names a variable that exists, so that it is their role which keeps them out
  // of the files and not their absence.
  installer.setVariable("DETAILS", "1");
  installer.setVariable("INSTALL_ERROR", "0");
}

TEST(AnswerFile, ExportTargetsFollowTheExclusionList) {
  AnswerFileInstaller installer;
  prepare(installer);
  struct Row {
    const char *name;
    const char *variable;
    bool actionLog;
    bool answerFile;
  } rows[] = {
      {"plain variable", "INSTALLDIR", true, true},
      {"excluded from the log only", "ONLY_CONFIG", false, true},
      {"excluded from the answer file only", "ONLY_LOG", true, false},
      {"all, any case of the name", "NOWHERE", false, false},
      {"unknown word excludes nothing", "EVERYWHERE", true, true},
      {"control variable of both", "DETAILS", false, false},
      {"control variable of the answer file", "INSTALL_ERROR", true, false},
      {"validation variable", "DIR_VALID", false, false},
      {"password field's variable", "SECRET", false, false},
      {"temporary from the default values", "SCRATCH", false, false},
      {"null name", nullptr, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Target 1 is the action log and 2 the answer file.
    EXPECT_EQ(installer.isVariableExportable(row.variable, 1), row.actionLog);
    EXPECT_EQ(installer.isVariableExportable(row.variable, 2), row.answerFile);
  }
  // No line of prepare() sets DIR_VALID: it arises from the field's validation name and starts as
  // 1.
  EXPECT_EQ(installer.value("DIR_VALID"), "1");
  EXPECT_STREQ(installer.variable("DIR_VALID")->expression, "1");
}

TEST(AnswerFile, WrittenFileIsByteExact) {
  AnswerFileInstaller installer;
  prepare(installer);
  ScratchFolder folder;
  std::string path = folder.file("config.xml");
  // The elements come in the order of the defaults, with CRLF line ends and the markup characters
  // escaped. Left out are ONLY_LOG, nowhere, the password, the temporary SCRATCH, both control
  // variables and DIR_VALID.
  ASSERT_EQ(installer.writeConfigurationFile(path.c_str()), 0);
  EXPECT_EQ(readWholeFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<DefValues>\r\n"
                                 " <Value Name=\"INSTALLDIR\" DataType=\"value\">C:\\Program Files\\Quirn</Value>\r\n"
                                 " <Value Name=\"TEXT\" DataType=\"value\">a &lt;b&gt; &amp; &quot;c&quot;</Value>\r\n"
                                 " <Value Name=\"ONLY_CONFIG\" DataType=\"value\">1</Value>\r\n"
                                 " <Value Name=\"EVERYWHERE\" DataType=\"value\">4</Value>\r\n"
                                 "</DefValues>\r\n");
  // -1 stands for a file that could not be written; one that exists already gives 2, as a later
  // test shows.
  EXPECT_EQ(installer.writeConfigurationFile(nullptr), -1);
  EXPECT_EQ(installer.writeConfigurationFile(folder.file("missing\\config.xml").c_str()), -1);
}

TEST(AnswerFile, WriteThenReadRestoresTheValues) {
  ScratchFolder folder;
  std::string path = folder.file("config.xml");
  {
    AnswerFileInstaller first;
    prepare(first);
    first.setVariable("INSTALLDIR", "D:\\Elsewhere");
    first.setVariable("TEXT", "x & <y>");
    // An empty value is saved too and must override the default 4 when it is read back.
    first.setVariable("EVERYWHERE", "");
    ASSERT_EQ(first.writeConfigurationFile(path.c_str()), 0);
  }
  AnswerFileInstaller second;
  second.setConfigFilePath(path.c_str());
  prepare(second);
  EXPECT_EQ(second.value("INSTALLDIR"), "D:\\Elsewhere");
  EXPECT_EQ(second.value("TEXT"), "x & <y>");
  EXPECT_EQ(second.value("EVERYWHERE"), "");
  // Neither this variable nor ONLY_LOG was in the file, so both have the description's defaults
  // again.
  EXPECT_EQ(second.value("SECRET"), "hunter2");
  EXPECT_EQ(second.value("ONLY_LOG"), "2");
}

// Many of these values would change if they were saved as plain "value" elements, which are
// expanded as expressions when read: C:\a\\b//c would come back as C:\a\b/c, and a $ would be
// taken as the start of a name. A plain "text" element would lose its outer blanks. The writer has
// to choose a form that brings back the same bytes.
TEST(AnswerFile, SavedValuesReadBackByteForByte) {
  struct Row {
    const char *name;
    std::string value;
    int flags;
  } rows[] = {
      {"DOLLAR_AMOUNT", "costs $5", 0},
      {"ADMIN_SHARE", "\\\\srv\\C$\\Tools", 0},
      {"DOLLAR_NAME", "$INSTALLDIR and [INSTALLDIR]", 0},
      {"OUTER_BLANKS", "  padded\t ", 0},
      {"DOUBLED", "C:\\a\\\\b//c", InstallerVariable::kVerbatim},
      {"UNC", "\\\\server\\share\\app", 0},
      {"URL", "https://example.invalid/x", 0},
      {"LINES", "one\r\ntwo\nthree", 0},
      {"QUOTES", "a \"b\" 'c' <d> & e", 0},
      {"LONG", std::string(1400, 'x') + "$", 0},
      {"EMPTY", "", 0},
  };
  ScratchFolder folder;
  std::string path = folder.file("config.xml");
  {
    AnswerFileInstaller first;
    prepare(first);
    for (const Row &row : rows)
      first.setVariableByPath(row.name, row.value.c_str(), nullptr, row.flags, nullptr);
    ASSERT_EQ(first.writeConfigurationFile(path.c_str()), 0);
  }
  std::string written = readWholeFile(path);
  SCOPED_TRACE(written);
  EXPECT_NE(written.find(" <Value Name=\"URL\" DataType=\"value\">https://example.invalid/x</Value>"),
            std::string::npos)
      << "a value that reads back as it is keeps the usual form";
  AnswerFileInstaller second;
  second.setConfigFilePath(path.c_str());
  prepare(second);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(second.variable(row.name), nullptr);
    EXPECT_EQ(second.value(row.name), row.value);
    // DOUBLED went in with kVerbatim, and even that flag is not carried over by the file.
    EXPECT_EQ(second.variable(row.name)->flags, 0) << "the answer file's element has no flags";
  }
  EXPECT_EQ(second.value("INSTALLDIR"), "C:\\Program Files\\Quirn");
}

TEST(AnswerFile, OldAndHandWrittenFormsAreStillRead) {
  ScratchFolder folder;
  std::string path = folder.file("answers.xml");
  ASSERT_TRUE(writeWholeFile(path, "<DefValues>\r\n"
                                   " <Value Name=\"INSTALLDIR\" DataType=\"value\">D:\\\\Old//Place</Value>\r\n"
                                   " <Value Name=\"TEXT\" DataType=\"value\">$INSTALLDIR\\sub</Value>\r\n"
                                   " <Value Name=\"PLAIN\" DataType=\"text\">  $5 as written  </Value>\r\n"
                                   "</DefValues>\r\n"));
  AnswerFileInstaller installer;
  installer.setConfigFilePath(path.c_str());
  prepare(installer);
  // A "value" element has its doubled separators joined: D:\\Old//Place gives D:\Old/Place.
  EXPECT_EQ(installer.value("INSTALLDIR"), "D:\\Old/Place");
  // $INSTALLDIR expands to the folder that the answer file's preceding element gave, not to the
  // description's default.
  EXPECT_EQ(installer.value("TEXT"), "D:\\Old/Place\\sub");
  EXPECT_EQ(installer.value("PLAIN"), "$5 as written") << "the element's text is trimmed, not expanded";
}

TEST(AnswerFile, BrokenAnswerFileStopsWithTheMessage) {
  ScratchFolder folder;
  std::string path = folder.file("config.xml");
  // The closing tag does not match, so the parse fails. prepare() is not used here because it
  // asserts that the load succeeds.
  ASSERT_TRUE(writeWholeFile(path, "<DefValues><Value Name=\"A\" DataType=\"value\">1</Valu></DefValues>"));
  AnswerFileInstaller installer;
  installer.setConfigFilePath(path.c_str());
  parseDescription(installer, kDescription);
  dialogtest::Calls calls;
  ConfirmationUI ui(calls);
  EXPECT_EQ(installer.loadConfigurationFile(&ui), -1);
  ASSERT_EQ(calls.size(), 1u);
  std::string expectedStart = "ask 1 Error loading configuration file \"" + path + "\" (";
  EXPECT_EQ(calls[0].compare(0, expectedStart.size(), expectedStart), 0) << calls[0];
  std::string expectedEnd = "). Installation can not continue.";
  // Guards the subtraction below: sizes are unsigned, and with a shorter message the difference
  // would wrap round to a position past its end.
  ASSERT_GT(calls[0].size(), expectedEnd.size());
  EXPECT_EQ(calls[0].substr(calls[0].size() - expectedEnd.size()), expectedEnd);
  // The description's default is in place although the load gave -1.
  EXPECT_EQ(installer.value("INSTALLDIR"), "C:\\Program Files\\Quirn");
}

// A "value" element is an expression: one whose '$' names nothing stops the run with the reason
// rather than leave the variable empty (an empty INSTALLDIR installs elsewhere); the same text
// as a "text" element is taken as written. The description's own values keep the quiet reading.
TEST(AnswerFile, ValueThatCannotBeExpandedStopsWithTheReason) {
  struct Row {
    const char *name;
    const char *element; // the answer file's Value element for INSTALLDIR
    const char *reason;  // in the message; null: read
    const char *value;   // INSTALLDIR afterwards, when read
  } rows[] = {
      {"an undefined name", R"(<Value Name="INSTALLDIR" DataType="value">C:\Tools\{Lab} $work\P</Value>)",
       "$work names no variable", nullptr},
      {"a '$' at the end", R"(<Value Name="INSTALLDIR" DataType="value">C:\Tools\Cost$</Value>)",
       "a '$' is followed by no name", nullptr},
      {"an undefined environment variable",
       R"(<Value Name="INSTALLDIR" DataType="value">$$QUIRN_NOT_SET_ANYWHERE\P</Value>)",
       "$$QUIRN_NOT_SET_ANYWHERE names no variable", nullptr},
      {"the same as text", R"(<Value Name="INSTALLDIR" DataType="text">C:\Tools\{Lab} $work\P</Value>)", nullptr,
       "C:\\Tools\\{Lab} $work\\P"},
      {"a defined name", R"(<Value Name="INSTALLDIR" DataType="value">$TEMP_DIR\P</Value>)", nullptr, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("answers.xml");
    ASSERT_TRUE(writeWholeFile(path, std::string("<DefValues>") + row.element + "</DefValues>"));
    AnswerFileInstaller installer;
    installer.setConfigFilePath(path.c_str());
    // LATER's expression names nothing either, but it comes from the description: it must not stop
    // the rows that are to be read.
    parseDescription(installer, R"(<QuirnGroupInstallation><DefValues>
      <Value Name="INSTALLDIR" DataType="value">C:\Program Files\Quirn</Value>
      <Value Name="LATER" DataType="value">$UNDEFINED_IN_THE_DESCRIPTION</Value>
      </DefValues></QuirnGroupInstallation>)");
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    dialogtest::Calls calls;
    ConfirmationUI ui(calls);
    int result = installer.loadConfigurationFile(&ui);
    if (row.reason) {
      EXPECT_EQ(result, -1);
      ASSERT_EQ(calls.size(), 1u);
      // rfind with position 0 tests for a beginning.
      EXPECT_EQ(calls[0].rfind("ask 1 Error loading configuration file \"" + path + "\" (the value \"", 0), 0u)
          << calls[0];
      EXPECT_NE(calls[0].find(std::string(" of INSTALLDIR is read as an expression, and ") + row.reason),
                std::string::npos)
          << calls[0];
      // The message has to name the way out, which is the same text as a "text" element.
      EXPECT_NE(calls[0].find("DataType=\"text\""), std::string::npos) << calls[0];
      // Dropping the six characters of "ask 1 " leaves the text that was asked.
      EXPECT_EQ(installer.getVariables().answerFileProblem(), calls[0].substr(6))
          << "the failure of the run carries it";
    } else {
      EXPECT_EQ(result, 0) << "an expression of the description that does not expand is no answer";
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(installer.getVariables().answerFileProblem(), "");
      // The row without a value expands $TEMP_DIR, which differs between machines, so just its
      // end, \P, is compared.
      if (row.value)
        EXPECT_EQ(installer.value("INSTALLDIR"), row.value);
      else
        EXPECT_EQ(installer.value("INSTALLDIR").substr(installer.value("INSTALLDIR").size() - 2), "\\P");
    }
  }
}

TEST(AnswerFile, DescriptionWithoutDefaultsGivesMinusOne) {
  AnswerFileInstaller installer;
  // There is no DefValues element to load, which counts as a failure even with no answer file.
  parseDescription(installer, "<QuirnGroupInstallation/>");
  EXPECT_EQ(installer.loadConfigurationFile(noFrontEnd()), -1);
}

TEST(AnswerFile, DebugListMasksPasswords) {
  AnswerFileInstaller installer;
  parseDescription(installer, R"(<QuirnGroupInstallation><DefValues>
    <Value Name="USER" DataType="value">me</Value>
    <Value Name="PASS" DataType="value">hunter2</Value>
    </DefValues></QuirnGroupInstallation>)");
  addField(installer, kFieldPassword, "PASS", "");
  installer.readExcludedVariables();
  VariableTestLog log;
  installer.setLogConsole(&log, 2);
  ASSERT_EQ(installer.loadConfigurationFile(noFrontEnd()), 0);
  // Set after the load to show that the list was logged during it: USER is listed with its
  // default, me, and this change adds no line.
  installer.setVariable("USER", "you");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Installation variables used (2):", "  [USER] = \"me\"",
                                                   "  [PASS] = \"********\""}));
  EXPECT_EQ(log.text.find("hunter2"), std::string::npos);
}

// A field's value stays out of the action log and the answer file, and is masked in the debug log,
// exactly when its kind's row of DIALOG_FIELD_KINDS says it is a secret; every other kind's value
// is saved and logged as it is.
TEST(AnswerFile, EachFieldKindIsSavedOrKeptSecretAsItsRowSays) {
  // Goes through the engine's own table, so a kind added there is covered at once. The variable's
  // name hints at no secret, which leaves the field's kind as the one reason to mask it; the two
  // match although the field says Field and the variable is FIELD.
  for (const DialogFieldKindName &row : kDialogFieldKinds) {
    SCOPED_TRACE(row.type);
    AnswerFileInstaller installer;
    parseDescription(installer, R"(<QuirnGroupInstallation><DefValues>
      <Value Name="FIELD" DataType="value">hunter2</Value>
      </DefValues></QuirnGroupInstallation>)");
    addField(installer, row.kind, "Field", "");
    installer.readExcludedVariables();
    VariableTestLog log;
    installer.setLogConsole(&log, 2);
    ASSERT_EQ(installer.loadConfigurationFile(noFrontEnd()), 0);
    // A new folder for each kind, because writeConfigurationFile refuses a path that exists.
    ScratchFolder folder;
    const std::string path = folder.file("config.xml");
    ASSERT_EQ(installer.writeConfigurationFile(path.c_str()), 0);
    const bool saved = readWholeFile(path).find("hunter2") != std::string::npos;
    EXPECT_EQ(saved, !row.secret);
    EXPECT_EQ(installer.isVariableExportable("FIELD", 1), !row.secret) << "the action log";
    EXPECT_TRUE(log.has(row.secret ? "  [FIELD] = \"********\"" : "  [FIELD] = \"hunter2\"")) << log.text;
    EXPECT_EQ(log.text.find("hunter2") == std::string::npos, row.secret) << log.text;
    // The value is masked wherever it stands in a text, here in a command line.
    EXPECT_EQ(installer.maskPasswordValues("run /p hunter2").c_str(),
              std::string(row.secret ? "run /p ********" : "run /p hunter2"));
  }
}

// The rows count a name as secret when it contains password, passwd, secret or token in upper or
// lower case: TOKENS and ApiToken do, PASS and TOKE_N do not. No dialog field is added in the
// second half, so the masking there rests on the names alone.
TEST(AnswerFile, SecretNamesAreTreatedAsPasswordFields) {
  struct Row {
    const char *name;
    bool secret;
  } rows[] = {
      {"DB_PASSWORD", true}, {"db_password", true}, {"svcPasswd", true},   {"CLIENT_SECRET", true}, {"ApiToken", true},
      {"TOKENS", true},      {"PASS", false},       {"INSTALLDIR", false}, {"TOKE_N", false},       {"", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isSecretVariableName(row.name), row.secret);
  }
  AnswerFileInstaller installer;
  parseDescription(installer, R"(<QuirnGroupInstallation><DefValues>
    <Value Name="USER" DataType="value">me</Value>
    <Value Name="API_TOKEN" DataType="value">tok-1</Value>
    </DefValues></QuirnGroupInstallation>)");
  installer.readExcludedVariables();
  CommandLineOptionList options;
  // The prefix VARIABLE_ is dropped to get the variable's name; DB_PASSWORD is not in the
  // description and comes into being through the option.
  options.add("VARIABLE_DB_PASSWORD", "pw-2");
  installer.setCommandLineOptions(&options);
  VariableTestLog log;
  installer.setLogConsole(&log, 2);
  ASSERT_EQ(installer.loadConfigurationFile(noFrontEnd()), 0);
  EXPECT_EQ(installer.value("DB_PASSWORD"), "pw-2");
  EXPECT_TRUE(log.has("  [ARG] -VARIABLE_DB_PASSWORD=********")) << log.text;
  EXPECT_TRUE(log.has("  [API_TOKEN] = \"********\"")) << log.text;
  EXPECT_EQ(installer.maskPasswordValues("tool /t tok-1 /p pw-2").c_str(), std::string("tool /t ******** /p ********"));
  // Searches the whole log, not just the lines expected above.
  for (const char *secret : {"tok-1", "pw-2"})
    EXPECT_EQ(log.text.find(secret), std::string::npos) << secret;
}

TEST(AnswerFile, PasswordValuesNeverReachTheDebugLog) {
  AnswerFileInstaller installer;
  parseDescription(installer, R"(<QuirnGroupInstallation><DefValues>
    <Value Name="USER" DataType="value">me</Value>
    <Value Name="PW" DataType="value"></Value>
    </DefValues></QuirnGroupInstallation>)");
  // PW is empty in the description, so the value to mask arrives with the command line, and the
  // line that logs the option must already hide it.
  addField(installer, kFieldPassword, "PW", "");
  installer.readExcludedVariables();
  CommandLineOptionList options;
  options.add("VARIABLE_PW", "s3cr3t");
  options.add("VARIABLE_USER", "you");
  installer.setCommandLineOptions(&options);
  VariableTestLog log;
  installer.setLogConsole(&log, 2);
  ASSERT_EQ(installer.loadConfigurationFile(noFrontEnd()), 0);
  EXPECT_EQ(installer.value("PW"), "s3cr3t");
  EXPECT_TRUE(log.has("  [ARG] -VARIABLE_PW=********")) << log.text;
  EXPECT_TRUE(log.has("  [ARG] -VARIABLE_USER=you")) << log.text;

  // A debug trigger logs its expanded text. [USER]:[PW] gives "you:" and the mask, so the value
  // stays hidden after an expansion as well.
  TriggerDesc debug;
  debug.type = TriggerDesc::kDebugExpression;
  debug.evaluateOn = 1;
  debug.setTexts("", "login [USER]:[PW]", "");
  DynArray<TriggerDesc> triggers;
  triggers.append(debug);
  installer.runTriggers(noFrontEnd(), 1, triggers);
  EXPECT_TRUE(log.has("DEBUG: Dlg (-1, -1) trigger expanded value: login you:********")) << log.text;

  ErrorRef error;
  // The value stands in both the program's path and its arguments; the failed start must be logged
  // without it.
  installer.reportProgramStart(error, "C:\\Tools\\s3cr3t.exe", "-user you -password s3cr3t", nullptr, 2, nullptr,
                               noFrontEnd(), 0, "RunProgram", false);
  EXPECT_TRUE(error);
  EXPECT_NE(log.text.find("RunProgram was NOT started"), std::string::npos) << log.text;
  EXPECT_EQ(log.text.find("s3cr3t"), std::string::npos) << log.text;
}

TEST(AnswerFile, AnExistingFileOrAPlantedLinkIsNeverOverwritten) {
  AnswerFileInstaller installer;
  prepare(installer);
  ScratchFolder folder;
  std::string path = folder.file("config.xml");
  ASSERT_TRUE(writeWholeFile(path, "mine"));
  // 2 tells the caller that the path was taken already, unlike the -1 of a file that could not be
  // written; the old content must stay.
  EXPECT_EQ(installer.writeConfigurationFile(path.c_str()), 2);
  EXPECT_EQ(readWholeFile(path), "mine");

  // Hard links work within one volume, so this folder must lie on the same one as the first.
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string target = outside.file("target.txt");
  ASSERT_TRUE(writeWholeFile(target, "target"));
  // A hard link: Wine makes those (its CreateSymbolicLink reports success and makes nothing).
  std::string link = folder.file("linked.xml");
  ASSERT_TRUE(CreateHardLinkA(link.c_str(), target.c_str(), nullptr)) << GetLastError();
  // Both names lead to the same file, so writing through the link would change target.txt; the
  // link has to count as an existing file.
  EXPECT_EQ(installer.writeConfigurationFile(link.c_str()), 2);
  EXPECT_EQ(readWholeFile(target), "target");
}

} // namespace

// An answer file gives values only: a source of any other kind (the registry, a file, the
// environment, a previous installation) or a trigger stops the run with the reason, and no value
// of the file is taken.
TEST(AnswerFile, OnlyValuesAreTakenFromAnAnswerFile) {
  // One element for each refused source, among them a Value without any DataType. The types that
  // the tests above read from an answer file are value and text.
  const char *const refused[] = {
      "<Value Name=\"INSTALLDIR\" DataType=\"registry\" Path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\" Value=\"x\"/>",
      "<Value Name=\"INSTALLDIR\" DataType=\"checkfile\">C:\\windows\\win.ini</Value>",
      "<Value Name=\"INSTALLDIR\" DataType=\"expandvar\">[$PATH]</Value>",
      "<Value Name=\"INSTALLDIR\" DataType=\"installvar\">C:\\x\\uninstall.log</Value>",
      "<Value Name=\"INSTALLDIR\">D:\\no type</Value>",
      "<Trigger Variable=\"INSTALLDIR\" Value=\"D:\\x\"/>",
  };
  for (const char *element : refused) {
    SCOPED_TRACE(element);
    ScratchFolder folder;
    std::string path = folder.file("config.xml");
    // A valid Value stands before the refused element: if elements were taken one by one as they
    // are read, A would be set by the time the refusal comes.
    ASSERT_TRUE(writeWholeFile(path, std::string("<DefValues><Value Name=\"A\" DataType=\"value\">1</Value>") +
                                         element + "</DefValues>"));
    AnswerFileInstaller installer;
    installer.setConfigFilePath(path.c_str());
    parseDescription(installer, kDescription);
    dialogtest::Calls calls;
    ConfirmationUI ui(calls);
    EXPECT_EQ(installer.loadConfigurationFile(&ui), -1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("Error loading configuration file"), std::string::npos) << calls[0];
    // The second character tells the Trigger row from the Value rows, whose messages differ.
    EXPECT_NE(calls[0].find(element[1] == 'T' ? "other than Value" : "DataType must be"), std::string::npos)
        << calls[0];
    EXPECT_EQ(installer.value("INSTALLDIR"), "C:\\Program Files\\Quirn");
    EXPECT_EQ(installer.variable("A"), nullptr) << "no value of the refused file is taken";
  }
}

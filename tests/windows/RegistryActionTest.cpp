/*
 * Applies registry actions through the Windows installer and checks three results: the keys and
 * values under HKEY_CURRENT_USER, the tab-separated records in the action log, and the installer's
 * console log. Each test prepares a key of its own, then builds a RegistryRun, which wraps the
 * given XML children in a minimal description and parses it. Calling apply() then runs the
 * Registry element. Keys, values and log text that a test needs as its starting state have to be
 * in place before apply(), because the records depend on what already exists.
 */
#include "engine/InstallerUI.h"
#include "windows/WinRegistryOperations.h"
#include "windows/Wini.h"

#include "tests/support/ScratchFolder.h"
#include "tests/windows/ActionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using actiontest::fileLines;
using Lines = std::vector<std::string>;

// A Windows installer over a description whose Registry element holds `children`; the final
// action log is `logPath`.
struct RegistryRun {
  RegistryRun(const std::string &children, const std::string &logPath, int debugLevel = 0)
      : installer(debugLevel, 0, 0) {
    // The same debug level goes to the installer and to its console log, so one argument decides
    // which messages a test can see.
    installer.setLogConsole(&log, debugLevel);
    // The children and the log path are pasted in unescaped, so callers have to pass well-formed
    // XML; a bare ampersand in either would break the strict parse.
    std::string xml = "<QuirnGroupInstallation><Installation><Uninstall><InstallLogFile>" + logPath +
                      "</InstallLogFile></Uninstall></Installation><Actions><Registry>" + children +
                      "</Registry></Actions></QuirnGroupInstallation>";
    // A bad description is reported with EXPECT because GoogleTest's ASSERT macros return from the
    // function, which a constructor does not allow.
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    // After this run's copy: the records go to the end of the log it placed.
    installer.installationPlaced = true;
  }
  // Looks the Registry element up in the parsed description and hands it over directly, bypassing
  // RunFiles. The result is 1 when the action log cannot be opened.
  int apply(InstallerUI *ui = noFrontEnd()) {
    return installer.applyRegistryAction(ui, installer.getDescription().FindTag("Registry", -1));
  }
  Wini installer;
  actiontest::RecordingLog log;
};

// Only "a" exists beforehand, so the first AddValue creates one level, "b", and logs REGKEY with
// count 1 before its REGVAL. The second finds the key present and logs a REGVAL alone.
TEST(RegistryAction, AddValueRecordsTheLevelsItCreatedThenTheValue) {
  actiontest::TestRegistryKey key("RegActionAddValue");
  key.create("a");
  testsupport::ScratchFolder folder;
  std::string logPath = folder.file("install.log");
  // The line already in the log shows that records are appended and do not replace what is there.
  testsupport::writeWholeFile(logPath, "first line\r\n");
  RegistryRun run("<AddValue Place=\"hkey_current_user\" Path=\"" + key.path +
                      "\\a\\b\" Value=\"Name\">data</AddValue>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      key.path + "\\a\\b\">default</AddValue>",
                  logPath);
  run.apply();
  EXPECT_EQ(key.text("a\\b", "Name"), "data");
  EXPECT_EQ(key.text("a\\b", ""), "default");
  // Place is recorded as the XML spells it, so the lower-case root stays lower case. The second
  // AddValue has no Value attribute: it sets the key's default value, and its record ends after
  // the path.
  EXPECT_EQ(fileLines(logPath), (Lines{"first line", "REGKEY\t1\thkey_current_user\t" + key.path + "\\a\\b",
                                       "REGVAL\thkey_current_user\t" + key.path + "\\a\\b\tName",
                                       "REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\\a\\b"}));
  // The recorded level count undoes only the new component.
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", (key.path + "\\a\\b").c_str(), "Name"), 0);
  EXPECT_EQ(WinRegistryOperations::deleteValue("HKEY_CURRENT_USER", (key.path + "\\a\\b").c_str(), ""), 0);
  // Success looks different for the two calls: deleteValue gives 0, while deleteKey gives 1 here
  // with "b" gone.
  EXPECT_EQ(WinRegistryOperations::deleteKey("HKEY_CURRENT_USER", (key.path + "\\a\\b").c_str(), 1), 1);
  EXPECT_TRUE(key.exists("a"));
  EXPECT_FALSE(key.exists("a\\b"));
}

// Outside an installation the records go to the final action log; when it cannot be opened
// no change is made (nothing could undo it) and the run fails, directly and through RunFiles.
TEST(RegistryAction, FinalActionLogThatCannotBeOpenedFailsTheRunAndChangesNothing) {
  actiontest::TestRegistryKey key("RegActionNoLog");
  testsupport::ScratchFolder folder;
  // The folder "missing" is never created, which is what keeps the log from being opened.
  std::string logPath = folder.file("missing\\install.log");
  std::string children = "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"" + key.path + "\\made\"/>";
  for (bool throughRunFiles : {false, true}) {
    SCOPED_TRACE(throughRunFiles ? "RunFiles" : "applyRegistryAction");
    // Each pass gets a new installer, so the error count of 1 and the log text belong to that pass
    // alone.
    RegistryRun run(children, logPath);
    // RunFiles is given the parent tag, Actions, and reaches the Registry element as one of its
    // children.
    int result = throughRunFiles ? run.installer.RunFiles(noFrontEnd(), "Actions") : run.apply();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(run.installer.hasErrors(), 1);
    EXPECT_FALSE(key.exists("made"));
    // Only the start of the message is compared; the text after the last colon is left open.
    EXPECT_NE(run.log.text.find("ERROR: Could not open the action log " + logPath + " for the registry changes: "),
              std::string::npos)
        << run.log.text;
  }
}

// A value that was there before is recorded with its old type and bytes, so that the
// uninstallation puts it back instead of deleting it.
TEST(RegistryAction, AddValueOverAnExistingValueRecordsItsOldTypeAndData) {
  actiontest::TestRegistryKey key("RegActionOldValue");
  key.create("");
  // The old value has a type other than the default string type, so the record has to carry the
  // type as well as the bytes. Without this value the test would prove nothing, hence ASSERT.
  ASSERT_EQ(
      WinRegistryOperations::setValue("HKEY_CURRENT_USER", key.path.c_str(), "REG_EXPAND_SZ", "Path", "%A%", nullptr),
      0);
  testsupport::ScratchFolder folder;
  std::string logPath = folder.file("install.log");
  testsupport::writeWholeFile(logPath, "");
  RegistryRun run("<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" + key.path + "\" Value=\"Path\">new</AddValue>",
                  logPath);
  run.apply();
  EXPECT_EQ(key.text("", "Path"), "new");
  // Type 2 is REG_EXPAND_SZ. The data is the old text in hexadecimal UTF-16, low byte first: "%"
  // is 2500, "A" is 4100, "%" is 2500, and 0000 is the terminator. There is no REGKEY record
  // because the key already existed.
  EXPECT_EQ(fileLines(logPath), (Lines{"REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\tPath\t2\t250041002500" + "0000"}));
}

// One run mixes children that succeed, fail, are skipped or are unknown, and a failing child does
// not stop those after it. Debug level 2 is needed for the error messages checked at the end.
TEST(RegistryAction, ChildrenSelectActionsAndRecordOnlyWhatTheyCreated) {
  actiontest::TestRegistryKey key("RegActionKinds");
  // "existing" makes the later AddKey fail, and "gone" gives RemoveKey something it can delete.
  key.create("existing\\inner");
  key.create("gone");
  testsupport::ScratchFolder folder;
  std::string logPath = folder.file("install.log");
  const std::string p = key.path;
  RegistryRun run("<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"" + p +
                      "\\existing\"/>"
                      "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\\new\\deep\"/>"
                      "<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\\quiet\" ActionLog=\"0\"/>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\\skipped\" Condition=\"0\">x</AddValue>"
                      "<AddValue Path=\"" +
                      p +
                      "\\noplace\">x</AddValue>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\" Value=\"Empty\"/>"
                      "<AddValue Place=\"HKEY_NOWHERE\" Path=\"" +
                      p +
                      "\" Value=\"V\">x</AddValue>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\" Value=\"N\" Type=\"REG_DWORD\">1f</AddValue>"
                      "<RemoveValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\" Value=\"N\"/>"
                      "<RemoveKey Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\\existing\\inner\" KeyCount=\"9\"/>"
                      "<RemoveKey Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p +
                      "\\gone\"/>"
                      "<Frob Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      p + "\"/>",
                  logPath, 2);
  run.apply();
  // "new\deep" creates two levels, hence the count 2. "quiet" is created but ActionLog="0" keeps
  // it out of the log. The record for N stays although RemoveValue deletes the value afterwards;
  // removals add no records of their own.
  EXPECT_EQ(fileLines(logPath),
            (Lines{"REGKEY\t2\tHKEY_CURRENT_USER\t" + p + "\\new\\deep", "REGVAL\tHKEY_CURRENT_USER\t" + p + "\tN"}));
  EXPECT_TRUE(key.exists("new\\deep"));
  EXPECT_TRUE(key.exists("quiet"));
  EXPECT_FALSE(key.exists("skipped"));
  EXPECT_FALSE(key.exists("noplace"));
  // RemoveKey with KeyCount 9 reports an error and leaves the key in place.
  EXPECT_TRUE(key.exists("existing\\inner"));
  EXPECT_FALSE(key.exists("gone"));
  EXPECT_EQ(key.text("", "N"), "<none>");
  const actiontest::RecordingLog &log = run.log;
  // A child without a Value attribute shows up as "(null)" in the message.
  EXPECT_TRUE(log.has("ERROR: Registry action returned error result: AddKey (Place: HKEY_CURRENT_USER|Path: " + p +
                      "\\existing|Value: (null))"))
      << log.text;
  EXPECT_TRUE(log.has("ERROR: No registry value supplied!")) << log.text;
  EXPECT_TRUE(
      log.has("ERROR: Registry action returned error result: AddValue (Place: HKEY_NOWHERE|Path: " + p + "|Value: V)"))
      << log.text;
  EXPECT_TRUE(log.has("ERROR: Registry action returned error result: RemoveKey (Place: HKEY_CURRENT_USER|Path: " + p +
                      "\\existing\\inner|Value: (null))"))
      << log.text;
  // The text is matched with this exact spelling, so a change to the installer's message has to be
  // made here too.
  EXPECT_TRUE(log.has("ERROR: Usupported registry action \"Frob\"")) << log.text;
  EXPECT_FALSE(log.has("ERROR: Registry action returned error result: RemoveKey (Place: HKEY_CURRENT_USER|Path: " + p +
                       "\\gone|Value: (null))"))
      << log.text;
}

// The same failing AddKey that logs an error at level 2 leaves the log completely empty at level
// 1.
TEST(RegistryAction, ErrorsAreLoggedOnlyFromDebugLevelTwo) {
  actiontest::TestRegistryKey key("RegActionQuiet");
  key.create("existing");
  testsupport::ScratchFolder folder;
  RegistryRun run("<AddKey Place=\"HKEY_CURRENT_USER\" Path=\"" + key.path + "\\existing\"/>", folder.file("l.log"), 1);
  run.apply();
  EXPECT_EQ(run.log.text, "");
}

// The first child has Expand="1" and gets its variables replaced in path, name, data and log text.
// The second lacks it and keeps the brackets literally. The third expands to empty data and writes
// no value.
TEST(RegistryAction, ExpandSubstitutesPathValueTextAndLog) {
  actiontest::TestRegistryKey key("RegActionExpand");
  testsupport::ScratchFolder folder;
  std::string logPath = folder.file("install.log");
  RegistryRun run("<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" + key.path +
                      "\\[SUB]\" Value=\"[NAME]\" Expand=\"1\" Log=\"Wrote [NAME]\">[DATA]</AddValue>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      key.path +
                      "\\[SUB]\" Value=\"[NAME]\" Log=\"Raw [NAME]\">[DATA]</AddValue>"
                      "<AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                      key.path + "\" Value=\"Nothing\" Expand=\"1\">[EMPTY]</AddValue>",
                  logPath);
  // The variables are set after the description was parsed, so substitution has to happen when the
  // action is applied.
  run.installer.setVariable("SUB", "sub");
  run.installer.setVariable("NAME", "Colour");
  run.installer.setVariable("DATA", "blue");
  run.installer.setVariable("EMPTY", "");
  actiontest::RecordingUI ui;
  run.apply(&ui);
  EXPECT_EQ(key.text("sub", "Colour"), "blue");
  EXPECT_EQ(key.text("[SUB]", "[NAME]"), "[DATA]");
  EXPECT_EQ(key.text("", "Nothing"), "<none>");
  // The third child has no Log attribute and contributes no text; the sequence ends with a null
  // detail.
  EXPECT_EQ(ui.details, (Lines{"Wrote Colour", "Raw [NAME]", "<null> +flush"}));
  Lines records = fileLines(logPath);
  // Two keys are created with one value each, giving a REGKEY and a REGVAL per key; the empty
  // value records nothing. ASSERT protects the indexing below.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1], "REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\\sub\tColour");
  EXPECT_EQ(records[3], "REGVAL\tHKEY_CURRENT_USER\t" + key.path + "\\[SUB]\t[NAME]");
}

} // namespace

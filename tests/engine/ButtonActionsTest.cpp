/*
 * Runs one trigger per table row through runTriggers and compares three results: one variable's
 * value, the log lines and the tags passed to RunFiles. The variables are set before the trigger
 * runs, because the expected values are worked out from them. A new installer and log for each row
 * keep one trigger's effects out of the next.
 */
#include "engine/Installer.h"

#include "tests/engine/VariableTestSupport.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// RunFiles only notes the tag and returns 0, so a RunActions trigger shows which tag it asked for
// without any action being run.
class TriggerInstaller : public VariableTestInstaller {
public:
  int RunFiles(InstallerUI *, const char *tag) override {
    runs.push_back(tag ? tag : "<null>");
    return 0;
  }
  std::vector<std::string> runs;
};

TriggerDesc trigger(int type, const char *variable, const char *value, const char *condition = "", int on = 1,
                    const char *text = nullptr) {
  TriggerDesc made;
  made.type = type;
  made.evaluateOn = on;
  made.setTexts(variable, value, condition);
  if (text)
    made.text = SharedString(text);
  return made;
}

TEST(Triggers, TypeTable) {
  testsupport::ScratchFolder folder;
  std::string present = folder.file("present.txt");
  ASSERT_TRUE(testsupport::writeWholeFile(present, "x"));
  struct Row {
    const char *name;
    TriggerDesc trigger;
    const char *variable;
    std::string value;
    std::vector<std::string> logLines;
    std::vector<std::string> runs;
  } rows[] = {
      {"VarChange substitutes", trigger(TriggerDesc::kVarChange, "OUT", "[BASE]-x"), "OUT", "base-x", {}, {}},
      {"condition false", trigger(TriggerDesc::kVarChange, "OUT", "y", "0"), "OUT", "start", {}, {}},
      {"other moment", trigger(TriggerDesc::kVarChange, "OUT", "y", "", 4), "OUT", "start", {}, {}},
      {"RunActions", trigger(TriggerDesc::kRunActions, "", "AfterCopy"), "OUT", "start", {}, {"AfterCopy"}},
      {"VarReset recalculates", trigger(TriggerDesc::kVarReset, "COMPUTED", ""), "COMPUTED", "base/c", {}, {}},
      {"VarReset unknown", trigger(TriggerDesc::kVarReset, "NOPE", ""), "NOPE", "<none>",
       {"WARNING: Trying to reset non-existent variable: NOPE"}, {}},
      {"StringReplace", trigger(TriggerDesc::kStringReplace, "PHRASE", "a", "", 1, "o"), "PHRASE", "bonono", {}, {}},
      {"StringReplace empty source", trigger(TriggerDesc::kStringReplace, "PHRASE", ""), "PHRASE", "banana",
       {"ERROR: Empty source string is invalid for StringReplace triggers! (Variable PHRASE)"}, {}},
      {"StringReplace unknown", trigger(TriggerDesc::kStringReplace, "NOPE", "a"), "NOPE", "<none>",
       {"WARNING: Unknown or predefined variable used for StringReplace trigger: NOPE"}, {}},
      {"FileCheck existing", trigger(TriggerDesc::kFileCheck, "FOUND", present.c_str()), "FOUND", present, {}, {}},
      {"FileCheck missing resets", trigger(TriggerDesc::kFileCheck, "FOUND", "C:\\no\\such.txt"), "FOUND", "dflt", {}, {}},
      {"UI without ui", trigger(TriggerDesc::kUI, "", "hide"), "OUT", "start",
       {"WARNING: Attempting UI Action when no UI handle is available"}, {}},
      {"DebugExpression", trigger(TriggerDesc::kDebugExpression, "", "[BASE]"), "OUT", "start",
       {"DEBUG: Dlg (-1, -1) trigger expanded value: base"}, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TriggerInstaller installer;
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    installer.setVariable("BASE", "base");
    installer.setVariable("OUT", "start");
    installer.setVariable("PHRASE", "banana");
    // FOUND starts at neither expected result: an existing file turns "before" into its path, a
    // missing one into the default "dflt", so a trigger that did nothing would fail both rows.
    installer.setVariableByPath("FOUND", "before", nullptr, 0, "dflt");
    // The stored "old" must give way to the recalculated path: $BASE/c with BASE set to "base"
    // gives "base/c".
    installer.setVariableByPath("COMPUTED", "old", "$BASE/c", 0, nullptr);
    DynArray<TriggerDesc> list;
    list.append(row.trigger);
    // The moment 1 matches the default of trigger(); the row made with 4 must not fire, so OUT
    // stays "start". The null UI is what the "hide" row needs to get its warning.
    installer.runTriggers(nullptr, 1, list);
    EXPECT_EQ(installer.value(row.variable), row.value);
    // The whole list is compared, so a row without expected lines also fails on an unexpected
    // warning.
    EXPECT_EQ(log.lines(), row.logLines);
    EXPECT_EQ(installer.runs, row.runs);
  }
}

} // namespace

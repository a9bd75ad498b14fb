// The installation's plan, built once before the copy: every part of it from one description,
// each child whose condition holds at planning time, each text with the variables of that time.
#include "engine/procedures/InstallationPlan.h"

#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One child of each action that always holds, and one that holds only when ON is 1.
const char kDescription[] = R"(<QuirnGroupInstallation>
  <Environment>
    <Append VarName="Path">[DIR]\bin</Append>
    <Append VarName="Extra" Condition="[ON] == 1">[DIR]\extra</Append>
  </Environment>
  <IniFiles>
    <Add FileName="[DIR]\user.ini" Section="Main" Key="Colour">green</Add>
    <Add FileName="[DIR]\extra.ini" Section="Main" Key="K" Condition="[ON] == 1">v</Add>
  </IniFiles>
  <ModifyFiles>
    <File Path="[DIR]\app.conf" Command="AddAfter">[DIR]\add.txt</File>
    <File Path="[DIR]\extra.conf" Command="AddAfter" Condition="[ON] == 1">[DIR]\add.txt</File>
  </ModifyFiles>
  <Shortcuts>
    <Add Type="File" Dest="[DIR]\Menu" Target="[DIR]\app.exe">App.lnk</Add>
    <Add Type="File" Dest="[DIR]\Menu" Target="[DIR]\extra.exe" Condition="[ON] == 1">Extra.lnk</Add>
  </Shortcuts>
  <Firewall>
    <Application Target="[DIR]\app.exe">App</Application>
    <Port Port="8080" Protocol="TCP" Condition="[ON] == 1">Extra</Port>
  </Firewall>
</QuirnGroupInstallation>)";

const char kDir[] = "C:\\Quirn Plan Never Made";

std::string inDir(const char *rest) { return std::string(kDir) + rest; }

// What a part of the plan names, one text per planned change.
struct Part {
  const char *name;
  std::function<std::vector<std::string>(const InstallationPlan &)> names;
  std::vector<std::string> always, extra; // extra: planned only when ON is 1
};

template <typename Change, typename Field>
std::vector<std::string> each(const std::vector<Change> &changes, Field field) {
  std::vector<std::string> out;
  for (const Change &change : changes)
    out.push_back(change.*field);
  return out;
}

const std::vector<Part> &parts() {
  static const std::vector<Part> kParts = {
      {"environment",
       [](const InstallationPlan &p) { return each(p.environment, &PlannedEnvironmentChange::value); },
       {inDir("\\bin")},
       {inDir("\\extra")}},
      {"INI files",
       [](const InstallationPlan &p) { return each(p.iniFiles, &PlannedIniChange::file); },
       {inDir("\\user.ini")},
       {inDir("\\extra.ini")}},
      {"text files",
       [](const InstallationPlan &p) { return each(p.textModifications, &PlannedTextModification::target); },
       {inDir("\\app.conf")},
       {inDir("\\extra.conf")}},
      {"shortcuts",
       [](const InstallationPlan &p) { return each(p.shortcuts, &PlannedShortcut::link); },
       {inDir("\\Menu\\App.lnk")},
       {inDir("\\Menu\\Extra.lnk")}},
      {"firewall",
       [](const InstallationPlan &p) { return each(p.firewall.changes, &PlannedFirewallChange::name); },
       {"App"},
       {"Extra"}},
  };
  return kParts;
}

void describe(Installer &installer, const char *xml, const char *on) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  installer.setVariable("DIR", kDir);
  installer.setVariable("ON", on);
}

} // namespace

// Every part is planned from the one description, and the conditions of its children are those
// of the moment the plan is built.
TEST(InstallationPlan, EveryPartHoldsTheChangesWhoseConditionsHold) {
  for (const char *on : {"1", "0"}) {
    enginetest::MachinelessInstaller installer;
    describe(installer, kDescription, on);
    const InstallationPlan plan = planInstallation(installer);
    EXPECT_TRUE(plan.firewall.action);
    EXPECT_TRUE(plan.files.files.empty());
    EXPECT_EQ(parts().size(), enginetest::memberCount<ChangePlans>()) << "a row of parts() for each part of the plan";
    for (const Part &part : parts()) {
      SCOPED_TRACE(std::string(part.name) + ", ON=" + on);
      std::vector<std::string> expected = part.always;
      if (on[0] == '1')
        expected.insert(expected.end(), part.extra.begin(), part.extra.end());
      EXPECT_EQ(part.names(plan), expected);
    }
  }
}

// The steps after the copy carry out what was planned before it: a variable set after the
// plan is built changes nothing in it.
TEST(InstallationPlan, TheVariablesOfThePlanningTimeStay) {
  enginetest::MachinelessInstaller installer;
  describe(installer, kDescription, "0");
  const InstallationPlan plan = planInstallation(installer);
  installer.setVariable("DIR", "C:\\Elsewhere");
  installer.setVariable("ON", "1");
  for (const Part &part : parts()) {
    SCOPED_TRACE(part.name);
    EXPECT_EQ(part.names(plan), part.always);
  }
}

// A description without actions plans nothing, and no firewall action.
TEST(InstallationPlan, ADescriptionWithoutActionsPlansNoChange) {
  enginetest::MachinelessInstaller installer;
  describe(installer, "<QuirnGroupInstallation/>", "1");
  const InstallationPlan plan = planInstallation(installer);
  EXPECT_FALSE(plan.firewall.action);
  for (const Part &part : parts()) {
    SCOPED_TRACE(part.name);
    EXPECT_TRUE(part.names(plan).empty());
  }
}

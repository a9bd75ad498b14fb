// The changes after the file copy planned from a description as data: no machine is
// touched, nothing is read but the description and the variables.
#include "engine/procedures/ChangePlan.h"

#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ConfinedProduct.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An installer over the description text, with DIR set to a folder that no test makes.
void describe(Installer &installer, const char *xml) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  installer.setVariable("DIR", "C:\\Quirn Plan Never Made");
  installer.setVariable("ON", "1");
}

} // namespace

// Each kind, the substituted value with its doubled separators taken out, the flags, and the
// children whose own or whose action's condition fails are left out; unknown kinds too.
TEST(ChangePlan, EnvironmentChangesArePlannedWithTheirValuesKindsAndFlags) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation>
  <Environment>
    <Append VarName="Path" IsPath="1" Log="Uninstall">[DIR]\\bin</Append>
    <Insert VarName="Include" Expandable="[ON]">[DIR]\inc</Insert>
    <Replace VarName="Home" Log="Uninstall;Cleanup">[DIR]</Replace>
    <Remove VarName="Old" Log="None">x</Remove>
    <Rename VarName="Unknown">y</Rename>
    <Append VarName="Skipped" Condition="0">z</Append>
    <Append>no name</Append>
  </Environment>
  <Environment Condition="0"><Append VarName="Never">n</Append></Environment>
</QuirnGroupInstallation>)");
  struct Row {
    const char *name, *value;
    int kind, flags, logFlags;
  };
  const Row kRows[] = {
      {"Path", "C:\\Quirn Plan Never Made\\bin", 2, 1, 1},
      {"Include", "C:\\Quirn Plan Never Made\\inc", 3, 2, 1},
      {"Home", "C:\\Quirn Plan Never Made", 1, 0, 3},
      {"Old", "x", 4, 0, 0},
  };
  std::vector<PlannedEnvironmentChange> plan = planEnvironmentChanges(installer);
  ASSERT_EQ(plan.size(), sizeof kRows / sizeof kRows[0]);
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(plan[i].name, kRows[i].name);
    EXPECT_EQ(plan[i].value, kRows[i].value);
    EXPECT_EQ(plan[i].kind, kRows[i].kind);
    EXPECT_EQ(plan[i].flags, kRows[i].flags);
    EXPECT_EQ(plan[i].logFlags, kRows[i].logFlags);
    EXPECT_EQ(plan[i].element, plan[0].element);
  }
}

// Only Adds with a file, section, key and value; the element tells two actions apart, so that a
// failure leaves the rest of its own action only.
TEST(ChangePlan, IniChangesArePlannedWithTheirFileSectionKeyAndValue) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation>
  <IniFiles>
    <Add FileName="[DIR]\\user.ini" Section="Main" Key="Colour">green</Add>
    <Add FileName="[DIR]\user.ini" Section="Main" Key="Folder" IsPath="1" BeforeKey="Colour">[DIR]\\data</Add>
    <Remove FileName="[DIR]\user.ini" Section="Main" Key="Gone">x</Remove>
    <Add FileName="[DIR]\user.ini" Section="Main">no key</Add>
    <Add FileName="[DIR]\user.ini" Section="Main" Key="Off" Condition="0">x</Add>
  </IniFiles>
  <IniFiles><Add FileName="[DIR]\other.ini" Section="[DIR]" Key="K" IgnoreErrors="1">v</Add></IniFiles>
</QuirnGroupInstallation>)");
  std::vector<PlannedIniChange> plan = planIniChanges(installer);
  ASSERT_EQ(plan.size(), 3u);
  const std::string dir = "C:\\Quirn Plan Never Made";
  EXPECT_EQ(plan[0].file, dir + "\\user.ini");
  EXPECT_EQ(plan[0].section, "Main");
  EXPECT_EQ(plan[0].key, "Colour");
  EXPECT_EQ(plan[0].value, "green");
  EXPECT_EQ(plan[0].beforeKey, "");
  EXPECT_FALSE(plan[0].folderTest);
  EXPECT_FALSE(plan[0].ignoreErrors);
  EXPECT_EQ(plan[1].key, "Folder");
  EXPECT_EQ(plan[1].value, dir + "\\data");
  EXPECT_EQ(plan[1].beforeKey, "Colour");
  EXPECT_TRUE(plan[1].folderTest);
  EXPECT_EQ(plan[1].element, plan[0].element);
  EXPECT_EQ(plan[2].file, dir + "\\other.ini");
  EXPECT_EQ(plan[2].section, dir);
  EXPECT_TRUE(plan[2].ignoreErrors);
  EXPECT_NE(plan[2].element, plan[0].element);
}

// Only AddAfter of a File with a path and a source.
TEST(ChangePlan, TextModificationsArePlannedWithTheirTargetAndSource) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation>
  <ModifyFiles>
    <File Path="[DIR]\\conf\app.conf" Command="AddAfter">[DIR]\add.txt</File>
    <File Path="[DIR]\other.conf" Command="Replace">[DIR]\add.txt</File>
    <File Command="AddAfter">[DIR]\add.txt</File>
    <File Path="[DIR]\off.conf" Command="AddAfter" Condition="0">[DIR]\add.txt</File>
  </ModifyFiles>
</QuirnGroupInstallation>)");
  std::vector<PlannedTextModification> plan = planTextModifications(installer);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].target, "C:\\Quirn Plan Never Made\\conf\\app.conf");
  EXPECT_EQ(plan[0].source, "C:\\Quirn Plan Never Made\\add.txt");
}

// The folder ends in a separator and the link is in it; a URL's target is left as written, the
// description has its default, and children without a known type, a folder or a target are left
// out (an Uninstall link needs no target).
TEST(ChangePlan, ShortcutsArePlannedWithTheirFolderLinkAndTarget) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation>
  <Shortcuts>
    <Add Type="File" Dest="[DIR]\Menu" Target="[DIR]/app.exe" Arguments="-x [ON]" StartPath="[DIR]" IconPath="[DIR]\app.ico" Description="The [ON] app" Details="Pin;ElevateUser">App.lnk</Add>
    <Add Type="URL" Dest="[DIR]" Target="https://example.invalid/a/b">Site.url</Add>
    <Add Type="Uninstall" Dest="[DIR]">Remove.lnk</Add>
    <Add Type="Folder" Dest="[DIR]" Target="x">Unknown.lnk</Add>
    <Add Type="File" Dest="[DIR]">NoTarget.lnk</Add>
    <Add Type="File" Dest="[DIR]" Target="x" Condition="0">Off.lnk</Add>
  </Shortcuts>
</QuirnGroupInstallation>)");
  std::vector<PlannedShortcut> plan = planShortcuts(installer);
  ASSERT_EQ(plan.size(), 3u);
  const std::string dir = "C:\\Quirn Plan Never Made";
  EXPECT_EQ(plan[0].type, 2);
  EXPECT_EQ(plan[0].folder, dir + "\\Menu\\");
  EXPECT_EQ(plan[0].link, dir + "\\Menu\\App.lnk");
  EXPECT_EQ(plan[0].target, dir + "\\app.exe");
  EXPECT_EQ(plan[0].arguments, "-x 1");
  EXPECT_EQ(plan[0].startPath, dir);
  EXPECT_TRUE(plan[0].icon);
  EXPECT_EQ(plan[0].iconPath, dir + "\\app.ico");
  EXPECT_EQ(plan[0].description, "The 1 app");
  EXPECT_EQ(plan[0].flags, 1);
  EXPECT_EQ(plan[1].type, 3);
  EXPECT_EQ(plan[1].target, "https://example.invalid/a/b");
  EXPECT_EQ(plan[1].description, "Quirn Group installer shortcut");
  EXPECT_FALSE(plan[1].icon);
  EXPECT_EQ(plan[1].flags, 0);
  EXPECT_EQ(plan[2].type, 4);
  EXPECT_EQ(plan[2].link, dir + "\\Remove.lnk");
  EXPECT_EQ(plan[2].target, "");
}

// Each action with its root, key, value name and data; Expand decides whether variables are
// substituted, ActionLog whether the change is recorded, KeyCount how many levels go.
TEST(ChangePlan, RegistryChangesArePlannedWithTheirKeysValuesAndData) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation>
  <Registry>
    <AddValue Place="HKEY_LOCAL_MACHINE" Path="Software\[ON]" Value="V[ON]" Type="REG_SZ" Expand="1">[DIR]</AddValue>
    <AddValue Place="HKEY_CURRENT_USER" Path="Software\[ON]" Value="Raw" ActionLog="0">[DIR]</AddValue>
    <AddValue Place="HKEY_CURRENT_USER" Path="Software\Empty"/>
    <AddKey Place="HKEY_CURRENT_USER" Path="Software\Made\Deep" Log="Made [ON]" Expand="1"/>
    <RemoveKey Place="HKEY_CURRENT_USER" Path="Software\Old" KeyCount="2"/>
    <RemoveValue Place="HKEY_CURRENT_USER" Path="Software\Old" Value="Gone"/>
    <AddValue Place="HKEY_CURRENT_USER" Path="Software\Off" Condition="0">x</AddValue>
    <AddValue Path="Software\NoRoot">x</AddValue>
  </Registry>
  <Other/>
</QuirnGroupInstallation>)");
  int registry = installer.getDescription().FindTag("Registry", -1);
  ASSERT_GE(registry, 0);
  std::vector<PlannedRegistryChange> plan = planRegistryChanges(installer, registry);
  ASSERT_EQ(plan.size(), 6u);
  EXPECT_EQ(plan[0].action, "AddValue");
  EXPECT_EQ(plan[0].place, "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(plan[0].path, "Software\\1");
  EXPECT_EQ(plan[0].valueName, "V1");
  EXPECT_EQ(plan[0].type, "REG_SZ");
  EXPECT_EQ(plan[0].data, "C:\\Quirn Plan Never Made");
  EXPECT_TRUE(plan[0].recorded);
  EXPECT_EQ(plan[1].path, "Software\\[ON]");
  EXPECT_EQ(plan[1].valueName, "Raw");
  EXPECT_FALSE(plan[1].typed);
  EXPECT_EQ(plan[1].data, "[DIR]");
  EXPECT_FALSE(plan[1].recorded);
  EXPECT_FALSE(plan[2].dataGiven);
  EXPECT_FALSE(plan[2].valueNamed);
  EXPECT_EQ(plan[3].action, "AddKey");
  EXPECT_TRUE(plan[3].showLine);
  EXPECT_EQ(plan[3].shown, "Made 1");
  EXPECT_EQ(plan[4].action, "RemoveKey");
  EXPECT_EQ(plan[4].levels, 2);
  EXPECT_EQ(plan[5].action, "RemoveValue");
  EXPECT_EQ(plan[5].valueName, "Gone");
  EXPECT_EQ(planRegistryChanges(installer, installer.getDescription().FindTag("Other", -1)).size(), 0u);
}

// Applications with their program made a Windows path, ports with the protocols they open and
// the protocol text as written; only the first Firewall element counts, children without a target
// or port and other elements are left out, an empty element is a rule without a name.
TEST(ChangePlan, FirewallChangesArePlannedWithTheirProgramsPortsAndProtocols) {
  enginetest::MachinelessInstaller installer;
  describe(installer, R"(<QuirnGroupInstallation><Installation>
  <Firewall>
    <Application Target="[DIR]/bin//app.exe">App [ON]</Application>
    <Port Port="8080" Protocol="TCP;tcp">Web</Port>
    <Port Port="53">Both</Port>
    <Port Port="69" Protocol="UDP;">Trivial</Port>
    <Application>no target</Application>
    <Port>no port</Port>
    <Port Port="1" Condition="0">off</Port>
    <Port Port="2"/>
    <Other Port="3">other element</Other>
  </Firewall>
  <Firewall><Port Port="9">second element</Port></Firewall>
</Installation></QuirnGroupInstallation>)");
  struct Row {
    bool port;
    const char *name, *program;
    int portNumber, protocols;
    const char *protocolText;
    int unknownProtocols;
  };
  const Row kRows[] = {
      {false, "App [ON]", "C:\\Quirn Plan Never Made\\bin\\app.exe", 0, 0, "", 0},
      {true, "Web", "", 8080, 1, "TCP;tcp", 1},
      {true, "Both", "", 53, 3, "TCP;UDP", 0},
      {true, "Trivial", "", 69, 2, "UDP;", 1},
      {true, "", "", 2, 3, "TCP;UDP", 0},
  };
  FirewallPlan firewall = planFirewallChanges(installer);
  EXPECT_TRUE(firewall.action);
  const std::vector<PlannedFirewallChange> &plan = firewall.changes;
  ASSERT_EQ(plan.size(), sizeof kRows / sizeof kRows[0]);
  for (size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(plan[i].port, kRows[i].port);
    EXPECT_EQ(plan[i].name, kRows[i].name) << "the rule's name is taken as written";
    EXPECT_EQ(plan[i].program, kRows[i].program);
    EXPECT_EQ(plan[i].portNumber, kRows[i].portNumber);
    EXPECT_EQ(plan[i].protocols, kRows[i].protocols);
    EXPECT_EQ(plan[i].protocolText, kRows[i].protocolText);
    EXPECT_EQ(plan[i].unknownProtocols, kRows[i].unknownProtocols);
  }

  enginetest::MachinelessInstaller atRoot;
  describe(atRoot, R"(<Firewall><Port Port="5">root</Port></Firewall>)");
  EXPECT_FALSE(planFirewallChanges(atRoot).action) << "a Firewall element at the root is no action";
  EXPECT_TRUE(planFirewallChanges(atRoot).changes.empty());
}

// For the confinement every action and child is planned, whatever its condition, and each text
// that a root of the confinement comes from tells whether it resolved: an undefined reference or
// an empty result does not. The registry's texts are substituted whatever Expand says. The
// installation's plan keeps to the conditions and has every text resolved. Each part of the plan
// has its row, and the product plans of each part a change that resolves and, last, the one that
// names the variable only the installation has.
TEST(ChangePlan, ConfinementPlansEveryChangeAndTellsWhichTextsResolved) {
  enginetest::MachinelessInstaller installer;
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(testsupport::kConfinedProduct, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  const std::string root = "C:\\Quirn Plan Never Made", app = root + "\\app";
  installer.setVariable("ROOT", root.c_str());
  installer.setVariable("APP", app.c_str());
  installer.setVariable("KEYS", "Software\\Q");
  installer.setVariable("AT_INSTALL", "0");
  // The text of each planned change, "?" for one that did not resolve.
  auto texts = [](const auto &changes, auto text, auto resolved) {
    std::vector<std::string> out;
    for (const auto &change : changes)
      out.push_back(change.*resolved ? change.*text : "?");
    return out;
  };
  const ConfinementPlan plan = planConfinement(installer);
  const ChangePlans installation = planChanges(installer, PlanMode::kInstallation);
  const std::vector<PlannedRegistryChange> installedRegistry =
      planRegistryChanges(installer, installer.getDescription().FindTag("Registry", -1));
  using Texts = std::vector<std::string>;
  struct Row {
    const char *part;
    Texts confinement, installation;                 // as planned
    Texts expectedConfinement, expectedInstallation; // as they should be
  };
  const Row kRows[] = {
      {"environment",
       texts(plan.environment, &PlannedEnvironmentChange::value, &PlannedEnvironmentChange::resolved),
       texts(installation.environment, &PlannedEnvironmentChange::value, &PlannedEnvironmentChange::resolved),
       {app, app + "\\bin", "?"},
       {}},
      {"INI files",
       texts(plan.iniFiles, &PlannedIniChange::file, &PlannedIniChange::resolved),
       texts(installation.iniFiles, &PlannedIniChange::file, &PlannedIniChange::resolved),
       {app + "\\conf\\app.ini", "?"},
       {}},
      {"text files",
       texts(plan.textModifications, &PlannedTextModification::target, &PlannedTextModification::resolved),
       texts(installation.textModifications, &PlannedTextModification::target, &PlannedTextModification::resolved),
       {app + "\\conf\\hosts.txt", "?"},
       {}},
      {"shortcuts",
       texts(plan.shortcuts, &PlannedShortcut::folder, &PlannedShortcut::resolved),
       texts(installation.shortcuts, &PlannedShortcut::folder, &PlannedShortcut::resolved),
       {app + "\\menu\\sub\\", "?"},
       {}},
      {"firewall",
       texts(plan.firewall.changes, &PlannedFirewallChange::program, &PlannedFirewallChange::resolved),
       texts(installation.firewall.changes, &PlannedFirewallChange::program, &PlannedFirewallChange::resolved),
       {app + "\\server.exe", "?"},
       {root + "\\[ONLY]\\server.exe"}},
      {"registry",
       texts(plan.registry, &PlannedRegistryChange::path, &PlannedRegistryChange::pathResolved),
       texts(installedRegistry, &PlannedRegistryChange::path, &PlannedRegistryChange::pathResolved),
       {"Software\\Q\\app", "?"},
       {"Software\\Q\\[ONLY]"}},
  };
  // The parts of ChangePlans and the confinement's own (its ChangePlans base counts as one).
  static_assert(sizeof kRows / sizeof kRows[0] ==
                    enginetest::memberCount<ChangePlans>() + enginetest::memberCount<ConfinementPlan>() - 1,
                "a row for each part of the confinement's plan");
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.part);
    EXPECT_EQ(row.confinement, row.expectedConfinement);
    EXPECT_EQ(row.installation, row.expectedInstallation);
    EXPECT_TRUE(row.confinement.size() >= 2 && row.confinement.front() != "?" && row.confinement.back() == "?")
        << "the product plans of the part a change that resolves and, last, one that names [ONLY]";
  }
  EXPECT_EQ(texts(plan.registry, &PlannedRegistryChange::valueName, &PlannedRegistryChange::valueNameResolved),
            (Texts{"V", "V"}));

  // A text that comes out empty does not resolve either.
  enginetest::MachinelessInstaller empty;
  describe(empty, R"(<QuirnGroupInstallation><ModifyFiles>
  <File Path="[EMPTY]" Command="AddAfter">[DIR]\add.txt</File></ModifyFiles></QuirnGroupInstallation>)");
  empty.setVariable("EMPTY", "");
  const std::vector<PlannedTextModification> modifications = planTextModifications(empty, PlanMode::kConfinement);
  ASSERT_EQ(modifications.size(), 1u);
  EXPECT_FALSE(modifications[0].resolved);
}

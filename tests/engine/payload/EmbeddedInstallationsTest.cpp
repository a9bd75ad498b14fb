/*
 * Tests what an installer does with the installations embedded in it: creating them from its
 * description and payload, running one through its steps, and copying variables into another
 * installer for an uninstall. The initialisation tests read a payload file or parse a short XML
 * text, then compare the error chain and the list of children. The step test adopts a
 * RecordingChild instead, which writes its steps into a vector owned by the test and fails at a
 * chosen one. Log lines and error chains are compared whole, so rewording a message breaks these
 * tests.
 */
#include "engine/Installer.h"

#include "console/ConsoleUI.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using PlainInstaller = enginetest::MachinelessInstaller;
using LineLog = enginetest::RecordingLog;

// An embedded installer that records the steps of its installation.
class RecordingChild : public PlainInstaller {
public:
  // Holds the vector by reference and the step name by pointer, so both must outlive the calls
  // made on the child.
  RecordingChild(std::vector<std::string> &calls, const char *failAt) : calls(calls), failAt(failAt) {}
  // The state is recorded on entry, so the text shows what installEmbedded had set before this
  // step ran: 1 here, 0 by the time of registration.
  int performInstallation(InstallerUI *) override {
    calls.push_back("install state " + std::to_string(getState()));
    return step("install");
  }
  // Returns nothing, so a failure travels through the error alone. Its code -5 ends up inside the
  // chain, while the outer link that the test reads has code -1.
  void registerApplication(ErrorRef &error) override {
    calls.push_back("register state " + std::to_string(getState()));
    if (step("register"))
      error = makeError("Wini::registerApplication", -5, "Access denied");
  }
  int runPostInstall(InstallerUI *) override {
    calls.push_back("postinstall");
    return step("postinstall");
  }
  int removeTemporaryFiles() override {
    calls.push_back("finish");
    return step("finish");
  }
  // Gives 1, a failure to the caller, for the step whose name equals failAt, and 0 for the others.
  int step(const char *name) { return strcmp(failAt, name) == 0 ? 1 : 0; }
  std::vector<std::string> &calls;
  const char *failAt;
};

// The tables are loaded only after init has succeeded. A failed ASSERT returns from this helper,
// which googletest permits only in a function returning void.
void openParent(Installer &parent) {
  ErrorRef error;
  parent.init(error, payloadtest::payloadPath("filesets.bin").c_str(), 0, Installer::kInitLoadFiles);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  parent.loadPayloadTables(error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

std::string fullnameOf(Installer &installer) {
  char name[200] = "";
  installer.getFullname(name, sizeof name);
  return name;
}

} // namespace

// Both children must come from the one payload file, in the order the description names them, and
// each must read its own tables and contents.
TEST(EmbeddedInstallations, InitialisesEachInDocumentOrderFromItsOwnDescription) {
  Wini parent(2, 0, 1);
  LineLog log;
  parent.setLogConsole(&log, 2);
  openParent(parent);
  // Drops the lines logged while the parent was opened, so that only those of the embedded
  // initialisation are compared.
  log.text.clear();
  ErrorRef error;
  parent.initEmbeddedInstallations(error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  // Fatal, because the next lines index items 0 and 1.
  ASSERT_EQ(parent.getEmbeddedInstallers().count, 2);

  Installer &first = *parent.getEmbeddedInstallers().items[0];
  Installer &second = *parent.getEmbeddedInstallers().items[1];
  EXPECT_STREQ(first.getEmbeddedAlias(), "first");
  EXPECT_STREQ(second.getEmbeddedAlias(), "second");
  EXPECT_EQ(fullnameOf(first), "First Child");
  EXPECT_EQ(fullnameOf(second), "Second Child");
  // The child writes to the very log object of its parent, which is why its lines can be collected
  // from there below.
  EXPECT_EQ(first.logConsole(), &log);
  EXPECT_EQ(first.getInitFlags(), 0);
  EXPECT_STREQ(first.getPayloadPath(), parent.getPayloadPath());
  // The first child has the parent's payload path, so its offset is what leads to its own payload;
  // the second one lies further on in the file.
  EXPECT_GT(second.getPayloadOffset(), first.getPayloadOffset());
  // A cast to a reference throws when the child is no Wini, which fails the test too. The expected
  // 2 and 1 match values the parent was constructed with.
  EXPECT_EQ(dynamic_cast<Wini &>(first).startDebugLevel, 2);
  EXPECT_EQ(dynamic_cast<Wini &>(first).ignoreErrors, 1);
  // Each child's file table is its own payload's: "two" has 10 bytes only there.
  ASSERT_EQ(first.getRecords().files().count, 1);
  EXPECT_EQ(first.getRecords().files().items[0].alias, "one");
  EXPECT_EQ(first.getRecords().files().items[0].size, 3);
  ASSERT_EQ(second.getRecords().files().count, 2);
  EXPECT_EQ(second.getRecords().files().items[0].alias, "one");
  EXPECT_EQ(second.getRecords().files().items[1].alias, "two");
  EXPECT_EQ(second.getRecords().files().items[1].size, 10);
  AliasData data;
  ASSERT_FALSE(second.GetAliasData("two", data));
  // The text is built from an explicit length, so the data needs no closing NUL: "second two" has
  // 6 + 1 + 3 = 10 characters, the size checked above.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data.data), 10), "second two");

  std::vector<std::string> expected;
  // Seven lines per child, 14 in all, with those of "first" complete before "second" begins. In
  // the warning the alias follows the prefix instead of starting the line.
  for (const char *alias : {"first", "second"}) {
    std::string a(alias);
    for (const char *line : {": Start initializing installer", ": Getting product description", ": Getting file sets",
                             ": Getting control variables names"})
      expected.push_back(a + line);
    expected.push_back("WARNING: " + a + ": There are no control variable names provided in the installation xml!");
    expected.push_back(a + ": Initializing default values");
    expected.push_back(a + ": End initializing embedded installer");
  }
  std::vector<std::string> ours;
  // Keeps the lines that mention either alias, so an extra line about a child fails the comparison
  // while the parent's other lines don't matter.
  for (const std::string &line : log.lines())
    if (line.find("first") != std::string::npos || line.find("second") != std::string::npos)
      ours.push_back(line);
  EXPECT_EQ(ours, expected);
}

// A PlainInstaller can't create a platform installer for a child. The chain has the outer link
// first, and the count of 0 shows that the failed child was not kept.
TEST(EmbeddedInstallations, FailureOfTheFirstStopsTheSecond) {
  PlainInstaller parent;
  openParent(parent);
  ErrorRef error;
  parent.initEmbeddedInstallations(error);
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_STREQ(errorChainToString(error).c_str(),
               "[Installer::initEmbeddedInstallations] Error occurred during initialization of embedded installation "
               "\"first\" | [Installer::createEmbeddedInstaller] No platform installer for the embedded installation "
               "\"first\"");
  EXPECT_EQ(parent.getEmbeddedInstallers().count, 0);
}

// Each row breaks one requirement of the tag. The last one has both name and alias, and sits one
// level deeper, so it gets as far as the lookup in the payload.
TEST(EmbeddedInstallations, DescriptionErrors) {
  struct Row {
    const char *name;
    const char *xml;
    const char *text;
  } rows[] = {
      {"no file name", R"(<Q><InstallationBinary Alias="a"></InstallationBinary></Q>)",
       "[Installer::initEmbeddedInstallations] A tag \"InstallationBinary\" has unspecified file name of the "
       "installation binary"},
      {"no alias", R"(<Q><InstallationBinary>a.exe</InstallationBinary></Q>)",
       "[Installer::initEmbeddedInstallations] A tag \"InstallationBinary\" has unspecified alias of installation"},
      {"empty alias", R"(<Q><InstallationBinary alias="">a.exe</InstallationBinary></Q>)",
       "[Installer::initEmbeddedInstallations] A tag \"InstallationBinary\" has unspecified alias of installation"},
      {"alias missing from the payload",
       R"(<Q><X><InstallationBinary Alias="ghost">g.exe</InstallationBinary></X></Q>)",
       "[Installer::initEmbeddedInstallations] Embedded installation with alias \"ghost\" does not exist in the "
       "provided binary image file"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new parent per row keeps the description and children of one row out of the next. No
    // payload is opened, so the alias "ghost" can't be found.
    Wini parent(0, 0, 0);
    ASSERT_FALSE(parent.getDescriptionForUpdate().ParseTextStrict(row.xml, -1, 127));
    ErrorRef error;
    parent.initEmbeddedInstallations(error);
    EXPECT_EQ(getErrorCode(error), -1);
    EXPECT_STREQ(errorChainToString(error).c_str(), row.text);
    EXPECT_EQ(parent.getEmbeddedInstallers().count, 0);
  }
  // Without any description there is no tag to complain about, and that counts as success.
  Wini empty(0, 0, 0);
  ErrorRef none;
  empty.initEmbeddedInstallations(none);
  EXPECT_FALSE(none);
}

// The calls end with the step that fails, as later ones must not run. The child's state goes from
// 7 to 1 for the installation and to 0 once that succeeds; a failed installation leaves it at 1.
// "Child" does not find "child", so aliases are matched by case.
TEST(EmbeddedInstallations, InstallEmbeddedRunsItsStepsInOrder) {
  struct Row {
    const char *name;
    const char *alias;
    const char *failAt;
    const char *text;
    std::vector<std::string> calls;
    int state;
  } rows[] = {
      {"success", "child", "", nullptr, {"install state 1", "register state 0", "postinstall", "finish"}, 0},
      {"unknown alias",
       "Child",
       "",
       "[Installer::installEmbedded] Could not find embedded installer with alias \"Child\"",
       {},
       7},
      {"installation fails",
       "child",
       "install",
       "[Installer::installEmbedded] Problem with installing \"child\"",
       {"install state 1"},
       1},
      {"registration fails",
       "child",
       "register",
       "[Installer::installEmbedded] Could not register application \"child\" | [Wini::registerApplication] Access "
       "denied",
       {"install state 1", "register state 0"},
       0},
      {"post-install fails",
       "child",
       "postinstall",
       "[Installer::installEmbedded] Problem with post install step of installation \"child\"",
       {"install state 1", "register state 0", "postinstall"},
       0},
      {"finishing fails",
       "child",
       "finish",
       "[Installer::installEmbedded] Problem with finishing installation \"child\"",
       {"install state 1", "register state 0", "postinstall", "finish"},
       0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PlainInstaller parent;
    std::vector<std::string> calls;
    // The parent takes ownership below, and this pointer stays usable until the parent goes at the
    // end of the round. The vector is destroyed before the parent, so the child's destructor must
    // not record anything.
    RecordingChild *child = new RecordingChild(calls, row.failAt);
    // A value that no step sets, so the unknown alias row can tell an untouched state from a reset
    // one.
    child->setState(7);
    parent.adoptEmbeddedInstaller(std::unique_ptr<Installer>(child), "child");
    ConsoleUI ui(false, 0, 1);
    ErrorRef error;
    parent.installEmbedded(error, row.alias, &ui);
    if (row.text) {
      EXPECT_EQ(getErrorCode(error), -1);
      EXPECT_STREQ(errorChainToString(error).c_str(), row.text);
    } else {
      EXPECT_FALSE(error) << errorChainToString(error).c_str();
    }
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(child->getState(), row.state);
    EXPECT_EQ(parent.getState(), 0);
  }
}

// A Variable without From copies the variable of its own name; with From it copies that one under
// the new name. Other tags, a Condition of 0 on a variable or its whole block, and blocks outside
// Installation set nothing.
TEST(EmbeddedInstallations, UninstallOverridesCopyVariables) {
  PlainInstaller source;
  LineLog log;
  source.setLogConsole(&log, 1);
  ASSERT_FALSE(source.getDescriptionForUpdate().ParseTextStrict(R"(<QuirnGroupInstallation><Installation>
    <UninstallOverrides>
      <Variable>SAME</Variable>
      <Variable From="SAME">RENAMED</Variable>
      <Variable From="SAME" AppList="One App;Two">LISTED</Variable>
      <Variable From="SAME" Condition="0">SKIPPED</Variable>
      <Other From="SAME">IGNORED</Other>
      <variable From="NOPE">MISSING</variable>
    </UninstallOverrides>
    <UninstallOverrides Condition="0"><Variable From="SAME">OFF</Variable></UninstallOverrides>
  </Installation><UninstallOverrides><Variable From="SAME">OUTSIDE</Variable></UninstallOverrides>
  </QuirnGroupInstallation>)",
                                                                -1, 127));
  ASSERT_GE(source.setVariable("SAME", "value"), 0);

  // AppList is split at semicolons and compared without regard to case. With a null application
  // name the list does not filter, so LISTED is set as well.
  struct Row {
    const char *name;
    const char *application;
    std::vector<std::string> set;
  } rows[] = {
      {"listed application in other case", "one app", {"SAME", "RENAMED", "LISTED"}},
      {"second listed application", "Two", {"SAME", "RENAMED", "LISTED"}},
      {"unlisted application", "Three", {"SAME", "RENAMED"}},
      {"no application name", nullptr, {"SAME", "RENAMED", "LISTED"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    PlainInstaller other;
    log.text.clear();
    source.applyUninstallOverrides(other, row.application);
    std::vector<std::string> names;
    for (int i = 0; i < other.getVariables().count(); ++i) {
      names.push_back(other.getVariables().at(i).name);
      EXPECT_STREQ(other.getVariables().at(i).value, "value");
    }
    EXPECT_EQ(names, row.set);
    // Exactly one warning: entries skipped by a condition or an application list are not reported,
    // only the source variable that doesn't exist.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "WARNING: Trying to override uninstall variable with nonexisting variable name NOPE"});
  }
}

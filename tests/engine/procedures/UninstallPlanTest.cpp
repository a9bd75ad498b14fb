// The uninstallation's decisions planned from the description as data, with no machine touched:
// the wildcards it deletes, whether the Uninstall entry's files wait for the entry, and which
// earlier installations are removed before the copy.
#include "engine/procedures/UninstallPlan.h"

#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kDir[] = "C:\\Quirn Uninstall Plan Never Made";

// An installer ready for planning: the body is wrapped in the root element and parsed, then the
// variables that the cases name are set, ON and OFF giving a condition that holds and one that
// does not. The tables build a new one for each case, so no variable of one case reaches the next.
struct Planner {
  enginetest::MachinelessInstaller installer;
  enginetest::RecordingLog log;

  explicit Planner(const std::string &body) {
    installer.setLogConsole(&log, 0);
    std::string xml = "<QuirnGroupInstallation>" + body + "</QuirnGroupInstallation>";
    ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    installer.setVariable("DIR", kDir);
    installer.setVariable("ON", "1");
    installer.setVariable("OFF", "0");
    // Runs after the parse because the names come from the description's InstallerControlVariables
    // element. The variable so named may be set later, as the last test does with SHOULD.
    installer.readControlVariables();
  }
};

// One line for each wildcard, in the plan's order, so that a single comparison covers number,
// order and these four fields; an empty plan gives the empty text.
std::string describe(const std::vector<PlannedWildcard> &plan) {
  std::string out;
  for (const PlannedWildcard &w : plan)
    out += w.pattern + "|" + w.dest + "|" + w.folder + "|" + (w.removeFolders ? "dirs" : "files") + "\n";
  return out;
}

} // namespace

TEST(UninstallPlan, WildcardsArePlannedWhenTheirConditionsHold) {
  const std::string dir = kDir;
  struct Case {
    const char *name;
    const char *wildcards;
    std::string expected; // pattern|Dest as written|folder|what goes, one line each
  };
  // A missing or empty Condition holds, while '0' and a name that is not set do not: of *.a to *.d
  // the second row keeps *.b and *.c. DeleteDirs treats empty the other way and plans files alone.
  // Dest is kept both as written and substituted, where [DIR]/logs\[ON] becomes the folder plus
  // /logs\1 with its slash unchanged.
  const Case cases[] = {
      {"no element", "", ""},
      {"conditions",
       "<UninstallWildcards><Files Dest='[DIR]' Condition='[OFF]'>*.a</Files>"
       "<Files Dest='[DIR]' Condition='[ON]'>*.b</Files><Files Dest='[DIR]' Condition=''>*.c</Files>"
       "<Files Dest='[DIR]' Condition='[NOT_SET_ANYWHERE]'>*.d</Files></UninstallWildcards>",
       "*.b|[DIR]|" + dir + "|files\n*.c|[DIR]|" + dir + "|files\n"},
      {"the folder substituted",
       "<UninstallWildcards><Files Dest='[DIR]/logs\\[ON]'>*.log</Files></UninstallWildcards>",
       "*.log|[DIR]/logs\\[ON]|" + dir + "/logs\\1|files\n"},
      {"no Dest", "<UninstallWildcards><Files>*.tmp</Files></UninstallWildcards>", "*.tmp|||files\n"},
      {"DeleteDirs",
       "<UninstallWildcards><Files Dest='[DIR]' DeleteDirs='[ON]'>a</Files><Files Dest='[DIR]' DeleteDirs='[OFF]'>b"
       "</Files><Files Dest='[DIR]' DeleteDirs=''>c</Files></UninstallWildcards>",
       "a|[DIR]|" + dir + "|dirs\nb|[DIR]|" + dir + "|files\nc|[DIR]|" + dir + "|files\n"},
  };
  for (const Case &c : cases) {
    Planner p(c.wildcards);
    EXPECT_EQ(describe(planUninstallWildcards(p.installer)), c.expected) << c.name;
    EXPECT_EQ(describe(planUninstall(p.installer, false).wildcards), c.expected) << c.name;
  }
}

TEST(UninstallPlan, WildcardsSeeTheVariablesAsTheyAreWhenPlanned) {
  Planner p("<UninstallWildcards><Files Dest='[DIR]' Condition='[LATE]'>*.x</Files></UninstallWildcards>");
  EXPECT_TRUE(planUninstallWildcards(p.installer).empty());
  // LATE was unset in the first plan, so its condition failed. The same installer plans again with
  // the new LATE and DIR, which shows that nothing was fixed at the parse or kept from the first
  // plan.
  p.installer.setVariable("LATE", "1");
  p.installer.setVariable("DIR", "D:\\elsewhere");
  EXPECT_EQ(describe(planUninstallWildcards(p.installer)), "*.x|[DIR]|D:\\elsewhere|files\n");
}

TEST(UninstallPlan, EntryFilesWaitOnlyInTheProductsOwnUninstallation) {
  struct Case {
    bool ownsEntry, reverting, unregisters, keeps;
  };
  // The files wait when the installer took the entry, the run is not a revert and the description
  // unregisters the application. The first row has all three, the next three rows drop one each,
  // and the last has none.
  const Case cases[] = {
      {true, false, true, true},   {false, false, true, false}, {true, true, true, false},
      {true, false, false, false}, {false, true, false, false},
  };
  for (const Case &c : cases) {
    Planner p(c.unregisters ? "<UnregisterApplication/>" : "");
    if (c.ownsEntry)
      p.installer.takeUninstallEntry();
    EXPECT_EQ(planUninstall(p.installer, c.reverting).keepsEntryFiles, c.keeps)
        << "owns " << c.ownsEntry << ", reverting " << c.reverting << ", unregisters " << c.unregisters;
  }
}

TEST(UninstallPlan, EarlierInstallationsAreRemovedAsTheControlVariableAndTheFindingsSay) {
  const char kControls[] = "<InstallerControlVariables><ShouldUninstall>SHOULD</ShouldUninstall>"
                           "</InstallerControlVariables>";
  const char kLegacy[] = "<ProductDesc><LegacyApplication>Old One</LegacyApplication>"
                         "<LegacyApplication>Old Two</LegacyApplication></ProductDesc>";
  struct Case {
    const char *name;
    bool controls;
    const char *should; // null: SHOULD is not set
    int state, applications, logs;
    bool removes, replays;
  };
  // The removal follows the variable that ShouldUninstall names: 1 removes, while 0, a text that
  // is no number, an unset variable or a missing element does not. Found logs are replayed for
  // state 2 or when there are more legacy logs than applications, so 2 logs against 1 application
  // replay and 2 against 2 do not.
  const Case cases[] = {
      {"told to", true, "1", 0, 0, 0, true, false},
      {"told not to", true, "0", 0, 0, 0, false, false},
      {"a value that is no number", true, "yes", 0, 0, 0, false, false},
      {"the variable is not set", true, nullptr, 0, 0, 0, false, false},
      {"no control variable", false, "1", 0, 0, 0, false, false},
      {"a log without a registered installation", true, "1", 2, 0, 0, true, true},
      {"a registered installation", true, "1", 1, 0, 0, true, false},
      {"more legacy logs than applications", true, "1", 0, 1, 2, true, true},
      {"as many legacy logs as applications", true, "1", 0, 2, 2, true, false},
  };
  for (const Case &c : cases) {
    Planner p(std::string(c.controls ? kControls : "") + kLegacy);
    if (c.should)
      p.installer.setVariable("SHOULD", c.should);
    PreviousInstallationFindings found;
    found.state = c.state;
    found.legacyApplications = c.applications;
    found.legacyLogs = c.logs;
    PreviousRemovalPlan plan = planPreviousRemovals(p.installer, found);
    EXPECT_EQ(plan.removes, c.removes) << c.name;
    EXPECT_EQ(plan.replaysFoundLogs, c.replays) << c.name;
    // The names are listed in the description's order whatever was decided, also in the rows where
    // nothing is removed.
    EXPECT_EQ(plan.legacyApplications, (std::vector<std::string>{"Old One", "Old Two"})) << c.name;
  }
}

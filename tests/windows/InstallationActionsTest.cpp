/*
 * Runs the install steps of Wini for the environment, INI files, text modifications, shortcuts and
 * the firewall, and checks the system state, the action log and the messages they leave. A
 * description, packed or as XML, is loaded into a Wini, a plan function makes that step's part of
 * the plan from it, and the step applies the part while a Journal writes records to a file. That
 * file is split into lines and compared whole. Subclasses of Wini stand in for the firewall and
 * the environment where a test needs fixed results. Two tests hand records on to the undo calls,
 * and one reads source text to check the table of steps.
 */
#include "engine/InstallerUI.h"
#include "engine/procedures/ChangePlan.h"
#include "foundation/UniqueResource.h"
#include "windows/FirewallOperations.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"
#include "windows/Wini.h"

#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/JournalTestSupport.h"
#include "tests/windows/MappedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

// The result is a string of its own, so nothing points into the temporary once the call returns.
std::wstring wide(const std::string &text) { return WideNarrowString(text.c_str()).wide(); }

// The system environment of the machine as the Windows layer sees it: the test's own under a
// MappedMachineRoot.
HKEY machineRoot() { return WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE); }

void setSystemVariable(const char *name, const char *value) {
  std::wstring data = wide(value);
  // For REG_SZ the size is in bytes and counts the ending NUL: gone is 5 units with it, so 10
  // bytes.
  RegSetKeyValueW(machineRoot(), kSystemEnvironmentKeyPath, wide(name).c_str(), REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

// The value, or "<none>" when the variable does not exist.
std::string systemVariable(const char *name) {
  wchar_t data[2048] = L"";
  // One unit is held back so that the last one, zero from the start, ends the text in any case.
  DWORD bytes = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(machineRoot(), kSystemEnvironmentKeyPath, wide(name).c_str(), RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                   data, &bytes) != ERROR_SUCCESS)
    return "<none>";
  return WideNarrowString(data).narrow();
}

// The texts between CRLF ends. What follows the last CRLF is left out, so A\r\nB gives just A and
// a record without its line end would be missed in a comparison. Empty text gives an empty list.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  return out;
}

// Builds a Wini whose log, UI calls and action records can all be read back. The members depend on
// those before them: ui on calls, journal on sink and sinkPath on folder.
struct Fixture {
  ScratchFolder folder;
  Wini wini{0, 0, 0};
  dialogtest::Calls calls;
  dialogtest::RecordingUI ui{calls};
  enginetest::RecordingLog log;
  PFileConsole sink;
  Journal journal{sink};
  std::string sinkPath = folder.file("actions.log");

  Fixture() {
    wini.setLogConsole(&log, 0);
    // Open returns something true when it fails.
    EXPECT_FALSE(sink.Open(sinkPath.c_str(), 0));
    // The tests compare the lines whole, so nothing may stand in front of a record.
    sink.prefixFlags = 0;
  }
  // The body of a destructor runs before the members are destroyed, so the log is closed before
  // the folder that holds it goes. Closing it again after records() does no harm.
  ~Fixture() { (void)sink.Close(); } // always no error
  // Ends the log as well as reading it: the sink is closed first, so this belongs after the last
  // step.
  std::vector<std::string> records() {
    (void)sink.Close(); // always no error
    return lines(readWholeFile(sinkPath));
  }
  std::vector<std::string> details() const { return dialogtest::detailsTexts(calls); }
};

// Every step that the Windows layer declares is a row of the run's steps, once: a step without
// its row would never run.
TEST(InstallationActions, EveryStepIsARowOfTheRun) {
  // This test reads source text: the declarations in Wini.h and the table in
  // InstallationProcedure.cpp are matched by name.
  const std::string declared = wintest::windowsSources("Wini.h")["Wini.h"];
  const std::string run = wintest::windowsSources("InstallationProcedure.cpp")["InstallationProcedure.cpp"];
  const size_t table = run.find("kSteps[] = {");
  ASSERT_NE(table, std::string::npos);
  // Cut down to the table itself, up to the first closing brace and semicolon, so a mention of a
  // step elsewhere in the source does not count as its row.
  const std::string rows = run.substr(table, run.find("};", table) - table);
  // A step is a static function of the installer and its journal, handed its part of the plan.
  const std::regex signature(R"(static int (\w+)\(Wini &installer, Journal &journal,)");
  int steps = 0;
  for (std::sregex_iterator it(declared.begin(), declared.end(), signature), end; it != end; ++it) {
    // The colons in front and the > behind close off the name. Without them a step whose name is
    // part of another's would be found in the other's row.
    const std::string row = "&Wini::" + (*it)[1].str() + ">";
    SCOPED_TRACE(row);
    ++steps;
    const size_t found = rows.find(row);
    EXPECT_NE(found, std::string::npos) << "a step without its row of kSteps";
    // If the row is missing, found + 1 wraps to 0 and the second search also finds nothing, so a
    // missing row is reported once.
    EXPECT_EQ(rows.find(row, found + 1), std::string::npos) << "a step with two rows";
  }
  // If the declarations took another form, the pattern would match nothing and the loop would pass
  // without a check. This floor catches that.
  EXPECT_GE(steps, 5);
}

TEST(InstallationActions, PackedDescriptionWritesTheRecordsOfEveryAction) {
  // From here on the machine's registry root is the test's own, so this must stand before the
  // first variable is set. Being declared first, it also outlives the Fixture.
  installtest::MappedMachineRoot machine;
  setSystemVariable("QUIRN_TEST_ACTIONS_APPEND", "C:\\existing");
  setSystemVariable("QUIRN_TEST_ACTIONS_REMOVE", "gone");
  // Present but without text, to tell an empty variable from a missing one in the cleanup check.
  setSystemVariable("QUIRN_TEST_ACTIONS_EMPTY", "");
  Fixture f;
  ErrorRef error;
  f.wini.init(error, payloadtest::payloadPath("actions-install.bin").c_str(), 0, 0);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  const std::string dir = f.folder.path();
  // The plans are made from the Wini as it stands when each step is called, so the variables have
  // to be set before the first of them.
  ASSERT_GE(f.wini.setVariable("TESTDIR", dir.c_str()), 0);
  ASSERT_GE(f.wini.setVariable("PRODUCT", "Demo"), 0);
  ASSERT_TRUE(writeWholeFile(dir + "\\target.txt", "A\r\nB\r\n"));
  // The change names B as the line to look for and X as the line to put behind it, which turns A,
  // B into A, B, X.
  ASSERT_TRUE(writeWholeFile(dir + "\\change.txt", "1\nB\n1\nX\n"));
  ASSERT_TRUE(writeWholeFile(dir + "\\app.exe", "MZ"));

  // A port rule that is open already (Wine keeps those of earlier runs) is not recorded.
  bool portWasOpen = false;
  {
    // Asked before the steps run, since applyFirewall may open this very port.
    FirewallOperations firewall;
    if (!firewall.open())
      (void)firewall.portIsEnabled(47010, FirewallPortRule::kUdp, portWasOpen); // a failed query leaves it false
  }

  EXPECT_EQ(Wini::applyEnvironment(f.wini, f.journal, planEnvironmentChanges(f.wini), &f.ui), 0);
  EXPECT_EQ(Wini::applyIniFiles(f.wini, f.journal, planIniChanges(f.wini), &f.ui), 0)
      << "the failed entry has IgnoreErrors";
  EXPECT_EQ(Wini::applyModifyFiles(f.wini, f.journal, planTextModifications(f.wini), &f.ui), 0);
  EXPECT_EQ(Wini::createShortcuts(f.wini, f.journal, planShortcuts(f.wini), &f.ui), 0);
  // Kept for later: whether 0 is to be expected depends on the firewall service, which only the
  // messages reveal.
  int firewall = Wini::applyFirewall(f.wini, f.journal, planFirewallChanges(f.wini), &f.ui);

  const std::string ini = dir + "\\app.ini";
  const std::string link = dir + "\\menu\\sub\\Demo.lnk";
  const std::string url = dir + "\\menu\\sub\\Site.url";
  // In the order of the calls above. An APPEND holds the text exactly as it was added, with its
  // semicolon, so the undo can cut off just that. The first INI entry makes both the file and the
  // section, hence CREATESECTION and the FILE record; the two later ones find both and need
  // neither.
  std::vector<std::string> expected = {
      "ENV\tCREATE\tQUIRN_TEST_ACTIONS_REPLACE",
      "ENV\tAPPEND\tQUIRN_TEST_ACTIONS_APPEND\t;" + dir + "\\lib",
      "ENV\tCREATE\tQUIRN_TEST_ACTIONS_CREATED",
      "INI\tCREATESECTION\t" + ini + "\tMain\tName\tDemo",
      "FILE\tCREATE\t" + ini,
      "TEMPFILE\t" + ini + ".~qi0",
      "INI\tCREATE\t" + ini + "\tMain\tFirst\t1",
      "TEMPFILE\t" + ini + ".~qi0",
      // The ignored failure (a folder where the file should be) changed nothing and has no record.
      "INI\tCREATE\t" + ini + "\tMain\tLast\tafter the ignored failure",
      "TEMPFILE\t" + ini + ".~qi0",
      "MODIFYFILE\tADDAFTER\t" + dir + "\\target.txt\t" + dir + "\\change.txt",
      "DIR\t2\t" + dir + "\\menu\\sub\\",
      "SHORTCUT\tCREATE\t" + link,
      "SHORTCUT\tCREATE\t" + url,
  };
  std::vector<std::string> firewallDetails;
  bool serviceOff = false;
  for (const std::string &line : f.details())
    if (line.rfind("Firewall: ", 0) == 0)
      firewallDetails.push_back(line);
  // With the service off, its message takes the place of the first "Added" line. The test then
  // expects no firewall record and does not judge the result, so it also passes on such a machine.
  if (!firewallDetails.empty() && firewallDetails[0].find("NOT switched on") != std::string::npos)
    serviceOff = true;
  if (!serviceOff) {
    EXPECT_EQ(firewall, 0) << f.log.text;
    // The firewall ran last, so its records go to the end. The port gets a record only if this run
    // opened it, but its message appears either way.
    expected.push_back("FIREWALL\tAPP\t" + dir + "\\app.exe");
    if (!portWasOpen)
      expected.push_back("FIREWALL\tPORT\t47010\tUDP\tPort rule");
    EXPECT_EQ(firewallDetails,
              (std::vector<std::string>{"Firewall: Added exception for application: " + dir + "\\app.exe",
                                        "Firewall: Added port 47010"}));
  }
  EXPECT_EQ(f.records(), expected);

  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_REPLACE"), dir + "\\bin") << "doubled separators are dropped";
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_APPEND"), "C:\\existing;" + dir + "\\lib");
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_REMOVE"), "<none>");
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_SKIPPED"), "<none>");
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_CREATED"), dir + "\\new");
  const DynArray<SharedString> &cleanup = f.wini.getCleanupLog().getList(InstallsCleanupLog::kEnvironment);
  std::vector<std::string> cleaned;
  for (int i = 0; i < cleanup.count; ++i)
    cleaned.push_back(cleanup.items[i].c_str());
  EXPECT_EQ(cleaned, (std::vector<std::string>{"QUIRN_TEST_ACTIONS_CREATED", "QUIRN_TEST_ACTIONS_REMOVE"}))
      << "an Append or Insert to a variable that was there, even an empty one, is no variable to clean up";

  // The order in the file is not that of the records: First was added after Name and stands in
  // front of it.
  EXPECT_EQ(readWholeFile(ini), "[Main]\r\nFirst=1\r\nName=Demo\r\nLast=after the ignored failure\r\n");
  EXPECT_EQ(readWholeFile(dir + "\\target.txt"), "A\r\nB\r\nX\r\n");
  EXPECT_NE(GetFileAttributesW(wide(link).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(wide(url).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(wide(dir + "\\menu\\lower case type.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
  bool loggedIniFailure = false;
  // The log holds other lines as well, so one that matches is enough.
  for (const std::string &line : f.log.lines())
    loggedIniFailure |= line == "ERROR: Updating INI: \"" + dir + "\"";
  EXPECT_TRUE(loggedIniFailure) << f.log.text;

  // Each element visited ends with one flush, the firewall once at the end.
  int flushes = 0;
  for (const std::string &call : f.calls)
    flushes += call == "details <null> +flush";
  EXPECT_EQ(flushes, 5);

  // The records undo what the actions did.
  for (const std::string &record : expected) {
    // The undo calls take a record without its log word: 4 steps over ENV and its tab, 9 over
    // SHORTCUT and its tab. Records of other kinds are passed over here.
    if (record.rfind("ENV\t", 0) == 0) {
      EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(record.c_str() + 4, noFrontEnd())) << record;
    } else if (record.rfind("SHORTCUT\t", 0) == 0) {
      EXPECT_TRUE(f.wini.removeShortcut(record.c_str() + 9, noFrontEnd())) << record;
    }
  }
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_REPLACE"), "<none>");
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_APPEND"), "C:\\existing") << "no ';' is left behind";
  EXPECT_EQ(systemVariable("QUIRN_TEST_ACTIONS_CREATED"), "<none>") << "a variable that was not there goes whole";
  EXPECT_EQ(GetFileAttributesW(wide(link).c_str()), INVALID_FILE_ATTRIBUTES);
}

// A Wini whose firewall answers a fixed result, its port rules opened as far as `opened` says;
// what it opens it records first, as the firewall's own implementation does.
class FixedFirewallWini : public Wini {
public:
  FixedFirewallWini(int result, uint8_t opened, int applicationResult)
      : Wini(0, 0, 0), result(result), opened(opened), applicationResult(applicationResult) {}
  // The results used by the cases are 0 for added, 1 for service off, 2 for failed and 3 for a
  // program that was allowed before. Only 0 writes a record, and a record that is refused turns it
  // into 2.
  int addFirewallApplication(Journal &journal, const char *program, const char *name) override {
    calls.push_back(std::string("app ") + program + " " + name);
    if (applicationResult == 0 &&
        !journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord::application(program)))
      return 2;
    return applicationResult;
  }
  int addFirewallPort(Journal &journal, FirewallPortRule &rule) override {
    calls.push_back("port " + std::to_string(rule.port) + " " + std::to_string(rule.protocols) + " " + rule.name);
    // Protocols are bits, 1 for TCP and 2 for UDP. A rule for both (3) with opened at 2 leaves 2,
    // recorded as UDP; a rule for TCP alone leaves 0 and writes no record.
    uint8_t opening = rule.protocols & opened;
    if (opening && !journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord{portRecordText(rule, opening)}))
      return 2;
    // Set even when result is a failure, because a part of the rule can stay open all the same.
    rule.added = opening;
    return result;
  }
  int result;
  // The protocol bits that a port rule gets opened, whatever result says.
  uint8_t opened;
  int applicationResult;
  // Noted before anything is decided, so a call that then fails is in the list too.
  std::vector<std::string> calls;
};

TEST(InstallationActions, FirewallResultsDecideRecordsAndErrors) {
  // The slashes of Target come out as C:\Apps\tool.exe. One token of TCP;tcp is not recognized and
  // gives the single warning, and a Port without Protocol stands for both protocols. The Port
  // without a number, the Other element and the second Firewall element lead to no call.
  const std::string description =
      "<QuirnGroupInstallation><Installation><Firewall>"
      "<Application Target=\"C:/Apps//tool.exe\">Tool</Application>"
      "<Port Port=\"8080\" Protocol=\"TCP;tcp\">Web</Port><Port Port=\"53\">Both</Port>"
      "<Port>no port attribute</Port><Other Port=\"1\">other element</Other>"
      "</Firewall><Firewall><Port Port=\"9\">second element</Port></Firewall></Installation></QuirnGroupInstallation>";
  struct Case {
    const char *name;
    int result;
    uint8_t opened;
    int applicationResult;
    // A service that is off counts as success, so its case expects 0; a failed rule gives -1.
    int expectedResult;
    std::vector<std::string> records;
    std::vector<std::string> details;
  };
  // A record names the protocols that were opened, not those asked for. Port 53 asks for both and
  // is recorded as TCP;UDP, TCP or UDP depending on the case. Port 8080 asks for TCP only, so it
  // has no record where just UDP stays open.
  const Case cases[] = {
      {"done",
       0,
       3,
       0,
       0,
       {"FIREWALL\tAPP\tC:\\Apps\\tool.exe", "FIREWALL\tPORT\t8080\tTCP;tcp\tWeb", "FIREWALL\tPORT\t53\tTCP;UDP\tBoth"},
       {"Firewall: Added exception for application: C:\\Apps\\tool.exe", "Firewall: Added port 8080",
        "Firewall: Added port 53"}},
      {"rules that were there already are not recorded",
       0,
       0,
       3,
       0,
       {},
       {"Firewall: Added exception for application: C:\\Apps\\tool.exe", "Firewall: Added port 8080",
        "Firewall: Added port 53"}},
      {"service off",
       1,
       0,
       1,
       0,
       {},
       {"Firewall: Service is NOT switched on and no exceptions can be added!",
        "Firewall: Service is NOT switched on and no exceptions can be added!",
        "Firewall: Service is NOT switched on and no exceptions can be added!"}},
      {"error",
       2,
       0,
       2,
       -1,
       {},
       {"Firewall: FAILED to add exception for application: C:\\Apps\\tool.exe", "Firewall: FAILED to add port 8080",
        "Firewall: FAILED to add port 53"}},
      {"a failed rule is recorded as far as it stays open",
       2,
       FirewallPortRule::kTcp,
       2,
       -1,
       {"FIREWALL\tPORT\t8080\tTCP;tcp\tWeb", "FIREWALL\tPORT\t53\tTCP\tBoth"},
       {"Firewall: FAILED to add exception for application: C:\\Apps\\tool.exe", "Firewall: FAILED to add port 8080",
        "Firewall: FAILED to add port 53"}},
      {"only UDP stays open",
       2,
       FirewallPortRule::kUdp,
       2,
       -1,
       {"FIREWALL\tPORT\t53\tUDP\tBoth"},
       {"Firewall: FAILED to add exception for application: C:\\Apps\\tool.exe", "Firewall: FAILED to add port 8080",
        "Firewall: FAILED to add port 53"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    FixedFirewallWini wini(row.result, row.opened, row.applicationResult);
    enginetest::RecordingLog log;
    wini.setLogConsole(&log, 0);
    dialogtest::parse(wini, description);
    dialogtest::Calls calls;
    dialogtest::RecordingUI ui(calls);
    PFileConsole sink;
    ASSERT_FALSE(sink.Open(folder.file("log.txt").c_str(), 0));
    sink.prefixFlags = 0;
    Journal journal(sink);
    EXPECT_EQ(Wini::applyFirewall(wini, journal, planFirewallChanges(wini), &ui), row.expectedResult);
    (void)sink.Close(); // always no error
    EXPECT_EQ(lines(readWholeFile(folder.file("log.txt"))), row.records);
    // The same in each case: a failure or a service that is off does not keep the step from trying
    // the remaining rules.
    EXPECT_EQ(wini.calls,
              (std::vector<std::string>{"app C:\\Apps\\tool.exe Tool", "port 8080 1 Web", "port 53 3 Both"}));
    std::vector<std::string> shown;
    // Other UI calls are passed over; the 8 characters of the prefix are cut off.
    for (const std::string &call : calls)
      if (call.rfind("details ", 0) == 0)
        shown.push_back(call.substr(8));
    std::vector<std::string> expectedShown = row.details;
    // The step ends with one null text that flushes what was shown.
    expectedShown.push_back("<null> +flush");
    EXPECT_EQ(shown, expectedShown);
    // A service that is off also leaves three lines in the details log, though the error count
    // below stays at 0 for it.
    EXPECT_EQ(wini.getDetailsLog()->count(), row.result == 0 ? 0 : 3);
    int errors = 0, warnings = 0;
    for (const std::string &line : log.lines()) {
      errors += line.rfind("ERROR: Adding firewall ", 0) == 0;
      warnings += line == "WARNING: (Firewall): Unrecognized attribute token for protocol specification";
    }
    EXPECT_EQ(errors, row.result == 2 ? 3 : 0) << log.text;
    EXPECT_EQ(warnings, 1) << log.text;
  }
}

// Hands each change's record over before it makes it, as the firewall's own implementation
// does, and keeps what the log held at each change.
class RecordsFirstFirewallWini : public Wini {
public:
  RecordsFirstFirewallWini() : Wini(0, 0, 0) {}
  int addFirewallApplication(Journal &journal, const char *program, const char *name) override {
    (void)name;
    // The refusal returns before the change is noted, so logAtChange holds only changes whose
    // record was taken.
    if (!journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord::application(program)))
      return 2;
    // Read while the sink is still open: this is the log as it would be found if the run stopped
    // at this change.
    logAtChange.push_back(readWholeFile(logPath));
    return 0;
  }
  int addFirewallPort(Journal &journal, FirewallPortRule &rule) override {
    // All the rule's protocols count as opened here, so the record names them as the description
    // gave them.
    if (!journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord{portRecordText(rule, rule.protocols)}))
      return 2;
    logAtChange.push_back(readWholeFile(logPath));
    rule.added = rule.protocols;
    return 0;
  }
  // The test must set this before the step runs, since both overrides read the log through it.
  std::string logPath;
  std::vector<std::string> logAtChange;
};

TEST(InstallationActions, FirewallChangesAreRecordedBeforeTheyAreMadeAndOnlyOnce) {
  ScratchFolder folder;
  RecordsFirstFirewallWini wini;
  enginetest::RecordingLog log;
  wini.setLogConsole(&log, 0);
  // A record takes one line of the log, so the line break in the name of port 7 gets its record
  // refused. Port 53 comes after it to show that the step goes on.
  dialogtest::parse(wini, "<QuirnGroupInstallation><Installation><Firewall>"
                          "<Application Target=\"C:/Apps//tool.exe\">Tool</Application>"
                          "<Port Port=\"8080\" Protocol=\"UDP;TCP\">Web</Port>"
                          "<Port Port=\"7\">line\nbreak</Port><Port Port=\"53\" Protocol=\"UDP\">Names</Port>"
                          "</Firewall></Installation></QuirnGroupInstallation>");
  wini.logPath = folder.file("log.txt");
  PFileConsole sink;
  ASSERT_FALSE(sink.Open(wini.logPath.c_str(), 0));
  sink.prefixFlags = 0;
  Journal journal(sink);
  EXPECT_EQ(Wini::applyFirewall(wini, journal, planFirewallChanges(wini), noFrontEnd()), -1)
      << "the rule whose record was refused failed";
  (void)sink.Close(); // always no error
  const std::vector<std::string> records = {"FIREWALL\tAPP\tC:\\Apps\\tool.exe", "FIREWALL\tPORT\t8080\tUDP;TCP\tWeb",
                                            "FIREWALL\tPORT\t53\tUDP\tNames"};
  // Four rules are described and three are made. The loop below also counts on this size when it
  // takes the first records of the list.
  ASSERT_EQ(wini.logAtChange.size(), 3u) << "a rule whose record cannot be written is not opened";
  // At change 0 the log must hold just the APP record, at change 1 two records and at change 2 all
  // three. A record written ahead of its turn or twice would break this.
  for (size_t i = 0; i < wini.logAtChange.size(); ++i)
    EXPECT_EQ(lines(wini.logAtChange[i]), std::vector<std::string>(records.begin(), records.begin() + i + 1))
        << "the change's record is in the log when it is made";
  EXPECT_EQ(lines(readWholeFile(wini.logPath)), records);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Could not write the action log record for the firewall "
                                                  "port: 7"});
}

TEST(InstallationActions, IniFailureWithoutIgnoreErrorsEndsItsElementOnly) {
  ScratchFolder folder;
  Wini wini(0, 0, 0);
  ASSERT_GE(wini.setVariable("DIR", folder.path().c_str()), 0);
  // The first entry names the folder itself as the INI file, which cannot be written. That ends
  // its element, so a.ini is not made, while the second IniFiles element runs in full.
  dialogtest::parse(wini, "<QuirnGroupInstallation><IniFiles>"
                          "<Add FileName=\"[DIR]\" Section=\"S\" Key=\"K\">folder</Add>"
                          "<Add FileName=\"[DIR]\\a.ini\" Section=\"S\" Key=\"K\">skipped</Add>"
                          "</IniFiles><IniFiles><Add FileName=\"[DIR]\\b.ini\" Section=\"S\" Key=\"K\">v</Add>"
                          "<Add FileName=\"[DIR]\\b.ini\" Section=\"S\" Key=\"V\">no key</Add>"
                          "<add FileName=\"[DIR]\\b.ini\" Section=\"S\" Key=\"L\">lower-case add</add>"
                          "</IniFiles></QuirnGroupInstallation>");
  PFileConsole sink;
  ASSERT_FALSE(sink.Open(folder.file("log.txt").c_str(), 0));
  sink.prefixFlags = 0;
  Journal journal(sink);
  // The result stays 1 although the later element succeeds.
  EXPECT_EQ(Wini::applyIniFiles(wini, journal, planIniChanges(wini), noFrontEnd()), 1);
  (void)sink.Close(); // always no error
  // The failed entry left no record. The lower-case add is taken like Add, and only the entry that
  // made b.ini has the FILE record.
  EXPECT_EQ(
      lines(readWholeFile(folder.file("log.txt"))),
      (std::vector<std::string>{"INI\tCREATESECTION\t" + folder.file("b.ini") + "\tS\tK\tv",
                                "FILE\tCREATE\t" + folder.file("b.ini"), "TEMPFILE\t" + folder.file("b.ini") + ".~qi0",
                                "INI\tCREATE\t" + folder.file("b.ini") + "\tS\tV\tno key",
                                "TEMPFILE\t" + folder.file("b.ini") + ".~qi0",
                                "INI\tCREATE\t" + folder.file("b.ini") + "\tS\tL\tlower-case add",
                                "TEMPFILE\t" + folder.file("b.ini") + ".~qi0"}));
  EXPECT_EQ(GetFileAttributesW(wide(folder.file("a.ini")).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(InstallationActions, FailedEnvironmentChangeSkipsTheBroadcastAndModifyFileRecordsTheFailure) {
  ScratchFolder folder;
  // Takes the place of the real environment change, so no registry value is touched and the test
  // decides which change fails.
  struct CountingWini : Wini {
    CountingWini() : Wini(0, 0, 0) {}
    bool applySystemEnvironmentVariable(Journal &journal, const char *name, const char *value, int kind,
                                        StringBuilder *record, InstallerUI *, int flags) override {
      // Noted as name=value, then the kind, then the flags.
      seen.push_back(std::string(name) + "=" + value + " " + std::to_string(kind) + " " + std::to_string(flags));
      // The text is handed over even for a change that fails, so the log check below shows that it
      // is not written on the strength of this alone.
      if (record)
        record->append("REC");
      // Recorded as the real change records: first, and only what it changes.
      return std::string(name) != "BAD" && kind != 4 &&
             journal.record<JournalPoint::kEnvironment>(ActionLog::EnvironmentRecord{"REC", "", "", false});
    }
    // Counts the request and sends nothing.
    bool broadcastEnvironmentChange() override {
      ++broadcasts;
      return true;
    }
    std::vector<std::string> seen;
    int broadcasts = 0;
  };
  CountingWini wini;
  enginetest::RecordingLog log;
  wini.setLogConsole(&log, 0);
  // Covers a tag in capitals, a change that fails, one with Log set to None and a Replace without
  // a name, which leads to no call. The text modification names a target and a source that are
  // expected not to exist.
  dialogtest::parse(wini, "<QuirnGroupInstallation><Environment>"
                          "<REPLACE VarName=\"A\" IsPath=\"1\" Expandable=\"0\">1</REPLACE>"
                          "<Append VarName=\"BAD\" Expandable=\"1\">2</Append>"
                          "<Insert VarName=\"C\">3</Insert><Append VarName=\"E\" Log=\"None\">5</Append>"
                          "<Remove VarName=\"D\">4</Remove><Replace>no name</Replace>"
                          "</Environment><ModifyFiles><File Path=\"C:\\quirn\\missing\\t.txt\" Command=\"addafter\">"
                          "C:\\quirn\\missing\\s.txt</File></ModifyFiles></QuirnGroupInstallation>");
  PFileConsole sink;
  ASSERT_FALSE(sink.Open(folder.file("log.txt").c_str(), 0));
  sink.prefixFlags = 0;
  Journal journal(sink);
  EXPECT_EQ(Wini::applyEnvironment(wini, journal, planEnvironmentChanges(wini), noFrontEnd()), 1);
  EXPECT_EQ(Wini::applyModifyFiles(wini, journal, planTextModifications(wini), noFrontEnd()), 1);
  (void)sink.Close(); // always no error
  // The kinds are 1 for Replace, 2 for Append, 3 for Insert and 4 for Remove. In the flags, 1
  // comes from IsPath and 2 from Expandable="1", so A has 1 and BAD has 2. The failure of BAD does
  // not keep the later changes from being tried.
  EXPECT_EQ(wini.seen, (std::vector<std::string>{"A=1 1 1", "BAD=2 2 2", "C=3 3 0", "E=5 2 0", "D=4 4 0"}));
  EXPECT_EQ(wini.broadcasts, 0) << "a failed change skips the broadcast";
  // The two ENV lines belong to A and C. E calls record just as they do, so it is the journal
  // handed to it that keeps its line out. The failed text modification leaves its word and the tab
  // with nothing behind them.
  EXPECT_EQ(lines(readWholeFile(folder.file("log.txt"))),
            (std::vector<std::string>{"ENV\tREC", "ENV\tREC", "MODIFYFILE\t"}))
      << "each change writes only its own record text; Log=None and Remove write none";
  bool logged = false;
  for (const std::string &line : log.lines())
    logged |= line == "ERROR: Updating ENV: BAD=\"2\"";
  EXPECT_TRUE(logged) << log.text;
}

// The undo takes the added lines out with the installer's own copy of the source, whatever the
// user did to the product's source file since.
TEST(InstallationActions, ModificationIsUndoneWithTheInstallersCopyOfItsSource) {
  struct Row {
    const char *name;
    const char *sourceAfter; // null: deleted
  } rows[] = {
      {"the source untouched", "1\nB\n1\nX\n"}, {"the source deleted", nullptr}, {"the source edited", "1\nA\n1\nY\n"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    Wini wini(0, 0, 0);
    enginetest::RecordingLog log;
    wini.setLogConsole(&log, 0);
    ASSERT_GE(wini.setVariable("DIR", folder.path().c_str()), 0);
    // The path of the uninstall log decides where the copies of the source go: beside it, under
    // its name with .modify and a number. Both targets share one source, and each gets a copy of
    // its own.
    dialogtest::parse(wini, "<QuirnGroupInstallation><Installation><Uninstall>"
                            "<InstallLogFile>[DIR]\\uninstall.log</InstallLogFile></Uninstall></Installation>"
                            "<ModifyFiles><File Path=\"[DIR]\\one.txt\" Command=\"AddAfter\">[DIR]\\change.txt</File>"
                            "<File Path=\"[DIR]\\two.txt\" Command=\"AddAfter\">[DIR]\\change.txt</File>"
                            "</ModifyFiles></QuirnGroupInstallation>");
    const std::string source = folder.file("change.txt");
    ASSERT_TRUE(writeWholeFile(source, "1\nB\n1\nX\n"));
    for (const char *target : {"one.txt", "two.txt"})
      ASSERT_TRUE(writeWholeFile(folder.file(target), "A\r\nB\r\nC\r\n"));
    PFileConsole sink;
    ASSERT_FALSE(sink.Open(folder.file("log.txt").c_str(), 0));
    sink.prefixFlags = 0;
    Journal journal(sink);
    EXPECT_EQ(Wini::applyModifyFiles(wini, journal, planTextModifications(wini), noFrontEnd()), 0) << log.text;
    (void)sink.Close(); // always no error

    std::vector<std::string> expected;
    for (const char *target : {"one.txt", "two.txt"}) {
      // The copies are numbered in the order of the File elements, so one.txt has 1 and two.txt
      // has 2.
      const std::string kept = folder.file("uninstall.log.modify") + (target[0] == 'o' ? "1" : "2");
      expected.push_back("FILE\tCREATE\t" + kept);
      expected.push_back("TEMPFILE\t" + kept + ".~qi"); // the working file's name, up to its number
      expected.push_back("MODIFYFILE\tADDAFTER\t" + folder.file(target) + "\t" + kept);
      EXPECT_EQ(readWholeFile(kept), "1\nB\n1\nX\n");
      // C stands behind B to show that X goes right after the line that was found and not to the
      // end of the file.
      EXPECT_EQ(readWholeFile(folder.file(target)), "A\r\nB\r\nX\r\nC\r\n");
    }
    const std::vector<std::string> records = lines(readWholeFile(folder.file("log.txt")));
    // A copy to trim: the number behind .~qi is cut off because the test does not fix it. The
    // records themselves stay whole for the undo.
    std::vector<std::string> seen = records;
    for (std::string &record : seen)
      if (record.rfind("TEMPFILE\t", 0) == 0)
        record = record.substr(0, record.rfind(".~qi") + 4);
    // The undo below picks records by position, so their number and order must be right before it
    // goes on.
    ASSERT_EQ(seen, expected);

    // Done before the undo. One that read the product's file would find it missing, or would look
    // for A and Y, which is not what was added.
    if (row.sourceAfter)
      ASSERT_TRUE(writeWholeFile(source, row.sourceAfter));
    else
      ASSERT_TRUE(DeleteFileW(wide(source).c_str()));
    // Each target has three records, FILE, TEMPFILE and MODIFYFILE, so the last of each group
    // stands at 2 and at 5.
    for (int i : {2, 5}) {
      // A string of its own, because the call is given a writable pointer to the text. The word
      // and its tab are cut off, as the undo takes only what follows.
      std::string record = records[static_cast<size_t>(i)].substr(strlen("MODIFYFILE\t"));
      EXPECT_TRUE(wini.undoTextFileModification(&record[0], noFrontEnd()));
    }
    for (const char *target : {"one.txt", "two.txt"})
      EXPECT_EQ(readWholeFile(folder.file(target)), "A\r\nB\r\nC\r\n") << target;
  }
}

// A source that cannot be kept for the undo changes nothing, and the run says which and why.
TEST(InstallationActions, ModificationWhoseSourceCannotBeKeptIsNotMade) {
  ScratchFolder folder;
  Wini wini(0, 0, 0);
  enginetest::RecordingLog log;
  wini.setLogConsole(&log, 0);
  ASSERT_GE(wini.setVariable("DIR", folder.path().c_str()), 0);
  // The log's folder is a file: no copy can be made beside the log.
  ASSERT_TRUE(writeWholeFile(folder.file("logs"), "a file"));
  // The log path leads through logs as if it were a folder, so the copy of change.txt has nowhere
  // to go.
  dialogtest::parse(wini, "<QuirnGroupInstallation><Installation><Uninstall>"
                          "<InstallLogFile>[DIR]\\logs\\uninstall.log</InstallLogFile></Uninstall></Installation>"
                          "<ModifyFiles><File Path=\"[DIR]\\one.txt\" Command=\"AddAfter\">[DIR]\\change.txt</File>"
                          "</ModifyFiles></QuirnGroupInstallation>");
  ASSERT_TRUE(writeWholeFile(folder.file("change.txt"), "1\nB\n1\nX\n"));
  ASSERT_TRUE(writeWholeFile(folder.file("one.txt"), "A\r\nB\r\n"));
  PFileConsole sink;
  ASSERT_FALSE(sink.Open(folder.file("log.txt").c_str(), 0));
  sink.prefixFlags = 0;
  Journal journal(sink);
  // The copy comes before the change, so its failure is the failure of the whole modification.
  EXPECT_EQ(Wini::applyModifyFiles(wini, journal, planTextModifications(wini), noFrontEnd()), 1);
  (void)sink.Close(); // always no error
  EXPECT_EQ(readWholeFile(folder.file("one.txt")), "A\r\nB\r\n");
  // Other records may be there, but a MODIFYFILE one would have the uninstallation undo a change
  // that was never made.
  for (const std::string &record : lines(readWholeFile(folder.file("log.txt"))))
    EXPECT_EQ(record.rfind("MODIFYFILE", 0), std::string::npos) << record;
  bool told = false;
  // Only the start of the line is compared, up to the colon; the reason behind it is left open.
  for (const std::string &line : log.lines())
    told |= line.rfind("ERROR: FAILED to modify " + folder.file("one.txt") + ": its source " +
                           folder.file("change.txt") + " could not be kept for the uninstallation: ",
                       0) == 0;
  EXPECT_TRUE(told) << log.text;
}

} // namespace

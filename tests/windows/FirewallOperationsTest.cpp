/*
 * Checks how firewall rules for programs and ports are added, recorded in the journal and removed
 * again. Some tests go through Wini to the system's firewall and skip when it cannot be reached or
 * does not carry out what they need. The others feed tables of cases to free functions whose
 * firewall calls are replaced by lambdas, so the exact order of calls can be compared without a
 * firewall. Wini's calls answer 0 for done, 1 for a firewall out of reach, 2 for a failure and 3
 * for an entry already enabled. The last port test also hooks file writes, to observe the firewall
 * at the moment the journal is written.
 */
#include "windows/FirewallOperations.h"

#include "foundation/FileFaults.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/windows/JournalTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using enginetest::RecordingLog;

// Joins a Wini to a log that keeps its lines and to a scratch journal, so a test can check the
// return code, the messages and the recorded text of one call together.
struct Fixture {
  Wini wini{0, 0, 0};
  RecordingLog log;
  wintest::ScratchJournal journal;
  Fixture() { wini.setLogConsole(&log, 0); }
};

// Why the firewall cannot be reached here, or an empty text when it can.
std::string firewallUnavailableReason() {
  // Opening alone is not taken as proof: a look-up of a program is tried as well, because the
  // tests that depend on this answer need look-ups to work. Whether the probe is listed does not
  // matter, only that asking gives no error.
  FirewallOperations firewall;
  bool enabled = false;
  ErrorRef error = firewall.open();
  if (!error)
    error = firewall.appIsEnabled("C:\\quirn\\probe.exe", enabled);
  // The text is copied into the returned string before the temporary that c_str() points into is
  // destroyed.
  return error ? errorChainToString(error).c_str() : "";
}

// Whether the firewall finds the program enabled; a failure fails the test.
bool appIsEnabled(const char *program) {
  // A connection of its own for each question, so the answer comes from the firewall and not from
  // anything the Wini under test holds.
  FirewallOperations firewall;
  bool enabled = false;
  ErrorRef error = firewall.open();
  if (!error)
    error = firewall.appIsEnabled(program, enabled);
  // The result is false after an error too, so this check is what tells "not enabled" from "could
  // not ask".
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  return enabled;
}

// Null arguments give 2 without a log line, while a malformed port entry gives 2 with an error
// that quotes the entry.
TEST(FirewallOperations, NullArgumentsAndPortEntriesWithoutANameAreErrors) {
  Fixture f;
  EXPECT_EQ(f.wini.addFirewallApplication(f.journal.get(), nullptr, "rule"), 2);
  EXPECT_EQ(f.wini.addFirewallApplication(f.journal.get(), "C:\\a.exe", nullptr), 2);
  EXPECT_EQ(f.wini.removeFirewallApplication(nullptr), 2);
  EXPECT_EQ(f.wini.removeFirewallPort(nullptr), 2);
  EXPECT_TRUE(f.log.lines().empty());

  // The entry has a port and a protocol but lacks the third tab-separated field, the name.
  int result = f.wini.removeFirewallPort("8080\tTCP");
  if (result == 1)
    GTEST_SKIP() << "the firewall cannot be reached: " << f.log.text;
  EXPECT_EQ(result, 2);
  EXPECT_EQ(f.log.lines(),
            std::vector<std::string>{"ERROR: (Firewall Port) Invalid firewall port action log entry: \"8080\tTCP\""});
}

// The protocols are left as the rule's constructor sets them; the call then answers 2 and logs
// nothing.
TEST(FirewallOperations, PortRuleWithoutProtocolsAddsNothing) {
  Fixture f;
  FirewallPortRule rule;
  rule.port = 47001;
  strcpy(rule.name, "Quirn test");
  int result = f.wini.addFirewallPort(f.journal.get(), rule);
  if (result == 1)
    GTEST_SKIP() << "the firewall cannot be reached: " << f.log.text;
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(f.log.lines().empty());
}

// Protocols are bits, 1 for TCP and 2 for UDP, so 3 asks for both. In the case "af" the first open
// adds TCP, the second fails, and TCP is closed again, leaving added at 0. If that close fails
// too, added stays 1, because the rule still exists and has to remain known for a later removal.
TEST(FirewallOperations, PortProtocolsOpenedBeforeAFailureAreClosedOrKept) {
  struct Case {
    const char *name;
    uint8_t protocols;
    const char *outcomes; // per open in order: 'a' added, 'e' an enabled rule was there, 'f' fails
    bool closeFails;
    bool fails;
    uint8_t added;
    std::vector<std::string> calls;
  };
  const uint8_t tcp = FirewallPortRule::kTcp, udp = FirewallPortRule::kUdp;
  const Case cases[] = {
      {"both opened", 3, "aa", false, false, 3, {"open 1 Rule TCP", "open 2 Rule UDP"}},
      {"one protocol keeps the plain name", udp, "a", false, false, udp, {"open 2 Rule"}},
      {"UDP fails, TCP closed again", 3, "af", false, true, 0, {"open 1 Rule TCP", "open 2 Rule UDP", "close 1"}},
      {"UDP fails and TCP cannot be closed: TCP stays recorded",
       3,
       "af",
       true,
       true,
       tcp,
       {"open 1 Rule TCP", "open 2 Rule UDP", "close 1"}},
      {"TCP was there already: UDP alone is ours", 3, "ea", false, false, udp, {"open 1 Rule TCP", "open 2 Rule UDP"}},
      {"TCP was there already and UDP fails: nothing is closed",
       3,
       "ef",
       false,
       true,
       0,
       {"open 1 Rule TCP", "open 2 Rule UDP"}},
      {"TCP fails: UDP is not tried", 3, "f", false, true, 0, {"open 1 Rule TCP"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    FirewallPortRule rule;
    rule.port = 47020;
    strcpy(rule.name, "Rule");
    rule.protocols = row.protocols;
    // Starts with every bit set, so a row passes only if openPortProtocols writes the field
    // itself, also when the result is 0.
    rule.added = 0xFF;
    std::vector<std::string> calls;
    size_t step = 0;
    auto open = [&](int protocol, const char *name, bool &added) {
      calls.push_back("open " + std::to_string(protocol) + " " + name);
      // Each open consumes one letter, so the letters follow the order of the calls and not the
      // protocol: in the UDP-only row the single "a" belongs to protocol 2.
      char outcome = row.outcomes[step++];
      // Both "e" and "f" leave added false; only "f" returns an error as well. A rule found
      // already enabled is therefore a success that must not be closed later.
      added = outcome == 'a';
      return outcome == 'f' ? makeError("open", kFirewallFailed, "Adding the port %d failed!", rule.port) : ErrorRef();
    };
    auto close = [&](int protocol) {
      calls.push_back("close " + std::to_string(protocol));
      return row.closeFails ? makeError("close", kFirewallFailed, "Removing port %d", rule.port) : ErrorRef();
    };
    ErrorRef error = openPortProtocols(rule, open, close);
    // The failure told is the open's, not the close's.
    EXPECT_EQ(error ? std::string(error.get()->message) : "", row.fails ? "Adding the port 47020 failed!" : "");
    EXPECT_EQ(rule.added, row.added);
    EXPECT_EQ(calls, row.calls);
  }
}

// Takes one program through add, look-up, repeated add and removal. Each step relies on the entry
// left by the one before, so the order matters.
TEST(FirewallOperations, ApplicationRuleIsAddedListedAndRemoved) {
  std::string reason = firewallUnavailableReason();
  if (!reason.empty())
    GTEST_SKIP() << "the firewall's objects do not work here: " << reason;
  Fixture f;
  const char *program = "C:\\quirn\\firewall-test.exe";
  ASSERT_EQ(f.wini.addFirewallApplication(f.journal.get(), program, "Quirn firewall test"), 0) << f.log.text;
  bool listed = appIsEnabled(program);
  // The remaining checks need a working look-up: without it the repeated add could not notice the
  // entry.
  if (!listed)
    GTEST_SKIP() << "Wine's authorised-application list accepts Add but finds nothing with Item";
  EXPECT_EQ(f.wini.addFirewallApplication(f.journal.get(), program, "Quirn firewall test"), 3)
      << "an enabled entry is there already: nothing is added";
  EXPECT_EQ(f.wini.removeFirewallApplication(program), 0) << f.log.text;
  EXPECT_FALSE(appIsEnabled(program));
  EXPECT_TRUE(f.log.lines().empty()) << f.log.text;
}

// The removal is driven by a log entry of port, protocols and name, parted by tabs, with
// semicolons between the protocols. The odd item in the middle draws a warning but does not stop
// the removal.
TEST(FirewallOperations, PortRuleForBothProtocolsIsAddedAndRemovedByItsLogEntry) {
  std::string reason = firewallUnavailableReason();
  if (!reason.empty())
    GTEST_SKIP() << "the firewall's objects do not work here: " << reason;
  Fixture f;
  FirewallPortRule rule;
  rule.port = 47002;
  strcpy(rule.name, "Quirn port test");
  rule.protocols = FirewallPortRule::kTcp | FirewallPortRule::kUdp;
  ASSERT_EQ(f.wini.addFirewallPort(f.journal.get(), rule), 0) << f.log.text;
  EXPECT_TRUE(f.log.lines().empty()) << f.log.text;

  int result = f.wini.removeFirewallPort("47002\tTCP;tcp;UDP\tQuirn port test");
  std::vector<std::string> lines = f.log.lines();
  // Must end the test when there is no line, since lines[0] is read next.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WARNING: Malformed action log entry for firewall port: \"TCP;tcp;UDP\"");
  char notImplemented[64];
  // The code is printed as a signed decimal: E_NOTIMPL is 0x80004001, which gives "Error
  // (-2147467263)".
  snprintf(notImplemented, sizeof notImplemented, "Error (%d)", static_cast<int>(E_NOTIMPL));
  // Exactly two lines are accepted, the warning about the entry and the failed removal, so any
  // further message still fails the test.
  if (result == 2 && lines.size() == 2 && lines[1].find(notImplemented) != std::string::npos)
    GTEST_SKIP() << "Wine's INetFwOpenPorts::Remove answers E_NOTIMPL: " << lines[1];
  EXPECT_EQ(result, 0) << f.log.text;
  EXPECT_EQ(lines.size(), 1u) << f.log.text;
}

// A removal that fails counts as done only when the rule is not there to remove.
TEST(FirewallOperations, PortRemovalOfAnAbsentRuleSucceedsAndOtherFailuresFail) {
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // The outcome is worked out from three values: the removal's code, the look-up's code and
  // whether the look-up found the rule. A failed removal is judged by the look-up alone: with
  // E_FAIL, a look-up that finds nothing gives kAbsent, but one that ends in E_ACCESSDENIED proves
  // nothing and gives kFailed.
  struct Row {
    const char *name;
    HRESULT removal, lookup;
    bool listed;
    PortRemoval outcome;
  };
  const Row rows[] = {
      {"removed", S_OK, S_OK, false, PortRemoval::kRemoved},
      {"the look-up finds no rule", E_FAIL, notFound, false, PortRemoval::kAbsent},
      {"the look-up answers not found by the other code", E_FAIL, HRESULT_FROM_WIN32(ERROR_NOT_FOUND), false,
       PortRemoval::kAbsent},
      {"the look-up succeeds without a rule", notFound, S_OK, false, PortRemoval::kAbsent},
      {"the rule is still there", E_FAIL, S_OK, true, PortRemoval::kFailed},
      {"not implemented and the rule is there", E_NOTIMPL, S_OK, true, PortRemoval::kFailed},
      {"the look-up fails as well", E_FAIL, E_ACCESSDENIED, false, PortRemoval::kFailed},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(portRemovalOutcome(row.removal, row.lookup, row.listed), row.outcome);
  }
}

// The written text is kept as it stands, order and unknown items included, only if the record
// covers all the rule's protocols. For a part of them the list is built anew: "UDP;TCP;x" reduced
// to bit 1 becomes "TCP".
TEST(FirewallOperations, PortRecordNamesTheProtocolsAsWrittenOnlyWhenItNamesThemAll) {
  FirewallPortRule rule;
  rule.port = 8080;
  strcpy(rule.name, "Web rule");
  rule.protocols = FirewallPortRule::kTcp | FirewallPortRule::kUdp;
  rule.written = "UDP;TCP;x";
  EXPECT_EQ(portRecordText(rule, rule.protocols), "PORT\t8080\tUDP;TCP;x\tWeb rule");
  EXPECT_EQ(portRecordText(rule, FirewallPortRule::kTcp), "PORT\t8080\tTCP\tWeb rule");
  EXPECT_EQ(portRecordText(rule, FirewallPortRule::kUdp), "PORT\t8080\tUDP\tWeb rule");
}

// The record names the protocols that have no enabled rule and is handed over before any of them
// is opened; a record that could not be written opens nothing.
TEST(FirewallOperations, PortProtocolsAreRecordedBeforeTheyAreOpened) {
  // In the case "yn" TCP is enabled and UDP is not, so the record names UDP alone. Both are still
  // opened, under names with a suffix because two were asked for, and added becomes 2. When
  // nothing is left to record, the result is true without a write.
  struct Row {
    const char *name;
    uint8_t protocols;
    const char *enabled; // per protocol asked in order: 'y' an enabled rule is there, 'n' none
    bool recordWritten;
    bool handsRecord; // a record writer is set
    bool result;
    uint8_t added;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"both recorded, then opened",
       3,
       "nn",
       true,
       true,
       true,
       3,
       {"enabled 1", "enabled 2", "record PORT\t9\tTCP;UDP\tRule", "open 1 Rule TCP", "open 2 Rule UDP"}},
      {"a refused record opens nothing",
       3,
       "nn",
       false,
       true,
       false,
       0,
       {"enabled 1", "enabled 2", "record PORT\t9\tTCP;UDP\tRule"}},
      {"TCP was there: only UDP is recorded",
       3,
       "yn",
       true,
       true,
       true,
       2,
       {"enabled 1", "enabled 2", "record PORT\t9\tUDP\tRule", "open 1 Rule TCP", "open 2 Rule UDP"}},
      {"all there: nothing is recorded", 1, "y", true, true, true, 0, {"enabled 1", "open 1 Rule"}},
      {"no writer: opened as before", 2, "n", true, false, true, 2, {"enabled 2", "open 2 Rule"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    FirewallPortRule rule;
    rule.port = 9;
    strcpy(rule.name, "Rule");
    rule.protocols = row.protocols;
    std::vector<std::string> calls;
    size_t asked = 0;
    // Indexed by the protocol number itself, 1 or 2; slot 0 is unused. The look-up fills it and
    // the opener reads it, so both tell the same story about a rule.
    std::vector<bool> open(3, false);
    auto enabled = [&](int protocol, bool &there) {
      calls.push_back("enabled " + std::to_string(protocol));
      there = row.enabled[asked++] == 'y';
      open[static_cast<size_t>(protocol)] = there;
      return ErrorRef();
    };
    // Stays empty in the row without a writer, which is how the function is told that there is
    // nothing to hand the record to.
    std::function<bool(const char *)> record;
    if (row.handsRecord)
      record = [&](const char *text) {
        calls.push_back(std::string("record ") + text);
        return row.recordWritten;
      };
    auto opener = [&](int protocol, const char *name, bool &added) {
      calls.push_back("open " + std::to_string(protocol) + " " + name);
      added = !open[static_cast<size_t>(protocol)];
      open[static_cast<size_t>(protocol)] = true;
      return ErrorRef();
    };
    auto close = [&](int protocol) {
      calls.push_back("close " + std::to_string(protocol));
      return ErrorRef();
    };
    bool recorded = false;
    ErrorRef error = openPortRecordedFirst(rule, enabled, record, opener, close, recorded);
    // A refused record is not reported as an error here: the error stays empty and only recorded
    // turns false, so a caller has to look at both.
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(recorded, row.result);
    EXPECT_EQ(rule.added, row.added);
    EXPECT_EQ(calls, row.calls);
  }
}

// Notes at each write of the journal's log whether the rule is open, and fails it when asked.
struct JournalWrites {
  static FileFaults::Fault hook(FileFaults::Operation operation, const char *path) {
    // Only writes to the watched path count; other operations and files pass untouched, and so
    // does everything while logPath is null.
    if (operation != FileFaults::Operation::Write || !path || !logPath || strcmp(path, logPath) != 0)
      return FileFaults::Fault::None;
    // The state is noted before the fault is chosen, so a refused write leaves an entry too. An
    // empty function must not be called, as it would throw, hence the test before the call.
    openAtWrite.push_back(enabled && enabled());
    return fail ? FileFaults::Fault::DiskFull : FileFaults::Fault::None;
  }
  static const char *logPath;
  static bool fail;
  static std::function<bool()> enabled;
  static std::vector<bool> openAtWrite;
};
const char *JournalWrites::logPath = nullptr;
bool JournalWrites::fail = false;
std::function<bool()> JournalWrites::enabled;
std::vector<bool> JournalWrites::openAtWrite;

// The record of a port rule reaches the log before the rule is opened, and a rule whose record
// could not be written is not opened.
TEST(FirewallOperations, PortRuleIsRecordedBeforeItIsOpenedAndNotOpenedWithoutItsRecord) {
  std::string reason = firewallUnavailableReason();
  if (!reason.empty())
    GTEST_SKIP() << "the firewall's objects do not work here: " << reason;
  Fixture f;
  FirewallPortRule rule;
  // Wine keeps the rules of earlier runs: each run takes a port of its own.
  rule.port = 40000 + static_cast<int>(GetCurrentProcessId() % 20000);
  strcpy(rule.name, "Quirn record first");
  rule.protocols = FirewallPortRule::kUdp;
  auto enabled = [&] {
    FirewallOperations firewall;
    bool open = false;
    ErrorRef error = firewall.open();
    if (!error)
      error = firewall.portIsEnabled(rule.port, FirewallPortRule::kUdp, open);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    return open;
  };
  // With the rule already enabled there would be nothing to record or add, and the checks below
  // would mean nothing.
  if (enabled())
    GTEST_SKIP() << "port " << rule.port << " is open already";
  // Each write of a journal's log sees whether the rule is open then; the first journal's writes
  // fail.
  JournalWrites::enabled = enabled;
  JournalWrites::openAtWrite.clear();
  wintest::ScratchJournal refusing;
  JournalWrites::fail = true;
  // Points into the journal's own string, so that journal must outlive the use of the hook.
  JournalWrites::logPath = refusing.path.c_str();
  FileFaults::Hook previous = FileFaults::arm(&JournalWrites::hook);
  // The same rule is used for both attempts; the refused one must leave added at 0 and the port
  // closed, or the second would not start from a clean state.
  EXPECT_EQ(f.wini.addFirewallPort(refusing.get(), rule), 2);
  EXPECT_EQ(rule.added, 0);
  EXPECT_FALSE(enabled()) << "the rule was opened without its record";

  JournalWrites::fail = false;
  JournalWrites::logPath = f.journal.path.c_str();
  EXPECT_EQ(f.wini.addFirewallPort(f.journal.get(), rule), 0) << f.log.text;
  // Puts back whichever hook was armed before. The function is dropped below as well, since it
  // refers to the local rule, which ends with this test.
  FileFaults::arm(previous);
  JournalWrites::logPath = nullptr;
  JournalWrites::enabled = nullptr;
  const std::string record = "PORT\t" + std::to_string(rule.port) + "\tUDP\tQuirn record first";
  EXPECT_EQ(refusing.text(), "");
  EXPECT_EQ(f.journal.text(), "FIREWALL\t" + record + "\r\n");
  // One entry for each journal: the refused write and the successful one, both made while the port
  // was still closed.
  EXPECT_EQ(JournalWrites::openAtWrite, (std::vector<bool>{false, false}));
  if (!enabled())
    GTEST_SKIP() << "Wine's open-port list accepts Add but finds nothing with Item";
  EXPECT_EQ(rule.added, FirewallPortRule::kUdp);
  // Skips the five characters of "PORT" and its tab, because removal expects the entry to begin
  // with the port number.
  int removed = f.wini.removeFirewallPort(record.c_str() + 5);
  std::vector<std::string> lines = f.log.lines();
  char notImplemented[64];
  snprintf(notImplemented, sizeof notImplemented, "Error (%d)", static_cast<int>(E_NOTIMPL));
  if (removed == 2 && lines.size() == 1 && lines[0].find(notImplemented) != std::string::npos)
    GTEST_SKIP() << "Wine's INetFwOpenPorts::Remove answers E_NOTIMPL: " << lines[0];
  EXPECT_EQ(removed, 0) << f.log.text;
  EXPECT_FALSE(enabled());
  // The second removal finds no rule and still answers 0, so undoing the same entry twice does no
  // harm.
  EXPECT_EQ(f.wini.removeFirewallPort(record.c_str() + 5), 0) << "a rule that is gone is no failure: " << f.log.text;
}

// Runs only where the other firewall tests skip. Either the firewall cannot be opened, giving 1
// and a warning, or it opens and a later step fails, giving 2 and an error; both leave exactly one
// line.
TEST(FirewallOperations, UnreachableFirewallGivesOneWarningPerOperation) {
  std::string reason = firewallUnavailableReason();
  if (reason.empty())
    GTEST_SKIP() << "the firewall is reachable here";
  Fixture f;
  int result = f.wini.addFirewallApplication(f.journal.get(), "C:\\quirn\\x.exe", "rule");
  ASSERT_EQ(f.log.lines().size(), 1u);
  if (result == 1) {
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(f.log.lines()[0].rfind("WARNING: (Firewall App) ", 0), 0u) << f.log.lines()[0];
  } else {
    EXPECT_EQ(result, 2);
    EXPECT_EQ(f.log.lines()[0].rfind("ERROR: (Firewall App) ", 0), 0u) << f.log.lines()[0];
  }
}

} // namespace

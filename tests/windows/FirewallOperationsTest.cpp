#include "windows/FirewallOperations.h"

#include "engine/GenericError.h"
#include "tests/engine/EngineTestSupport.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using enginetest::RecordingLog;

struct Fixture {
  Wini wini{0, 0, 0};
  RecordingLog log;
  Fixture() { wini.setLogConsole(&log, 0); }
};

// Why the firewall cannot be reached here, or an empty text when it can.
std::string firewallUnavailableReason() {
  try {
    FirewallOperations firewall;
    firewall.appIsEnabled("C:\\quirn\\probe.exe");
    return "";
  } catch (const GenericError &error) {
    return error.getMessage();
  }
}

TEST(FirewallOperations, NullArgumentsAndPortEntriesWithoutANameAreErrors) {
  Fixture f;
  EXPECT_EQ(f.wini.addFirewallApplication(nullptr, "rule"), 2);
  EXPECT_EQ(f.wini.addFirewallApplication("C:\\a.exe", nullptr), 2);
  EXPECT_EQ(f.wini.removeFirewallApplication(nullptr), 2);
  EXPECT_EQ(f.wini.removeFirewallPort(nullptr), 2);
  EXPECT_TRUE(f.log.lines().empty());

  int result = f.wini.removeFirewallPort("8080\tTCP");
  if (result == 1)
    GTEST_SKIP() << "the firewall cannot be reached: " << f.log.text;
  EXPECT_EQ(result, 2);
  EXPECT_EQ(f.log.lines(),
            std::vector<std::string>{"ERROR: (Firewall Port) Invalid firewall port action log entry: \"8080\tTCP\""});
}

TEST(FirewallOperations, PortRuleWithoutProtocolsAddsNothing) {
  Fixture f;
  FirewallPortRule rule;
  rule.port = 47001;
  strcpy(rule.name, "Quirn test");
  int result = f.wini.addFirewallPort(rule);
  if (result == 1)
    GTEST_SKIP() << "the firewall cannot be reached: " << f.log.text;
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(f.log.lines().empty());
}

TEST(FirewallOperations, PortProtocolsOpenedBeforeAFailureAreClosedOrKept) {
  struct Case {
    const char *name;
    uint8_t protocols;
    const char *outcomes; // per open in order: 'a' added, 'e' an enabled rule was there, 'f' fails
    bool closeFails;
    bool throws;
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
    rule.added = 0xFF;
    std::vector<std::string> calls;
    size_t step = 0;
    auto open = [&](int protocol, const char *name) {
      calls.push_back("open " + std::to_string(protocol) + " " + name);
      char outcome = row.outcomes[step++];
      if (outcome == 'f')
        throw GenericError("Adding the port %d failed!", rule.port);
      return outcome == 'a';
    };
    auto close = [&](int protocol) {
      calls.push_back("close " + std::to_string(protocol));
      if (row.closeFails)
        throw GenericError("Removing port %d", rule.port);
    };
    bool threw = false;
    try {
      openPortProtocols(rule, open, close);
    } catch (const GenericError &) {
      threw = true;
    }
    EXPECT_EQ(threw, row.throws);
    EXPECT_EQ(rule.added, row.added);
    EXPECT_EQ(calls, row.calls);
  }
}

TEST(FirewallOperations, ApplicationRuleIsAddedListedAndRemoved) {
  std::string reason = firewallUnavailableReason();
  if (!reason.empty())
    GTEST_SKIP() << "the firewall's objects do not work here: " << reason;
  Fixture f;
  const char *program = "C:\\quirn\\firewall-test.exe";
  ASSERT_EQ(f.wini.addFirewallApplication(program, "Quirn firewall test"), 0) << f.log.text;
  bool listed;
  {
    FirewallOperations firewall;
    listed = firewall.appIsEnabled(program);
  }
  if (!listed)
    GTEST_SKIP() << "Wine's authorised-application list accepts Add but finds nothing with Item";
  EXPECT_EQ(f.wini.addFirewallApplication(program, "Quirn firewall test"), 3)
      << "an enabled entry is there already: nothing is added";
  EXPECT_EQ(f.wini.removeFirewallApplication(program), 0) << f.log.text;
  {
    FirewallOperations firewall;
    EXPECT_FALSE(firewall.appIsEnabled(program));
  }
  EXPECT_TRUE(f.log.lines().empty()) << f.log.text;
}

TEST(FirewallOperations, PortRuleForBothProtocolsIsAddedAndRemovedByItsLogEntry) {
  std::string reason = firewallUnavailableReason();
  if (!reason.empty())
    GTEST_SKIP() << "the firewall's objects do not work here: " << reason;
  Fixture f;
  FirewallPortRule rule;
  rule.port = 47002;
  strcpy(rule.name, "Quirn port test");
  rule.protocols = FirewallPortRule::kTcp | FirewallPortRule::kUdp;
  ASSERT_EQ(f.wini.addFirewallPort(rule), 0) << f.log.text;
  EXPECT_TRUE(f.log.lines().empty()) << f.log.text;

  int result = f.wini.removeFirewallPort("47002\tTCP;tcp;UDP\tQuirn port test");
  std::vector<std::string> lines = f.log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "WARNING: Malformed action log entry for firewall port: \"TCP;tcp;UDP\"");
  char notImplemented[64];
  snprintf(notImplemented, sizeof notImplemented, "Error (%d)", static_cast<int>(E_NOTIMPL));
  if (result == 2 && lines.size() == 2 && lines[1].find(notImplemented) != std::string::npos)
    GTEST_SKIP() << "Wine's INetFwOpenPorts::Remove answers E_NOTIMPL: " << lines[1];
  EXPECT_EQ(result, 0) << f.log.text;
  EXPECT_EQ(lines.size(), 1u) << f.log.text;
}

TEST(FirewallOperations, UnreachableFirewallGivesOneWarningPerOperation) {
  std::string reason = firewallUnavailableReason();
  if (reason.empty())
    GTEST_SKIP() << "the firewall is reachable here";
  Fixture f;
  int result = f.wini.addFirewallApplication("C:\\quirn\\x.exe", "rule");
  ASSERT_EQ(f.log.lines().size(), 1u);
  if (result == 1) {
    EXPECT_EQ(f.log.lines()[0].rfind("WARNING: (Firewall App) ", 0), 0u) << f.log.lines()[0];
  } else {
    EXPECT_EQ(result, 2);
    EXPECT_EQ(f.log.lines()[0].rfind("ERROR: (Firewall App) ", 0), 0u) << f.log.lines()[0];
  }
}

} // namespace

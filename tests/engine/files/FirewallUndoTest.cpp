/*
 * Checks how the undo record of a firewall entry becomes a removal request, a true or false result
 * and a details line for the front end. A fake installer overrides both removal calls, stores the
 * requests and answers with a preset number. Each table row gets a new installer and a new call
 * list, so nothing carries over between cases.
 */
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "tests/engine/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A firewall that answers each removal with the configured result and records the request.
class FakeFirewallInstaller : public dialogtest::TestInstaller {
public:
  int removeFirewallApplication(const char *program) override {
    requests.push_back(std::string("app ") + program);
    return result;
  }
  int removeFirewallPort(const char *port) override {
    requests.push_back(std::string("port ") + port);
    return result;
  }
  // The answer to both kinds of removal: in the cases below 0 means removed, 1 that the service is
  // off and 2 an error.
  int result = 0;
  std::vector<std::string> requests;
};

TEST(FirewallUndo, EachResultGivesItsTextAndCode) {
  const std::string off = "details Firewall: Service is NOT switched on and no exceptions can be removed!";
  struct Case {
    const char *name;
    const char *record;
    int result;
    bool expected;
    std::vector<std::string> requests;
    dialogtest::Calls calls;
  };
  // A service that is off still counts as undone, so 0 and 1 give true and 2 gives false. The
  // second row has two tabs, and the extra one must not reach the program path. A first word other
  // than APP or PORT fails without a request.
  const Case cases[] = {
      {"application removed",
       "APP\tC:\\App\\app.exe",
       0,
       true,
       {"app C:\\App\\app.exe"},
       {"details Removed application from firewall: C:\\App\\app.exe"}},
      {"application service off", "APP\t\tC:\\a.exe", 1, true, {"app C:\\a.exe"}, {off}},
      {"application error",
       "APP\tC:\\a.exe",
       2,
       false,
       {"app C:\\a.exe"},
       {"details FAILED to remove application from firewall: C:\\a.exe"}},
      {"port removed",
       "PORT\t8080:TCP:Web",
       0,
       true,
       {"port 8080:TCP:Web"},
       {"details Removed port from firewall: 8080:TCP:Web"}},
      {"port service off", "PORT\t8080:TCP:Web", 1, true, {"port 8080:TCP:Web"}, {off}},
      {"port error",
       "PORT\t8080:TCP:Web",
       2,
       false,
       {"port 8080:TCP:Web"},
       {"details FAILED to remove port from firewall: 8080:TCP:Web"}},
      {"another word", "RULE\tx", 0, false, {}, {}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    FakeFirewallInstaller installer;
    installer.result = row.result;
    dialogtest::Calls calls;
    dialogtest::RecordingUI ui(calls);
    EXPECT_EQ(installer.undoFirewallEntry(row.record, &ui), row.expected);
    EXPECT_EQ(installer.requests, row.requests);
    EXPECT_EQ(calls, row.calls);
  }
  FakeFirewallInstaller installer;
  // The preset answer is 0 here, so the false comes from the null record itself.
  EXPECT_FALSE(installer.undoFirewallEntry(nullptr, noFrontEnd()));
  EXPECT_TRUE(installer.undoFirewallEntry("APP\tx.exe", noFrontEnd())) << "works without a front end";
}

} // namespace

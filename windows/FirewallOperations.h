#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <cstdint>
#include <functional>
#include <string>

struct INetFwProfile;

// A port exception to open: protocols bit 1 TCP, bit 2 UDP.
struct FirewallPortRule {
  enum : uint8_t { kTcp = 1, kUdp = 2 };
  int port = 0;
  char name[512] = "";
  uint8_t protocols = 0;
  // The protocols as the description wrote them; the record names them so when it names all.
  const char *written = "TCP;UDP";
  // Set by the add: the protocols it opened that stay open, also when it failed.
  uint8_t added = 0;
};

// The codes of a firewall failure, which are also the results of Wini's firewall operations: the
// firewall is out of reach (COM or its manager), or an operation failed.
enum : int { kFirewallOutOfReach = 1, kFirewallFailed = 2 };

// Opens the rule's protocols in turn, TCP first, through `open` (given the protocol and the
// rule name, " TCP" or " UDP" appended when both are opened; it sets `added` false when an
// enabled rule was there already). When one fails, the protocols already opened are closed
// through `close` and the failure of the open comes back; `rule.added` keeps those whose close
// failed as well.
using FirewallOpen = std::function<ErrorRef(int protocol, const char *name, bool &added)>;
using FirewallClose = std::function<ErrorRef(int protocol)>;
ErrorRef openPortProtocols(FirewallPortRule &rule, const FirewallOpen &open, const FirewallClose &close);

// How the record of the rule names its `opened` protocols.
const char *portProtocolsText(const FirewallPortRule &rule, uint8_t opened);
// The action log record of the rule's `opened` protocols, without its kind: "PORT", the port,
// the protocols and the name, TAB-separated.
std::string portRecordText(const FirewallPortRule &rule, uint8_t opened);

// What the removal of one port rule came to: `removal` is the answer of the removal, `lookup`
// and `listed` those of the look-up of the rule after a failed removal. A rule that is not there
// was not there to remove: that undo is done. Any other failure is one.
enum class PortRemoval { kRemoved, kAbsent, kFailed };
PortRemoval portRemovalOutcome(HRESULT removal, HRESULT lookup, bool listed);

// Opens the rule's protocols that `enabled` finds without an enabled rule: first their record goes
// to `record` (when set), and when it answers false nothing is opened and `recorded` is false.
// Then as openPortProtocols. A failure of `enabled` or of the open comes back.
ErrorRef openPortRecordedFirst(FirewallPortRule &rule,
                               const std::function<ErrorRef(int protocol, bool &enabled)> &enabled,
                               const std::function<bool(const char *)> &record, const FirewallOpen &open,
                               const FirewallClose &close, bool &recorded);

// The Windows Firewall's current profile for the length of one operation. Construction
// initialises COM on the calling thread; open() reaches the profile through INetFwMgr. Every
// failure comes back as an error whose message is the line to log, with the code
// kFirewallOutOfReach when COM or the firewall manager is out of reach and kFirewallFailed
// otherwise; an answer goes to the out parameter only on success.
class FirewallOperations {
public:
  FirewallOperations();
  FirewallOperations(const FirewallOperations &) = delete;
  FirewallOperations &operator=(const FirewallOperations &) = delete;
  ~FirewallOperations();

  ErrorRef open();
  // Adds the program as an authorised application unless it already is one and enabled;
  // `added` tells whether it added it.
  ErrorRef addApplication(const char *program, const char *name, bool &added);
  // Whether the program is listed as an authorised application and enabled.
  ErrorRef appIsEnabled(const char *program, bool &enabled);
  ErrorRef removeApplication(const char *program);
  // Whether an enabled rule opens the port for the protocol.
  ErrorRef portIsEnabled(int port, int protocol, bool &enabled);
  // Opens the port for one protocol (FirewallPortRule::kTcp or kUdp) unless an enabled rule
  // for it exists; `added` tells whether it added a rule.
  ErrorRef addPort(int port, int protocol, const char *name, bool &added);
  // Removes the port's rule for the protocol; `removed` is false when there was none. A rule
  // that is there and could not be removed is a failure.
  ErrorRef removePort(int port, int protocol, bool &removed);

  bool initialised = false;
  ComScope com;
  UniqueComPtr<INetFwProfile> profile;

private:
  ErrorRef checkInitialised() const;
};

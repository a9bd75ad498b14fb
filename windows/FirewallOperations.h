#pragma once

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

// Opens the rule's protocols in turn, TCP first, through `open` (given the protocol and the
// rule name, " TCP" or " UDP" appended when both are opened; false when an enabled rule was
// there already). When one throws, the protocols already opened are closed through `close` and
// the exception goes on; `rule.added` keeps those whose close threw as well.
void openPortProtocols(FirewallPortRule &rule, const std::function<bool(int, const char *)> &open,
                       const std::function<void(int)> &close);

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
// to `record` (when set), and when it answers false nothing is opened and the answer is false.
// Then as openPortProtocols.
bool openPortRecordedFirst(FirewallPortRule &rule, const std::function<bool(int)> &enabled,
                           const std::function<bool(const char *)> &record,
                           const std::function<bool(int, const char *)> &open, const std::function<void(int)> &close);

// The Windows Firewall's current profile for the length of one operation. Construction
// initialises COM on the calling thread and reaches the profile through INetFwMgr; it throws
// NonFatalError when COM or the firewall manager is out of reach and GenericError for other
// failures. Every operation throws GenericError on failure.
class FirewallOperations {
public:
  FirewallOperations();
  FirewallOperations(const FirewallOperations &) = delete;
  FirewallOperations &operator=(const FirewallOperations &) = delete;
  ~FirewallOperations();

  // Adds the program as an authorised application unless it already is one and enabled; true
  // when it added it.
  bool addApplication(const char *program, const char *name);
  // Whether the program is listed as an authorised application and enabled.
  bool appIsEnabled(const char *program);
  void removeApplication(const char *program);
  // Whether an enabled rule opens the port for the protocol.
  bool portIsEnabled(int port, int protocol);
  // Opens the port for one protocol (FirewallPortRule::kTcp or kUdp) unless an enabled rule
  // for it exists; true when it added a rule.
  bool addPort(int port, int protocol, const char *name);
  // Removes the port's rule for the protocol; false when there is none. Throws when a rule that
  // is there could not be removed.
  bool removePort(int port, int protocol);

  bool initialised = false;
  ComScope com;
  UniqueComPtr<INetFwProfile> profile;

private:
  void checkInitialised() const;
};

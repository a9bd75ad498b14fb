/*
 * Adds and removes Windows Firewall exceptions for programs and ports through COM, and reduces the
 * outcome to a small result number for Wini. A Wini call goes through runFirewallOperation, which
 * builds a FirewallOperations, opens it and runs one lambda on it; the methods the lambda calls
 * share the profile that open() fetched. An add first asks whether an enabled exception exists,
 * then has the undo record written, and changes the firewall last, so an interrupted add can still
 * be undone. Port rules are worked out per protocol by free functions that receive the firewall
 * calls as function objects and so need no COM themselves.
 */
#include "windows/FirewallOperations.h"

#include "engine/procedures/ChangePlan.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/Wini.h"

#include <objbase.h>
#include <oleauto.h>
// The firewall's class and interface identifiers are not in the import libraries.
#include <initguid.h>
#include <netfw.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Takes a single protocol bit, not a mask: whatever is not exactly kUdp becomes TCP, so a mask of
// 3 (both bits) would give TCP alone.
NET_FW_IP_PROTOCOL protocolNumber(int protocol) {
  return protocol == FirewallPortRule::kUdp ? NET_FW_IP_PROTOCOL_UDP : NET_FW_IP_PROTOCOL_TCP;
}

// The messages print the HRESULT with %d, so a failure shows as a negative number: 0x80070005
// appears as -2147024891.
int errorCode(HRESULT result) { return static_cast<int>(result); }

} // namespace

// A constructor cannot return an error, so the outcome of the COM initialisation stays in `com`
// until open() looks at it.
FirewallOperations::FirewallOperations() : com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) {}

ErrorRef FirewallOperations::open() {
  // RPC_E_CHANGED_MODE means that the thread already runs COM under another threading model. COM
  // is usable then, so this is not a failure.
  if (FAILED(com.result()) && com.result() != RPC_E_CHANGED_MODE)
    return makeError("FirewallOperations::open", kFirewallOutOfReach,
                     "COM Interface initialization failed (Firewall service stopped/unaccessible)! Error(%d)",
                     errorCode(com.result()));
  // The manager and the policy are just steps on the way to the profile and are released on
  // return; the profile is a member and stays for the later calls.
  UniqueComPtr<INetFwMgr> manager;
  HRESULT result = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.putVoid());
  if (FAILED(result))
    return makeError("FirewallOperations::open", kFirewallOutOfReach,
                     "CoCreateInstance failed (Firewall service stopped/unaccessible)! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwPolicy> policy;
  // From here on the manager has answered, so a failure is kFirewallFailed: it is logged as an
  // error and returned as 2, where the failures above are a warning and 1.
  result = manager->get_LocalPolicy(policy.put());
  if (FAILED(result))
    return makeError("FirewallOperations::open", kFirewallFailed, "Getting Local policy failed! Error(%d)",
                     errorCode(result));
  // The profile in force at this moment. The look-ups, additions and removals of this object all
  // act on it.
  result = policy->get_CurrentProfile(profile.put());
  if (FAILED(result))
    return makeError("FirewallOperations::open", kFirewallFailed, "Getting Current profile failed! Error(%d)",
                     errorCode(result));
  // Set last, so that an early return above leaves it false and checkInitialised stops the other
  // methods before they use an empty profile pointer.
  initialised = true;
  return {};
}

// The profile is released before COM is uninitialised: the members go in reverse order.
FirewallOperations::~FirewallOperations() = default;

ErrorRef FirewallOperations::checkInitialised() const {
  if (!initialised)
    return makeError("FirewallOperations", kFirewallFailed, "Firewall Operations is not properly initialized!");
  return {};
}

ErrorRef FirewallOperations::appIsEnabled(const char *program, bool &enabled) {
  if (ErrorRef error = checkInitialised())
    return error;
  if (!program)
    return makeError("FirewallOperations::appIsEnabled", kFirewallFailed,
                     "Invalid input arguments - FirewallOperations::appIsEnabled()");
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  HRESULT result = profile->get_AuthorizedApplications(applications.put());
  if (FAILED(result))
    return makeError("FirewallOperations::appIsEnabled", kFirewallFailed,
                     "Getting Authorized Applications failed! Error(%d)", errorCode(result));
  UniqueBstr path(program);
  UniqueComPtr<INetFwAuthorizedApplication> application;
  // A program that is not listed makes Item fail, so a failed look-up is an answer, not an error.
  // Other look-up failures read the same way: the program counts as not enabled.
  if (FAILED(applications->Item(path.get(), application.put())) || !application.get()) {
    enabled = false;
    return {};
  }
  VARIANT_BOOL state = VARIANT_FALSE;
  result = application->get_Enabled(&state);
  if (FAILED(result))
    return makeError("FirewallOperations::appIsEnabled", kFirewallFailed,
                     "Getting Application Enabled call failed! Error(%d)", errorCode(result));
  // VARIANT_TRUE is -1, not 1, so the state is compared with VARIANT_FALSE.
  enabled = state != VARIANT_FALSE;
  return {};
}

// Asks appIsEnabled itself, although the helper of the same name below has asked before recording,
// so that it also holds when called alone. An application that is listed but disabled counts as
// not enabled and goes on to Add.
ErrorRef FirewallOperations::addApplication(const char *program, const char *name, bool &added) {
  if (ErrorRef error = checkInitialised())
    return error;
  if (!program || !name)
    return makeError("FirewallOperations::addApplication", kFirewallFailed,
                     "Invalid input arguments - FirewallOperations::addApplication()");
  bool enabled = false;
  if (ErrorRef error = appIsEnabled(program, enabled))
    return error;
  if (enabled) {
    added = false;
    return {};
  }
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  HRESULT result = profile->get_AuthorizedApplications(applications.put());
  if (FAILED(result))
    return makeError("FirewallOperations::addApplication", kFirewallFailed,
                     "Getting Authorized Applications failed! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwAuthorizedApplication> application;
  // The new object belongs to no profile until Add below; a failure while it is being filled in
  // leaves the firewall unchanged.
  result = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                            IID_INetFwAuthorizedApplication, application.putVoid());
  if (FAILED(result))
    return makeError("FirewallOperations::addApplication", kFirewallFailed,
                     "CoCreateInstance failed for adding new application! Error(%d)", errorCode(result));
  UniqueBstr path(program);
  result = application->put_ProcessImageFileName(path.get());
  if (FAILED(result))
    return makeError("FirewallOperations::addApplication", kFirewallFailed,
                     "Putting process image file name failed! Error(%d)", errorCode(result));
  UniqueBstr ruleName(name);
  result = application->put_Name(ruleName.get());
  if (FAILED(result))
    return makeError("FirewallOperations::addApplication", kFirewallFailed,
                     "Putting application name failed! Error(%d)", errorCode(result));
  if (FAILED(applications->Add(application.get())))
    return makeError("FirewallOperations::addApplication", kFirewallFailed, "Adding the application %s failed!", name);
  added = true;
  return {};
}

// Unlike removePort, this does not look up the entry after a failed Remove: whatever the reason,
// the failure comes back as an error.
ErrorRef FirewallOperations::removeApplication(const char *program) {
  if (ErrorRef error = checkInitialised())
    return error;
  if (!program)
    return makeError("FirewallOperations::removeApplication", kFirewallFailed,
                     "Invalid input arguments - FirewallOperations::removeApplication()");
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  if (FAILED(profile->get_AuthorizedApplications(applications.put())))
    return makeError("FirewallOperations::removeApplication", kFirewallFailed,
                     "Getting Authorized Applications failed!");
  UniqueBstr path(program);
  if (FAILED(applications->Remove(path.get())))
    return makeError("FirewallOperations::removeApplication", kFirewallFailed, "Removing application %s", program);
  return {};
}

ErrorRef FirewallOperations::portIsEnabled(int port, int protocol, bool &enabled) {
  if (ErrorRef error = checkInitialised())
    return error;
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    return makeError("FirewallOperations::portIsEnabled", kFirewallFailed,
                     "Getting Globally opened ports failed! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwOpenPort> existing;
  // As in appIsEnabled, a failed look-up means that there is no such rule. The key is the port
  // with its protocol, so TCP 80 and UDP 80 are separate rules.
  if (FAILED(ports->Item(port, protocolNumber(protocol), existing.put())) || !existing.get()) {
    enabled = false;
    return {};
  }
  VARIANT_BOOL state = VARIANT_FALSE;
  result = existing->get_Enabled(&state);
  if (FAILED(result))
    return makeError("FirewallOperations::portIsEnabled", kFirewallFailed,
                     "Retrieving enabled status for port failed! Error(%d)", errorCode(result));
  enabled = state != VARIANT_FALSE;
  return {};
}

ErrorRef FirewallOperations::addPort(int port, int protocol, const char *name, bool &added) {
  if (ErrorRef error = checkInitialised())
    return error;
  if (!name)
    return makeError("FirewallOperations::addPort", kFirewallFailed,
                     "Invalid input arguments - FirewallOperations::addPort()");
  bool enabled = false;
  if (ErrorRef error = portIsEnabled(port, protocol, enabled))
    return error;
  // The look-up goes by port and protocol, so an enabled rule counts whatever its name. It is left
  // untouched, and `added` false tells the caller that it is not its own to close.
  if (enabled) {
    added = false;
    return {};
  }
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed, "Getting globally open ports failed! Error(%d)",
                     errorCode(result));
  UniqueComPtr<INetFwOpenPort> rule;
  result = CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort, rule.putVoid());
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed,
                     "CoCreateInstance failed for creating new port! Error(%d)", errorCode(result));
  // Port, protocol and name are set on a detached rule; the firewall changes at Add below, so an
  // early return has nothing to take back.
  result = rule->put_Port(port);
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed, "Putting port failed for port %d! Error(%d)", port,
                     errorCode(result));
  result = rule->put_Protocol(protocolNumber(protocol));
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed, "Putting protocol failed for port %ld! Error(%d)",
                     static_cast<long>(port), errorCode(result));
  UniqueBstr ruleName(name);
  result = rule->put_Name(ruleName.get());
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed, "Putting name to port rule failed! Error(%d)",
                     errorCode(result));
  result = ports->Add(rule.get());
  if (FAILED(result))
    return makeError("FirewallOperations::addPort", kFirewallFailed, "Adding the port %d failed! Error(%d)", port,
                     errorCode(result));
  added = true;
  return {};
}

// Example: protocols 3 and name "Game" open "Game TCP", then "Game UDP". If UDP fails after TCP
// was added, TCP is closed, `added` returns to 0 and the UDP error comes back; if that close fails
// too, `added` stays 1.
ErrorRef openPortProtocols(FirewallPortRule &rule, const FirewallOpen &open, const FirewallClose &close) {
  rule.added = 0;
  // Taken from the protocols asked for, not from those missing: when TCP is open already, the new
  // UDP rule is still named "Game UDP".
  bool both = (rule.protocols & FirewallPortRule::kTcp) && (rule.protocols & FirewallPortRule::kUdp);
  const struct {
    int protocol;
    const char *suffix;
  } steps[] = {{FirewallPortRule::kTcp, " TCP"}, {FirewallPortRule::kUdp, " UDP"}};
  for (const auto &step : steps) {
    if (!(rule.protocols & step.protocol))
      continue;
    std::string name = both ? std::string(rule.name) + step.suffix : std::string(rule.name);
    bool added = false;
    ErrorRef failure = open(step.protocol, name.c_str(), added);
    if (!failure) {
      // A protocol that was open beforehand gets no bit here, so the rollback below never closes a
      // rule this call did not add.
      if (added)
        rule.added |= static_cast<uint8_t>(step.protocol);
      continue;
    }
    // Rolls back by the bits in `added`. An empty ErrorRef means success, so `!close(...)` is the
    // case in which the rule is gone and its bit is cleared.
    for (const auto &opened : steps) {
      if (!(rule.added & opened.protocol))
        continue;
      // One that cannot be closed stays open and in `added`, so that its record lets the
      // uninstall remove it; the failure of the open is the one to tell.
      if (!close(opened.protocol))
        rule.added &= static_cast<uint8_t>(~opened.protocol);
    }
    return failure;
  }
  return {};
}

// The written form is used when `opened` is all the rule asks for. With protocols 3 and `opened` 2
// the text is "UDP", so the undo leaves alone the TCP rule that was there before.
const char *portProtocolsText(const FirewallPortRule &rule, uint8_t opened) {
  const char *text = opened == rule.protocols           ? rule.written
                     : opened == FirewallPortRule::kTcp ? "TCP"
                     : opened == FirewallPortRule::kUdp ? "UDP"
                                                        : "TCP;UDP";
  // `written` is a plain pointer that a caller may set to null, and building a std::string from
  // null is undefined.
  return text ? text : "";
}

// Port 80 with UDP opened for "Game" gives PORT, 80, UDP and Game. removeFirewallPort reads the
// same fields but expects its entry to begin at the port number.
std::string portRecordText(const FirewallPortRule &rule, uint8_t opened) {
  return "PORT\t" + std::to_string(rule.port) + "\t" + portProtocolsText(rule, opened) + "\t" + rule.name;
}

// `lookup` and `listed` count only after a failed removal. If the rule is still listed, or the
// look-up failed for a reason other than not found, such as access denied, its absence is unproven
// and the outcome is kFailed.
PortRemoval portRemovalOutcome(HRESULT removal, HRESULT lookup, bool listed) {
  if (SUCCEEDED(removal))
    return PortRemoval::kRemoved;
  // Two Win32 codes are taken for absence, "file not found" and "element not found"; a look-up
  // that succeeds without giving an object counts as well.
  bool notFound = lookup == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || lookup == HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  if (notFound || (SUCCEEDED(lookup) && !listed))
    return PortRemoval::kAbsent;
  return PortRemoval::kFailed;
}

// All protocols are queried before anything is recorded or opened, so a failed query leaves
// neither a record nor a rule. Example: protocols 3 with TCP already enabled gives `missing` 2;
// the record names UDP alone, and the open then adds UDP alone.
ErrorRef openPortRecordedFirst(FirewallPortRule &rule, const std::function<ErrorRef(int, bool &)> &enabled,
                               const std::function<bool(const char *)> &record, const FirewallOpen &open,
                               const FirewallClose &close, bool &recorded) {
  rule.added = 0;
  // Stays true when there is nothing to record or no recorder is given; it turns false just when
  // `record` refuses.
  recorded = true;
  // The protocols without an enabled rule are this installation's to open: their record comes
  // first. One that then fails to open leaves a record whose undo finds nothing to remove.
  uint8_t missing = 0;
  for (uint8_t protocol : {FirewallPortRule::kTcp, FirewallPortRule::kUdp}) {
    if (!(rule.protocols & protocol))
      continue;
    bool there = false;
    if (ErrorRef error = enabled(protocol, there))
      return error;
    if (!there)
      missing |= protocol;
  }
  // An empty `record` function skips the recording, which is how the reopen path comes through
  // here.
  if (missing && record && !record(portRecordText(rule, missing).c_str())) {
    recorded = false;
    return {};
  }
  // The whole rule is passed on, not just `missing`: `open` is expected to leave an enabled rule
  // alone, and the names depend on the full set of protocols.
  return openPortProtocols(rule, open, close);
}

ErrorRef FirewallOperations::removePort(int port, int protocol, bool &removed) {
  if (ErrorRef error = checkInitialised())
    return error;
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    return makeError("FirewallOperations::removePort", kFirewallFailed, "Getting globally open ports failed! Error(%d)",
                     errorCode(result));
  // Removal is tried without a query first; the look-up below then serves to tell a missing rule
  // from one that would not go.
  result = ports->Remove(port, protocolNumber(protocol));
  HRESULT lookup = S_OK;
  UniqueComPtr<INetFwOpenPort> existing;
  // Only a failed removal asks whether there was a rule to remove.
  if (FAILED(result))
    lookup = ports->Item(port, protocolNumber(protocol), existing.put());
  PortRemoval outcome = portRemovalOutcome(result, lookup, existing.get() != nullptr);
  // The message carries the code of the removal, not that of the look-up, since the removal is
  // what failed.
  if (outcome == PortRemoval::kFailed)
    return makeError("FirewallOperations::removePort", kFirewallFailed, "Removing port %ld! Error (%d)",
                     static_cast<long>(port), errorCode(result));
  removed = outcome == PortRemoval::kRemoved;
  return {};
}

namespace {

// Opens the firewall, runs one operation on it and turns its failure into the result code and a
// log line: a warning when the firewall is out of reach, an error otherwise.
template <typename Operation> int runFirewallOperation(PConsole *log, const char *what, Operation operation) {
  // Lives for this one call, so COM is initialised and released on the calling thread around the
  // operation.
  FirewallOperations firewall;
  int result = 0;
  ErrorRef error = firewall.open();
  if (!error)
    error = operation(firewall, result);
  // Without an error the operation's own `result` is returned; it is 0 unless the lambda sets it.
  // A lambda can therefore report 2 or 3 without a log line by returning an empty error.
  if (!error)
    return result;
  bool outOfReach = getErrorCode(error) == kFirewallOutOfReach;
  log->Print("%s: (Firewall %s) %s", outOfReach ? "WARNING" : "ERROR", what, error.get()->message);
  return outOfReach ? kFirewallOutOfReach : kFirewallFailed;
}

// Adds the exception unless an enabled one is there (3); `recordFirst` is asked before the change.
template <typename RecordFirst>
int addApplication(PConsole *log, const char *program, const char *name, RecordFirst recordFirst) {
  if (!program || !name)
    return 2;
  return runFirewallOperation(log, "App", [&](FirewallOperations &firewall, int &result) {
    // Only an exception that was not there is this installation's: its record comes first.
    bool enabled = false;
    // Asked before the recording, because a record for an exception that was there already would
    // make the undo remove it.
    if (ErrorRef error = firewall.appIsEnabled(program, enabled))
      return error;
    bool added = false;
    // Remains empty when the exception is enabled or the record is refused; those cases are told
    // by 3 and 2 alone. If addApplication finds an enabled exception after all, the result is 3 as
    // well.
    ErrorRef error;
    if (enabled)
      result = 3;
    else if (!recordFirst())
      result = 2;
    else if (!(error = firewall.addApplication(program, name, added)))
      result = added ? 0 : 3;
    return error;
  });
}

// Unlike the application case there is no 3: a port that was open already gives 0, and
// `rule.added` tells which protocols this call opened.
int addPort(PConsole *log, FirewallPortRule &rule, const std::function<bool(const char *)> &record) {
  // Cleared here too, because the firewall may fail to open before openPortRecordedFirst gets to
  // clear it, and callers read `added` after a failure.
  rule.added = 0;
  return runFirewallOperation(log, "Port", [&](FirewallOperations &firewall, int &result) {
    // The answer for the exits that carry no error: no known protocol in the rule, or a refused
    // record. It becomes 0 once the opening has gone through.
    result = 2;
    if (!(rule.protocols & (FirewallPortRule::kTcp | FirewallPortRule::kUdp)))
      return ErrorRef();
    bool recorded = false;
    ErrorRef error = openPortRecordedFirst(
        rule, [&](int protocol, bool &enabled) { return firewall.portIsEnabled(rule.port, protocol, enabled); }, record,
        [&](int protocol, const char *name, bool &added) { return firewall.addPort(rule.port, protocol, name, added); },
        [&](int protocol) {
          // `removed` is dropped: for the rollback, a rule that has already gone is as good as
          // closed.
          bool removed = false;
          return firewall.removePort(rule.port, protocol, removed);
        },
        recorded);
    if (!error && recorded)
      result = 0;
    return error;
  });
}

} // namespace

int Wini::addFirewallApplication(Journal &journal, const char *program, const char *name) {
  return addApplication(log, program, name, [&] {
    return journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord::application(program));
  });
}

// Makes no new record: the callback just answers true, so the exception is added with nothing
// written to a journal.
int Wini::reopenFirewallApplication(const char *program, const char *name) {
  return addApplication(log, program, name, [] { return true; });
}

int Wini::addFirewallPort(Journal &journal, FirewallPortRule &rule) {
  return addPort(log, rule, [&](const char *text) {
    return journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord{text});
  });
}

// The null pointer becomes an empty std::function, which openPortRecordedFirst tests before it
// records.
int Wini::reopenFirewallPort(FirewallPortRule &rule) { return addPort(log, rule, nullptr); }

// The lambda leaves `result` alone, so a removal that succeeds gives 0.
int Wini::removeFirewallApplication(const char *program) {
  if (!program)
    return 2;
  return runFirewallOperation(log, "App",
                              [&](FirewallOperations &firewall, int &) { return firewall.removeApplication(program); });
}

// Undoes a port record. An entry of 80, TCP;UDP and Game, separated by TABs, removes the TCP and
// the UDP rule of port 80; the name must be there but is not compared with the rule's.
int Wini::removeFirewallPort(const char *entry) {
  if (!entry)
    return 2;
  PConsole *sink = log;
  return runFirewallOperation(log, "Port", [&](FirewallOperations &firewall, int &result) {
    const char *tab = strchr(entry, '\t');
    const char *rest = tab ? tab + 1 : nullptr;
    const char *nameTab = rest && rest[0] ? strchr(rest, '\t') : nullptr;
    // `nameTab` is set only if the first TAB was found, so this one test also guards the pointer
    // arithmetic below.
    if (!nameTab || !nameTab[1])
      return makeError("Wini::removeFirewallPort", kFirewallFailed, "Invalid firewall port action log entry: \"%s\"",
                       entry);
    std::string portText(entry, static_cast<size_t>(tab - entry));
    std::string protocolText(rest, static_cast<size_t>(nameTab - rest));

    int unknown = 0;
    int protocols = firewallProtocols(protocolText, unknown);
    // One warning for each protocol word that was not recognised; the recognised ones are still
    // removed.
    for (int i = 0; i < unknown && sink; ++i)
      sink->Print("WARNING: Malformed action log entry for firewall port: \"%s\"", protocolText.c_str());
    int port = atoi(portText.c_str());
    // Stays 2 when the entry names no known protocol and becomes 0 after the first one dealt with.
    result = 2;
    // A rule that is not there (its record was written before it was opened) is done.
    for (int protocol : {static_cast<int>(FirewallPortRule::kTcp), static_cast<int>(FirewallPortRule::kUdp)}) {
      if (!(protocols & protocol))
        continue;
      bool removed = false;
      // The first failure ends the loop: if TCP cannot be removed, UDP is not tried.
      if (ErrorRef error = firewall.removePort(port, protocol, removed))
        return error;
      result = 0;
    }
    return ErrorRef();
  });
}

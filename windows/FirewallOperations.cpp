#include "windows/FirewallOperations.h"

#include "engine/GenericError.h"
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

NET_FW_IP_PROTOCOL protocolNumber(int protocol) {
  return protocol == FirewallPortRule::kUdp ? NET_FW_IP_PROTOCOL_UDP : NET_FW_IP_PROTOCOL_TCP;
}

int errorCode(HRESULT result) { return static_cast<int>(result); }

} // namespace

FirewallOperations::FirewallOperations() : com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE) {
  if (FAILED(com.result()) && com.result() != RPC_E_CHANGED_MODE)
    throw NonFatalError("COM Interface initialization failed (Firewall service stopped/unaccessible)! Error(%d)",
                        errorCode(com.result()));
  UniqueComPtr<INetFwMgr> manager;
  HRESULT result = CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr, manager.putVoid());
  if (FAILED(result))
    throw NonFatalError("CoCreateInstance failed (Firewall service stopped/unaccessible)! Error(%d)",
                        errorCode(result));
  UniqueComPtr<INetFwPolicy> policy;
  result = manager->get_LocalPolicy(policy.put());
  if (FAILED(result))
    throw GenericError("Getting Local policy failed! Error(%d)", errorCode(result));
  result = policy->get_CurrentProfile(profile.put());
  if (FAILED(result))
    throw GenericError("Getting Current profile failed! Error(%d)", errorCode(result));
  initialised = true;
}

// The profile is released before COM is uninitialised: the members go in reverse order.
FirewallOperations::~FirewallOperations() = default;

void FirewallOperations::checkInitialised() const {
  if (!initialised)
    throw GenericError("Firewall Operations is not properly initialized!");
}

bool FirewallOperations::appIsEnabled(const char *program) {
  checkInitialised();
  if (!program)
    throw GenericError("Invalid input arguments - FirewallOperations::appIsEnabled()");
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  HRESULT result = profile->get_AuthorizedApplications(applications.put());
  if (FAILED(result))
    throw GenericError("Getting Authorized Applications failed! Error(%d)", errorCode(result));
  UniqueBstr path(program);
  UniqueComPtr<INetFwAuthorizedApplication> application;
  if (FAILED(applications->Item(path.get(), application.put())) || !application.get())
    return false;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  result = application->get_Enabled(&enabled);
  if (FAILED(result))
    throw GenericError("Getting Application Enabled call failed! Error(%d)", errorCode(result));
  return enabled != VARIANT_FALSE;
}

bool FirewallOperations::addApplication(const char *program, const char *name) {
  checkInitialised();
  if (!program || !name)
    throw GenericError("Invalid input arguments - FirewallOperations::addApplication()");
  if (appIsEnabled(program))
    return false;
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  HRESULT result = profile->get_AuthorizedApplications(applications.put());
  if (FAILED(result))
    throw GenericError("Getting Authorized Applications failed! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwAuthorizedApplication> application;
  result = CoCreateInstance(CLSID_NetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                            IID_INetFwAuthorizedApplication, application.putVoid());
  if (FAILED(result))
    throw GenericError("CoCreateInstance failed for adding new application! Error(%d)", errorCode(result));
  UniqueBstr path(program);
  result = application->put_ProcessImageFileName(path.get());
  if (FAILED(result))
    throw GenericError("Putting process image file name failed! Error(%d)", errorCode(result));
  UniqueBstr ruleName(name);
  result = application->put_Name(ruleName.get());
  if (FAILED(result))
    throw GenericError("Putting application name failed! Error(%d)", errorCode(result));
  if (FAILED(applications->Add(application.get())))
    throw GenericError("Adding the application %s failed!", name);
  return true;
}

void FirewallOperations::removeApplication(const char *program) {
  checkInitialised();
  if (!program)
    throw GenericError("Invalid input arguments - FirewallOperations::removeApplication()");
  UniqueComPtr<INetFwAuthorizedApplications> applications;
  if (FAILED(profile->get_AuthorizedApplications(applications.put())))
    throw GenericError("Getting Authorized Applications failed!");
  UniqueBstr path(program);
  if (FAILED(applications->Remove(path.get())))
    throw GenericError("Removing application %s", program);
}

bool FirewallOperations::portIsEnabled(int port, int protocol) {
  checkInitialised();
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    throw GenericError("Getting Globally opened ports failed! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwOpenPort> existing;
  if (FAILED(ports->Item(port, protocolNumber(protocol), existing.put())) || !existing.get())
    return false;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  result = existing->get_Enabled(&enabled);
  if (FAILED(result))
    throw GenericError("Retrieving enabled status for port failed! Error(%d)", errorCode(result));
  return enabled != VARIANT_FALSE;
}

bool FirewallOperations::addPort(int port, int protocol, const char *name) {
  checkInitialised();
  if (!name)
    throw GenericError("Invalid input arguments - FirewallOperations::addPort()");
  if (portIsEnabled(port, protocol))
    return false;
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    throw GenericError("Getting globally open ports failed! Error(%d)", errorCode(result));
  UniqueComPtr<INetFwOpenPort> rule;
  result = CoCreateInstance(CLSID_NetFwOpenPort, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwOpenPort, rule.putVoid());
  if (FAILED(result))
    throw GenericError("CoCreateInstance failed for creating new port! Error(%d)", errorCode(result));
  result = rule->put_Port(port);
  if (FAILED(result))
    throw GenericError("Putting port failed for port %d! Error(%d)", port, errorCode(result));
  result = rule->put_Protocol(protocolNumber(protocol));
  if (FAILED(result))
    throw GenericError("Putting protocol failed for port %ld! Error(%d)", static_cast<long>(port), errorCode(result));
  UniqueBstr ruleName(name);
  result = rule->put_Name(ruleName.get());
  if (FAILED(result))
    throw GenericError("Putting name to port rule failed! Error(%d)", errorCode(result));
  result = ports->Add(rule.get());
  if (FAILED(result))
    throw GenericError("Adding the port %d failed! Error(%d)", port, errorCode(result));
  return true;
}

void openPortProtocols(FirewallPortRule &rule, const std::function<bool(int, const char *)> &open,
                       const std::function<void(int)> &close) {
  rule.added = 0;
  bool both = (rule.protocols & FirewallPortRule::kTcp) && (rule.protocols & FirewallPortRule::kUdp);
  const struct {
    int protocol;
    const char *suffix;
  } steps[] = {{FirewallPortRule::kTcp, " TCP"}, {FirewallPortRule::kUdp, " UDP"}};
  for (const auto &step : steps) {
    if (!(rule.protocols & step.protocol))
      continue;
    std::string name = both ? std::string(rule.name) + step.suffix : std::string(rule.name);
    try {
      if (open(step.protocol, name.c_str()))
        rule.added |= static_cast<uint8_t>(step.protocol);
    } catch (...) {
      for (const auto &opened : steps) {
        if (!(rule.added & opened.protocol))
          continue;
        try {
          close(opened.protocol);
          rule.added &= static_cast<uint8_t>(~opened.protocol);
        } catch (...) {
          // It stays open and in `added`, so that its record lets the uninstall remove it.
        }
      }
      throw;
    }
  }
}

const char *portProtocolsText(const FirewallPortRule &rule, uint8_t opened) {
  const char *text = opened == rule.protocols           ? rule.written
                     : opened == FirewallPortRule::kTcp ? "TCP"
                     : opened == FirewallPortRule::kUdp ? "UDP"
                                                        : "TCP;UDP";
  return text ? text : "";
}

std::string portRecordText(const FirewallPortRule &rule, uint8_t opened) {
  return "PORT\t" + std::to_string(rule.port) + "\t" + portProtocolsText(rule, opened) + "\t" + rule.name;
}

PortRemoval portRemovalOutcome(HRESULT removal, HRESULT lookup, bool listed) {
  if (SUCCEEDED(removal))
    return PortRemoval::kRemoved;
  bool notFound = lookup == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || lookup == HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  if (notFound || (SUCCEEDED(lookup) && !listed))
    return PortRemoval::kAbsent;
  return PortRemoval::kFailed;
}

bool openPortRecordedFirst(FirewallPortRule &rule, const std::function<bool(int)> &enabled,
                           const std::function<bool(const char *)> &record,
                           const std::function<bool(int, const char *)> &open, const std::function<void(int)> &close) {
  rule.added = 0;
  // The protocols without an enabled rule are this installation's to open: their record comes
  // first. One that then fails to open leaves a record whose undo finds nothing to remove.
  uint8_t missing = 0;
  for (uint8_t protocol : {FirewallPortRule::kTcp, FirewallPortRule::kUdp})
    if ((rule.protocols & protocol) && !enabled(protocol))
      missing |= protocol;
  if (missing && record && !record(portRecordText(rule, missing).c_str()))
    return false;
  openPortProtocols(rule, open, close);
  return true;
}

bool FirewallOperations::removePort(int port, int protocol) {
  checkInitialised();
  UniqueComPtr<INetFwOpenPorts> ports;
  HRESULT result = profile->get_GloballyOpenPorts(ports.put());
  if (FAILED(result))
    throw GenericError("Getting globally open ports failed! Error(%d)", errorCode(result));
  result = ports->Remove(port, protocolNumber(protocol));
  HRESULT lookup = S_OK;
  UniqueComPtr<INetFwOpenPort> existing;
  // Only a failed removal asks whether there was a rule to remove.
  if (FAILED(result))
    lookup = ports->Item(port, protocolNumber(protocol), existing.put());
  PortRemoval outcome = portRemovalOutcome(result, lookup, existing.get() != nullptr);
  if (outcome == PortRemoval::kFailed)
    throw GenericError("Removing port %ld! Error (%d)", static_cast<long>(port), errorCode(result));
  return outcome == PortRemoval::kRemoved;
}

namespace {

// Runs one firewall operation and turns its exceptions into the result codes and a log line.
template <typename Operation> int runFirewallOperation(PConsole *log, const char *what, Operation operation) {
  try {
    return operation();
  } catch (const NonFatalError &error) {
    log->Print("WARNING: (Firewall %s) %s", what, error.getMessage());
    return 1;
  } catch (const GenericError &error) {
    log->Print("ERROR: (Firewall %s) %s", what, error.getMessage());
    return 2;
  }
}

} // namespace

namespace {

// Adds the exception unless an enabled one is there (3); `recordFirst` is asked before the change.
template <typename RecordFirst>
int addApplication(PConsole *log, const char *program, const char *name, RecordFirst recordFirst) {
  if (!program || !name)
    return 2;
  return runFirewallOperation(log, "App", [&] {
    FirewallOperations firewall;
    // Only an exception that was not there is this installation's: its record comes first.
    if (firewall.appIsEnabled(program))
      return 3;
    if (!recordFirst())
      return 2;
    return firewall.addApplication(program, name) ? 0 : 3;
  });
}

int addPort(PConsole *log, FirewallPortRule &rule, const std::function<bool(const char *)> &record) {
  rule.added = 0;
  return runFirewallOperation(log, "Port", [&] {
    FirewallOperations firewall;
    if (!(rule.protocols & (FirewallPortRule::kTcp | FirewallPortRule::kUdp)))
      return 2;
    if (!openPortRecordedFirst(
            rule, [&](int protocol) { return firewall.portIsEnabled(rule.port, protocol); }, record,
            [&](int protocol, const char *name) { return firewall.addPort(rule.port, protocol, name); },
            [&](int protocol) { firewall.removePort(rule.port, protocol); }))
      return 2;
    return 0;
  });
}

} // namespace

int Wini::addFirewallApplication(Journal &journal, const char *program, const char *name) {
  return addApplication(log, program, name, [&] {
    return journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord::application(program));
  });
}

int Wini::reopenFirewallApplication(const char *program, const char *name) {
  return addApplication(log, program, name, [] { return true; });
}

int Wini::addFirewallPort(Journal &journal, FirewallPortRule &rule) {
  return addPort(log, rule, [&](const char *text) {
    return journal.record<JournalPoint::kFirewall>(ActionLog::FirewallRecord{text});
  });
}

int Wini::reopenFirewallPort(FirewallPortRule &rule) { return addPort(log, rule, nullptr); }

int Wini::removeFirewallApplication(const char *program) {
  if (!program)
    return 2;
  return runFirewallOperation(log, "App", [&] {
    FirewallOperations firewall;
    firewall.removeApplication(program);
    return 0;
  });
}

int Wini::removeFirewallPort(const char *entry) {
  if (!entry)
    return 2;
  PConsole *sink = log;
  return runFirewallOperation(log, "Port", [&] {
    FirewallOperations firewall;
    const char *tab = strchr(entry, '\t');
    if (!tab || !tab[1])
      throw GenericError("Invalid firewall port action log entry: \"%s\"", entry);
    std::string portText(entry, static_cast<size_t>(tab - entry));
    const char *rest = tab + 1;
    const char *nameTab = strchr(rest, '\t');
    if (!nameTab || !nameTab[1])
      throw GenericError("Invalid firewall port action log entry: \"%s\"", entry);
    std::string protocolText(rest, static_cast<size_t>(nameTab - rest));

    int unknown = 0;
    int protocols = firewallProtocols(protocolText, unknown);
    for (int i = 0; i < unknown && sink; ++i)
      sink->Print("WARNING: Malformed action log entry for firewall port: \"%s\"", protocolText.c_str());
    int port = atoi(portText.c_str());
    int result = 2;
    // A rule that is not there (its record was written before it was opened) is done.
    if (protocols & FirewallPortRule::kTcp) {
      (void)firewall.removePort(port, FirewallPortRule::kTcp);
      result = 0;
    }
    if (protocols & FirewallPortRule::kUdp) {
      (void)firewall.removePort(port, FirewallPortRule::kUdp);
      result = 0;
    }
    return result;
  });
}

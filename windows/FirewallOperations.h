#pragma once

#include "foundation/WinApi.h"

#include <cstdint>

struct INetFwProfile;

// A port exception to open: protocols bit 1 TCP, bit 2 UDP.
struct FirewallPortRule {
  enum : uint8_t { kTcp = 1, kUdp = 2 };
  int port = 0;
  char name[512] = "";
  uint8_t protocols = 0;
};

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

  // Adds the program as an authorised application unless it already is one and enabled.
  void addApplication(const char *program, const char *name);
  // Whether the program is listed as an authorised application and enabled.
  bool appIsEnabled(const char *program);
  void removeApplication(const char *program);
  // Opens the port for one protocol (FirewallPortRule::kTcp or kUdp) unless an enabled rule
  // for it exists.
  void addPort(int port, int protocol, const char *name);
  void removePort(int port, int protocol);

  bool initialised = false;
  HRESULT comResult = E_FAIL;
  INetFwProfile *profile = nullptr;

private:
  void checkInitialised() const;
};

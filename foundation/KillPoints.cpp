#include "foundation/KillPoints.h"

#ifndef QUIRN_TEST_POINTS

// The shipped installer: no point exists, whatever its environment holds.
void KillPoints::reached(const char *) {}

#else

#include "foundation/WinApi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace KillPoints {

namespace {

struct Armed {
  std::string point; // empty: nothing armed
  long number = 0;   // the passes before the kill, or the milliseconds of a pause
};

// The point and the number after its ':' that the variable names.
Armed armedBy(const char *variable) {
  Armed out;
  char text[256] = "";
  DWORD length = GetEnvironmentVariableA(variable, text, sizeof text);
  if (length == 0 || length >= sizeof text)
    return out;
  out.point = text;
  size_t colon = out.point.find(':');
  if (colon != std::string::npos) {
    out.number = strtol(out.point.c_str() + colon + 1, nullptr, 10);
    out.point.resize(colon);
  }
  return out;
}

const Armed &armed() {
  static const Armed value = armedBy("QUIRN_KILL_AT");
  return value;
}

const Armed &paused() {
  static const Armed value = armedBy("QUIRN_PAUSE_AT");
  return value;
}

// Holds the run for the pause's milliseconds; with QUIRN_PAUSE_EVENT it first sets the named event
// (the run is there) and ends the pause early once the event of that name with ".resume" behind
// it is set.
void holdRun(long milliseconds) {
  wchar_t name[200] = L"";
  DWORD length = GetEnvironmentVariableW(L"QUIRN_PAUSE_EVENT", name, 180);
  if (length == 0 || length >= 180) {
    Sleep(static_cast<DWORD>(milliseconds));
    return;
  }
  HANDLE reached = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  wcscat(name, L".resume");
  HANDLE resume = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (reached) {
    SetEvent(reached);
    CloseHandle(reached);
  }
  if (resume) {
    WaitForSingleObject(resume, static_cast<DWORD>(milliseconds));
    CloseHandle(resume);
  } else {
    Sleep(static_cast<DWORD>(milliseconds));
  }
}

} // namespace

void reached(const char *point) {
  if (!point)
    return;
  const Armed &pause = paused();
  if (!pause.point.empty() && pause.point == point && pause.number > 0)
    holdRun(pause.number);
  const Armed &at = armed();
  if (at.point.empty() || at.point != point)
    return;
  static std::atomic<long> passed{0};
  if (passed++ < at.number)
    return;
  TerminateProcess(GetCurrentProcess(), 99);
}

} // namespace KillPoints

#endif

#include "foundation/KillPoints.h"

#ifndef QUIRN_TEST_POINTS

// The shipped installer: no point exists, whatever its environment holds.
void KillPoints::reached(const char *) {}

#else

#include "foundation/WinApi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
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

} // namespace

void reached(const char *point) {
  if (!point)
    return;
  const Armed &pause = paused();
  if (!pause.point.empty() && pause.point == point && pause.number > 0)
    Sleep(static_cast<DWORD>(pause.number));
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

#include "foundation/KillPoints.h"

#include "foundation/WinApi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace KillPoints {

namespace {

struct Armed {
  std::string point; // empty: nothing armed
  long passes = 0;
};

const Armed &armed() {
  static const Armed value = [] {
    Armed out;
    char text[256] = "";
    DWORD length = GetEnvironmentVariableA("QUIRN_KILL_AT", text, sizeof text);
    if (length == 0 || length >= sizeof text)
      return out;
    out.point = text;
    size_t colon = out.point.find(':');
    if (colon != std::string::npos) {
      out.passes = strtol(out.point.c_str() + colon + 1, nullptr, 10);
      out.point.resize(colon);
    }
    return out;
  }();
  return value;
}

} // namespace

void reached(const char *point) {
  const Armed &at = armed();
  if (at.point.empty() || !point || at.point != point)
    return;
  static std::atomic<long> passed{0};
  if (passed++ < at.passes)
    return;
  TerminateProcess(GetCurrentProcess(), 99);
}

} // namespace KillPoints

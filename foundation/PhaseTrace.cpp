/*
 * Each mark becomes one text line in a file whose handle is opened at the first mark and kept
 * until the process ends; without QUIRN_TEST_POINTS only an empty begin() is compiled.
 */
#include "foundation/PhaseTrace.h"

#ifndef QUIRN_TEST_POINTS

// The shipped installer: nothing is recorded, whatever its environment holds.
void PhaseTrace::begin(const char *, long long) {}

#else

#include "foundation/WinApi.h"

#include <cstdio>

namespace {

// The trace file, opened for appending at the first mark; null without the variable.
HANDLE traceFile() {
  static const HANDLE file = [] {
    wchar_t path[MAX_PATH * 2] = L"";
    DWORD length = GetEnvironmentVariableW(L"QUIRN_PHASE_TRACE", path, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
      return HANDLE(nullptr);
    // Append access puts each write at the end of the file, and the sharing flags let several
    // processes trace into it together.
    HANDLE opened = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return opened == INVALID_HANDLE_VALUE ? HANDLE(nullptr) : opened;
  }();
  return file;
}

} // namespace

void PhaseTrace::begin(const char *name, long long counter) {
  LARGE_INTEGER now;
  // Read before traceFile(), so the time spent opening the file does not shift the first mark.
  QueryPerformanceCounter(&now);
  if (counter != 0)
    now.QuadPart = counter;
  HANDLE file = traceFile();
  if (!file || !name)
    return;
  char line[160];
  int length =
      snprintf(line, sizeof line, "%lu %lld %s\n", GetCurrentProcessId(), static_cast<long long>(now.QuadPart), name);
  // A line of 160 characters or more would lose its newline, so it is dropped whole.
  if (length <= 0 || length >= static_cast<int>(sizeof line))
    return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
}

#endif

// bench_tool: the Windows side of scripts/bench.sh.
//
//   bench_tool generate DIR COUNT SIZE FOLDERS SEED
//       COUNT files of SIZE bytes, "fNNNN.dat", in DIR (FOLDERS <= 1) or spread in order over
//       FOLDERS sub-folders "dNN"; seeded content of mixed compressibility (text, random, mixed)
//   bench_tool pack ROOT LIST OUT
//       the files of LIST (paths below ROOT, one a line) as one zlib stream, level 6, for unpack
//   bench_tool unpack IN DEST
//       the reference: plain single-threaded inflate of IN, each file written below DEST
//   bench_tool inflate IN
//       prints "SECONDS 0 0": plain single-threaded inflate of IN into memory, nothing written (the
//       inflate share of the large-file limit)
//   bench_tool run [--until-gone PATH]... [--phases FILE] -- PROGRAM ARGS...
//       runs PROGRAM and prints "SECONDS PEAK_BYTES EXIT_CODE": wall time until it has ended and
//       every PATH is gone, and its peak working set. With --phases the test build's phase marks
//       go to FILE (QUIRN_PHASE_TRACE), and before the figures a line "phase N NAME SECONDS" tells
//       each phase in the order of the run: "process-start" from CreateProcess to the first mark,
//       then each mark to the next, "process-end" from the last mark to the end; the marks of a
//       second process (the uninstaller's child) carry "child." before their names
//   bench_tool respond BUTTON -- PROGRAM ARGS...
//       runs PROGRAM, clicks the button of its window whose text is BUTTON ("" clicks none) once
//       the window shows, then has the window answer a message every 20 ms until the program has
//       ended, and prints "WORST_SECONDS LATE EXIT_CODE": the longest the window kept a message
//       waiting, and how many messages waited longer than a second
//   bench_tool digest INSTALLER
//       prints "SECONDS 0 VERDICT": the time of the installer's check of its own integrity trailer,
//       which comes before its first change (VERDICT 0: the digest matches)
#include "foundation/Md5.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <psapi.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const std::string &text) { throw std::runtime_error(text); }

std::string narrow(const std::wstring &text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring windowsPath(std::wstring path) {
  for (wchar_t &c : path)
    if (c == L'/')
      c = L'\\';
  return path;
}

// xorshift64*: the same seed gives the same data on every machine.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
};

// Blocks of three kinds: words (compress well), random bytes (do not compress) and a mixture
// of runs and noise (in between).
void fill(Random &random, uint8_t *out, size_t size) {
  static const char *const words[] = {"install ", "file ", "folder ", "value ", "registry ", "product ",
                                      "version ", "the ",  "of ",     "and ",   "setup ",    "data\r\n"};
  const size_t block = 16384;
  for (size_t at = 0; at < size; at += block) {
    size_t end = at + block < size ? at + block : size;
    uint64_t kind = random.next() % 10;
    if (kind < 4) {
      for (size_t i = at; i < end;) {
        const char *word = words[random.next() % 12];
        for (; *word && i < end; ++word)
          out[i++] = static_cast<uint8_t>(*word);
      }
    } else if (kind < 7) {
      for (size_t i = at; i < end; ++i)
        out[i] = static_cast<uint8_t>(random.next() >> 56);
    } else {
      for (size_t i = at; i < end; ++i) {
        uint64_t r = random.next();
        out[i] = static_cast<uint8_t>(r % 5 == 0 ? r >> 56 : 'a' + (i / 9) % 26);
      }
    }
  }
}

class File {
public:
  File(const std::wstring &path, bool write)
      : handle_(CreateFileW(windowsPath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                            write ? 0 : FILE_SHARE_READ, nullptr, write ? CREATE_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (!handle_)
      fail("cannot open " + narrow(path) + " (error " + std::to_string(GetLastError()) + ")");
  }
  void write(const void *data, size_t size) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
      DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size), done = 0;
      if (!WriteFile(handle_.get(), p, chunk, &done, nullptr) || done == 0)
        fail("write failed (error " + std::to_string(GetLastError()) + ")");
      p += done;
      size -= done;
    }
  }
  size_t read(void *data, size_t size) {
    DWORD done = 0;
    if (!ReadFile(handle_.get(), data, static_cast<DWORD>(size), &done, nullptr))
      fail("read failed (error " + std::to_string(GetLastError()) + ")");
    return done;
  }
  void readExactly(void *data, size_t size) {
    uint8_t *p = static_cast<uint8_t *>(data);
    for (size_t done = 0, got; done < size; done += got)
      if ((got = read(p + done, size - done > (1u << 30) ? (1u << 30) : size - done)) == 0)
        fail("file ends early");
  }
  size_t size() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size))
      fail("cannot read a file size (error " + std::to_string(GetLastError()) + ")");
    return static_cast<size_t>(size.QuadPart);
  }

private:
  UniqueHandle handle_;
};

void makeFolders(const std::wstring &path) {
  std::wstring win = windowsPath(path);
  for (size_t at = win.find(L'\\', 3); at != std::wstring::npos; at = win.find(L'\\', at + 1))
    CreateDirectoryW(win.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(win.c_str(), nullptr);
}

std::wstring parentOf(const std::wstring &path) {
  size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

int generate(const std::wstring &dir, int count, uint64_t size, int folders, uint64_t seed) {
  Random random(seed);
  Bytes data(size);
  const int perFolder = folders > 1 ? (count + folders - 1) / folders : count;
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    if (folders > 1)
      swprintf(name, 32, L"d%02d/f%04d.dat", i / perFolder, i);
    else if (count > 10000)
      swprintf(name, 32, L"f%05d.dat", i);
    else
      swprintf(name, 32, L"f%04d.dat", i);
    std::wstring path = dir + L"/" + name;
    makeFolders(parentOf(path));
    fill(random, data.data(), data.size());
    File(path, true).write(data.data(), data.size());
  }
  return 0;
}

std::vector<std::wstring> readList(const std::wstring &path) {
  std::vector<std::wstring> lines;
  std::string line;
  File file(path, false);
  char block[65536];
  size_t got;
  while ((got = file.read(block, sizeof block)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (block[i] != '\n' && block[i] != '\r') {
        line += block[i];
      } else if (!line.empty()) {
        lines.emplace_back(line.begin(), line.end());
        line.clear();
      }
    }
  }
  if (!line.empty())
    lines.emplace_back(line.begin(), line.end());
  return lines;
}

// Stream layout: count, then per file the path length, path and size, then one zlib stream of
// all the files' bytes in list order.
int pack(const std::wstring &root, const std::wstring &list, const std::wstring &out) {
  std::vector<std::wstring> names = readList(list);
  Bytes head, all;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      head.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(names.size(), 4);
  for (const std::wstring &name : names) {
    std::string utf8 = narrow(name);
    File in(root + L"/" + name, false);
    size_t start = all.size(), total = in.size();
    all.resize(start + total);
    in.readExactly(all.data() + start, total);
    put(utf8.size(), 2);
    head.insert(head.end(), utf8.begin(), utf8.end());
    put(total, 8);
  }
  uLongf bound = compressBound(static_cast<uLong>(all.size()));
  Bytes packed(bound);
  if (compress2(packed.data(), &bound, all.data(), static_cast<uLong>(all.size()), 6) != Z_OK)
    fail("zlib compression failed");
  File file(out, true);
  file.write(head.data(), head.size());
  file.write(packed.data(), bound);
  return 0;
}

uint64_t get(File &file, int bytes) {
  uint8_t raw[8] = {};
  file.readExactly(raw, bytes);
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | raw[i];
  return v;
}

// What any plain installer does: read the compressed stream in large blocks, inflate on one
// thread, write each file as its bytes come out. Without DEST nothing is written, and the time of
// the inflate alone is printed as "SECONDS 0 0".
int unpack(const std::wstring &in, const std::wstring &dest) {
  File file(in, false);
  struct Item {
    std::wstring path;
    uint64_t size;
  };
  std::vector<Item> items(get(file, 4));
  for (Item &item : items) {
    std::string name(get(file, 2), '\0');
    file.readExactly(name.data(), name.size());
    item.path = dest + L"/" + std::wstring(name.begin(), name.end());
    item.size = get(file, 8);
  }
  const bool write = !dest.empty();
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const size_t bufferSize = 1u << 20;
  Bytes input(bufferSize), output(bufferSize);
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    fail("inflateInit failed");
  std::set<std::wstring> made;
  for (const Item &item : items) {
    std::unique_ptr<File> outFile;
    if (write) {
      std::wstring parent = parentOf(item.path);
      if (made.insert(parent).second)
        makeFolders(parent);
      outFile.reset(new File(item.path, true));
    }
    for (uint64_t left = item.size; left > 0;) {
      if (z.avail_in == 0) {
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(file.read(input.data(), input.size()));
        if (z.avail_in == 0)
          fail("stream ends early");
      }
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(left < bufferSize ? left : bufferSize);
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END)
        fail("inflate failed");
      size_t produced = z.next_out - output.data();
      if (outFile)
        outFile->write(output.data(), produced);
      left -= produced;
      if (rc == Z_STREAM_END && left > 0)
        fail("stream ends early");
    }
  }
  inflateEnd(&z);
  QueryPerformanceCounter(&end);
  if (!write)
    printf("%.4f 0 0\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
  return 0;
}

std::wstring quoted(const std::wstring &arg) {
  return arg.find_first_of(L" \t") == std::wstring::npos && !arg.empty() ? arg : L"\"" + arg + L"\"";
}

SIZE_T peakOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

struct Mark {
  long long counter;
  unsigned long process;
  std::string name;
};

// The marks of the trace file in the order they were made.
std::vector<Mark> readMarks(const std::wstring &path) {
  std::vector<Mark> marks;
  FILE *file = _wfopen(path.c_str(), L"rb");
  if (!file)
    return marks;
  char line[512];
  while (fgets(line, sizeof line, file)) {
    Mark mark{};
    int used = 0;
    if (sscanf(line, "%lu %lld %n", &mark.process, &mark.counter, &used) < 2 || used <= 0)
      continue;
    mark.name = line + used;
    while (!mark.name.empty() && (mark.name.back() == '\n' || mark.name.back() == '\r'))
      mark.name.pop_back();
    marks.push_back(mark);
  }
  fclose(file);
  std::stable_sort(marks.begin(), marks.end(), [](const Mark &a, const Mark &b) { return a.counter < b.counter; });
  return marks;
}

void printPhases(const std::wstring &path, long long start, long long end, long long frequency) {
  std::vector<Mark> marks = readMarks(path);
  auto seconds = [&](long long from, long long to) { return double(to - from) / double(frequency); };
  int n = 0;
  long long from = start;
  std::string name = "process-start";
  for (const Mark &mark : marks) {
    printf("phase %d %s %.5f\n", n++, name.c_str(), seconds(from, mark.counter));
    name = (mark.process == marks.front().process ? "" : "child.") + mark.name;
    from = mark.counter;
  }
  printf("phase %d %s %.5f\n", n, marks.empty() ? "untraced" : "process-end", seconds(from, end));
}

int run(const std::vector<std::wstring> &args) {
  std::vector<std::wstring> gone;
  std::wstring phases;
  size_t at = 0;
  for (; at < args.size() && args[at] != L"--"; ++at) {
    if (args[at] == L"--until-gone" && at + 1 < args.size())
      gone.push_back(windowsPath(args[++at]));
    else if (args[at] == L"--phases" && at + 1 < args.size())
      phases = windowsPath(args[++at]);
  }
  if (!phases.empty()) {
    DeleteFileW(phases.c_str());
    SetEnvironmentVariableW(L"QUIRN_PHASE_TRACE", phases.c_str());
  }
  if (++at >= args.size())
    fail("run needs -- PROGRAM");
  std::wstring command;
  for (size_t i = at; i < args.size(); ++i)
    command += (i > at ? L" " : L"") + quoted(args[i]);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    fail("cannot start " + narrow(command) + " (error " + std::to_string(GetLastError()) + ")");
  UniqueHandle process(info.hProcess), thread(info.hThread);
  // The working-set counters of an ended process may be gone, so they are sampled while it runs.
  SIZE_T peak = 0;
  while (WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
    SIZE_T now = peakOf(process.get());
    peak = now > peak ? now : peak;
  }
  SIZE_T last = peakOf(process.get());
  peak = last > peak ? last : peak;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  for (const std::wstring &path : gone) {
    for (int waited = 0; GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; ++waited) {
      if (waited > 120000)
        fail("still there after two minutes: " + narrow(path));
      Sleep(1);
    }
  }
  QueryPerformanceCounter(&end);
  if (!phases.empty())
    printPhases(phases, start.QuadPart, end.QuadPart, frequency.QuadPart);
  printf("%.4f %llu %lu\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart),
         static_cast<unsigned long long>(peak), static_cast<unsigned long>(code));
  return 0;
}

struct WindowSearch {
  DWORD process;
  const std::wstring *text;
  HWND found;
};

// The first shown top-level window of the process.
HWND windowOf(DWORD process) {
  WindowSearch search{process, nullptr, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto *search = reinterpret_cast<WindowSearch *>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->process || !IsWindowVisible(window))
          return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The child window (a button) of the window with the text.
HWND childWithText(HWND window, const std::wstring &text) {
  WindowSearch search{0, &text, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto *search = reinterpret_cast<WindowSearch *>(data);
        wchar_t buffer[256] = L"";
        GetWindowTextW(child, buffer, 256);
        if (*search->text != buffer || !IsWindowVisible(child) || !IsWindowEnabled(child))
          return TRUE;
        search->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int respond(const std::vector<std::wstring> &args) {
  if (args.size() < 3 || args[1] != L"--")
    fail("respond needs BUTTON -- PROGRAM");
  const std::wstring &buttonText = args[0];
  std::wstring command;
  for (size_t i = 2; i < args.size(); ++i)
    command += (i > 2 ? L" " : L"") + quoted(args[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    fail("cannot start " + narrow(command) + " (error " + std::to_string(GetLastError()) + ")");
  UniqueHandle process(info.hProcess), thread(info.hThread);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  auto now = [&] {
    LARGE_INTEGER at;
    QueryPerformanceCounter(&at);
    return double(at.QuadPart) / double(frequency.QuadPart);
  };
  // The window, and the button when one is to be clicked.
  HWND window = nullptr;
  for (int waited = 0; !window || (!buttonText.empty() && !childWithText(window, buttonText)); waited += 20) {
    if (WaitForSingleObject(process.get(), 20) != WAIT_TIMEOUT)
      fail("the program ended before its window showed");
    if (waited > 120000)
      fail("no window after two minutes");
    window = windowOf(info.dwProcessId);
  }
  if (!buttonText.empty())
    PostMessageW(childWithText(window, buttonText), BM_CLICK, 0, 0);
  double worst = 0;
  int late = 0;
  while (WaitForSingleObject(process.get(), 20) == WAIT_TIMEOUT) {
    const double asked = now();
    DWORD_PTR result = 0;
    // A window that is gone answers at once with a failure: the program is ending.
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result) && !IsWindow(window))
      break;
    const double waited = now() - asked;
    worst = waited > worst ? waited : worst;
    late += waited > 1.0;
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  printf("%.4f %d %lu\n", worst, late, static_cast<unsigned long>(code));
  return 0;
}

int digest(const std::wstring &installer) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  bool verified = verifyInstallerChecksum(narrow(installer).c_str());
  QueryPerformanceCounter(&end);
  printf("%.4f 0 %d\n", double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart), verified ? 0 : 1);
  return 0;
}

int dispatch(const std::vector<std::wstring> &args) {
  const std::wstring mode = args.empty() ? L"" : args[0];
  if (mode == L"generate" && args.size() == 6)
    return generate(args[1], std::stoi(args[2]), std::stoull(args[3]), std::stoi(args[4]), std::stoull(args[5]));
  if (mode == L"pack" && args.size() == 4)
    return pack(args[1], args[2], args[3]);
  if (mode == L"unpack" && args.size() == 3)
    return unpack(args[1], args[2]);
  if (mode == L"inflate" && args.size() == 2)
    return unpack(args[1], L"");
  if (mode == L"run")
    return run(std::vector<std::wstring>(args.begin() + 1, args.end()));
  if (mode == L"digest" && args.size() == 2)
    return digest(args[1]);
  if (mode == L"respond")
    return respond(std::vector<std::wstring>(args.begin() + 1, args.end()));
  fail("usage: bench_tool generate|pack|unpack|inflate|run|respond|digest ... (see the head of bench/BenchTool.cpp)");
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  try {
    return dispatch(std::vector<std::wstring>(argv + 1, argv + argc));
  } catch (const std::exception &e) {
    fprintf(stderr, "bench_tool: %s\n", e.what());
    return 1;
  }
}

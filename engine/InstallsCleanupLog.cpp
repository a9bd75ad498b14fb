/*
 * Keeps four lists of clean-up entries in memory and moves them between a text log and another log
 * object. Reading appends what the file holds to what is already listed, then sorts; writing sorts
 * first and replaces the file in one move. The sorted flag links these steps: additions clear it,
 * sorting sets it, and merging relies on both logs being in order. A path must be set before
 * reading or writing, since both answer -1 without one.
 */
#include "engine/InstallsCleanupLog.h"

#include "foundation/FileOperations.h"
#include "foundation/FileTrust.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// A null text is ignored and a repeated one is stored again until the next sort. The kind indexes
// the lists unchecked, so it must be from 0 to 3.
void InstallsCleanupLog::add(int kind, const char *text) {
  if (!text)
    return;
  lists[kind].append(SharedString(text));
  sorted = false;
}

// Takes out the first exact, case-sensitive match only, so a text added twice before a sort stays
// listed once.
void InstallsCleanupLog::remove(int kind, const char *text) {
  if (!text)
    return;
  DynArray<SharedString> &list = lists[kind];
  for (int i = 0; i < list.count; ++i) {
    if (list.items[i].c_str() && strcmp(list.items[i].c_str(), text) == 0) {
      // Shifting the later entries down, instead of moving the last one into the gap, keeps a
      // sorted list sorted; the sorted flag can therefore stay as it is.
      for (int k = i + 1; k < list.count; ++k)
        list.items[k - 1] = list.items[k];
      list.items[list.count - 1].release();
      list.count--;
      return;
    }
  }
}

namespace {

// A missing text sorts before a present one: null against "a" gives 0 - 1 = -1, and two nulls give
// 0, which makes them duplicates of each other.
int compareEntries(const SharedString &a, const SharedString &b) {
  if (!a.c_str() || !b.c_str())
    return (a.c_str() ? 1 : 0) - (b.c_str() ? 1 : 0);
  return strcmp(a.c_str(), b.c_str());
}

// Indexed by kind, so the order must follow the Kind enumeration. The first name is a placeholder:
// reading and writing both start at kFiles, so a line beginning with it counts as unrecognised.
const char *const kPrefixes[InstallsCleanupLog::kKindCount] = {"NONE", "FILE", "DIR", "ENV"};

} // namespace

void InstallsCleanupLog::clear() {
  for (DynArray<SharedString> &list : lists)
    while (list.count > 0)
      list.items[--list.count].release();
  sorted = true;
}

void InstallsCleanupLog::sortAndRemoveDuplicates() {
  // Only additions unsort the lists; removals keep the order.
  if (sorted)
    return;
  for (DynArray<SharedString> &list : lists) {
    // Sorting a copy lets the list be refilled from its front without overwriting entries that are
    // still to be visited.
    std::vector<SharedString> items(list.items, list.items + list.count);
    std::sort(items.begin(), items.end(),
              [](const SharedString &a, const SharedString &b) { return compareEntries(a, b) < 0; });
    // Equal texts are neighbours after the sort, so comparing with the last kept entry is enough:
    // a, a, b keeps a and b, and the leftover third slot is released.
    int kept = 0;
    for (size_t i = 0; i < items.size(); ++i)
      if (kept == 0 || compareEntries(list.items[kept - 1], items[i]) != 0)
        list.items[kept++] = items[i];
    while (list.count > kept)
      list.items[--list.count].release();
  }
  sorted = true;
}

// Entries already listed stay, so a caller who wants only the file's content clears first. A
// refused or unreadable file changes no list, because parsing begins only after the whole text was
// read.
int InstallsCleanupLog::read() {
  refusal.clear();
  SharedString file = filePath();
  if (!file.c_str())
    return -1;
  // The elevated run deletes what the log lists: a log that ordinary users could have planted or
  // changed, or a link, is not read; what is read is what was checked.
  PinnedFile pin;
  ErrorRef error = pin.pin(file.c_str(), "installation clean-up log");
  std::string text;
  if (!error)
    error = pin.read(text);
  if (error) {
    SharedString reason = errorChainToString(error);
    refusal = reason.c_str() ? reason.c_str() : "";
    return -1;
  }
  // Takes one line per turn; a last line without a newline runs to the end of the text.
  for (size_t at = 0; at < text.size();) {
    size_t next = text.find('\n', at);
    std::string whole = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? text.size() : next + 1;
    const char *start = whole.c_str();
    while (*start && isspace(static_cast<unsigned char>(*start)))
      ++start;
    std::string line = start;
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back())))
      line.pop_back();
    if (line.empty())
      continue;
    int kind = -1;
    // Only the start of the line is compared. For "FILE", a tab and "C:\a.txt", the kind is 1, the
    // tab is found at 4 and the entry starts at 5.
    for (int k = kFiles; k < kKindCount && kind < 0; ++k)
      if (line.compare(0, strlen(kPrefixes[k]), kPrefixes[k]) == 0)
        kind = k;
    if (kind < 0) {
      // Kept as it stands, without its outer white space, so that the next write puts it back.
      add(kUnrecognised, line.c_str());
      continue;
    }
    size_t entry = line.find('\t');
    // A prefix with nothing after it lost its tab in the trimming above, so it ends here and adds
    // nothing.
    if (entry == std::string::npos)
      continue;
    entry = line.find_first_not_of('\t', entry);
    if (entry != std::string::npos)
      add(kind, line.c_str() + entry);
  }
  sortAndRemoveDuplicates();
  return 0;
}

int InstallsCleanupLog::write() {
  SharedString file = filePath();
  if (!file.c_str() || InstallerFileUtils::createParentDirectories(file.c_str()) != 0)
    return -1;
  // Written into a new file of this process's own and moved over the log in one step: neither a
  // link planted at the log's name nor one at the working name is followed.
  std::string working = std::string(file.c_str()) + ".~qi" + std::to_string(GetCurrentProcessId()) + "-cleanup";
  // The working file lies beside the log, which keeps the final move within one volume. CREATE_NEW
  // fails if the name exists, and then nothing is deleted, as that file is not this call's own.
  std::wstring wideWorking = wideString(working.c_str());
  UniqueFileHandle created(
      CreateFileW(wideWorking.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!created)
    return -1;
  // Ownership passes from handle to descriptor to stream, and each failure closes whichever owner
  // is current. The close comes before the delete because the file was opened without sharing,
  // which would make the delete fail.
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(created.get()), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    created.reset();
    DeleteFileW(wideWorking.c_str());
    return -1;
  }
  (void)created.release(); // the descriptor owns it now
  UniqueFile stream(_fdopen(descriptor, "wb"));
  if (!stream) {
    _close(descriptor);
    DeleteFileW(wideWorking.c_str());
    return -1;
  }
  sortAndRemoveDuplicates();
  bool ok = true;
  // The print stands before "&& ok", so one failed line is remembered while the rest are still
  // tried. Unrecognised lines follow last, without a prefix.
  for (int k = kFiles; k < kKindCount; ++k)
    for (int i = 0; i < lists[k].count; ++i)
      if (lists[k].items[i].c_str())
        ok = fprintf(stream.get(), "%s%c%s\n", kPrefixes[k], '\t', lists[k].items[i].c_str()) >= 0 && ok;
  for (int i = 0; i < lists[kUnrecognised].count; ++i)
    if (lists[kUnrecognised].items[i].c_str())
      ok = fprintf(stream.get(), "%s\n", lists[kUnrecognised].items[i].c_str()) >= 0 && ok;
  // The last writes reach the file only at the close, whose answer counts.
  ok = fclose(stream.release()) == 0 && ok;
  // The old log is replaced only after every write and the close succeeded; otherwise it stays as
  // it was and the working file goes.
  ok = ok && MoveFileExW(wideWorking.c_str(), wideString(file.c_str()).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok)
    DeleteFileW(wideWorking.c_str());
  return ok ? 0 : -1;
}

// The other log keeps its entries but is sorted too, which is why it is not const.
void InstallsCleanupLog::merge(InstallsCleanupLog &other) {
  sortAndRemoveDuplicates();
  other.sortAndRemoveDuplicates();
  for (int k = 0; k < kKindCount; ++k) {
    std::vector<SharedString> merged;
    const DynArray<SharedString> &a = lists[k], &b = other.lists[k];
    int i = 0, j = 0;
    // Takes the smaller head each time, and one copy when both are equal: a, c with b, c gives a,
    // b, c.
    while (i < a.count && j < b.count) {
      int order = compareEntries(a.items[i], b.items[j]);
      if (order == 0) {
        merged.push_back(a.items[i++]);
        ++j;
      } else {
        merged.push_back(order < 0 ? a.items[i++] : b.items[j++]);
      }
    }
    for (; i < a.count; ++i)
      merged.push_back(a.items[i]);
    for (; j < b.count; ++j)
      merged.push_back(b.items[j]);
    // The union is built aside and the list emptied only now, because the loops above still read
    // from it.
    while (lists[k].count > 0)
      lists[k].items[--lists[k].count].release();
    for (const SharedString &entry : merged)
      lists[k].append(entry);
  }
  sorted = true;
}

/*
 * Supplies the small pieces that threaded code builds on: a lock over a Windows critical section,
 * formatted exception messages, a command queue, debugger thread naming, a tag table and a
 * per-thread tracker pointer. The queue moves its nodes between a waiting list and a free list, so
 * popped nodes serve later pushes. Queue and table take no lock here, so callers sharing one
 * between threads must serialise access.
 */
#include "foundation/ThreadSupport.h"

#include "foundation/WinApi.h"

#include <cstdarg>
#include <cstdio>

namespace KUtils {

// The native lock is built inside a plain byte array, so its size and alignment must fit at
// compile time.
static_assert(sizeof(CRITICAL_SECTION) <= 40, "CriticalSection storage too small");
static_assert(alignof(CRITICAL_SECTION) <= 8, "CriticalSection storage misaligned");

namespace {
CRITICAL_SECTION *native(unsigned char *storage) { return reinterpret_cast<CRITICAL_SECTION *>(storage); }
} // namespace

CriticalSection::CriticalSection(unsigned long spinCount) {
  InitializeCriticalSectionAndSpinCount(native(storage_), spinCount);
}
CriticalSection::~CriticalSection() { DeleteCriticalSection(native(storage_)); }
void CriticalSection::enter() { EnterCriticalSection(native(storage_)); }
void CriticalSection::leave() { LeaveCriticalSection(native(storage_)); }

ExceptionMsg::ExceptionMsg(const char *format, ...) {
  // Keeps the message a valid empty string when format is null; longer text is cut to the buffer.
  message[0] = '\0';
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
}

ExceptionMsg::ExceptionMsg(const ExceptionMsg &other) { memcpy(message, other.message, sizeof message); }

ExceptionMsg &ExceptionMsg::operator=(const ExceptionMsg &other) {
  memcpy(message, other.message, sizeof message);
  return *this;
}

void CommandQueue::push(int32_t command) {
  Node *node = freeList;
  if (node)
    freeList = node->next;
  else
    node = nodes.append();
  node->command = command;
  node->next = nullptr;
  if (back)
    back->next = node;
  else
    front = node;
  back = node;
  ++count;
}

bool CommandQueue::pop(int32_t *command) {
  Node *node = front;
  if (!node)
    return false;
  front = node->next;
  // Without this reset, the next push would link behind a recycled node and leave front null,
  // losing the command.
  if (!front)
    back = nullptr;
  node->next = freeList;
  freeList = node;
  --count;
  *command = node->command;
  return true;
}

namespace {

const DWORD kThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;
  LPCSTR name;
  DWORD threadId;
  DWORD flags;
};
#pragma pack(pop)

// A debugger that is present sees the exception first; should it pass it on, it ends here
// instead of killing the process.
LONG CALLBACK swallowThreadNameException(EXCEPTION_POINTERS *info) {
  if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == kThreadNameException)
    return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

void installThreadNameHandler() {
  // The static initialiser registers the handler once, however many threads are named; the 1 puts
  // it first in the handler list.
  static PVOID handler = AddVectoredExceptionHandler(1, swallowThreadNameException);
  (void)handler;
}

} // namespace

void raiseThreadNameException(const char *name) {
  if (!name || !*name)
    return;
  installThreadNameHandler();
  // A thread id of -1 means the calling thread.
  ThreadNameInfo info = {0x1000, name, static_cast<DWORD>(-1), 0};
  // The size is passed in pointer-sized words: 24 bytes with padding make 3 on 64-bit Windows, 16
  // bytes make 4 on 32-bit.
  RaiseException(kThreadNameException, 0, sizeof info / sizeof(ULONG_PTR),
                 reinterpret_cast<const ULONG_PTR *>(&info));
}

void setDebuggerThreadName(const char *name) {
  if (!name || !*name || !IsDebuggerPresent())
    return;
  raiseThreadNameException(name);
}

void TagTable::put(uint64_t key, const SharedString &value) {
  bool found = false;
  uint32_t at = prepareInsert(reinterpret_cast<const char *>(&key), hashlittle(&key, sizeof key, 0), true, &found);
  TagBucket &bucket = buckets[at];
  // An existing key keeps its bucket and only has its value replaced, so count tracks distinct
  // keys.
  if (!found) {
    bucket.key = key;
    bucket.empty = false;
    ++count;
  }
  bucket.value = value;
}

void TagTable::putAllInto(TagTable &target) const {
  for (uint32_t i = first(); i != bucketCount; i = next(i))
    target.put(buckets[i].key, buckets[i].value);
}

void TagData::clear() {
  table.clear();
  counters[0] = 0;
  counters[1] = 0;
}

namespace {
thread_local void *threadTracker = nullptr;
}

void *getThreadTracker() { return threadTracker; }
void setThreadTracker(void *tracker) { threadTracker = tracker; }

} // namespace KUtils

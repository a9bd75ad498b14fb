/*
 * Builds a Windows critical section directly in the object's byte storage and forwards entering
 * and leaving to it. The constructor must run before any other call, and the destructor needs the
 * section to be unowned.
 */
#include "foundation/CriticalSection.h"

#include "foundation/WinApi.h"

namespace KUtils {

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

} // namespace KUtils

#pragma once

// <windows.h> stays out of this header: the critical section is kept as opaque storage of the
// size and alignment of a CRITICAL_SECTION (checked in the .cpp).

namespace KUtils {

// A Windows critical section, by default with spin count 2000.
class CriticalSection {
public:
  explicit CriticalSection(unsigned long spinCount = 2000);
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;
  ~CriticalSection();

  void enter();
  void leave();

private:
  alignas(8) unsigned char storage_[40];
};

// Enters on construction and leaves on destruction, so every way out of a scope leaves.
class CriticalSectionLock {
public:
  explicit CriticalSectionLock(CriticalSection *section) : section_(section) { section_->enter(); }
  CriticalSectionLock(const CriticalSectionLock &) = delete;
  CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;
  ~CriticalSectionLock() { section_->leave(); }

private:
  CriticalSection *section_;
};

} // namespace KUtils

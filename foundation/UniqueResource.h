#pragma once

#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"
#include "foundation/WinApi.h"

#include <objbase.h>
#include <oleauto.h>

// The owners of the Windows handles, keys, COM pointers, memory blocks and SIDs (the template
// and the owner of a C stream are in UniqueFile.h).

// Kernel handles. Null (what OpenProcess, CreateEventW and CreateThread give on failure) and
// INVALID_HANDLE_VALUE (what CreateFileW gives, and the current-process pseudo handle) are
// never closed; the two traits differ in the value an empty owner holds.
struct HandleTraits {
  using Type = HANDLE;
  static Type empty() { return nullptr; }
  static bool isValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(Type handle) { CloseHandle(handle); }
};
struct FileHandleTraits : HandleTraits {
  static Type empty() { return INVALID_HANDLE_VALUE; }
};
// A handle whose empty value is null: events, threads, processes, tokens, mutexes.
using UniqueHandle = UniqueResource<HandleTraits>;
// A handle whose empty value is INVALID_HANDLE_VALUE: files, pipes and tool-help snapshots.
using UniqueFileHandle = UniqueResource<FileHandleTraits>;

// A search of FindFirstFileW; empty is INVALID_HANDLE_VALUE.
struct FindHandleTraits : FileHandleTraits {
  static void close(Type handle) { FindClose(handle); }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

// An open registry key; empty is null. Predefined root keys are never given to it.
struct RegistryKeyTraits : NullEmptyTraits<HKEY> {
  static void close(Type key) { RegCloseKey(key); }
};
using UniqueKey = UniqueResource<RegistryKeyTraits>;

// A block that the system allocated with LocalAlloc for the caller (FormatMessageW's buffer,
// security descriptors, SIDs of ConvertStringSidToSidW); empty is null.
template <typename T> struct LocalMemoryTraits : NullEmptyTraits<T *> {
  static void close(T *memory) { LocalFree(const_cast<void *>(static_cast<const void *>(memory))); }
};
template <typename T = void> using UniqueLocalMemory = UniqueResource<LocalMemoryTraits<T>>;

// A block that the shell allocated with the COM allocator (SHGetKnownFolderPath); empty is null.
template <typename T> struct CoTaskMemoryTraits : NullEmptyTraits<T *> {
  static void close(T *memory) { CoTaskMemFree(const_cast<void *>(static_cast<const void *>(memory))); }
};
template <typename T = void> using UniqueCoTaskMemory = UniqueResource<CoTaskMemoryTraits<T>>;

// A SID of AllocateAndInitializeSid; empty is null.
struct SidTraits : NullEmptyTraits<PSID> {
  static void close(Type sid) { FreeSid(sid); }
};
using UniqueSid = UniqueResource<SidTraits>;

// A module of LoadLibraryW or LoadLibraryExW; empty is null.
struct ModuleTraits : NullEmptyTraits<HMODULE> {
  static void close(Type module) { FreeLibrary(module); }
};
using UniqueModule = UniqueResource<ModuleTraits>;

// The environment block of GetEnvironmentStringsW; empty is null.
struct EnvironmentStringsTraits : NullEmptyTraits<wchar_t *> {
  static void close(Type block) { FreeEnvironmentStringsW(block); }
};
using UniqueEnvironmentStrings = UniqueResource<EnvironmentStringsTraits>;

// A COM interface pointer; releasing calls Release once.
template <typename T> struct ComPtrTraits : NullEmptyTraits<T *> {
  static void close(T *pointer) { pointer->Release(); }
};
template <typename T> class UniqueComPtr : public UniqueResource<ComPtrTraits<T>> {
public:
  using UniqueResource<ComPtrTraits<T>>::UniqueResource;
  T *operator->() const { return this->get(); }
  // For CoCreateInstance and QueryInterface.
  void **putVoid() { return reinterpret_cast<void **>(this->put()); }
};

// A BSTR string. Assigning UTF-8 text frees the string held before and keeps a new copy; a
// null text leaves the owner empty.
struct BstrTraits : NullEmptyTraits<BSTR> {
  static void close(Type text) { SysFreeString(text); }
};
class UniqueBstr : public UniqueResource<BstrTraits> {
public:
  UniqueBstr() = default;
  explicit UniqueBstr(const char *utf8) { assign(utf8); }

  // False when the text could not be converted or allocated (the owner is then empty).
  bool assign(const char *utf8) {
    reset();
    if (!utf8)
      return true;
    WideNarrowString text(utf8);
    if (!text.wide())
      return false;
    reset(SysAllocString(text.wide()));
    return valid();
  }
};

// The process and thread handles of CreateProcessW. Releasing closes the thread handle first,
// then the process handle; the ids are kept as given.
class UniqueProcessInformation {
public:
  UniqueProcessInformation() = default;
  UniqueProcessInformation(const UniqueProcessInformation &) = delete;
  UniqueProcessInformation &operator=(const UniqueProcessInformation &) = delete;
  UniqueProcessInformation(UniqueProcessInformation &&other) noexcept : information_(other.release()) {}
  UniqueProcessInformation &operator=(UniqueProcessInformation &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueProcessInformation() { reset(); }

  const PROCESS_INFORMATION &get() const { return information_; }
  HANDLE process() const { return information_.hProcess; }
  HANDLE thread() const { return information_.hThread; }
  explicit operator bool() const { return HandleTraits::isValid(information_.hProcess); }
  PROCESS_INFORMATION *put() {
    reset();
    return &information_;
  }
  void reset(const PROCESS_INFORMATION &information = PROCESS_INFORMATION{}) {
    PROCESS_INFORMATION old = information_;
    information_ = information;
    if (HandleTraits::isValid(old.hThread))
      HandleTraits::close(old.hThread);
    if (HandleTraits::isValid(old.hProcess))
      HandleTraits::close(old.hProcess);
  }
  PROCESS_INFORMATION release() {
    PROCESS_INFORMATION information = information_;
    information_ = PROCESS_INFORMATION{};
    return information;
  }

private:
  PROCESS_INFORMATION information_ = {};
};

// COM initialised on the calling thread for the owner's life; CoUninitialize runs only when
// CoInitializeEx succeeded (S_FALSE included). A thread already in another apartment model
// gets RPC_E_CHANGED_MODE: COM is usable then but not this owner's to uninitialise.
class ComScope {
public:
  explicit ComScope(DWORD flags = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, flags)) {}
  ComScope(const ComScope &) = delete;
  ComScope &operator=(const ComScope &) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_))
      CoUninitialize();
  }
  HRESULT result() const { return result_; }
  bool ok() const { return SUCCEEDED(result_); }

private:
  HRESULT result_;
};

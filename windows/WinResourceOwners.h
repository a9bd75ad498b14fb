#pragma once

#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <oleauto.h>

// Move-only owners of the Windows layer's handles, keys, COM pointers and BSTR strings. Each
// releases what it holds on destruction, on every exit path.

// A kernel handle. Empty is INVALID_HANDLE_VALUE; a null handle (what OpenProcess and
// CreateEventW give on failure) is treated as empty too and never closed.
class UniqueHandle {
public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle &) = delete;
  UniqueHandle &operator=(const UniqueHandle &) = delete;
  UniqueHandle(UniqueHandle &&other) noexcept : handle_(other.release()) {}
  UniqueHandle &operator=(UniqueHandle &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  explicit operator bool() const { return valid(); }
  // Closes what is held and gives the slot for an out parameter.
  HANDLE *put() {
    reset();
    return &handle_;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid())
      CloseHandle(handle_);
    handle_ = handle;
  }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// An open registry key; empty is null. Predefined root keys are never given to it.
class UniqueKey {
public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey &) = delete;
  UniqueKey &operator=(const UniqueKey &) = delete;
  UniqueKey(UniqueKey &&other) noexcept : key_(other.release()) {}
  UniqueKey &operator=(UniqueKey &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueKey() { reset(); }

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  HKEY *put() {
    reset();
    return &key_;
  }
  void reset(HKEY key = nullptr) {
    if (key_)
      RegCloseKey(key_);
    key_ = key;
  }
  HKEY release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
  }

private:
  HKEY key_ = nullptr;
};

// A COM interface pointer; destruction calls Release once.
template <typename T> class UniqueComPtr {
public:
  UniqueComPtr() = default;
  UniqueComPtr(const UniqueComPtr &) = delete;
  UniqueComPtr &operator=(const UniqueComPtr &) = delete;
  UniqueComPtr(UniqueComPtr &&other) noexcept : pointer_(other.release()) {}
  UniqueComPtr &operator=(UniqueComPtr &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueComPtr() { reset(); }

  T *get() const { return pointer_; }
  T *operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T **put() {
    reset();
    return &pointer_;
  }
  // For CoCreateInstance and QueryInterface.
  void **putVoid() { return reinterpret_cast<void **>(put()); }
  void reset(T *pointer = nullptr) {
    if (pointer_)
      pointer_->Release();
    pointer_ = pointer;
  }
  T *release() {
    T *pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }

private:
  T *pointer_ = nullptr;
};

// A BSTR string. Assigning UTF-8 text frees the string held before and keeps a new copy; a
// null text leaves the owner empty.
class UniqueBstr {
public:
  UniqueBstr() = default;
  explicit UniqueBstr(const char *utf8) { assign(utf8); }
  UniqueBstr(const UniqueBstr &) = delete;
  UniqueBstr &operator=(const UniqueBstr &) = delete;
  UniqueBstr(UniqueBstr &&other) noexcept : text_(other.release()) {}
  UniqueBstr &operator=(UniqueBstr &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueBstr() { reset(); }

  // False when the text could not be converted or allocated (the owner is then empty).
  bool assign(const char *utf8) {
    reset();
    if (!utf8)
      return true;
    WideNarrowString text(utf8);
    if (!text.wide())
      return false;
    text_ = SysAllocString(text.wide());
    return text_ != nullptr;
  }
  BSTR get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }
  BSTR *put() {
    reset();
    return &text_;
  }
  void reset(BSTR text = nullptr) {
    if (text_)
      SysFreeString(text_);
    text_ = text;
  }
  BSTR release() {
    BSTR text = text_;
    text_ = nullptr;
    return text;
  }

private:
  BSTR text_ = nullptr;
};

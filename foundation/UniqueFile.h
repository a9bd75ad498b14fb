#pragma once

// The owner template of UniqueResource.h and the owner of a C stream, apart from the Windows
// headers so that any layer can hold an open file.
#include <cstdio>

// Move-only owners of the system's handles, keys, COM pointers, memory blocks and SIDs. Each
// releases what it holds on destruction, on every exit path.
//
// A trait names the held type, its empty value, which values are held for real and how one is
// released:
//   struct Traits {
//     using Type = ...;
//     static Type empty();
//     static bool isValid(Type value);
//     static void close(Type value);
//   };
template <typename Traits> class UniqueResource {
public:
  using Type = typename Traits::Type;

  UniqueResource() = default;
  explicit UniqueResource(Type value) : value_(value) {}
  UniqueResource(const UniqueResource &) = delete;
  UniqueResource &operator=(const UniqueResource &) = delete;
  UniqueResource(UniqueResource &&other) noexcept : value_(other.release()) {}
  UniqueResource &operator=(UniqueResource &&other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  ~UniqueResource() { reset(); }

  Type get() const { return value_; }
  bool valid() const { return Traits::isValid(value_); }
  explicit operator bool() const { return valid(); }
  // Releases what is held and gives the slot for an out parameter.
  Type *put() {
    reset();
    return &value_;
  }
  // Releases what is held and keeps `value` instead.
  void reset(Type value = Traits::empty()) {
    Type old = value_;
    value_ = value;
    if (Traits::isValid(old))
      Traits::close(old);
  }
  // Gives up ownership: the caller releases the returned value; the owner is empty.
  Type release() {
    Type value = value_;
    value_ = Traits::empty();
    return value;
  }

private:
  Type value_ = Traits::empty();
};

// The base of the traits whose empty value is null.
template <typename T> struct NullEmptyTraits {
  using Type = T;
  static Type empty() { return nullptr; }
  static bool isValid(Type value) { return value != nullptr; }
};

// A C stream of fopen, _wfopen or fopenUtf8; releasing closes it (what it buffered goes to the
// file then). A caller that must know whether the last writes reached the file calls fclose on
// release() itself.
struct FileStreamTraits : NullEmptyTraits<FILE *> {
  static void close(Type file) { (void)fclose(file); } // nothing to tell: the owner only reads or gave up
};
using UniqueFile = UniqueResource<FileStreamTraits>;

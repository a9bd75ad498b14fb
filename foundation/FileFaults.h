#pragma once

// A seam over the project's own file and registry operations through which tests make a chosen
// operation fail. Nothing is armed in the shipped program: each operation then costs one test of a null
// pointer.
namespace FileFaults {

// The operations that consult the seam.
enum class Operation {
  Open,     // a file opened or created (PFileStream, fopen, the Windows layer's CreateFileW)
  Read,     // one read from a PFileStream
  Write,    // one write to a PFileStream
  Rename,   // a file moved or renamed
  Registry, // a registry key or value created, set or deleted (the Windows layer)
};

// What the seam makes the operation do instead.
enum class Fault {
  None,
  DiskFull,         // a write fails with ERROR_DISK_FULL
  ShortWrite,       // a write writes half its bytes (at least one fewer) and reports success
  SharingViolation, // an open fails with ERROR_SHARING_VIOLATION
  RenameFailure,    // a move fails with ERROR_ACCESS_DENIED
  ReadError,        // a read fails with ERROR_READ_FAULT
  RegistryFailure,  // a registry change fails with ERROR_ACCESS_DENIED
};

// The armed hook: asked once per operation with the path (file or key) when there is one (else
// null).
using Hook = Fault (*)(Operation operation, const char *path);

// Arms the hook (null disarms); the previous hook comes back. Not thread-safe: tests arm it
// while no other thread works on files.
Hook arm(Hook hook);

namespace detail {
extern Hook armed;
}

// The fault for this operation, None when nothing is armed.
inline Fault check(Operation operation, const char *path) {
  return detail::armed ? detail::armed(operation, path) : Fault::None;
}

// The Windows error code a fault stands for (0 for None).
unsigned long errorCode(Fault fault);

// Whether the armed hook fails this registry change of the key.
inline bool registryChangeFails(const char *keyPath) {
  return check(Operation::Registry, keyPath) == Fault::RegistryFailure;
}

} // namespace FileFaults

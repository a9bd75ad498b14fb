/*
 * Holds the one hook that the whole process shares and maps each fault to the Windows error code
 * to report.
 */
#include "foundation/FileFaults.h"

#include "foundation/WinApi.h"

namespace FileFaults {

namespace detail {
Hook armed = nullptr;
}

Hook arm(Hook hook) {
  Hook previous = detail::armed;
  detail::armed = hook;
  return previous;
}

unsigned long errorCode(Fault fault) {
  switch (fault) {
  case Fault::None:
    return 0;
  case Fault::DiskFull:
  case Fault::ShortWrite:
    return ERROR_DISK_FULL;
  case Fault::SharingViolation:
    return ERROR_SHARING_VIOLATION;
  case Fault::RenameFailure:
  case Fault::RegistryFailure:
    return ERROR_ACCESS_DENIED;
  case Fault::ReadError:
    return ERROR_READ_FAULT;
  }
  // Reached only by a value outside the enumeration, as each named fault returns above.
  return ERROR_GEN_FAILURE;
}

} // namespace FileFaults

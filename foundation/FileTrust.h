#pragma once

#include "foundation/ErrorChain.h"

#include <cstddef>
#include <cstdio>
#include <string>

// Whether ordinary users can change a file that the elevated installer is about to trust (an
// action log, the description or the backup it names). One decision per process: the owner
// and the DACL of the file on Windows; under Wine, which keeps no access control lists, a
// stand-in that treats the profile, the public profile and the temporary folder as writable by
// ordinary users. Tests put their own decision in place with setFileTrust.
class FileTrust {
public:
  virtual ~FileTrust() = default;
  // True when no ordinary user can write, delete or re-permission the file open as `file` (a
  // HANDLE with READ_CONTROL access); `path` is the name it was opened by.
  virtual bool isProtected(void *file, const char *path) = 0;
  // Makes the folder open as `file` (a HANDLE with READ_CONTROL, WRITE_DAC and WRITE_OWNER
  // access) the administrators' own, as a folder under Program Files is: owned by the
  // administrators, changed only by them and the system, read by users, its own access passed on
  // to what is made in it. False when that cannot be done.
  virtual bool takeOver(void *file, const char *path);
  // True when the owner of the file open as `file` (a HANDLE with READ_CONTROL access) is an
  // ordinary user, not the system, the administrators or TrustedInstaller; also when that cannot
  // be read.
  virtual bool ownedByOrdinaryUser(void *file, const char *path);
};

// The decision in use.
FileTrust &currentFileTrust();
// True when the file at `path` is no link and neither it nor the folder it lies in can be changed
// by ordinary users, by the current decision.
bool isProtectedWithItsFolder(const char *path);
// Replaces the decision for this process; null puts the default back. The object is borrowed.
void setFileTrust(FileTrust *trust);

// A file held open for reading that nobody can write, delete or rename while it is pinned, and
// that was accepted by the current FileTrust. Links and reparse points are refused.
class PinnedFile {
public:
  PinnedFile() = default;
  PinnedFile(const PinnedFile &) = delete;
  PinnedFile &operator=(const PinnedFile &) = delete;
  ~PinnedFile() { release(); }

  // Opens and checks `path`; `what` names the file in the message. Errors (reporting function
  // "PinnedFile::pin"): the Windows code when it cannot be opened, -1 for a link or a file that
  // ordinary users can change ("... can be changed by ordinary users; it is not used").
  [[nodiscard]] ErrorRef pin(const char *path, const char *what);
  void release();
  // The pinned content from its start, at most `limit` bytes: what was checked is what is read.
  [[nodiscard]] ErrorRef read(std::string &content, size_t limit = static_cast<size_t>(-1)) const;
  // A stream on the pinned file itself, from its start (text mode translates CR LF); the caller
  // closes it. Null when nothing is pinned or the stream cannot be made.
  FILE *openStream(bool text = false) const;
  bool pinned() const { return handle != nullptr; }
  void *get() const { return handle; }

private:
  void *handle = nullptr;
};

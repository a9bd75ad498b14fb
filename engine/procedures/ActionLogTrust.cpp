/*
 * Pins an action log and, given a product name, compares it with the name in the description that
 * the log's first line points to. pinProductActionLog gets the product's values and calls
 * pinActionLog, which passes the first line to readDescribedProduct; that pins the description in
 * turn and parses it with parseLogDescription. The description's pin is local to that call, while
 * the log's stays with the caller on success and is released when the log is refused.
 */
#include "engine/procedures/ActionLogTrust.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/FileReading.h"
#include "foundation/PStream.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kWhere[] = "pinActionLog";

} // namespace

// Compares open handles instead of paths, so hard links and other spellings of a path are
// recognised. A null handle or a failed query gives false, the same answer as two different files.
bool sameFile(void *first, void *second) {
  BY_HANDLE_FILE_INFORMATION one = {};
  BY_HANDLE_FILE_INFORMATION other = {};
  return first && second && GetFileInformationByHandle(static_cast<HANDLE>(first), &one) &&
         GetFileInformationByHandle(static_cast<HANDLE>(second), &other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

ErrorRef parseLogDescription(PXML &document, std::string &text, const char *path) {
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  size_t first = text.find_first_not_of(" \t\r\n", start);
  size_t last = text.find_last_not_of(" \t\r\n");
  // `first` is npos for an empty or blank text, and the test ends there; otherwise `last` is valid
  // too. A log that starts with a drive letter fails at its first character.
  if (first == std::string::npos || text[first] != '<' || text[last] != '>')
    return makeError(kWhere, -1, "The installation description %s is no description (text outside its element)", path);
  ErrorRef error;
  {
    PBufStream stream;
    (void)stream.SetBuffer(&text[0], static_cast<int>(text.size())); // a memory stream takes any buffer
    (void)stream.Open();                                             // a memory stream always opens
    error = document.ParseStreamStrict(&stream, kXmlStrictAll);
    (void)stream.Close(); // a memory stream always closes
  }
  if (error)
    return error;
  const XmlTag *root = document.tagCount() > 0 ? document.tagAt(0) : nullptr;
  if (!root || !root->name || strcmp(root->name, "QuirnGroupInstallation") != 0)
    return makeError(kWhere, -1, "The installation description %s is no QuirnGroupInstallation", path);
  return ErrorRef();
}

ErrorRef readDescribedProduct(const char *path, std::string &productName, const PinnedFile *log) {
  productName.clear();
  PinnedFile pin;
  ErrorRef error = pin.pin(path, "installation description");
  if (error)
    return error;
  if (log && sameFile(log->get(), pin.get()))
    return makeError(kWhere, -1, "The action log names itself as its installation description (%s)", path);
  // Read through the pin: what was checked is what is parsed.
  constexpr size_t kLargest = static_cast<size_t>(1) << 30;
  std::string text;
  // One byte more than the limit is asked for, so that a file of exactly 1 GiB is accepted while a
  // longer one shows by its extra byte.
  error = pin.read(text, kLargest + 1);
  PXML description;
  if (!error && text.size() <= kLargest)
    error = parseLogDescription(description, text, path);
  else if (!error)
    error = makeError(kWhere, -1, "The installation description %s is too big", path);
  if (error)
    return error;
  int tag = description.FindPath(-1, "QuirnGroupInstallation/Desc/ProductDesc/Fullname");
  const XmlTag *fullname = tag >= 0 ? description.tagAt(tag) : nullptr;
  // A missing or empty Fullname is no error here: the name stays empty, and pinActionLog refuses
  // it because it differs from its non-empty product name.
  productName = fullname && fullname->text ? fullname->text : "";
  return ErrorRef();
}

ErrorRef pinActionLog(PinnedFile &pin, const char *path, const char *productName, const char *ownDescription) {
  ErrorRef error = pin.pin(path, "action log");
  // Without a product name the log is only pinned, and its first line is not looked at.
  if (error || !productName || !*productName)
    return error;
  // The first line of the pinned file itself.
  std::string first;
  error = pin.read(first, kPathBufferSize);
  if (error) {
    pin.release();
    return wrapError(error, kWhere, -1, "The action log %s is not used", path);
  }
  // Without a newline, find gives npos and the whole text is kept. The loop then takes off what a
  // Windows line end leaves: "x.xml \r\n" becomes "x.xml".
  first = first.substr(0, first.find('\n'));
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n' || first.back() == ' '))
    first.pop_back();
  // The product's own description copy, which a killed run may not have placed yet; once it is
  // there it must name this product too (another product installed into the same folder writes
  // a copy at the same path).
  if (ownDescription && *ownDescription && _stricmp(first.c_str(), ownDescription) == 0 &&
      GetFileAttributesW(wideString(ownDescription).c_str()) == INVALID_FILE_ATTRIBUTES)
    return ErrorRef();
  std::string named;
  error = first.empty() ? makeError(kWhere, -1, "The action log %s names no installation description", path)
                        : readDescribedProduct(first.c_str(), named, &pin);
  if (!error && _stricmp(named.c_str(), productName) != 0)
    error = makeError(kWhere, -1, "The action log %s names another product (%s, not %s); it is not used", path,
                      named.c_str(), productName);
  if (error) {
    pin.release();
    return wrapError(error, kWhere, -1, "The action log %s is not used", path);
  }
  return ErrorRef();
}

ErrorRef pinProductActionLog(InstallExchangeInfo &product, PinnedFile &pin, const char *path) {
  char name[1024] = "";
  if (product.getFullname(name, sizeof name) != 0)
    name[0] = '\0';
  char ownDescription[kPathBufferSize] = "";
  // An empty path switches off pinActionLog's exception for a description copy that is not placed
  // yet.
  if (product.getUninstallXmlFile(ownDescription, sizeof ownDescription) != 0)
    ownDescription[0] = '\0';
  return pinActionLog(pin, path, name, ownDescription);
}

#include "engine/procedures/ActionLogTrust.h"

#include "engine/Installer.h"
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

ErrorRef readDescribedProduct(const char *path, std::string &productName) {
  productName.clear();
  PinnedFile pin;
  ErrorRef error = pin.pin(path, "installation description");
  if (error)
    return error;
  // Read through the pin: what was checked is what is parsed.
  constexpr size_t kLargest = static_cast<size_t>(1) << 30;
  std::string text;
  error = pin.read(text, kLargest + 1);
  PXML description;
  if (!error && text.size() <= kLargest) {
    PBufStream stream;
    (void)stream.SetBuffer(&text[0], static_cast<int>(text.size())); // a memory stream takes any buffer
    (void)stream.Open();                                             // a memory stream always opens
    error = description.ParseStreamStrict(&stream, 0);
    (void)stream.Close(); // a memory stream always closes
  } else if (!error) {
    error = makeError(kWhere, -1, "The installation description %s is too big", path);
  }
  if (error)
    return error;
  int tag = description.FindPath(-1, "QuirnGroupInstallation/Desc/ProductDesc/Fullname");
  const XmlTag *fullname = tag >= 0 ? description.tagAt(tag) : nullptr;
  productName = fullname && fullname->text ? fullname->text : "";
  return ErrorRef();
}

ErrorRef pinActionLog(PinnedFile &pin, const char *path, const char *productName, const char *ownDescription) {
  ErrorRef error = pin.pin(path, "action log");
  if (error || !productName || !*productName)
    return error;
  // The first line of the pinned file itself.
  std::string first;
  error = pin.read(first, kPathBufferSize);
  if (error) {
    pin.release();
    return wrapError(error, kWhere, -1, "The action log %s is not used", path);
  }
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
                        : readDescribedProduct(first.c_str(), named);
  if (!error && _stricmp(named.c_str(), productName) != 0)
    error = makeError(kWhere, -1, "The action log %s names another product (%s, not %s); it is not used", path,
                      named.c_str(), productName);
  if (error) {
    pin.release();
    return wrapError(error, kWhere, -1, "The action log %s is not used", path);
  }
  return ErrorRef();
}

ErrorRef pinProductActionLog(Installer &installer, PinnedFile &pin, const char *path) {
  char product[1024] = "";
  if (installer.getFullname(product, sizeof product) != 0)
    product[0] = '\0';
  char ownDescription[kPathBufferSize] = "";
  if (installer.getUninstallXmlFile(ownDescription, sizeof ownDescription) != 0)
    ownDescription[0] = '\0';
  return pinActionLog(pin, path, product, ownDescription);
}

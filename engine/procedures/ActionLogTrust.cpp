#include "engine/procedures/ActionLogTrust.h"

#include "engine/Installer.h"
#include "foundation/FileReading.h"
#include "foundation/PStream.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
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
  char *text = nullptr;
  int64_t size = 0;
  error = InstallerFileUtils::readFileBuf(path, &size, &text);
  if (error)
    return error;
  PXML description;
  if (size < (static_cast<int64_t>(1) << 31)) {
    PBufStream stream;
    (void)stream.SetBuffer(text, static_cast<int>(size)); // a memory stream takes any buffer
    (void)stream.Open();                                  // a memory stream always opens
    error = description.ParseStreamStrict(&stream, 0);
    (void)stream.Close(); // a memory stream always closes
  } else {
    error = makeError(kWhere, -1, "The installation description %s is too big", path);
  }
  free(text);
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
  // The pin shares reading: the first line is read through a handle of its own.
  std::string first;
  if (FILE *file = InstallerFileUtils::openFile(path, "rb")) {
    char line[kPathBufferSize] = "";
    if (fgets(line, sizeof line, file))
      first = line;
    fclose(file);
  }
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n' || first.back() == ' '))
    first.pop_back();
  if (ownDescription && *ownDescription && _stricmp(first.c_str(), ownDescription) == 0)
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

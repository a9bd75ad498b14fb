#include "foundation/PXML.h"

#include "foundation/PStream.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueFile.h"

// The document read from and written to named files.

ErrorRef PXML::ParseFileStrict(const char *path, int strictFlags) {
  if (!path || !*path)
    return makeError("PXML::ParseFileStrict", -1, "Empty file name");
  PFileStream stream;
  ErrorRef error =
      stream.OpenFile(path, 0x80000000u /* GENERIC_READ */, 1u /* FILE_SHARE_READ */, StreamOpenMode::kExisting);
  if (error)
    return wrapError(error, "PXML::ParseFileStrict", -1, "Could not open file %s for parsing.", path);
  error = ParseStreamStrict(&stream, strictFlags);
  if (stream.IsOpen())
    (void)stream.Close(); // read only: a failed close loses nothing
  if (error) {
    int code = getErrorCode(error);
    return wrapError(error, "PXML::ParseFileStrict", code, "Failed parsing XML file: %s", path);
  }
  return ErrorRef();
}

int PXML::SaveFile(const char *path) const {
  if (!path)
    return -1;
  // Binary with explicit CR LF: text mode would turn a CR LF inside a value into CR CR LF on
  // every save.
  UniqueFile file(fopenUtf8(path, "wb"));
  if (!file)
    return -1;
  int result = WriteDocument(file.get(), nullptr);
  // The close writes what was buffered: its failure fails the save.
  if (fclose(file.release()) != 0)
    result = 1;
  return result;
}

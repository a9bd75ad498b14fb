/*
 * Unpacks a payload entry into memory by its alias, optionally with a digest, and hands the buffer
 * to the caller's AliasData.
 */
#include "engine/Installer.h"

#include <cstdlib>

ErrorRef Installer::decompressAlias(const char *alias, AliasData &out, uint8_t *digest) {
  out.reset();
  ErrorRef error;
  int64_t size = 0;
  char *buffer = nullptr;
  payload.decompressFile(error, alias, &size, &buffer, digest);
  if (error) {
    // On failure the output stays reset, so the buffer is released here.
    free(buffer);
    return error;
  }
  out.data = reinterpret_cast<unsigned char *>(buffer);
  out.size = size;
  return ErrorRef();
}

ErrorRef Installer::GetAliasData(const char *alias, AliasData &out) { return decompressAlias(alias, out, nullptr); }

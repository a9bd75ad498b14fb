#include "engine/Installer.h"

#include "foundation/TextEncoding.h"

#include <cstdio>

bool Installer::copyFile(const char *source, const char *destination) {
  if (!source || !destination)
    return false;
  FILE *in = fopenUtf8(source, "rb");
  if (!in)
    return false;
  FILE *out = fopenUtf8(destination, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  char block[1024];
  size_t count;
  while ((count = fread(block, 1, sizeof block, in)) > 0) {
    if (fwrite(block, 1, count, out) != count)
      break;
  }
  bool failed = ferror(in) != 0 || ferror(out) != 0;
  fclose(in);
  if (fclose(out) != 0)
    failed = true;
  return !failed;
}

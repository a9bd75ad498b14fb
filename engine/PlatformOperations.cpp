#include "engine/Installer.h"

#include "foundation/InstallerFileUtils.h"
#include "foundation/TextEncoding.h"

#include <cerrno>
#include <cstdio>

bool Installer::copyFile(const char *source, const char *destination) {
  if (!source || !destination)
    return false;
  FILE *in = fopenUtf8(source, "rb");
  if (!in)
    return false;
  // The copy replaces what has the name and never writes into it: a link planted there is
  // removed (never its target) and the file made new.
  FILE *out = fopenUtf8(destination, "wbx");
  if (!out && errno == EEXIST) {
    InstallerFileUtils::removeFile(destination);
    out = fopenUtf8(destination, "wbx");
  }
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

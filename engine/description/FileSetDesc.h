#pragma once

#include "foundation/Paths.h"

// One file set of the description. The record is zero-filled before it is built.
struct FileSetDesc {
  char name[200];
  char description[1024];
  char condition[512];
};

// One file of a file set. The record is zero-filled before it is built: absent texts are
// empty and absent flags 0.
struct FileDesc {
  // Index of its set in the installer's file-set list.
  int fileSetIndex;
  // "Dest" as written, variable references unexpanded.
  char destination[kPathBufferSize];
  // The payload alias: "Alias", or the content without "/", ":" and "\".
  char alias[260];
  // The content after its last separator: a file name of up to 255 UTF-16 units, which take
  // at most 765 bytes of UTF-8.
  char name[768];
  // Uncompressed size of the payload entry, clamped to 2147483647; 0 when uninstalling or
  // when the payload lacks the alias.
  int size;
  unsigned char expandVarsInFile;
  unsigned char executable;
  unsigned char okIfMissing;
  unsigned char stripExeExt;
  unsigned char backupExisting;
  // Bit 0 uninstall, bit 1 clean-up (parseUninstallFlags of "Log").
  unsigned char logMask;
  char condition[512];
};

// The file name part of an FN content: the text after its last "/" or "\" that is not the
// last character; the whole text when there is none.
const char *fileNamePart(const char *content);
// The alias derived from an FN content: every "/", ":" and "\" removed, cut to size - 1.
void deriveAlias(const char *content, char *alias, int size);

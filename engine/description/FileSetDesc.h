#pragma once

#include "foundation/Paths.h"

#include <cstddef>
#include <string>

// One file set of the description. The record is zero-filled before it is built.
struct FileSetDesc {
  char name[200];
  char description[1024];
  char condition[512];
};

// One file of a file set. Absent texts are empty and absent flags 0. The texts are cut to the
// lengths of the fixed fields they replace (kFileDestinationLength...), so that a product of many
// files costs only what its names hold.
struct FileDesc {
  // Index of its set in the installer's file-set list.
  int fileSetIndex = 0;
  // "Dest" as written, variable references unexpanded.
  std::string destination;
  // The payload alias: "Alias", or the content without "/", ":" and "\".
  std::string alias;
  // The content after its last separator: a file name of up to 255 UTF-16 units, which take
  // at most 765 bytes of UTF-8.
  std::string name;
  // Uncompressed size of the payload entry, clamped to 2147483647; 0 when uninstalling or
  // when the payload lacks the alias.
  int size = 0;
  unsigned char expandVarsInFile = 0;
  unsigned char executable = 0;
  unsigned char okIfMissing = 0;
  unsigned char stripExeExt = 0;
  unsigned char backupExisting = 0;
  // Bit 0 uninstall, bit 1 clean-up (parseUninstallFlags of "Log").
  unsigned char logMask = 0;
  std::string condition;
};

// The most bytes each text of a FileDesc keeps.
constexpr size_t kFileDestinationLength = kPathBufferSize - 2;
constexpr size_t kFileAliasLength = 258;
constexpr size_t kFileNameLength = 766;
constexpr size_t kFileConditionLength = 510;

// The file name part of an FN content: the text after its last "/" or "\" that is not the
// last character; the whole text when there is none.
const char *fileNamePart(const char *content);
// The alias derived from an FN content: every "/", ":" and "\" removed, cut to size - 1.
void deriveAlias(const char *content, char *alias, int size);

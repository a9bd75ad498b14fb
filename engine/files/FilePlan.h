#pragma once

#include "engine/files/PayloadContent.h"
#include "engine/payload/PayloadStream.h"
#include "foundation/ErrorChain.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Installer;

// The bytes a planned file gets, read only when the file is written: the payload data, streamed
// from the payload, or its text with variables substituted (PayloadContent).
class PlannedSource {
public:
  PlannedSource(std::shared_ptr<const PayloadContent> content, std::string alias, bool expandVariables, int64_t size)
      : content(std::move(content)), alias(std::move(alias)), expandVariables(expandVariables), size(size) {}
  // A reader of the content, the digest of the payload data and the most bytes the reader hands
  // out; the errors of PayloadContent::open.
  ErrorRef open(std::unique_ptr<ContentReader> &reader, uint8_t digest[16], int64_t &length) const {
    return content->open(alias, expandVariables, size, reader, digest, length);
  }

private:
  const std::shared_ptr<const PayloadContent> content;
  const std::string alias;
  const bool expandVariables;
  const int64_t size;
};

// One file of the installation as the engine decides it from the description's file sets and
// the variables, before anything touches the disk. The Windows layer carries it out.
struct PlannedFile {
  int index = 0;            // the file's place in the description's file list
  std::string alias;        // the payload entry
  std::string directory;    // the destination folder, ending in "\"
  std::string path;         // the destination file
  bool resolved = false;    // false: the destination could not be expanded; not installed
  std::string described;    // the destination as the description writes it
  std::string name;         // the file name
  bool backup = false;      // an existing file that differs is saved into the backup first
  int recordMask = 0;       // 1: a FILE record in the action log, 2: an entry in the clean-up log
  bool okIfMissing = false; // a payload without the alias is no error
  bool expandVariables = false;
  int64_t size = 0;                      // the description's size of the entry
  std::shared_ptr<PlannedSource> source; // what the file gets
};

// The planned files in the description's order, and the length of its file list (for progress);
// their sources read through `content`, over the installer's payload and variables.
struct FilePlan {
  std::vector<PlannedFile> files;
  int total = 0;
  std::shared_ptr<const PayloadContent> content;
};

// The files whose own and file-set conditions hold, with their destinations expanded. A
// destination with an unresolved reference, one cut short or one holding a TAB or line break
// (which would split its record) is planned unresolved.
FilePlan planFileOperations(Installer &installer);

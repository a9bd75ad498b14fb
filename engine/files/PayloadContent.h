#pragma once

#include "engine/payload/PayloadStream.h"
#include "foundation/ErrorChain.h"

#include <cstdint>
#include <memory>
#include <string>

class DecompressManager;
class TextSubstitution;

// The bytes the payload's files are installed with: an entry's data, streamed from the payload,
// or, for a small file whose variables are expanded, its text with their values in. Both the
// payload and the substitution are the caller's and outlive the content.
//
// Readers of plain data may be opened and read on several threads at once, each reader on one
// thread: the payload's index and blobs are only read, and a streamed blob serves each reader on
// its own. An expanded text is substituted on the opening thread, and the variables are not
// locked: only the thread that owns them opens such a file (the copy opens every file on its
// own thread and hands the bytes of small ones to the placement workers).
class PayloadContent {
public:
  PayloadContent(DecompressManager &payload, TextSubstitution &variables) : payload(payload), variables(variables) {}

  // A reader of the content of `alias`, the digest of the payload data and the most bytes the
  // reader hands out; `size` is the description's size of the file. An error when the payload
  // has no data for the alias (code > 0: a warning, nothing to install); an empty payload entry
  // of a file of size 0 is installed as an empty file.
  ErrorRef open(const std::string &alias, bool expandVariables, int64_t size, std::unique_ptr<ContentReader> &reader,
                uint8_t digest[16], int64_t &length) const;

private:
  DecompressManager &payload;
  TextSubstitution &variables;
};

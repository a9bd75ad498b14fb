#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A check of an installation description before it is packed: what the installer's readers
// would refuse, miss or ignore, each with its line and column (1-based; 0 when the place is not
// known). Errors make an installer that fails; warnings one that may not do what was meant.
struct DescriptionFinding {
  bool error = false;
  int line = 0;
  int column = 0;
  std::string text;
};

// An entry of the payload's file blob: its alias, and for a duplicate the alias it shares.
struct PackedFile {
  std::string alias;
  std::string duplicateOf;
};

// The element and attribute names the readers look up, in one table each (attribute names
// compare without regard to case, as the readers look them up). The names between the markers
// of DescriptionCheck.cpp are what the reference test compares with the documentation.
bool isDescriptionElement(const char *name);
bool isDescriptionAttribute(const char *name);
const std::vector<const char *> &descriptionElements();
const std::vector<const char *> &descriptionAttributes();

// Parses `data` (the bytes of install.xml) with the installer's strict parser and checks it:
// the XML, the root, the names of elements and attributes, conditions and references (and the
// variables they name), and, when
// `packed` is given, that every <FN> of a file set names a packed file and every packed file is
// named. The findings come in document order, an XML error alone.
std::vector<DescriptionFinding> checkDescription(const char *data, size_t size, const std::vector<PackedFile> *packed);

#pragma once
// What a journey's product can touch on the machine, read into one map: the files with their
// bytes and the folders below the product's places, its registry keys with their values, its
// environment variables and its Uninstall entry.
#include "tests/journeys/Generator.h"

#include <map>
#include <string>

namespace journeys {

// "file PATH" -> bytes, "dir PATH\" -> "", "key ROOT\PATH" -> "", "value ROOT\PATH\[NAME]" ->
// "TYPE data", "env NAME" -> "TYPE data".
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const Product &product);

// The differences, one line each ("- key: before", "+ key: after", "~ key: before -> after"),
// at most `limit` lines.
std::string difference(const Snapshot &before, const Snapshot &after, size_t limit = 40);
// A value as a short readable text (texts as they are, bytes by size and a digest).
std::string shown(const std::string &value);

// Lower-case copy of an ASCII text, for Windows' case-blind names.
std::string folded(const std::string &text);
// Whether `path` is `folder` or lies below it (case-blind).
bool inside(const std::string &path, const std::string &folder);

// Takes away whatever an earlier run of the seed left: folders, keys, variables and the entry.
void removeProduct(const Product &product);
// A value of a registry key as the snapshot shows it; "" when it is not there.
std::string registryValue(bool machine, const std::string &key, const std::string &name);

} // namespace journeys

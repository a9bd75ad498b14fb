#pragma once

#include <cstdint>

class StringBuilder;

// Machine-wide environment variables: the REG_SZ and REG_EXPAND_SZ values of
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\Environment. Names and
// texts are UTF-8.

extern const wchar_t *const kSystemEnvironmentKeyPath;

// Appends the variable's text to `out` and gives its registry type; false when it does not
// exist as a non-empty REG_SZ or REG_EXPAND_SZ value.
bool readSystemEnvironmentValue(const char *name, StringBuilder &out, uint32_t &type);
// True when the variable exists with any type and content, an empty one included.
bool systemEnvironmentValueExists(const char *name);
// Sets the value with the given registry type; true when the write succeeded.
bool writeSystemEnvironmentValue(const char *name, const char *text, uint32_t type);
// True when the value was deleted or did not exist.
bool deleteSystemEnvironmentValue(const char *name);
// Removes the first whole ';'-separated entry that `text` names (its own ';' at either end
// ignored), with one ';' beside it, and writes the rest back with its type; the value is written
// back unchanged when there is none. False when the variable does not exist or the write fails.
bool eraseFromSystemEnvironmentValue(const char *name, const char *text);
// Takes out the exact bytes an Append added at the end (`atEnd`) or an Insert at the front; when
// the value changed there since, the last (Append) or first (Insert) whole entry they name goes
// with one ';'. The rest is written with `oldType` (its current type for 0). False when the
// variable does not exist or the write fails.
bool takeAddedPartFromSystemEnvironmentValue(const char *name, const char *added, bool atEnd, uint32_t oldType = 0);
// Whether one entry of the ';'-separated list names the same folder as `folder` (quotes
// ignored), tested with isSameFolder.
bool listContainsFolder(const char *folder, const char *list);
// Whether a test file created in folder B can be opened through folder A; false when the file
// cannot be created. The test file is removed again.
bool isSameFolder(const char *folderA, const char *folderB);
// The type a variable gets when it is written without an existing type to keep: REG_NONE for
// an empty text, REG_EXPAND_SZ when it holds '%', else REG_SZ.
uint32_t environmentTypeForText(const char *text);

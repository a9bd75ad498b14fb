#pragma once

#include "foundation/SharedString.h"

#include <cstdint>

// The installer's file functions (InstallerFileUtils) for sizes and bytes as text.
namespace InstallerFileUtils {

// "%.1lf GB|MB|KB", or "%lld B" below 1024.
SharedString formatSize(int64_t bytes);
// Two lower-case digits per byte and a terminator; -1 (nothing written) when it does not fit.
int hexEncode(char *out, int outSize, const void *data, int length);
// Two digits per byte (either case) for at most outSize bytes; -1 for a null argument or a
// text that ends inside a pair.
int hexDecode(void *out, int outSize, const char *hex);

} // namespace InstallerFileUtils

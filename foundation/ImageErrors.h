#pragma once

#include "foundation/ErrorChain.h"

// Texts of the image decoders' status codes ("no error", "cannot open file", ...).
const char *imageErrorText(int code);
// No error for code 0; otherwise one link without function name and imageErrorText(code).
void makeImageErrorFromCode(ErrorRef &out, int code);
// One link; the formatted message (cut to 510 characters) is used as it is.
void makeImageError(ErrorRef &out, const char *where, int code, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/FileTrust.h"

#include <string>

class InstallExchangeInfo;
class PXML;

// The one rule for every action log that a run replays or takes variables from (a pending log,
// the previous installation's log, the log an uninstaller is given): the file is pinned in `pin`
// for as long as the caller uses it, and refused (-1, with the reason) when it is a link, when
// ordinary users could have changed it, or, with `productName`, when the description its first
// line names is not that product's (or could itself have been changed by ordinary users).
// A log whose first line is `ownDescription` (the description copy that this product's own run
// writes) counts as the product's while that copy is not there yet (a killed run may not have
// placed it); once it is there, it must name the product like any other.
[[nodiscard]] ErrorRef pinActionLog(PinnedFile &pin, const char *path, const char *productName,
                                    const char *ownDescription = nullptr);

// The product named by the description at `path` (its Fullname), read while the description is
// pinned; refused as pinActionLog refuses, and as parseLogDescription refuses the text. `log`,
// when given, is the pinned log that names it: a description that is that log is refused.
[[nodiscard]] ErrorRef readDescribedProduct(const char *path, std::string &productName,
                                            const PinnedFile *log = nullptr);

// Parses the text of the description that an action log names into `document`, strictly: the
// whole text is one element, QuirnGroupInstallation, with nothing but blanks around it (so no
// action log, whose first line is a path, reads as one). Refused with the reason and `path`.
[[nodiscard]] ErrorRef parseLogDescription(PXML &document, std::string &text, const char *path);

// Whether two open files are one file (the same volume and file index).
bool sameFile(void *first, void *second);

// pinActionLog for a log of the installer's own product: its Fullname and its own description copy.
[[nodiscard]] ErrorRef pinProductActionLog(InstallExchangeInfo &product, PinnedFile &pin, const char *path);

#pragma once
// Forced into every file of the native fuzzing build. The portable files use a few names of the
// Windows C run time; here they are the POSIX functions of the same meaning. No Windows API is
// declared: a file that needs one does not belong to this build.
#include <strings.h>

#define _stricmp strcasecmp
#define _strnicmp strncasecmp

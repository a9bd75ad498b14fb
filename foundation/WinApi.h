#pragma once
// The only way <windows.h> comes into the project.
// The build sets _WIN32_WINNT and WINVER for every file alike (CMakeLists.txt), before any
// header could set its own default.
#if !defined(QUIRN_WINDOWS_VERSION) || _WIN32_WINNT != QUIRN_WINDOWS_VERSION || WINVER != QUIRN_WINDOWS_VERSION
#error "_WIN32_WINNT and WINVER must come from the build's QUIRN_WINDOWS_VERSION"
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#pragma once

#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"

#include <vector>

namespace testsupport {

// The processes that `parent` started, opened with `access`: those that name its id as their
// parent's and began after it. One that began before it is another's: the id was then a process's
// that has ended, whose children still name it. With `namePrefix`, only those whose program's
// name begins with it (in any case).
std::vector<UniqueHandle> childrenOf(HANDLE parent, DWORD access, const wchar_t *namePrefix = nullptr);

} // namespace testsupport

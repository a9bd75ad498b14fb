/*
 * Keeps one in-memory list of texts per kind and works out where their log file lies. An addition
 * clears the sorted flag, while a removal takes out just the first exact, case-sensitive match.
 */
#include "windows/InstallsCleanupLog.h"

#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <shlobj.h>

#include <cstring>
#include <string>

SharedString InstallsCleanupLog::getLogPath() {
  // The second attempt repeats the query and names the folder as older installers did.
  static const char *const folders[] = {"\\QuirnGroup\\", "\\Quirn Group\\"};
  for (const char *folder : folders) {
    wchar_t common[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, common))) {
      WideNarrowString text(common);
      // narrow() is checked for null first, since a std::string must not be built from a null
      // pointer.
      std::string path = text.narrow() ? text.narrow() : "";
      path += folder;
      path += "quirn_installs_cleanup.log";
      return SharedString(path.c_str());
    }
  }
  return SharedString();
}

void InstallsCleanupLog::add(int kind, const char *text) {
  if (!text)
    return;
  lists[kind].append(SharedString(text));
  sorted = false;
}

void InstallsCleanupLog::remove(int kind, const char *text) {
  if (!text)
    return;
  DynArray<SharedString> &list = lists[kind];
  for (int i = 0; i < list.count; ++i) {
    if (list.items[i].c_str() && strcmp(list.items[i].c_str(), text) == 0) {
      // Moves later entries down to keep their order: removing index 1 of 4 copies 2 to 1 and 3 to
      // 2.
      for (int k = i + 1; k < list.count; ++k)
        list.items[k - 1] = list.items[k];
      list.items[list.count - 1].release();
      list.count--;
      return;
    }
  }
}

/*
 * Joins texts into new SharedStrings and edits path texts in place; each function stands alone and
 * takes null as empty text or as nothing to do.
 */
#include "foundation/PathTexts.h"

#include "foundation/FileUtilsDetail.h"

#include <cctype>
#include <cstring>
#include <string>

using namespace InstallerFileUtils::detail;

SharedString InstallerFileUtils::concatStrings(const char *a, const char *b) {
  std::string text = std::string(a ? a : "") + (b ? b : "");
  return SharedString(text.c_str());
}

SharedString InstallerFileUtils::concatStrings(const char *a, const char *b, const char *c) {
  std::string text = std::string(a ? a : "") + (b ? b : "") + (c ? c : "");
  return SharedString(text.c_str());
}

// With "ab" in a buffer of 5, appending "xyz" stores "abxy" and returns 3, so a cut shows only
// when the result is compared with the length of the text.
int InstallerFileUtils::appendString(char *buffer, const char *text, int size) {
  if (!buffer || size <= 0)
    return 0;
  const char *end = static_cast<const char *>(memchr(buffer, '\0', static_cast<size_t>(size)));
  if (!end)
    return 0;
  int length = static_cast<int>(end - buffer);
  int appended = 0;
  if (text)
    while (text[appended] && length + appended < size - 1) {
      buffer[length + appended] = text[appended];
      ++appended;
    }
  buffer[length + appended] = '\0';
  return appended + 1;
}

void InstallerFileUtils::toLowerCase(char *text) {
  if (!text)
    return;
  for (; *text; ++text)
    *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

bool InstallerFileUtils::stripExtension(char *text) {
  if (!text)
    return false;
  for (int i = static_cast<int>(strlen(text)) - 1; i >= 0; --i) {
    if (isSeparator(text[i]))
      return false;
    if (text[i] == '.') {
      // A dot that opens a component or follows another dot begins no extension: ".profile", ".."
      // and "a..b" stay whole, while "a.tar.gz" loses ".gz".
      if (i == 0 || text[i - 1] == '.' || isSeparator(text[i - 1]))
        return false;
      text[i] = '\0';
      return true;
    }
  }
  return false;
}

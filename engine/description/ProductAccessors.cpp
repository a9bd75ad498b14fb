/*
 * Answers requests for product texts by looking up a fixed element path in the description on each
 * call and writing the result for the caller. Plain texts are copied raw, while the uninstall
 * paths, the title and the abort messages have their variables expanded by the installer. Version
 * and title are put together from several elements, and the title falls back on full name and
 * version.
 */
#include "engine/description/DescriptionRecords.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/PXML.h"

#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/StringBuilder.h"

#include <cstring>

namespace {

const char *elementText(const PXML &document, const char *path) {
  int index = document.FindPath(-1, path);
  // Null stands for a missing element as well as for one without text, so callers need a single
  // test.
  const XmlTag *tag = index >= 0 ? document.tagAt(index) : nullptr;
  return tag ? tag->text : nullptr;
}

// Appends at most what fits in a buffer of `size` bytes, always terminated.
void appendBounded(char *buffer, int size, const char *text) {
  if (!buffer || size <= 0 || !text)
    return;
  // Without a terminator in the first size bytes strnlen returns size, and the buffer is left as
  // it is.
  size_t used = strnlen(buffer, static_cast<size_t>(size));
  if (used >= static_cast<size_t>(size))
    return;
  copyStringBounded(buffer + used, text, size - static_cast<int>(used));
}

} // namespace

namespace {

// A product text copied raw: the buffer cleared first, the text cut to size - 2 characters.
int copyProductText(const PXML &document, const char *path, char *buffer, int size) {
  if (!buffer)
    return -1;
  if (size <= 0)
    return -1;
  // Clearing before the lookup means that a missing element leaves an empty string beside the -1,
  // not the caller's old content.
  memset(buffer, 0, static_cast<size_t>(size));
  const char *text = elementText(document, path);
  if (!text)
    return -1;
  // With size 1 the cleared byte already is the whole result, an empty string, and the call still
  // returns 0. With size 200 at most 198 characters are kept.
  if (size >= 2)
    copyStringBounded(buffer, text, size - 1);
  return 0;
}

} // namespace

int DescriptionRecords::getFullname(char *buffer, int size) {
  return copyProductText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/Fullname", buffer, size);
}

int DescriptionRecords::getMajorVersion(char *buffer, int size) {
  return copyProductText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/MajorVersion", buffer, size);
}

int DescriptionRecords::getWebsite(char *buffer, int size) {
  return copyProductText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/Website", buffer, size);
}

int DescriptionRecords::getSupportEmail(char *buffer, int size) {
  return copyProductText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/Supportemail", buffer, size);
}

int DescriptionRecords::getInstallHelpURL(char *buffer, int size) {
  return copyProductText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/InstallHelpURL", buffer, size);
}

namespace {

// Returns -1 without a buffer or element text, 1 when substituteVariables reports 1 or less, and 0
// otherwise. A size of 0 is not refused: the substitution still runs and decides the result.
int substitutedPath(const DescriptionRecordsContext &context, const char *path, char *buffer, int size) {
  if (!buffer)
    return -1;
  if (size > 0)
    buffer[0] = '\0';
  const char *text = elementText(context.description, path);
  if (!text)
    return -1;
  int needed = context.installer.substituteVariables(text, buffer, size, false);
  return needed <= 1 ? 1 : 0;
}

} // namespace

int DescriptionRecords::getInstallLogFile(char *buffer, int size) {
  return substitutedPath(context, "QuirnGroupInstallation/Installation/Uninstall/InstallLogFile", buffer, size);
}

int DescriptionRecords::getInstallBackupFile(char *buffer, int size) {
  return substitutedPath(context, "QuirnGroupInstallation/Installation/Uninstall/InstallBackupFile", buffer, size);
}

int DescriptionRecords::getUninstallCmd(char *buffer, int size) {
  return substitutedPath(context, "QuirnGroupInstallation/Installation/Uninstall/UninstallCmd", buffer, size);
}

int DescriptionRecords::getUninstallXmlFile(char *buffer, int size) {
  return substitutedPath(context, "QuirnGroupInstallation/Installation/Uninstall/UninstallXmlFile", buffer, size);
}

// Joins the parts with dots in the caller's own buffer: 3, 1 and 4 give "3.1.4", and without the
// third part "3.1". Major and minor are required; when minor is missing, "3." has already been
// appended, so the buffer means nothing after a -1.
int DescriptionRecords::getFullVersion(char *buffer, int size) {
  if (!buffer || size < 1)
    return -1;
  StringBuilder version;
  version.attachBuffer(buffer, size, 0);
  const char *major = elementText(context.description, "QuirnGroupInstallation/ProductDesc/MajorVersion");
  if (!major)
    return -1;
  version.append(major).append(".");
  const char *minor = elementText(context.description, "QuirnGroupInstallation/ProductDesc/MinorVersion");
  if (!minor)
    return -1;
  version.append(minor);
  const char *minest = elementText(context.description, "QuirnGroupInstallation/ProductDesc/MinestVersion");
  if (minest)
    version.append(".").append(minest);
  buffer[size - 1] = '\0';
  return 0;
}

int DescriptionRecords::getTitle(char *buffer, int size) {
  if (!buffer)
    return -1;
  const char *title = elementText(context.description, "QuirnGroupInstallation/Desc/ProductDesc/Title");
  if (title) {
    // When the substitution yields nothing, the title is shown as written, variable references
    // included.
    if (context.installer.substituteVariables(title, buffer, size, false) <= 0 && size > 0)
      copyStringBounded(buffer, title, size);
    return 0;
  }
  char fullName[200];
  // Without a Title element, a full name "Sample" and version "2.1" give "Sample - ver. 2.1". A
  // missing version leaves the bare name and still counts as success; a missing name returns -1
  // but leaves a displayable text.
  if (context.installer.getFullname(fullName, sizeof fullName) != 0) {
    if (size >= 1)
      copyStringBounded(buffer, "Unknown title", size);
    return -1;
  }
  if (size >= 1)
    copyStringBounded(buffer, fullName, size);
  char version[200];
  if (context.installer.getFullVersion(version, sizeof version) == 0) {
    appendBounded(buffer, size, " - ver. ");
    appendBounded(buffer, size, version);
  }
  return 0;
}

SharedString &DescriptionRecords::getAbortMessage(SharedString &out, int kind, int *skip) {
  // Both outputs are reset before any lookup, so each early return means no message and no skip.
  if (skip)
    *skip = 0;
  out.release();
  int messages = context.description.FindPath(-1, "QuirnGroupInstallation/Desc/ProductDesc/AbortMessages");
  if (messages < 0)
    return out;
  // Every kind other than 5 and 1 falls back to the "Cancel" message.
  const char *childName = kind == 5 ? "AbortBusy" : kind == 1 ? "AbortInstall" : "Cancel";
  int child = context.description.FindChild(messages, childName, -1);
  if (child < 0)
    return out;
  const XmlTag *tag = context.description.tagAt(child);
  context.installer.expandVariables(tag->text ? tag->text : "", out, false);
  const char *skipCondition = context.description.GetAttribute(child, "Skip");
  // The condition is evaluated only if the caller asked for it, and its result is passed on
  // unchanged, not reduced to 0 or 1.
  if (skipCondition && *skipCondition && skip)
    *skip = context.installer.evaluateCondition(skipCondition);
  return out;
}

/*
 * Prepares and installs the installations packed inside an installer's payload, and copies
 * variables over for an uninstall. initEmbeddedInstallations passes each payload entry that the
 * description names to Installer::createEmbeddedInstaller; commonInitEmbeddedInstaller points a
 * child at its own part of the same file, loads it and gives it to the parent. installEmbedded and
 * findEmbeddedInstallation look children up by alias in the parent's list, so they find nothing
 * before that hand-over.
 */
#include "engine/payload/EmbeddedInstallations.h"

#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"

#include <cstring>

namespace {

const char *const kInitWhere = "Installer::initEmbeddedInstallations";
const char *const kCommonInitWhere = "Installer::commonInitEmbeddedInstaller";
const char *const kInstallWhere = "Installer::installEmbedded";

// Size of the header in front of the embedded installations blob.
const int64_t kInstallationsHeaderSize = static_cast<int64_t>(sizeof(EmbeddedInstallationsHeader));

bool tagNamed(const PXML &document, int index, const char *name) {
  const XmlTag *tag = document.tagAt(index);
  return tag && tag->name && strcmp(tag->name, name) == 0;
}

// The element sits at QuirnGroupInstallation/Installation/<element>.
bool isInstallationChild(const PXML &document, int index) {
  const XmlTag *tag = document.tagAt(index);
  if (!tag || !tagNamed(document, tag->parentIndex, "Installation"))
    return false;
  // The tagNamed call above has shown that this parent exists, so it needs no null check.
  const XmlTag *installation = document.tagAt(tag->parentIndex);
  // A parent index of -1 marks the root: the same pair of elements nested deeper in the document
  // does not match.
  return tagNamed(document, installation->parentIndex, "QuirnGroupInstallation") &&
         document.tagAt(installation->parentIndex)->parentIndex == -1;
}

// Ignores case and compares whole items: in "Foo;Bar" the name "bar" matches and "Ba" does not.
bool listNames(const char *list, const char *name) {
  DynArray<SharedString> items;
  splitString(list, ';', items, 0);
  for (int i = 0; i < items.count; ++i)
    if (items.items[i].c_str() && _stricmp(items.items[i].c_str(), name) == 0)
      return true;
  return false;
}

} // namespace

void initEmbeddedInstallations(Installer &installer, ErrorRef &error) {
  for (int tag = installer.getDescription().FindTag("InstallationBinary", -1); tag >= 0;
       tag = installer.getDescription().FindTag("InstallationBinary", tag)) {
    const XmlTag *binary = installer.getDescription().tagAt(tag);
    if (!binary->text || !*binary->text) {
      error = makeError(kInitWhere, -1,
                        "A tag \"InstallationBinary\" has unspecified file name of the installation binary");
      return;
    }
    const char *alias = installer.getDescription().GetAttribute(tag, "Alias");
    if (!alias || !*alias) {
      error = makeError(kInitWhere, -1, "A tag \"InstallationBinary\" has unspecified alias of installation");
      return;
    }
    if (!installer.getPayload().installationExists(alias)) {
      error =
          makeError(kInitWhere, -1,
                    "Embedded installation with alias \"%s\" does not exist in the provided binary image file", alias);
      return;
    }
    ErrorRef cause;
    InMemoryInstallationEntry entry;
    installer.getPayload().extractInstallationFile(cause, alias, nullptr, nullptr, &entry);
    if (cause) {
      error = wrapError(cause, kInitWhere, -1,
                        "Error occurred during extraction of information about embedded installation");
      return;
    }
    installer.createEmbeddedInstaller(cause, entry);
    if (cause) {
      error = wrapError(cause, kInitWhere, -1, "Error occurred during initialization of embedded installation \"%s\"",
                        alias);
      return;
    }
  }
}

void commonInitEmbeddedInstaller(Installer &installer, ErrorRef &error, std::unique_ptr<Installer> &child,
                                 const InMemoryInstallationEntry &entry, uint8_t flags) {
  if (!child) {
    error = makeError(kCommonInitWhere, -1, "No installer to initialize");
    return;
  }
  // The stored alias may fill its 260 bytes without a NUL, so the buffer has one byte more for the
  // terminator.
  char alias[sizeof entry.record.alias + 1];
  copyStringBounded(alias, entry.record.alias, sizeof entry.record.alias);
  child->setLogConsole(installer.logConsole(), installer.logDebugLevel());
  child->setGraphicalRun(installer.isGraphicalRun());

  // Payload base, blob position, blob header and data position within the blob add up to the
  // child's own payload base. With 1000, 5000, 44 and 568 the child starts at 6612 in the file.
  const int64_t offset = installer.getPayloadOffset() + installer.getPayload().getHeader().installationsOffset +
                         kInstallationsHeaderSize + entry.offset;
  // Clears the low three bits of flags and passes on the rest: 0x0F becomes 0x08.
  child->init(error, installer.getPayloadPath(), offset, static_cast<uint8_t>(flags & ~7u));
  if (error)
    return;
  // The null path makes DecompressManager::init keep the path and offset it already holds, so they
  // must be in place by now; without them it fails before opening a file.
  child->getPayload().init(error, nullptr, 0, DecompressManager::kLoadFiles | DecompressManager::kLoadInstallations);
  if (error)
    return;

  installer.logConsole()->Print("%s: Start initializing installer", alias);
  installer.logConsole()->Print("%s: Getting product description", alias);
  if (child->readProductDescription() == -1) {
    error = makeError(kCommonInitWhere, -1, "Problem with getting product description");
    return;
  }
  installer.logConsole()->Print("%s: Getting file sets", alias);
  if (child->readFileSets() != 0) {
    error = makeError(kCommonInitWhere, -1, "Problem with getting file infos");
    return;
  }
  installer.logConsole()->Print("%s: Getting control variables names", alias);
  if (child->readControlVariables() != 0)
    installer.logConsole()->Print("WARNING: %s: There are no control variable names provided in the installation xml!",
                                  alias);
  child->readExcludedVariables();
  installer.logConsole()->Print("%s: Initializing default values", alias);
  if (child->loadConfigurationFile(noFrontEnd()) != 0) {
    error = makeError(kCommonInitWhere, -1,
                      "Problem with parsing XML Default values (This may indicate wrong configuration file format)");
    return;
  }
  installer.logConsole()->Print("%s: End initializing embedded installer", alias);
  // The hand-over comes last: each return above leaves the child out of the parent's list, so
  // installEmbedded cannot find a half-prepared one.
  installer.adoptEmbeddedInstaller(std::move(child), alias);
}

void installEmbedded(Installer &installer, ErrorRef &error, const char *alias, InstallerUI *ui) {
  const char *shown = alias ? alias : "";
  Installer *embedded = nullptr;
  // A null alias ends the loop before its first pass and leads to the not-found error, where shown
  // gives the message an empty text instead of null.
  for (int i = 0; i < installer.getEmbeddedInstallers().count && alias; ++i) {
    Installer *candidate = installer.getEmbeddedInstallers().items[i];
    if (candidate && candidate->getEmbeddedAlias() && strcmp(candidate->getEmbeddedAlias(), alias) == 0) {
      embedded = candidate;
      break;
    }
  }
  if (!embedded) {
    error = makeError(kInstallWhere, -1, "Could not find embedded installer with alias \"%s\"", shown);
    return;
  }
  // The state is 1 during performInstallation and goes back to 0 once that succeeds, before
  // registration and the post-install step.
  embedded->setState(1);
  if (embedded->performInstallation(ui) != 0) {
    error = makeError(kInstallWhere, -1, "Problem with installing \"%s\"", shown);
    return;
  }
  embedded->setState(0);
  // Registration reports through an ErrorRef, unlike the steps around it, which return a code. An
  // installation that failed above is not registered.
  ErrorRef cause;
  embedded->registerApplication(cause);
  if (cause) {
    error = wrapError(cause, kInstallWhere, -1, "Could not register application \"%s\"", shown);
    return;
  }
  if (embedded->runPostInstall(ui) != 0) {
    error = makeError(kInstallWhere, -1, "Problem with post install step of installation \"%s\"", shown);
    return;
  }
  if (embedded->removeTemporaryFiles() != 0) {
    error = makeError(kInstallWhere, -1, "Problem with finishing installation \"%s\"", shown);
    return;
  }
}

// Conditions and source variables are evaluated in `installer`, while the results are written to
// `other`. A target named twice is set twice, and the value set last is the one from the later
// element.
void applyUninstallOverrides(Installer &installer, Installer &other, const char *applicationName) {
  for (int overrides = installer.getDescription().FindTag("UninstallOverrides", -1); overrides >= 0;
       overrides = installer.getDescription().FindTag("UninstallOverrides", overrides)) {
    if (!isInstallationChild(installer.getDescription(), overrides))
      continue;
    if (installer.evaluateCondition(installer.getDescription().GetAttribute(overrides, "Condition")) <= 0)
      continue;
    DynArray<int> children;
    installer.getDescription().GetChildren(overrides, children);
    for (int i = 0; i < children.count; ++i) {
      int child = children.items[i];
      if (installer.evaluateCondition(installer.getDescription().GetAttribute(child, "Condition")) <= 0)
        continue;
      const char *appList = installer.getDescription().GetAttribute(child, "AppList");
      // The list filters only when both it and the application name are given; if either is null
      // the child goes on.
      if (appList && applicationName && !listNames(appList, applicationName))
        continue;
      const XmlTag *tag = installer.getDescription().tagAt(child);
      if (_stricmp(tag->name, "Variable") != 0)
        continue;
      const char *target = tag->text ? tag->text : "";
      const char *source = installer.getDescription().GetAttribute(child, "From");
      // Without From the variable is copied under its own name: the text INSTALLDIR alone both
      // reads and sets INSTALLDIR.
      if (!source)
        source = target;
      char value[kPathBufferSize] = "";
      // Results -1 and -2 skip just this variable with a warning; another result sets it, even to
      // an empty value.
      int found = installer.resolveVariableReference(source, value, sizeof value);
      if (found == -1) {
        installer.logConsole()->Print(
            "WARNING: Trying to override uninstall variable with nonexisting variable name %s", source);
      } else if (found == -2) {
        installer.logConsole()->Print("WARNING: Trying to override uninstall variable with a predefined one %s",
                                      source);
      } else {
        other.setVariable(target, value);
      }
    }
  }
}

int findEmbeddedInstallation(const Installer &installer, const char *alias) {
  if (!alias)
    return -1;
  for (int i = 0; i < installer.getEmbeddedInstallers().count; ++i) {
    const Installer *embedded = installer.getEmbeddedInstallers().items[i];
    // Null slots and installers without an alias are passed over but still count: a match right
    // behind one empty slot returns 1.
    if (embedded && embedded->getEmbeddedAlias() && strcmp(embedded->getEmbeddedAlias(), alias) == 0)
      return i;
  }
  return -1;
}

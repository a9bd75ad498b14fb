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
  const XmlTag *installation = document.tagAt(tag->parentIndex);
  return tagNamed(document, installation->parentIndex, "QuirnGroupInstallation") &&
         document.tagAt(installation->parentIndex)->parentIndex == -1;
}

bool listNames(const char *list, const char *name) {
  DynArray<SharedString> items;
  splitString(list, ';', items, 0);
  for (int i = 0; i < items.count; ++i)
    if (items.items[i].c_str() && _stricmp(items.items[i].c_str(), name) == 0)
      return true;
  return false;
}

} // namespace

void Installer::initEmbeddedInstallations(ErrorRef &error) {
  for (int tag = description.FindTag("InstallationBinary", -1); tag >= 0;
       tag = description.FindTag("InstallationBinary", tag)) {
    const XmlTag *binary = description.tagAt(tag);
    if (!binary->text || !*binary->text) {
      error = makeError(kInitWhere, -1,
                        "A tag \"InstallationBinary\" has unspecified file name of the installation binary");
      return;
    }
    const char *alias = description.GetAttribute(tag, "Alias");
    if (!alias || !*alias) {
      error = makeError(kInitWhere, -1, "A tag \"InstallationBinary\" has unspecified alias of installation");
      return;
    }
    if (!payload.installationExists(alias)) {
      error =
          makeError(kInitWhere, -1,
                    "Embedded installation with alias \"%s\" does not exist in the provided binary image file", alias);
      return;
    }
    ErrorRef cause;
    InMemoryInstallationEntry entry;
    payload.extractInstallationFile(cause, alias, nullptr, nullptr, &entry);
    if (cause) {
      error = wrapError(cause, kInitWhere, -1,
                        "Error occurred during extraction of information about embedded installation");
      return;
    }
    createEmbeddedInstaller(cause, entry);
    if (cause) {
      error = wrapError(cause, kInitWhere, -1, "Error occurred during initialization of embedded installation \"%s\"",
                        alias);
      return;
    }
  }
}

void Installer::createEmbeddedInstaller(ErrorRef &error, const InMemoryInstallationEntry &entry) {
  error = makeError("Installer::createEmbeddedInstaller", -1,
                    "No platform installer for the embedded installation \"%s\"", entry.record.alias);
}

void Installer::commonInitEmbeddedInstaller(ErrorRef &error, std::unique_ptr<Installer> &child,
                                            const InMemoryInstallationEntry &entry, uint8_t flags) {
  if (!child) {
    error = makeError(kCommonInitWhere, -1, "No installer to initialize");
    return;
  }
  char alias[sizeof entry.record.alias + 1];
  copyStringBounded(alias, entry.record.alias, sizeof entry.record.alias);
  child->name.assign(alias);
  child->setLogConsole(log, debugLevel);
  child->graphicalUI = graphicalUI;

  const int64_t offset =
      payloadOffset + payload.getHeader().installationsOffset + kInstallationsHeaderSize + entry.offset;
  child->init(error, payloadPath, offset, static_cast<uint8_t>(flags & ~7u));
  if (error)
    return;
  child->payload.init(error, nullptr, 0, DecompressManager::kLoadFiles | DecompressManager::kLoadInstallations);
  if (error)
    return;

  log->Print("%s: Start initializing installer", alias);
  log->Print("%s: Getting product description", alias);
  if (child->readProductDescription() == -1) {
    error = makeError(kCommonInitWhere, -1, "Problem with getting product description");
    return;
  }
  log->Print("%s: Getting file sets", alias);
  if (child->readFileSets() != 0) {
    error = makeError(kCommonInitWhere, -1, "Problem with getting file infos");
    return;
  }
  log->Print("%s: Getting control variables names", alias);
  if (child->readControlVariables() != 0)
    log->Print("WARNING: %s: There are no control variable names provided in the installation xml!", alias);
  child->readExcludedVariables();
  log->Print("%s: Initializing default values", alias);
  if (child->loadConfigurationFile(noFrontEnd()) != 0) {
    error = makeError(kCommonInitWhere, -1,
                      "Problem with parsing XML Default values (This may indicate wrong configuration file format)");
    return;
  }
  log->Print("%s: End initializing embedded installer", alias);
  embeddedInstallers.append(child.release());
}

void Installer::installEmbedded(ErrorRef &error, const char *alias, InstallerUI *ui) {
  const char *shown = alias ? alias : "";
  Installer *embedded = nullptr;
  for (int i = 0; i < embeddedInstallers.count && alias; ++i) {
    Installer *candidate = embeddedInstallers.items[i];
    if (candidate && candidate->name.c_str() && strcmp(candidate->name.c_str(), alias) == 0) {
      embedded = candidate;
      break;
    }
  }
  if (!embedded) {
    error = makeError(kInstallWhere, -1, "Could not find embedded installer with alias \"%s\"", shown);
    return;
  }
  embedded->setState(1);
  if (embedded->performInstallation(ui) != 0) {
    error = makeError(kInstallWhere, -1, "Problem with installing \"%s\"", shown);
    return;
  }
  embedded->setState(0);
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

void Installer::applyUninstallOverrides(Installer &other, const char *applicationName) {
  for (int overrides = description.FindTag("UninstallOverrides", -1); overrides >= 0;
       overrides = description.FindTag("UninstallOverrides", overrides)) {
    if (!isInstallationChild(description, overrides))
      continue;
    if (evaluateCondition(description.GetAttribute(overrides, "Condition")) <= 0)
      continue;
    DynArray<int> children;
    description.GetChildren(overrides, children);
    for (int i = 0; i < children.count; ++i) {
      int child = children.items[i];
      if (evaluateCondition(description.GetAttribute(child, "Condition")) <= 0)
        continue;
      const char *appList = description.GetAttribute(child, "AppList");
      if (appList && applicationName && !listNames(appList, applicationName))
        continue;
      const XmlTag *tag = description.tagAt(child);
      if (_stricmp(tag->name, "Variable") != 0)
        continue;
      const char *target = tag->text ? tag->text : "";
      const char *source = description.GetAttribute(child, "From");
      if (!source)
        source = target;
      char value[kPathBufferSize] = "";
      int found = resolveVariableReference(source, value, sizeof value);
      if (found == -1) {
        log->Print("WARNING: Trying to override uninstall variable with nonexisting variable name %s", source);
      } else if (found == -2) {
        log->Print("WARNING: Trying to override uninstall variable with a predefined one %s", source);
      } else {
        other.setVariable(target, value);
      }
    }
  }
}

int Installer::findEmbeddedInstallation(const char *alias) const {
  if (!alias)
    return -1;
  for (int i = 0; i < embeddedInstallers.count; ++i) {
    const Installer *embedded = embeddedInstallers.items[i];
    if (embedded && embedded->name.c_str() && strcmp(embedded->name.c_str(), alias) == 0)
      return i;
  }
  return -1;
}

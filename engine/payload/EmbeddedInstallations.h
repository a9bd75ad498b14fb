#pragma once

#include "foundation/ErrorChain.h"

#include <cstdint>
#include <memory>

class Installer;
class InstallerUI;
struct InMemoryInstallationEntry;

// The installations embedded in an installer's payload; Installer offers each operation.

// Makes a platform installer (Installer::createEmbeddedInstaller) for each InstallationBinary of
// the description.
void initEmbeddedInstallations(Installer &installer, ErrorRef &error);
// Initialises `child` from its part of the installer's payload; on success the child moves into
// the installer's embedded installers, on failure it stays with the caller.
void commonInitEmbeddedInstaller(Installer &installer, ErrorRef &error, std::unique_ptr<Installer> &child,
                                 const InMemoryInstallationEntry &entry, uint8_t flags);
// Installs, registers and finishes the embedded installation named `alias`.
void installEmbedded(Installer &installer, ErrorRef &error, const char *alias, InstallerUI *ui);
// Copies the variables that the installer's UninstallOverrides elements name into `other`.
void applyUninstallOverrides(Installer &installer, Installer &other, const char *applicationName);
// The index of the embedded installation named `alias` in getEmbeddedInstallers(); -1 when none is.
int findEmbeddedInstallation(const Installer &installer, const char *alias);

#pragma once

// Whether a run installs its product or is the uninstaller's, which replays the product's
// action log. The installer knows it from its start; the owners it hands it to choose by it.
enum class RunMode { kInstallation, kUninstallation };

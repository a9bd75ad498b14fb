#pragma once

#include "engine/MainProcedureContext.h"
#include "foundation/ErrorChain.h"

// The installation run: payload, description, dialog sequence.
ErrorRef installationMain(MainProcedureContext *context);
// The uninstallation run from an action log (parent start or child replay).
ErrorRef uninstallationMain(MainProcedureContext *context);
// Signals "KeshUninstallerEnd" for an installer that waits on this run.
void signalUninstallerEnd();

#pragma once

#include "engine/procedures/MainProcedureContext.h"
#include "foundation/ErrorChain.h"

// The part of the installation start-up that the graphical front end runs on a worker: the
// payload tables, the embedded installations and the whole description.
ErrorRef fullInstallerInitialization(MainProcedureContext *context);

#pragma once

#include "engine/procedures/MainProcedureContext.h"
#include "foundation/ErrorChain.h"

class Installer;
class InstallerUI;

// The part of the installation start-up that the graphical front end runs on a worker: the
// payload tables, the embedded installations and the whole description.
ErrorRef fullInstallerInitialization(MainProcedureContext *context);

// Runs the front end's pages once the description is read (startUI, then finishUI); the
// result of startUI, logged when it is not 0.
int runFrontEnd(Installer *installer, InstallerUI *ui);

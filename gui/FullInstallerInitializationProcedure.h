#pragma once

#include "foundation/ErrorChain.h"
#include "foundation/ThreadManager.h"

struct MainProcedureContext;
class PConsole;

// Command event id (wxEVT_TEXT) that the initialisation worker posts to the application.
enum : int { ID_INIT_DONE = 4312 };

// Reads the whole installation on a worker thread and posts ID_INIT_DONE to the application
// when done; the result is stored before the event is posted and read only by its handler.
class FullInstallerInitializationProcedure : public KUtils::ThreadProcedure {
public:
  FullInstallerInitializationProcedure(MainProcedureContext *context, PConsole *log) : context(context), log(log) {}
  ~FullInstallerInitializationProcedure() override = default;

  void run(void *userData) override;
  const char *getName() override { return "FullInstallerInitializationProcedure"; }

  MainProcedureContext *context;
  PConsole *log;
  ErrorRef result;
};

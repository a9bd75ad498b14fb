/*
 * Stores the initialisation's result before queuing the completion event, which the main loop
 * handles instead of this thread.
 */
#include "gui/FullInstallerInitializationProcedure.h"

#include "engine/procedures/FullInitialization.h"

#include <wx/app.h>
#include <wx/event.h>

void FullInstallerInitializationProcedure::run(void *) {
  result = fullInstallerInitialization(context);
  wxCommandEvent done(wxEVT_TEXT, ID_INIT_DONE);
  if (wxTheApp)
    wxTheApp->AddPendingEvent(done);
}

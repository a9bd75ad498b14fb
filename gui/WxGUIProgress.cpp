// Progress, status, details and the task list of the graphical front end.
#include "gui/WxGUI.h"

#include "engine/Installer.h"
#include "gui/FrontEndBlocks.h"
#include "gui/MainFrame.h"

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

int WxGUI::setProgress(int value) {
  if (pageProgressBar)
    pageProgressBar->setValue(value);
  return 0;
}

int WxGUI::setStatusText(const char *text) {
  if (statusText)
    statusText->SetLabel(wxString::FromUTF8(text ? text : ""));
  return 0;
}

// Lines collect in detailsBuffer, one newline per call, and reach the control only when flush is
// set. Null text with flush writes out what is waiting. Without a details control the text is
// dropped, not kept for later.
int WxGUI::addDetailsText(const char *text, bool flush) {
  if (!detailsText)
    return 0;
  if (text) {
    detailsBuffer.append(text);
    detailsBuffer.append("\n");
  }
  if (flush && detailsBuffer.length() > 0) {
    detailsText->AppendText(wxString::FromUTF8(detailsBuffer.c_str()));
    detailsText->ShowPosition(detailsText->GetLastPosition());
    detailsBuffer.clear();
  }
  return 0;
}

void WxGUI::clearDetails() {
  if (detailsText)
    detailsText->Clear();
}

// Yields to the toolkit only if more than 64 ms have passed since the last turn, so callers may
// call it from tight loops. Handlers run by Yield can end up here again, and insidePendingEvents
// stops that nesting.
void WxGUI::processPendingEvents() {
  if (pendingEventsWatch.Time() <= 64)
    return;
  pendingEventsWatch.Start();
  if (insidePendingEvents)
    return;
  insidePendingEvents = true;
  if (wxTheApp)
    wxTheApp->Yield(true);
  insidePendingEvents = false;
}

int WxGUI::updateUI() {
  processPendingEvents();
  return 0;
}

// The first list control named TaskList is used, searched in the order main, sub, kept elements.
// Row j of taskRows belongs to item j of that list, and every row with a matching name is updated.
int WxGUI::setTaskStatus(const char *task, const char *text, int state) {
  if (!frame || !task)
    return 0;
  wxListCtrl *list = nullptr;
  for (DynArray<PageElement> *elements : {&frame->mainElements, &frame->subElements, &frame->keptElements}) {
    for (int i = 0; i < elements->count && !list; ++i) {
      PageElement &entry = elements->items[i];
      if (entry.control && _stricmp(entry.name, "TaskList") == 0)
        list = dynamic_cast<wxListCtrl *>(entry.control);
    }
    if (list)
      break;
  }
  if (!list)
    return 0;
  const bool custom = installer && installer->usesCustomColours();
  for (int j = 0; j < frame->taskRows.count; ++j) {
    PageTask &row = frame->taskRows.items[j];
    if (_stricmp(row.name, task) != 0)
      continue;
    row.state = state;
    // The row's state is already stored, so a list with fewer items than taskRows only misses the
    // display.
    if (j >= list->GetItemCount())
      continue;
    // The last argument is the image index of the item, so state also picks the icon.
    list->SetItem(j, 0, wxString::FromUTF8(text ? text : ""), state);
    wxColour colour;
    if (custom) {
      // Red sits in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
      uint32_t value = installer->getThemeColour(state == 4 ? 11 : 10);
      colour = wxColour(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
    } else {
      colour = wxSystemSettings::GetColour(state == 4 ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
    }
    list->SetItemTextColour(j, colour);
  }
  return 0;
}

int WxGUI::clearTaskList() {
  if (frame)
    frame->taskRows.clear();
  return 0;
}

void WxGUI::setWindowState(int state) {
  if (!frame)
    return;
  switch (state) {
  case 1:
    frame->Show(true);
    frame->Update();
    frame->Refresh(true);
    break;
  case 2:
    frame->Hide();
    break;
  case 3:
    frame->Iconize(true);
    break;
  case 4:
    frame->Maximize(false);
    break;
  default:
    break;
  }
}

/*
 * Pairs a native radio button created without text with a child label that shows the text, and
 * makes the two act as one. The constructor measures the text, sizes the button to hold both and
 * then makes the label; resizing, enabling and tooltips reach it from then on. A click on the
 * label sets the button and queues a command for notifyWindow.
 */
#include "gui/controls/CustomRadioButton.h"

#include "gui/ScreenScale.h"
#include "gui/controls/CustomStaticText.h"

#include <wx/dcclient.h>

wxCustomRadioButton::wxCustomRadioButton(wxWindow *notify, wxWindow *parent, int id, const wxString &text,
                                         const wxPoint &position, const wxSize &size, long style,
                                         const wxColour &labelColour, uint32_t disabledColour)
    : notifyWindow(notify) {
  // The empty text makes GetSize below give the bare button's size. The label is still null here,
  // so an override that runs before it exists has to check it.
  Create(parent, id, wxString(), position, wxDefaultSize, style, wxDefaultValidator, "radioButton");
  wxCoord textWidth = 0;
  wxCoord textHeight = 0;
  {
    wxClientDC dc(parent);
    dc.SetFont(parent->GetFont());
    dc.GetTextExtent(text, &textWidth, &textHeight);
  }
  wxSize own = GetSize();
  int gap = scaled(3);
  // A bare button 13 wide, a text of 80 and a gap of 3 give 13 + 80 + 6 = 99, with the label at
  // 16.
  int width = size.x < 0 ? own.x + textWidth + 2 * gap : size.x;
  int height = size.y < 0 ? own.y : size.y;
  labelOffset = wxPoint(own.x + gap, 0);
  SetSize(position.x, position.y, width, height, wxSIZE_AUTO);
  label = createStaticText(true, this, id, text, labelOffset, wxDefaultSize, 0, disabledColour);
  if (labelColour.IsOk())
    label->SetForegroundColour(labelColour);
  label->Bind(wxEVT_LEFT_UP, &wxCustomRadioButton::onLabelClick, this, id);
}

void wxCustomRadioButton::DoSetSize(int x, int y, int width, int height, int sizeFlags) {
  wxSize labelSize = label ? label->GetSize() : wxSize();
  wxRadioButton::DoSetSize(x, y, width, height, sizeFlags);
  if (label)
    label->SetSize(labelOffset.x, labelOffset.y, labelSize.x, labelSize.y, sizeFlags);
}

bool wxCustomRadioButton::Enable(bool enable) {
  if (label)
    label->Enable(enable);
  return wxRadioButton::Enable(enable);
}

void wxCustomRadioButton::setToolTipText(const wxString &text) {
  if (label)
    label->SetToolTip(text);
  SetToolTip(text);
}

void wxCustomRadioButton::onLabelClick(wxMouseEvent &event) {
  // The label's native window is never disabled, so the button's state decides.
  if (!IsEnabled())
    return;
  SetValue(true);
  if (!notifyWindow)
    return;
  // SetValue sends no event itself, so one is queued; its handler runs later and finds the button
  // already set.
  wxCommandEvent command(wxEVT_RADIOBUTTON, event.GetId());
  notifyWindow->GetEventHandler()->AddPendingEvent(command);
}

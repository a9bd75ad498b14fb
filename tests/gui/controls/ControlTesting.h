#pragma once

#include "gui/controls/CustomControl.h"
#include "tests/gui/ToolkitSession.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/image.h>

#include <functional>

namespace guitest {

// Colour values in the description's form, red in the lowest byte.
constexpr int colourValue(int red, int green, int blue, int alpha = 255) {
  return (alpha << 24) | (blue << 16) | (green << 8) | red;
}

// What `draw` paints into a bitmap of the size, pre-filled with a marker colour.
inline wxImage renderInto(const wxSize &size, const std::function<void(wxDC &)> &draw,
                          const wxColour &marker = wxColour(1, 2, 3)) {
  wxBitmap bitmap(size.x, size.y, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(marker));
    dc.Clear();
    // The toolkit's Clear of a paint uses the background brush it finds: the control's own
    // paint code selects what it needs.
    dc.SetBackground(wxBrush(*wxWHITE));
    draw(dc);
  }
  return bitmap.ConvertToImage();
}

// An owner-drawn control's look in its current state, through its paint code.
inline wxImage render(wxCustomControl &control) {
  return renderInto(control.size, [&](wxDC &dc) { control.paint(dc); });
}

// Sends a mouse event of the type to the control as the toolkit would.
inline void sendMouse(wxWindow *window, wxEventType type, bool leftDown = false) {
  wxMouseEvent event(type);
  event.SetId(window->GetId());
  event.SetEventObject(window);
  event.SetLeftDown(leftDown);
  window->GetEventHandler()->ProcessEvent(event);
}

// Sends a key-down event; true when some handler skipped it on its way.
inline bool sendKey(wxWindow *window, int keyCode, bool alt = false) {
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.SetId(window->GetId());
  event.SetEventObject(window);
  event.m_keyCode = keyCode;
  event.SetAltDown(alt);
  return !window->GetEventHandler()->ProcessEvent(event);
}

// Counts the command events of a type that reach a window, by id.
class CommandCounter {
public:
  CommandCounter(wxWindow *window, const wxEventTypeTag<wxCommandEvent> &type) : window_(window), type_(type) {
    window_->Bind(type_, &CommandCounter::onCommand, this);
  }
  ~CommandCounter() { window_->Unbind(type_, &CommandCounter::onCommand, this); }
  int count = 0;
  int lastId = 0;

private:
  void onCommand(wxCommandEvent &event) {
    ++count;
    lastId = event.GetId();
  }
  wxWindow *window_;
  wxEventTypeTag<wxCommandEvent> type_;
};

} // namespace guitest

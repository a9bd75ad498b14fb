/*
 * Provides the shared behaviour of controls that draw themselves. Window events update the focus,
 * hover and pressed flags, and most changes call repaint, which leads at once through onPaint to
 * the subclass's paint. Mouse release, Space and Return all end in sendCommand, which queues a
 * button command for the parent. Colours are flattened against the parent's background in the
 * constructor, so later changes of that background do not reach them. showMnemonics is shared by
 * all controls.
 */
#include "gui/controls/CustomControl.h"

#include "engine/description/ColourTheme.h"
#include "gui/ScreenScale.h"
#include "gui/controls/ColourFunctions.h"

#include <wx/dcbuffer.h>
#include <wx/event.h>

#include <windows.h>

#include <algorithm>

bool wxCustomControl::showMnemonics = false;

wxCustomControl::wxCustomControl(wxWindow *parentWindow, int controlId, const wxString &label,
                                 const wxPoint &controlPosition, const wxSize &controlSize, const int *normalColours,
                                 const int *activeColours, long style, int bits, const wxFont *labelFont) {
  wxPanel::Create(parentWindow, controlId, controlPosition, controlSize, style, "panel");
  position = controlPosition;
  size = controlSize;
  styleBits = bits;
  parent = parentWindow;
  id = controlId;
  // parentBackground reads parent, so this has to come after the assignment above.
  wxColour under = parentBackground();
  if (activeColours) {
    activeBackground = flattenColour(static_cast<uint32_t>(activeColours[0]), under);
    activeForeground = flattenColour(static_cast<uint32_t>(activeColours[1]), under);
  }
  if (normalColours) {
    background = flattenColour(static_cast<uint32_t>(normalColours[0]), under);
    foreground = flattenColour(static_cast<uint32_t>(normalColours[1]), under);
  }

  Bind(wxEVT_PAINT, &wxCustomControl::onPaint, this);
  Bind(wxEVT_SET_FOCUS, &wxCustomControl::onSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &wxCustomControl::onKillFocus, this);
  Bind(wxEVT_ENTER_WINDOW, &wxCustomControl::onEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &wxCustomControl::onLeave, this);
  Bind(wxEVT_KEY_DOWN, &wxCustomControl::onKey, this);
  Bind(wxEVT_KEY_UP, &wxCustomControl::onKeyUp, this);
  Bind(wxEVT_LEFT_DOWN, &wxCustomControl::onLeftDown, this, controlId);
  Bind(wxEVT_LEFT_UP, &wxCustomControl::onLeftUp, this, controlId);

  splitLabel(label);
  // The mnemonic display is left as it is: other controls may be showing their mnemonics
  // while Alt is held, and a new control must not hide them.
  if (labelFont)
    font = *labelFont;
  else if (parentWindow)
    font = parentWindow->GetFont();
  else
    font = GetFont();
}

wxCustomControl::~wxCustomControl() = default;

// Only the first ampersand counts: "Sa&ve" becomes "Sa", "v" and "e" with the text "Save", and
// "A&&B" is shown as "A&B" with "&" as its mnemonic.
void wxCustomControl::splitLabel(const wxString &label) {
  int ampersand = label.Find('&');
  if (ampersand == wxNOT_FOUND) {
    hasMnemonic = false;
    text = label;
    textBefore.clear();
    mnemonic.clear();
    textAfter.clear();
    return;
  }
  hasMnemonic = true;
  size_t at = static_cast<size_t>(ampersand);
  textBefore = label.Left(at);
  mnemonic = label.Mid(at + 1, 1);
  // With the ampersand last or next to last nothing follows the mnemonic; the test keeps Mid from
  // starting beyond the end.
  textAfter = at + 2 <= label.length() ? label.Mid(at + 2) : wxString();
  text = textBefore + mnemonic + textAfter;
}

void wxCustomControl::SetLabel(const wxString &label) {
  splitLabel(label);
  repaint();
}

// Returns the requested state, unlike the toolkit's own Enable, which reports whether anything
// changed.
bool wxCustomControl::Enable(bool enable) {
  enabled = enable;
  wxPanel::Enable(enable);
  repaint();
  return enable;
}

wxColour wxCustomControl::parentBackground() const {
  return parent ? parent->GetBackgroundColour() : GetBackgroundColour();
}

void wxCustomControl::repaint() {
  Refresh(true);
  Update();
}

// The command is queued, not handled here, so the parent's handler runs after the current event
// handler of this control has returned. The queue keeps its own copy of the local event.
void wxCustomControl::sendCommand(int commandId) {
  if (!parent)
    return;
  wxCommandEvent command(wxEVT_BUTTON, commandId);
  parent->GetEventHandler()->AddPendingEvent(command);
}

bool wxCustomControl::MSWProcessMessage(WXMSG *message) {
  const MSG *msg = reinterpret_cast<const MSG *>(message);
  // Only Return aimed at this very window is taken. GetKeyState is negative while a key is down,
  // so Ctrl+Return goes on to the toolkit.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && msg->hwnd == GetHWND() && takesReturn() &&
      GetKeyState(VK_CONTROL) >= 0) {
    // A disabled control still swallows the key, so that Return does not fall through to the
    // default button.
    if (enabled)
      sendCommand(id);
    return true;
  }
  return wxPanel::MSWProcessMessage(message);
}

void wxCustomControl::onKeyDown(wxKeyEvent &event) {
  bool alt = event.AltDown();
  // Repaints the parent only when the Alt state changes; otherwise every repeated key press would
  // redraw the whole page.
  if (alt != showMnemonics) {
    showMnemonics = alt;
    if (parent)
      parent->Refresh(true);
  }
  switch (event.GetKeyCode()) {
  case WXK_SPACE:
    sendCommand(id);
    return;
  case WXK_LEFT:
  case WXK_UP:
    if (parent)
      Navigate(wxNavigationKeyEvent::IsBackward);
    return;
  case WXK_RIGHT:
  case WXK_DOWN:
    if (parent)
      Navigate(wxNavigationKeyEvent::IsForward);
    return;
  default:
    // Up through the parents to the frame's own key handling.
    event.Skip();
    // Key events do not climb to parent windows by default, so Skip alone would not get them past
    // this control.
    event.ResumePropagation(wxEVENT_PROPAGATE_MAX);
  }
}

void wxCustomControl::onPaint(wxPaintEvent &) {
  wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
  paint(dc);
  if (focused && enabled)
    paintFocusRing(dc);
}

namespace {

// Packs red into the lowest byte: red 0x10, green 0x20, blue 0x30 gives 0x302010.
int colourValue(const wxColour &colour) { return colour.Red() | colour.Green() << 8 | colour.Blue() << 16; }

} // namespace

void wxCustomControl::paintFocusRing(wxDC &dc) {
  // Of the text colour, black and white the one that stands out best from both the control's
  // own fill and the page around it.
  const int fill = colourValue(GetBackgroundColour());
  const int page = colourValue(parentBackground());
  const wxColour candidates[] = {GetForegroundColour(), foreground, *wxBLACK, *wxWHITE};
  wxColour ring = *wxBLACK;
  double best = 0;
  for (const wxColour &candidate : candidates) {
    const int value = colourValue(candidate);
    // A candidate is only as good as its weaker contrast: 7 against the fill but 2 against the
    // page scores 2 and loses to one with 4 against both.
    const double contrast = std::min(colourContrast(value, fill), colourContrast(value, page));
    // Earlier candidates are preferred, so a later one must be better by more than 0.5: after 4.0,
    // a 4.4 is passed over and a 4.6 wins.
    if (contrast > best + 0.5) {
      best = contrast;
      ring = candidate;
    }
  }
  const int width = std::max(1, scaled(1));
  wxPen pen(ring, width, wxPENSTYLE_DOT);
  dc.SetPen(pen);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  // A pen is centred on its line, so the inset grows with its width. Width 1 starts at 1 and width
  // 3 at 2; both leave one pixel free at the edge.
  dc.DrawRectangle(width / 2 + 1, width / 2 + 1, size.x - width - 1, size.y - width - 1);
}

void wxCustomControl::onSetFocus(wxFocusEvent &) {
  focused = true;
  repaint();
}

void wxCustomControl::onKillFocus(wxFocusEvent &) {
  focused = false;
  repaint();
}

// Reads the button from the event, because onLeave cleared pressed: dragging out and back with the
// button held shows the pressed look again.
void wxCustomControl::onEnter(wxMouseEvent &event) {
  hovered = true;
  pressed = event.LeftIsDown();
  repaint();
}

void wxCustomControl::onLeave(wxMouseEvent &) {
  hovered = false;
  pressed = false;
  repaint();
}

void wxCustomControl::onKey(wxKeyEvent &event) { onKeyDown(event); }

void wxCustomControl::onKeyUp(wxKeyEvent &) {}

void wxCustomControl::onLeftDown(wxMouseEvent &) {
  if (!pressed) {
    pressed = true;
    repaint();
  }
}

void wxCustomControl::onLeftUp(wxMouseEvent &event) {
  pressed = false;
  sendCommand(event.GetId());
}

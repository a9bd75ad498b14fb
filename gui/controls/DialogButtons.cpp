/*
 * Paints five kinds of button from the state, colours, text and font they inherit from
 * wxCustomControl. The constructors only pass their arguments on; the differences lie in the paint
 * methods. A paint clears the surface, draws one rectangle over the whole control with a pen and
 * brush chosen by state, and then puts the text or the dots on top. Nothing is kept between
 * paints, so a change of state shows at the next one.
 */
#include "gui/controls/DialogButtons.h"

#include "gui/ScreenScale.h"
#include "gui/controls/ColourFunctions.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// Measures with the font now set on the DC, so callers must set theirs first. A text wider than
// the control starts at a negative x and loses both ends about equally.
void drawCentred(wxDC &dc, const wxString &text, const wxSize &size) {
  wxCoord width = 0;
  wxCoord height = 0;
  dc.GetTextExtent(text, &width, &height);
  dc.DrawText(text, (size.x - width) / 2, (size.y - height) / 2);
}

// Works on a copy, so the control's own font keeps its underline setting.
wxFont underlined(const wxFont &font, bool underline) {
  wxFont copy(font);
  copy.SetUnderlined(underline);
  return copy;
}

} // namespace

wxDialogButton::wxDialogButton(wxWindow *parentWindow, int controlId, const wxString &label,
                               const wxPoint &controlPosition, const wxSize &controlSize, const int *normalColours,
                               const int *activeColours, long style, int bits, const wxFont *labelFont)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, labelFont) {}

void wxDialogButton::paint(wxDC &dc) {
  dc.Clear();
  // The pen is centred on the rectangle's edge, so about half its width falls outside the control
  // and is cut off: the 5 of a pressed button shows as roughly 2 to 3 pixels.
  if (enabled && (focused || pressed))
    dc.SetPen(wxPen(activeBackground, pressed ? 5 : 3));
  else
    dc.SetPen(*wxTRANSPARENT_PEN);
  // A pressed button goes back to the window background even under the pointer; the thicker border
  // then marks the press.
  dc.SetBrush(wxBrush(enabled && hovered && !pressed ? activeBackground : GetBackgroundColour()));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(font);
  if (!enabled)
    dc.SetTextForeground(foreground);
  else if (hovered)
    dc.SetTextForeground(activeForeground);
  else
    dc.SetTextForeground(GetForegroundColour());
  if (!(hasMnemonic && showMnemonics)) {
    drawCentred(dc, text, size);
    return;
  }
  // Measured apart, the parts lose the spacing between them; it is shared out again.
  wxCoord wholeWidth, wholeHeight, beforeWidth, beforeHeight, mnemonicWidth, mnemonicHeight, afterWidth, afterHeight;
  dc.GetTextExtent(text, &wholeWidth, &wholeHeight);
  dc.GetTextExtent(textBefore, &beforeWidth, &beforeHeight);
  dc.GetTextExtent(mnemonic, &mnemonicWidth, &mnemonicHeight);
  dc.GetTextExtent(textAfter, &afterWidth, &afterHeight);
  int joints = !textBefore.empty() && !textAfter.empty() ? 2 : 1;
  // With a whole width of 50 and parts of 20, 8 and 20, two pixels are left over, one for each
  // joint; in a control 100 wide the parts start at 25, 46 and 55. With no text on one side the
  // single joint takes the whole rest. Counting at least one joint also keeps the divisor above
  // zero.
  int gap = (wholeWidth - beforeWidth - mnemonicWidth - afterWidth) / joints;
  int gapBefore = textBefore.empty() ? 0 : gap;
  int gapAfter = textAfter.empty() ? 0 : gap;
  int y = (size.y - std::max({beforeHeight, mnemonicHeight, afterHeight})) / 2;
  int x = (size.x - beforeWidth - mnemonicWidth - afterWidth - gapBefore - gapAfter) / 2;
  dc.DrawText(textBefore, x, y);
  // Only the mnemonic is underlined, and the font changes after all the widths have been measured
  // with the plain one.
  dc.SetFont(underlined(font, true));
  x += gapBefore + beforeWidth;
  dc.DrawText(mnemonic, x, y);
  dc.SetFont(underlined(font, false));
  dc.DrawText(textAfter, x + gapAfter + mnemonicWidth, y);
}

wxSpecialDialogButton::wxSpecialDialogButton(wxWindow *parentWindow, int controlId, const wxString &label,
                                             const wxPoint &controlPosition, const wxSize &controlSize,
                                             const int *normalColours, const int *activeColours, long style, int bits,
                                             const wxFont *labelFont)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, labelFont) {}

void wxSpecialDialogButton::paint(wxDC &dc) {
  if (!parent)
    return;
  dc.Clear();
  wxColour under = parentBackground();
  if (enabled && hovered && !pressed)
    dc.SetPen(wxPen(activeBackground, 10));
  else
    dc.SetPen(*wxTRANSPARENT_PEN);
  wxColour fill = enabled && pressed ? activeBackground : background;
  // A disabled button keeps a fifth of its own colour and takes the rest from the parent's
  // background: a channel of 200 over 100 becomes 120. The text is blended the same way below.
  if (!enabled)
    fill = blendColours(background, under, 0.2f);
  dc.SetBrush(wxBrush(fill));
  dc.DrawRectangle(0, 0, size.x, size.y);
  if (styleBits & 1) {
    dc.SetPen(wxPen(*wxWHITE, 1));
    // The last pixel column and row are at size - 1. A line leaves out its end point and the next
    // one starts there, so the corners are closed.
    int right = size.x - 1;
    int bottom = size.y - 1;
    dc.DrawLine(0, 0, right, 0);
    dc.DrawLine(right, 0, right, bottom);
    dc.DrawLine(right, bottom, 0, bottom);
    dc.DrawLine(0, bottom, 0, 0);
  }
  dc.SetFont(font);
  dc.SetTextForeground(enabled ? foreground : blendColours(foreground, under, 0.2f));
  drawCentred(dc, text, size);
}

wxLinkStyledButton::wxLinkStyledButton(wxWindow *parentWindow, int controlId, const wxString &label,
                                       const wxPoint &controlPosition, const wxSize &controlSize,
                                       const int *normalColours, const int *activeColours, long style,
                                       const wxFont *labelFont)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      0, labelFont) {}

void wxLinkStyledButton::paint(wxDC &dc) {
  dc.Clear();
  wxWindow *toolkitParent = GetParent();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(toolkitParent ? toolkitParent->GetBackgroundColour()
                                    : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(underlined(font, true));
  // The focus, not the pointer, brings the active colour here. The normal state uses the window's
  // foreground and the disabled one the control's own.
  if (!enabled)
    dc.SetTextForeground(foreground);
  else if (focused)
    dc.SetTextForeground(activeForeground);
  else
    dc.SetTextForeground(GetForegroundColour());
  drawCentred(dc, text, size);
}

wxSpecialLinkButton::wxSpecialLinkButton(wxWindow *parentWindow, int controlId, const wxString &label,
                                         const wxPoint &controlPosition, const wxSize &controlSize,
                                         const int *normalColours, const int *activeColours, long style, int bits,
                                         const wxFont *labelFont)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, labelFont) {}

void wxSpecialLinkButton::paint(wxDC &dc) {
  if (!parent)
    return;
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(parentBackground()));
  dc.DrawRectangle(0, 0, size.x, size.y);
  // A link looks like one whether the pointer is on it or not; the pointer brings its active colour.
  dc.SetFont(underlined(font, true));
  // A disabled link keeps the plain foreground, as does one whose active colour is not valid.
  dc.SetTextForeground(enabled && (hovered || focused) && activeForeground.IsOk() ? activeForeground : foreground);
  drawCentred(dc, text, size);
}

wxBrowseButton::wxBrowseButton(wxWindow *parentWindow, int controlId, const wxString &label,
                               const wxPoint &controlPosition, const wxSize &controlSize, const int *normalColours,
                               const int *activeColours, long style, int bits)
    : wxCustomControl(parentWindow, controlId, label, controlPosition, controlSize, normalColours, activeColours, style,
                      bits, nullptr) {}

void wxBrowseButton::paint(wxDC &dc) {
  dc.Clear();
  // The active background frames a hovered button and fills a pressed one, never both.
  if (hovered && !pressed)
    dc.SetPen(wxPen(activeBackground, scaled(5)));
  else
    dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(pressed ? activeBackground : background));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(foreground));
  // At scale 1 in a control 40 by 20 the dots start at x 11, 18 and 25 and at y 8, each 4 wide
  // with 3 between them. The label is not drawn.
  int radius = scaled(2);
  int diameter = 2 * radius;
  int gap = scaled(3);
  int centre = size.x / 2;
  int y = size.y / 2 - radius;
  dc.DrawEllipse(centre - radius, y, diameter, diameter);
  dc.DrawEllipse(centre - diameter - gap - radius, y, diameter, diameter);
  dc.DrawEllipse(centre + radius + gap, y, diameter, diameter);
}

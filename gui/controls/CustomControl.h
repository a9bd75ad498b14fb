#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/string.h>

class wxDC;
class wxKeyEvent;
class wxMouseEvent;
class wxFocusEvent;
class wxPaintEvent;

// Base of the owner-drawn push-button-like controls: a panel that paints itself completely
// (double-buffered, through `paint`), keeps its focus, hover, pressed and enabled state, and
// reports a click or Space to its parent as a posted wxEVT_BUTTON command with its id. The
// creator owns it through the window tree of `parent`.
class wxCustomControl : public wxPanel {
public:
  // normalColours = {background, foreground}, activeColours = {active background, active
  // foreground}, each 0xAABBGGRR and laid over the parent's background once, here; null leaves
  // those colours invalid. Without a font the parent's font is used.
  wxCustomControl(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                  const int *normalColours, const int *activeColours, long style, int styleBits, const wxFont *font);
  ~wxCustomControl() override;

  // Splits the label at its first "&" as the constructor does, then repaints.
  void SetLabel(const wxString &label) override;
  // Records the state, lets the toolkit enable or disable the window, repaints; returns `enable`.
  bool Enable(bool enable = true) override;

  // Posts a wxEVT_BUTTON command with the id to the parent's pending-event queue.
  virtual void sendCommand(int commandId);
  // Alt shows or hides the mnemonics of every control; Space clicks; the arrows move the focus;
  // other keys travel up to the frame.
  virtual void onKeyDown(wxKeyEvent &event);
  // Draws the whole control in its current look, using `size`.
  virtual void paint(wxDC &dc) = 0;
  // A dotted frame inside the edge, in a colour that stands out, while the control has the focus.
  void paintFocusRing(wxDC &dc);
  // Whether Return on the focused control presses it (a button, a link) rather than the page's
  // default button (a check box, a radio button).
  virtual bool takesReturn() const { return true; }
  // Return for a control that takes it presses the control: the dialog navigation of a window
  // with native buttons would press the default one (Next, which may start the copy).
  bool MSWProcessMessage(WXMSG *message) override;

  // Refresh (with background erase) and Update at once.
  void repaint();
  // The parent's background colour as it is now (the control's own without a parent).
  wxColour parentBackground() const;

  // True while Alt is held, as last seen by any control's key handler.
  static bool showMnemonics;

  bool focused = false;
  bool hovered = false;
  bool pressed = false;
  wxPoint position;
  // All painting uses this size, not the window's current one.
  wxSize size;
  bool hasMnemonic = false;
  // The label as shown, without the "&".
  wxString text;
  wxString textBefore;
  wxString mnemonic;
  wxString textAfter;
  wxFont font;
  // For the subclass's looks; bit 0 asks the alternative dialog button for a white frame.
  int styleBits = 0;
  bool enabled = true;
  wxColour background;
  wxColour foreground;
  wxColour activeBackground;
  wxColour activeForeground;
  // Not owned.
  wxWindow *parent = nullptr;
  int id = 0;

private:
  void splitLabel(const wxString &label);
  void onPaint(wxPaintEvent &event);
  void onSetFocus(wxFocusEvent &event);
  void onKillFocus(wxFocusEvent &event);
  void onEnter(wxMouseEvent &event);
  void onLeave(wxMouseEvent &event);
  void onKey(wxKeyEvent &event);
  void onKeyUp(wxKeyEvent &event);
  void onLeftDown(wxMouseEvent &event);
  void onLeftUp(wxMouseEvent &event);
};

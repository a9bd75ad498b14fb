#pragma once

#include "gui/controls/CustomControl.h"

// The owner-drawn page buttons; they differ from wxCustomControl only in their looks. The
// window background and foreground are the colours the creator set on the control itself.

// A push button: a border in the active background while focused or pressed, filled while
// hovered, the mnemonic underlined while Alt is held.
class wxDialogButton : public wxCustomControl {
public:
  wxDialogButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                 const int *normalColours, const int *activeColours, long style, int styleBits, const wxFont *font);
  void paint(wxDC &dc) override;
};

// The alternative push button: a wide frame while hovered, faded when disabled, an optional white
// one-pixel frame (style bit 0), never an underlined mnemonic.
class wxSpecialDialogButton : public wxCustomControl {
public:
  wxSpecialDialogButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                        const int *normalColours, const int *activeColours, long style, int styleBits,
                        const wxFont *font);
  void paint(wxDC &dc) override;
};

// A button drawn as an underlined link on the parent's background.
class wxLinkStyledButton : public wxCustomControl {
public:
  wxLinkStyledButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                     const int *normalColours, const int *activeColours, long style, const wxFont *font);
  void paint(wxDC &dc) override;
};

// The alternative link: underlined only while hovered, the same in every other state.
class wxSpecialLinkButton : public wxCustomControl {
public:
  wxSpecialLinkButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                      const int *normalColours, const int *activeColours, long style, int styleBits,
                      const wxFont *font);
  void paint(wxDC &dc) override;
};

// The browse button of the directory fields: three dots.
class wxBrowseButton : public wxCustomControl {
public:
  wxBrowseButton(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                 const int *normalColours, const int *activeColours, long style, int styleBits);
  void paint(wxDC &dc) override;
};

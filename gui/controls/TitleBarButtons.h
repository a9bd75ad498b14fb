#pragma once

#include "gui/controls/CustomControl.h"

#include <memory>

#include <wx/bitmap.h>

// An owner-drawn button of a frameless page that shows a pixel-drawn symbol on a flat
// background. Its four looks are rendered once by createBitmaps; painting copies one of them.
class TitleBarButtonBase : public wxCustomControl {
public:
  enum State : int { kDisabled = 0, kNormal = 1, kHover = 2, kPressed = 3 };

  TitleBarButtonBase(wxWindow *parent, int id, const wxString &label, const wxPoint &position, const wxSize &size,
                     const int *normalColours, const int *activeColours, long style, int styleBits);
  ~TitleBarButtonBase() override;

  // Renders the four looks; the creator calls it once after construction (and may again to
  // rebuild them after the parent's background changed).
  void createBitmaps();
  // The bitmap of the current state at (0, 0); nothing before createBitmaps.
  void paint(wxDC &dc) override;
  // Renders one state's look into `slot`, replacing what was there.
  virtual void paintIcon(int state, std::unique_ptr<wxBitmap> &slot) = 0;

  // The state that paint shows now.
  int currentState() const;

  std::unique_ptr<wxBitmap> bitmaps[4];

protected:
  // The state's background filled in, and the symbol colour (faded when disabled).
  wxImage stateImage(int state, wxColour &symbol) const;
};

// A left arrow: back to the previous page.
class wxBackButton : public TitleBarButtonBase {
public:
  using TitleBarButtonBase::TitleBarButtonBase;
  void paintIcon(int state, std::unique_ptr<wxBitmap> &slot) override;
};

// A cross: close.
class wxExitButton : public TitleBarButtonBase {
public:
  using TitleBarButtonBase::TitleBarButtonBase;
  void paintIcon(int state, std::unique_ptr<wxBitmap> &slot) override;
};

// A bar: minimise.
class wxIconizeButton : public TitleBarButtonBase {
public:
  using TitleBarButtonBase::TitleBarButtonBase;
  void paintIcon(int state, std::unique_ptr<wxBitmap> &slot) override;
};

#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/html/htmlwin.h>

// The toolkit's HTML view painted through a back buffer erased with the window's background
// colour; the separate background erase is suppressed.
class wxCustomHtmlWindow : public wxHtmlWindow {
public:
  wxCustomHtmlWindow(wxWindow *parent, int id, const wxPoint &position, const wxSize &size, long style,
                     const wxString &name);
  ~wxCustomHtmlWindow() override;

  // A document shows no sign of the focus: Tab passes it by.
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Made at the first paint at the client size; dropped by every size event.
  std::unique_ptr<wxBitmap> backBuffer;

private:
  void onPaint(wxPaintEvent &event);
  void onSize(wxSizeEvent &event);
};

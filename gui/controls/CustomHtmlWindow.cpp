#include "gui/controls/CustomHtmlWindow.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/html/htmlcell.h>

namespace {
// Pixels per scroll unit of the toolkit's HTML window.
const int kScrollStep = 16;
} // namespace

wxCustomHtmlWindow::wxCustomHtmlWindow(wxWindow *parent, int id, const wxPoint &position, const wxSize &size,
                                       long style, const wxString &name)
    : wxHtmlWindow(parent, id, position, size, style, name) {
  Bind(
      wxEVT_ERASE_BACKGROUND, [](wxEraseEvent &) {}, id);
  Bind(wxEVT_PAINT, &wxCustomHtmlWindow::onPaint, this, id);
  Bind(wxEVT_SIZE, &wxCustomHtmlWindow::onSize, this, id);
}

wxCustomHtmlWindow::~wxCustomHtmlWindow() = default;

void wxCustomHtmlWindow::onSize(wxSizeEvent &event) {
  backBuffer.reset();
  // The toolkit's own size handling of the HTML window runs after this.
  event.Skip();
}

void wxCustomHtmlWindow::onPaint(wxPaintEvent &) {
  wxPaintDC dc(this);
  if (!m_Cell)
    return;
  int viewX = 0;
  int viewY = 0;
  GetViewStart(&viewX, &viewY);
  wxRect box = GetUpdateRegion().GetBox();
  wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0)
    return;
  if (!backBuffer) {
    backBuffer.reset(new wxBitmap(client.x, client.y));
    // A memory DC fits every font to its bitmap's PPI: at the screen's, the page is drawn in the
    // type it was laid out in (at 96 it came out small, with wide gaps between the words).
    backBuffer->SetScaleFactor(GetDPI().y > 0 ? GetDPI().y / 96.0 : 1.0);
  }
  wxMemoryDC memory;
  memory.SelectObject(*backBuffer);
  memory.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
  memory.Clear();
  PrepareDC(memory);
  memory.SetMapMode(wxMM_TEXT);
  memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  wxHtmlRenderingInfo info;
  wxDefaultHtmlRenderingStyle style;
  info.SetSelection(m_selection);
  info.SetStyle(&style);
  int top = viewY * kScrollStep + box.y;
  m_Cell->Draw(memory, 0, 0, top, top + box.height - 1, info);
  memory.SetDeviceOrigin(0, 0);
  dc.Blit(0, box.y, client.x, box.height, &memory, 0, box.y);
}

// The pages of the sample and of a frameless themed product at the scale measured on this
// screen, checked from the toolkit's own geometry: no control leaves the page, none overlaps
// another, no text is cut. The test run's screen has 96 DPI; tests/gui/scaled-layout.sh runs
// these tests again at 120, 144 and 192 DPI.
#include "tests/gui/WindowTestSupport.h"

#include "engine/description/ColourTheme.h"
#include "gui/controls/DialogButtons.h"
#include "gui/controls/OwnerDrawnToggles.h"
#include "gui/controls/TitleBarButtons.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/html/htmlcell.h>
#include <wx/html/htmlwin.h>
#include <wx/listctrl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using guitest::pixelAt;
using guitest::Rgb;
using guitest::saveScreenshot;
using guitest::windowPixels;
using windowtest::WindowTest;

namespace {

std::string describe(wxWindow *window) {
  wxRect r = window->GetRect();
  return std::string(wxString(window->GetClassInfo()->GetClassName()).utf8_str().data()) + " \"" +
         window->GetLabel().utf8_str().data() + "\" at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
         std::to_string(r.width) + "x" + std::to_string(r.height);
}

// The height the text needs when the system wraps it at the width, in the window's font.
int wrappedHeight(wxWindow *window, const wxString &text, int width) {
  HWND handle = static_cast<HWND>(window->GetHWND());
  HDC dc = GetDC(handle);
  HGDIOBJ old = SelectObject(dc, static_cast<HFONT>(window->GetFont().GetHFONT()));
  RECT box = {0, 0, width, 0};
  std::wstring wide = text.ToStdWstring();
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(handle, dc);
  return box.bottom - box.top;
}

wxSize labelExtent(wxWindow *window) {
  wxString label = window->GetLabel();
  label.Replace("&", "");
  return window->GetTextExtent(label);
}

// The extent of an owner-drawn control's text, all of its lines, in the font it paints with.
wxSize paintedExtent(wxCustomControl *control) {
  wxClientDC dc(control);
  dc.SetFont(control->font.IsOk() ? control->font : control->GetFont());
  wxCoord width = 0, height = 0;
  dc.GetMultiLineTextExtent(control->text, &width, &height);
  return wxSize(width, height);
}

std::string payloadPath(const char *name) {
  return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/" + name);
}

class ScaledLayout : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char *expected = getenv("QUIRN_EXPECTED_DPI");
    if (expected) {
      ASSERT_EQ(screenDpi(), atoi(expected)) << "the private prefix's DPI is in force";
    }
  }
  // The sample's description alone, or the frameless themed product.
  void openSample() { ASSERT_NO_FATAL_FAILURE(open(measureScreenScale(), payloadPath("sample.bin"), true)); }
  void openThemed() { ASSERT_NO_FATAL_FAILURE(open(measureScreenScale(), payloadPath("themed.bin"), true)); }

  std::vector<wxWindow *> shownControls() {
    std::vector<wxWindow *> shown;
    for (wxWindow *child : frame()->panel->GetChildren())
      if (child->IsShown() && !child->IsTopLevel())
        shown.push_back(child);
    return shown;
  }

  // A keystroke in the text box of a variable that a field's condition names arranges the page's
  // fields again: they stay where the first layout put them (it once started them 5 units higher
  // when the first field sets no y).
  void typeKeepsEveryPlace(const char *fieldVariable) {
    std::vector<std::pair<wxWindow *, wxRect>> before;
    wxTextCtrl *edit = nullptr;
    const wxString value = wxString::FromUTF8(variable(fieldVariable));
    for (wxWindow *child : shownControls()) {
      before.emplace_back(child, child->GetRect());
      if (auto *box = dynamic_cast<wxTextCtrl *>(child))
        if (!box->IsMultiLine() && box->GetValue() == value)
          edit = box;
    }
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    edit->SetInsertionPointEnd();
    edit->WriteText("2");
    processEvents();
    ASSERT_EQ(variable(fieldVariable).back(), '2') << "the keystroke reached the field";
    for (const auto &entry : before)
      EXPECT_EQ(entry.first->GetRect(), entry.second) << describe(entry.first) << " moved";
  }

  // Every check of the shown page; the page's name in each failure.
  void checkPage(const std::string &page) {
    SCOPED_TRACE(page + " at scale " + std::to_string(dpiScale));
    wxPanel *panel = frame()->panel;
    const wxSize area = panel->GetClientSize();
    int W = 0, H = 0;
    frame()->getPageSize(&W, &H);
    EXPECT_EQ(area, wxSize(W, H)) << "the window holds the whole scaled page";
    EXPECT_EQ(frame()->GetClientSize(), area) << "the page fills the window";
    const std::vector<wxWindow *> shown = shownControls();
    ASSERT_GE(shown.size(), 3u);
    for (wxWindow *control : shown) {
      const wxRect r = control->GetRect();
      EXPECT_TRUE(wxRect(area).Contains(r)) << describe(control) << " leaves the page " << area.x << "x" << area.y;
      checkText(control);
      for (wxWindow *inner : control->GetChildren())
        if (inner->IsShown()) {
          EXPECT_TRUE(wxRect(control->GetClientSize()).Contains(inner->GetRect()))
              << describe(inner) << " leaves " << describe(control);
          checkText(inner);
        }
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
            << describe(shown[i]) << " overlaps " << describe(shown[j]);
  }
  // Labels, buttons, check boxes, radio buttons, text boxes, task rows and documents are large
  // enough for their text.
  void checkText(wxWindow *control) {
    const wxSize size = control->GetSize();
    if (auto *text = dynamic_cast<wxStaticText *>(control)) {
      if (text->GetLabel().empty())
        return;
      EXPECT_LE(wrappedHeight(text, text->GetLabel(), size.x), size.y) << describe(control) << " is cut";
    } else if (dynamic_cast<wxCheckBox *>(control)) {
      const wxSize needed = labelExtent(control);
      EXPECT_LE(needed.x + scaled(16), size.x) << describe(control) << " is cut";
      EXPECT_LE(needed.y, size.y) << describe(control) << " is cut";
    } else if (dynamic_cast<wxButton *>(control)) {
      const wxSize needed = labelExtent(control);
      EXPECT_LE(needed.x + 4, size.x) << describe(control) << " is cut";
      EXPECT_LE(needed.y + 4, size.y) << describe(control) << " is cut";
    } else if (auto *edit = dynamic_cast<wxTextCtrl *>(control)) {
      if (!edit->IsMultiLine()) {
        EXPECT_LE(edit->GetCharHeight(), edit->GetClientSize().y) << describe(control) << " is cut";
        EXPECT_LE(edit->GetTextExtent(edit->GetValue()).x, edit->GetClientSize().x) << describe(control) << " is cut";
      }
    } else if (auto *toggle = dynamic_cast<ToggleControlBase *>(control)) {
      // The label follows the picture: a radio button's circle takes a square of the control's
      // height, a check box's square is 36 units.
      const int picture = dynamic_cast<wxSpecialRadioButton *>(toggle) ? toggle->size.y : scaled(36);
      const wxSize needed = paintedExtent(toggle);
      EXPECT_LE(picture + needed.x, toggle->size.x) << describe(control) << " is cut";
      EXPECT_LE(needed.y, toggle->size.y) << describe(control) << " is cut";
      EXPECT_EQ(toggle->size, size) << describe(control) << " paints another size than it has";
    } else if (dynamic_cast<TitleBarButtonBase *>(control)) {
      EXPECT_GT(size.x, 0);
    } else if (auto *button = dynamic_cast<wxCustomControl *>(control)) {
      const wxSize needed = paintedExtent(button);
      EXPECT_LE(needed.x, size.x) << describe(control) << " is cut";
      EXPECT_LE(needed.y, size.y) << describe(control) << " is cut";
    } else if (auto *list = dynamic_cast<wxListCtrl *>(control)) {
      const wxRect inside(list->GetClientSize());
      for (int row = 0; row < list->GetItemCount(); ++row) {
        wxRect item;
        ASSERT_TRUE(list->GetItemRect(row, item));
        EXPECT_TRUE(inside.Contains(item))
            << describe(control) << " cuts its row " << row << " at " << item.y << "+" << item.height;
        EXPECT_LE(list->GetTextExtent(list->GetItemText(row)).x + item.height, inside.width)
            << describe(control) << " cuts the text of row " << row;
      }
    } else if (auto *html = dynamic_cast<wxHtmlWindow *>(control)) {
      ASSERT_NE(html->GetInternalRepresentation(), nullptr) << describe(control) << " shows no page";
      EXPECT_LE(html->GetInternalRepresentation()->GetWidth(), html->GetClientSize().x)
          << describe(control) << " is wider than its window";
    }
  }
};

} // namespace

// The scale is measured on the screen, so it grows at least with the screen's DPI (a memory
// device context, which always reports 96, once kept pages at 144 DPI at 1.08).
TEST_F(ScaledLayout, ScaleFollowsTheScreensDpi) {
  const char *expected = getenv("QUIRN_EXPECTED_DPI");
  const int dpi = expected ? atoi(expected) : 96;
  ASSERT_EQ(screenDpi(), dpi);
  EXPECT_GE(measureScreenScale(), dpi / 96.0);
  EXPECT_LT(measureScreenScale(), dpi / 96.0 * 1.5) << "the pages are not blown up beyond the fonts";
}

TEST_F(ScaledLayout, WelcomePageFitsItsWindow) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_EQ(pageName(), "Welcome");
  checkPage("Welcome");
}

TEST_F(ScaledLayout, OptionsPageFitsItsWindow) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  checkPage("Options");
}

TEST_F(ScaledLayout, ExitConfirmationFitsItsWindow) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  click("&Cancel");
  ASSERT_NE(button("&Yes"), nullptr);
  checkPage("exit confirmation");
}

// Each page of the themed product in turn, with what each page must show.
TEST_F(ScaledLayout, ThemedPagesFitTheirWindow) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  struct Page {
    const char *name;
    // A control of this kind is shown on the page.
    bool (*shows)(wxWindow *);
    const char *what;
  } const pages[] = {
      {"Welcome", [](wxWindow *w) { return dynamic_cast<wxStaticBitmap *>(w) != nullptr; }, "the grey picture"},
      {"Licence",
       [](wxWindow *w) {
         auto *rich = dynamic_cast<wxRichTextCtrl *>(w);
         return rich && rich->GetLastPosition() > 100;
       },
       "the RTF document"},
      {"Options", [](wxWindow *w) { return dynamic_cast<wxSpecialRadioButton *>(w) != nullptr; },
       "owner-drawn radio buttons"},
      // The summary shows its first sub-dialog.
      {"Prepare",
       [](wxWindow *w) {
         auto *list = dynamic_cast<wxListCtrl *>(w);
         return list && list->GetItemCount() == 4;
       },
       "the four tasks"},
  };
  for (const Page &page : pages) {
    ASSERT_EQ(pageName(), page.name);
    checkPage(page.name);
    bool found = false;
    for (wxWindow *control : shownControls())
      found = found || page.shows(control);
    EXPECT_TRUE(found) << page.name << " shows " << page.what;
    click("&Next");
  }
}

namespace {

int valueOf(const Rgb &rgb) { return rgb.red | rgb.green << 8 | rgb.blue << 16; }

// The colour most pixels of the area have (the control's background) and, of all its pixels, the
// contrast of the one that stands out most from it (the text's or the glyph's colour).
struct AreaColours {
  Rgb background{0, 0, 0};
  Rgb mark{0, 0, 0};
  double contrast = 1;
};

AreaColours measureArea(const wxImage &image, wxRect area) {
  area.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
  std::map<int, int> counts;
  for (int y = area.y; y < area.GetBottom() + 1; ++y)
    for (int x = area.x; x < area.GetRight() + 1; ++x)
      ++counts[valueOf(pixelAt(image, x, y))];
  AreaColours out;
  int most = 0;
  for (const auto &entry : counts)
    if (entry.second > most) {
      most = entry.second;
      out.background = Rgb{entry.first & 0xFF, (entry.first >> 8) & 0xFF, (entry.first >> 16) & 0xFF};
    }
  for (const auto &entry : counts) {
    double contrast = colourContrast(entry.first, valueOf(out.background));
    if (contrast > out.contrast) {
      out.contrast = contrast;
      out.mark = Rgb{entry.first & 0xFF, (entry.first >> 8) & 0xFF, (entry.first >> 16) & 0xFF};
    }
  }
  return out;
}

// The area of a control's text in the panel's pixels, and the least contrast it needs (4.5:1
// for text, 3:1 for a glyph); an empty area for a control that shows no text.
std::pair<wxRect, double> textArea(wxWindow *control) {
  wxRect r = control->GetRect();
  if (auto *text = dynamic_cast<wxStaticText *>(control))
    return {text->GetLabel().empty() ? wxRect() : r, 4.5};
  if (dynamic_cast<TitleBarButtonBase *>(control))
    return {r, 3.0};
  if (auto *toggle = dynamic_cast<ToggleControlBase *>(control)) {
    // The label right of the picture.
    const int picture = dynamic_cast<wxSpecialRadioButton *>(toggle) ? toggle->size.y : scaled(36);
    return {wxRect(r.x + picture, r.y, std::max(0, r.width - picture), r.height), 4.5};
  }
  if (auto *custom = dynamic_cast<wxCustomControl *>(control))
    return {custom->text.empty() ? wxRect() : r, 4.5};
  if (dynamic_cast<wxButton *>(control))
    return {r, 4.5};
  return {wxRect(), 0};
}

// "192dpi", or "192dpi-1024x768" on a screen of another size than the usual one.
std::string dpiName() {
  const char *expected = getenv("QUIRN_EXPECTED_DPI");
  const char *screen = getenv("QUIRN_XVFB_SCREEN");
  return std::string(expected ? expected : "96") + "dpi" + (screen && *screen ? std::string("-") + screen : "");
}

} // namespace

// Every text, button label and title-bar glyph of the themed pages stands out from what it is
// drawn on, measured in the window's pixels: 4.5:1 for text, 3:1 for glyphs (the theme leaves
// many colours unset; they once all fell back to white).
TEST_F(ScaledLayout, ThemedTextsStandOutFromTheirBackgrounds) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  for (const char *page : {"Welcome", "Licence", "Options", "Prepare"}) {
    ASSERT_EQ(pageName(), page);
    frame()->Refresh();
    frame()->Update();
    processEvents();
    const wxImage shot = windowPixels(frame()->panel);
    saveScreenshot(shot, ("themed-" + std::string(page) + "-" + dpiName() + ".png").c_str());
    int measured = 0;
    for (wxWindow *control : shownControls()) {
      const std::pair<wxRect, double> area = textArea(control);
      if (area.first.IsEmpty())
        continue;
      ++measured;
      const AreaColours colours = measureArea(shot, area.first);
      EXPECT_GE(colours.contrast, area.second)
          << page << ": " << describe(control) << " shows " << colours.mark << " on " << colours.background;
    }
    EXPECT_GE(measured, 3) << page;
    click("&Next");
  }
}

namespace {

// The word cells of an HTML document, in document order.
void collectWords(const wxHtmlCell *cell, std::vector<const wxHtmlCell *> &words) {
  for (; cell; cell = cell->GetNext()) {
    if (const wxHtmlCell *child = cell->GetFirstChild())
      collectWords(child, words);
    else if (dynamic_cast<const wxHtmlWordCell *>(cell))
      words.push_back(cell);
  }
}

} // namespace

// The themed Welcome page's HTML document is drawn in the type it was laid out in: each word's
// ink fills the width the layout gave it (drawn in 96-DPI type at a higher DPI, the words came out
// small, with wide gaps between them).
TEST_F(ScaledLayout, ThemedHtmlWordsFillTheirLaidOutWidth) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  wxHtmlWindow *html = nullptr;
  for (wxWindow *control : shownControls())
    if (auto *found = dynamic_cast<wxHtmlWindow *>(control))
      html = found;
  ASSERT_NE(html, nullptr);
  ASSERT_NE(html->GetInternalRepresentation(), nullptr);
  html->Refresh();
  html->Update();
  processEvents();
  const wxImage shot = windowPixels(html);
  saveScreenshot(shot, ("themed-html-" + dpiName() + ".png").c_str());
  const wxColour back = html->GetBackgroundColour();
  auto ink = [&](int x, int y) {
    const Rgb p = pixelAt(shot, x, y);
    return std::abs(p.red - back.Red()) + std::abs(p.green - back.Green()) + std::abs(p.blue - back.Blue()) > 90;
  };
  std::vector<const wxHtmlCell *> words;
  collectWords(html->GetInternalRepresentation(), words);
  int viewX = 0, viewY = 0;
  html->GetViewStart(&viewX, &viewY);
  int unitX = 1, unitY = 1;
  html->GetScrollPixelsPerUnit(&unitX, &unitY);
  long laidOut = 0, inked = 0;
  int measured = 0;
  for (const wxHtmlCell *word : words) {
    const wxPoint at = word->GetAbsPos() - wxPoint(viewX * unitX, viewY * unitY);
    const wxRect cell(at, wxSize(word->GetWidth(), word->GetHeight()));
    // Whole words of some length, inside the window.
    if (word->GetWidth() < scaled(24) || !wxRect(0, 0, shot.GetWidth(), shot.GetHeight()).Contains(cell))
      continue;
    int first = -1, last = -1;
    for (int x = cell.x; x < cell.GetRight() + 1; ++x)
      for (int y = cell.y; y < cell.GetBottom() + 1; ++y)
        if (ink(x, y)) {
          if (first < 0)
            first = x;
          last = x;
          break;
        }
    ++measured;
    laidOut += cell.width;
    inked += first < 0 ? 0 : last - first + 1;
  }
  ASSERT_GE(measured, 8) << "the document's words";
  const double share = static_cast<double>(inked) / laidOut;
  std::cout << measured << " words at " << dpiName() << ": their ink fills " << share << " of their width\n";
  EXPECT_GE(share, 0.85) << "the words are drawn in smaller type than they were laid out in";
}

// Follows the keyboard focus: on a display of its own (Keyboard.OnADisplayOfItsOwn at 96 DPI, the
// scaled layout runs at the others).
class ThemedFocus : public ScaledLayout {};

// Tab moves the focus over every stop of the themed Options page, and each stop it reaches looks
// otherwise than before: the focus is visible on owner-drawn controls too.
TEST_F(ThemedFocus, ShowsOnEveryStopOfTheOptionsPage) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  click("&Next");
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  frame()->Raise();
  processEvents();
  wxWindow *first = nullptr;
  for (wxWindow *control : shownControls())
    if (control->AcceptsFocusFromKeyboard() && control->IsEnabled()) {
      first = control;
      break;
    }
  ASSERT_NE(first, nullptr);
  first->SetFocus();
  processEvents();
  if (wxWindow::FindFocus() != first)
    GTEST_SKIP() << "the window does not get the keyboard focus on this display";
  std::set<wxWindow *> visited;
  int stops = 0;
  for (wxWindow *at = wxWindow::FindFocus(); at && !visited.count(at) && stops < 40; ++stops) {
    visited.insert(at);
    frame()->Update();
    processEvents();
    const wxImage before = windowPixels(frame()->panel);
    at->Navigate(wxNavigationKeyEvent::IsForward);
    processEvents();
    frame()->Update();
    processEvents();
    wxWindow *next = wxWindow::FindFocus();
    ASSERT_NE(next, nullptr);
    if (next == at)
      break;
    const wxImage after = windowPixels(frame()->panel);
    // The stop's own pixels, a few around it included, change when the focus arrives.
    wxRect area(frame()->panel->ScreenToClient(next->GetScreenPosition()), next->GetSize());
    area.Inflate(scaled(3));
    area.Intersect(wxRect(0, 0, before.GetWidth(), before.GetHeight()));
    int changed = 0;
    for (int y = area.y; y < area.GetBottom() + 1; ++y)
      for (int x = area.x; x < area.GetRight() + 1; ++x)
        changed += !(pixelAt(before, x, y) == pixelAt(after, x, y));
    EXPECT_GT(changed, 0) << "the focus on " << describe(next) << " shows nothing";
    if (changed == 0)
      saveScreenshot(after, ("themed-focus-" + std::to_string(stops) + "-" + dpiName() + ".png").c_str());
    at = next;
  }
  EXPECT_GE(stops, 8) << "the Options page has its field stops and buttons";
}

namespace {

// The share of the button's pixels that the screen shows as the window draws them.
double shareShownOnScreen(wxWindow *panel, wxWindow *control, const wxImage &screen) {
  const wxImage page = windowPixels(panel);
  const wxRect inPage(panel->ScreenToClient(control->GetScreenPosition()), control->GetSize());
  const wxPoint onScreen = control->GetScreenPosition();
  int same = 0, all = 0;
  for (int y = 0; y < inPage.height; ++y)
    for (int x = 0; x < inPage.width; ++x) {
      ++all;
      const int sx = onScreen.x + x, sy = onScreen.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.GetWidth() || sy >= screen.GetHeight())
        continue;
      const int px = inPage.x + x, py = inPage.y + y;
      if (px < page.GetWidth() && py < page.GetHeight())
        same += pixelAt(page, px, py) == pixelAt(screen, sx, sy);
    }
  return all ? static_cast<double>(same) / all : 0;
}

} // namespace

// The window lies whole on its screen's work area on every page, in the sizes of the pages and
// of their type scaled down where the screen's scale would not fit (at 144 DPI on a 1024 x 768
// screen it once stood 15 pixels above the screen; at 192 DPI on 1280 x 1024 the sample's pages
// were scaled for a page of the default size): the page's default button, at its bottom, is on
// the screen as the window draws it.
TEST_F(ScaledLayout, ThemedWindowStaysOnItsScreen) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  frame()->Raise();
  int index = wxDisplay::GetFromWindow(frame());
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  for (const char *page : {"Welcome", "Licence", "Options", "Prepare"}) {
    ASSERT_EQ(pageName(), page);
    const wxRect window = frame()->GetRect();
    const wxSize client = frame()->GetClientSize();
    const std::string where = std::string(page) + ": the window at " + std::to_string(window.x) + "," +
                              std::to_string(window.y) + " " + std::to_string(window.width) + "x" +
                              std::to_string(window.height) + " (page " + std::to_string(client.x) + "x" +
                              std::to_string(client.y) + ", scale " + std::to_string(dpiScale) + ", type at " +
                              std::to_string(fontScale) + ") on the screen's " + std::to_string(area.width) + "x" +
                              std::to_string(area.height);
    EXPECT_TRUE(area.Contains(window)) << where;
    PageButton *next = button("&Next");
    ASSERT_NE(next, nullptr);
    frame()->Update();
    processEvents();
    const wxImage screen = guitest::screenPixels();
    saveScreenshot(screen, ("screen-themed-" + std::string(page) + "-" + dpiName() + ".png").c_str());
    EXPECT_GE(shareShownOnScreen(frame()->panel, next->control, screen), 0.9) << where << ": Next is not on the screen";
    std::cout << where << "\n";
    click("&Next");
  }
}

// The sample's framed window, its pages of 600 x 400 units and its pages shown only in passing
// of the default size, on the screen likewise.
TEST_F(ScaledLayout, SampleWindowStaysOnItsScreen) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  int index = wxDisplay::GetFromWindow(frame());
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  for (const char *page : {"Welcome", "Options"}) {
    ASSERT_EQ(pageName(), page);
    const wxRect window = frame()->GetRect();
    EXPECT_TRUE(area.Contains(window)) << page << ": the window at " << window.x << "," << window.y << " "
                                       << window.width << "x" << window.height << " on the screen's " << area.width
                                       << "x" << area.height;
    frame()->Update();
    processEvents();
    saveScreenshot(windowPixels(frame()->panel), ("sample-" + std::string(page) + "-" + dpiName() + ".png").c_str());
    if (std::string(page) == "Welcome")
      click("&Next"); // not on Options, whose Next starts the copy
  }
}

TEST_F(ScaledLayout, ThemedExitConfirmationFitsItsFramelessWindow) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  ASSERT_FALSE(frame()->HasFlag(wxCAPTION)) << "the themed window is frameless";
  click("&Cancel");
  ASSERT_NE(button("&Yes"), nullptr);
  checkPage("themed exit confirmation");
}

TEST_F(ScaledLayout, FieldsKeepTheirPlaceAfterAKeystroke) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  typeKeepsEveryPlace("INSTALLDIR");
}

TEST_F(ScaledLayout, ThemedFieldsWithoutAPlaceKeepItAfterAKeystroke) {
  ASSERT_NO_FATAL_FAILURE(openThemed());
  click("&Next");
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  typeKeepsEveryPlace("INSTALLDIR");
}

// The sample's pages at the scale measured on this screen, checked from the toolkit's own
// geometry: no control leaves the page, none overlaps another, no text is cut. The test run's
// screen has 96 DPI; tests/gui/scaled-layout.sh runs these tests again at 144 and 192 DPI.
#include "tests/gui/WindowTestSupport.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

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

class ScaledLayout : public WindowTest {
protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char *expected = getenv("QUIRN_EXPECTED_DPI");
    if (expected) {
      ASSERT_EQ(screenDpi(), atoi(expected)) << "the private prefix's DPI is in force";
    }
    ASSERT_NO_FATAL_FAILURE(open(measureScreenScale(), samplePayload(), true));
  }
  static std::string samplePayload() {
    return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/sample.bin");
  }

  // Every check of the shown page; the page's name in each failure.
  void checkPage(const char *page) {
    SCOPED_TRACE(std::string(page) + " at scale " + std::to_string(dpiScale));
    wxPanel *panel = frame()->panel;
    const wxSize area = panel->GetClientSize();
    int W = 0, H = 0;
    frame()->getPageSize(&W, &H);
    EXPECT_EQ(area, wxSize(W, H)) << "the window holds the whole scaled page";
    std::vector<wxWindow *> shown;
    for (wxWindow *child : panel->GetChildren())
      if (child->IsShown() && !child->IsTopLevel())
        shown.push_back(child);
    ASSERT_GE(shown.size(), 3u);
    for (wxWindow *control : shown) {
      const wxRect r = control->GetRect();
      EXPECT_TRUE(wxRect(area).Contains(r)) << describe(control) << " leaves the page " << area.x << "x" << area.y;
      checkText(control);
      for (wxWindow *inner : control->GetChildren())
        if (inner->IsShown())
          checkText(inner);
    }
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->GetRect().Intersects(shown[j]->GetRect()))
            << describe(shown[i]) << " overlaps " << describe(shown[j]);
  }
  // Labels, buttons, check boxes and text boxes are large enough for their text.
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
    }
  }
};

} // namespace

TEST_F(ScaledLayout, WelcomePageFitsItsWindow) {
  ASSERT_EQ(pageName(), "Welcome");
  checkPage("Welcome");
}

TEST_F(ScaledLayout, OptionsPageFitsItsWindow) {
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  checkPage("Options");
}

TEST_F(ScaledLayout, ExitConfirmationFitsItsWindow) {
  click("&Cancel");
  ASSERT_NE(button("&Yes"), nullptr);
  checkPage("exit confirmation");
}

// A keystroke in the folder box arranges the page's fields again: they stay where the first
// layout put them (it once started them 5 units higher).
TEST_F(ScaledLayout, FieldsKeepTheirPlaceAfterAKeystroke) {
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  std::vector<std::pair<wxWindow *, wxRect>> before;
  wxTextCtrl *folder = nullptr;
  for (wxWindow *child : frame()->panel->GetChildren()) {
    if (!child->IsShown())
      continue;
    before.emplace_back(child, child->GetRect());
    if (auto *edit = dynamic_cast<wxTextCtrl *>(child))
      folder = edit;
  }
  ASSERT_NE(folder, nullptr);
  folder->SetFocus();
  folder->SetInsertionPointEnd();
  folder->WriteText("2");
  processEvents();
  ASSERT_EQ(variable("INSTALLDIR").back(), '2') << "the keystroke reached the field";
  for (const auto &entry : before)
    EXPECT_EQ(entry.first->GetRect(), entry.second) << describe(entry.first) << " moved";
}

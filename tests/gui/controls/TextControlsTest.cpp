/*
 * Tests the static text controls, the font helper and the HTML window. The label tests follow the
 * foreground colour through disabling and enabling, where the custom label swaps colours itself
 * and the plain one leaves greying to the system. The font test changes the global dpiScale, which
 * sizes depend on, and the HTML test follows the back buffer from a paint through a resize to the
 * next paint.
 */
#include "foundation/WinApi.h"
#include "gui/ScreenScale.h"
#include "gui/controls/CustomHtmlWindow.h"
#include "gui/controls/CustomStaticText.h"
#include "gui/controls/PageFont.h"
#include "tests/gui/controls/ControlTesting.h"

#include <wx/settings.h>

using namespace guitest;

namespace {

class TextControls : public ToolkitTest {
protected:
  void TearDown() override {
    // The scale is global, so it is put back here, where it also runs after a failed ASSERT has
    // left a test early.
    dpiScale = 1.0;
    ToolkitTest::TearDown();
  }
};

} // namespace

TEST_F(TextControls, CustomStaticTextShowsItsDisabledColour) {
  wxStaticText *made = createStaticText(true, frame(), 150, "Label", wxPoint(0, 0), wxDefaultSize, 0,
                                        static_cast<uint32_t>(colourValue(10, 20, 30, 0)));
  wxCustomStaticText *text = dynamic_cast<wxCustomStaticText *>(made);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ("staticText", text->GetName());
  EXPECT_EQ((Rgb{10, 20, 30}), rgbOf(text->disabledColour)) << "alpha ignored";
  EXPECT_FALSE(text->savedForeground.IsOk());
  // Set after creation, because the label saves the colour it has at the moment of disabling, not
  // the one it was made with.
  text->SetForegroundColour(wxColour(200, 0, 0));
  text->Enable(true);
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(text->GetForegroundColour())) << "enabling a never disabled label changes nothing";
  EXPECT_FALSE(text->savedForeground.IsOk());
  text->Enable(false);
  EXPECT_FALSE(text->IsEnabled()) << "the toolkit still records the state";
  EXPECT_TRUE(::IsWindowEnabled(static_cast<HWND>(text->GetHWND()))) << "the native window stays enabled";
  EXPECT_EQ((Rgb{10, 20, 30}), rgbOf(text->GetForegroundColour()));
  text->Enable(true);
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(text->GetForegroundColour())) << "the creator's colour comes back";
}

TEST_F(TextControls, DisablingTwiceSavesTheColourOnce) {
  wxCustomStaticText *text = static_cast<wxCustomStaticText *>(
      createStaticText(true, frame(), 151, "Label", wxPoint(0, 0), wxDefaultSize, 0, 0x00ff00));
  text->SetForegroundColour(wxColour(200, 0, 0));
  text->Enable(false);
  // A second save would take the disabled colour as the creator's, and enabling would then leave
  // the label in it for good.
  text->Enable(false);
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(text->savedForeground));
  text->Enable(true);
  EXPECT_EQ((Rgb{200, 0, 0}), rgbOf(text->GetForegroundColour()));
}

TEST_F(TextControls, PlainStaticTextWithoutCustomColours) {
  wxStaticText *text = createStaticText(false, frame(), 152, "Label", wxPoint(0, 0), wxDefaultSize, 0, 0);
  EXPECT_EQ(nullptr, dynamic_cast<wxCustomStaticText *>(text));
  text->Enable(false);
  EXPECT_FALSE(::IsWindowEnabled(static_cast<HWND>(text->GetHWND()))) << "greyed by the system";
}

TEST_F(TextControls, MakeFontTable) {
  wxFont windowFont = frame()->GetFont();
  EXPECT_EQ(windowFont, makeFont(-1, 0, frame())) << "unchanged";
  dpiScale = 1.5;
  // Pixel sizes are scaled, 16 * 1.5 = 24. With no window to take a font from, the face comes from
  // the system's default GUI font.
  wxFont bold = makeFont(16, 3, nullptr);
  EXPECT_EQ(24, bold.GetPixelSize().y);
  EXPECT_EQ(wxFONTWEIGHT_BOLD, bold.GetWeight());
  EXPECT_EQ(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName(), bold.GetFaceName());
  dpiScale = 1.0;
  struct Row {
    const char *name;
    int weight;
    wxFontWeight expected;
  };
  const Row rows[] = {{"normal", 1, wxFONTWEIGHT_NORMAL},
                      {"light", 2, wxFONTWEIGHT_LIGHT},
                      {"bold", 3, wxFONTWEIGHT_BOLD},
                      {"unknown codes are normal", 7, wxFONTWEIGHT_NORMAL}};
  wxFont heavy = windowFont;
  heavy.SetWeight(wxFONTWEIGHT_BOLD);
  // The window font is made bold so that code 0, which keeps the weight, can be told from code 1,
  // which must set it back to normal.
  frame()->SetFont(heavy);
  EXPECT_EQ(wxFONTWEIGHT_BOLD, makeFont(12, 0, frame()).GetWeight()) << "code 0 keeps the weight";
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.expected, makeFont(12, row.weight, frame()).GetWeight());
    EXPECT_EQ(12, makeFont(12, row.weight, frame()).GetPixelSize().y);
  }
}

TEST_F(TextControls, HtmlWindowPaintsThroughItsBackBuffer) {
  wxCustomHtmlWindow *html =
      new wxCustomHtmlWindow(frame(), 153, wxPoint(0, 0), wxSize(300, 200), wxHW_SCROLLBAR_NEVER, "html");
  // The toolkit gives a new window an empty page, so there is always a document to draw.
  html->SetPage("<html><body><p>Hello <b>world</b></p></body></html>");
  html->SetBackgroundColour(wxColour(0, 0, 120));
  html->Refresh();
  html->Update();
  ASSERT_TRUE(html->backBuffer);
  EXPECT_EQ(html->GetClientSize(), html->backBuffer->GetSize());
  wxImage shown = windowPixels(html);
  EXPECT_EQ((Rgb{0, 0, 120}), pixelAt(shown, 290, 190)) << "erased with the window's background colour";
  // The area holds 150 * 40 = 6000 pixels; fewer in the background colour means that something was
  // drawn over it.
  EXPECT_LT(countPixels(shown, wxRect(0, 0, 150, 40), Rgb{0, 0, 120}), 150 * 40) << "the text is drawn";

  html->SetSize(400, 250);
  EXPECT_FALSE(html->backBuffer) << "a resize drops the buffer";
  // The buffer is made again by painting, not by the resize, so a paint has to be forced before
  // its new size can be read.
  html->Refresh();
  html->Update();
  ASSERT_TRUE(html->backBuffer);
  EXPECT_EQ(wxSize(400, 250), html->backBuffer->GetSize());
}

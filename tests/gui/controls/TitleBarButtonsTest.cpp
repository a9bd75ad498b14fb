/*
 * Checks the symbols and state colours of the title bar buttons. The fixture builds a 40 x 30
 * button and has it draw one bitmap per state; the geometry tests then look for the exact symbol
 * colour in the normal bitmap, and the state test sets the flags and checks which bitmap is
 * painted. The global dpiScale must be set before a button is made, since the symbols are sized
 * when the bitmaps are drawn.
 */
#include "gui/controls/TitleBarButtons.h"

#include "gui/ScreenScale.h"
#include "tests/gui/controls/ControlTesting.h"

#include <memory>

using namespace guitest;

namespace {

// The colours differ from one another, so an exact match on one pixel tells which part of a button
// was drawn there.
const Rgb kParent{0x20, 0x40, 0x60};
const Rgb kHoverFill{100, 100, 100};
const Rgb kSymbol{250, 250, 250};
const Rgb kPressedFill{200, 0, 0};

class TitleBarButtons : public ToolkitTest {
protected:
  void TearDown() override {
    dpiScale = 1.0;
    ToolkitTest::TearDown();
  }

  // Each colour pair holds the fill first and the symbol second. The black symbol in the active
  // pair is not expected in any state: a pressed button still shows kSymbol.
  template <typename Button> std::unique_ptr<Button> make(bool create = true) {
    const int normal[2] = {colourValue(kHoverFill.red, kHoverFill.green, kHoverFill.blue),
                           colourValue(kSymbol.red, kSymbol.green, kSymbol.blue)};
    const int active[2] = {colourValue(kPressedFill.red, kPressedFill.green, kPressedFill.blue), colourValue(0, 0, 0)};
    std::unique_ptr<Button> button(new Button(frame(), 120, "x", wxPoint(0, 0), wxSize(40, 30), normal, active, 0, 0));
    if (create)
      button->createBitmaps();
    return button;
  }

  // The symbol's pixels of one state's bitmap and their bounding box.
  static int symbolPixels(const wxBitmap &bitmap, const Rgb &symbol, wxRect *box = nullptr) {
    wxImage image = bitmap.ConvertToImage();
    int count = 0;
    // The box starts inside out, so that the first match sets all four edges. Without a match the
    // count is 0 and the box has no meaning.
    int left = image.GetWidth(), top = image.GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        if (pixelAt(image, x, y) == symbol) {
          ++count;
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
    // Both corners are inclusive: columns 9 to 30 give a width of 22.
    if (box)
      *box = wxRect(wxPoint(left, top), wxPoint(right, bottom));
    return count;
  }
};

} // namespace

TEST_F(TitleBarButtons, SymbolGeometryAtScaleOne) {
  auto back = make<wxBackButton>();
  auto exit = make<wxExitButton>();
  auto iconize = make<wxIconizeButton>();
  wxRect box;
  // Minimise: 2 rows of 22 pixels on the vertical centre.
  EXPECT_EQ(44, symbolPixels(*iconize->bitmaps[TitleBarButtonBase::kNormal], kSymbol, &box));
  // Centred in 40 x 30: (40 - 22) / 2 = 9 and (30 - 2) / 2 = 14.
  EXPECT_EQ(wxRect(9, 14, 22, 2), box);
  // Cross: side 18, strokes 3 thick; the two thick diagonals share 4 pixels.
  EXPECT_EQ(100, symbolPixels(*exit->bitmaps[TitleBarButtonBase::kNormal], kSymbol, &box));
  EXPECT_EQ(wxRect(11, 6, 18, 18), box);
  // Back arrow: the 22-pixel shaft and 3 head strokes of 10 pixels up and down from x 8 .. 10.
  wxImage arrow = back->bitmaps[TitleBarButtonBase::kNormal]->ConvertToImage();
  // The shaft runs from x 9 to 9 + 22 - 1 = 30 in rows 14 and 15. The outermost head strokes start
  // at x 8 and x 10 and end 9 columns further on, at 17 and 19, in rows 5 and 24.
  for (wxPoint point : {wxPoint(9, 14), wxPoint(30, 15), wxPoint(8, 14), wxPoint(17, 5), wxPoint(8, 15),
                        wxPoint(17, 24), wxPoint(19, 5), wxPoint(19, 24)})
    EXPECT_EQ(kSymbol, pixelAt(arrow, point.x, point.y)) << point.x << "," << point.y;
  EXPECT_EQ(kParent, pixelAt(arrow, 20, 5)) << "head strokes are 10 pixels long";
  EXPECT_EQ(kParent, pixelAt(arrow, 31, 14)) << "the shaft is 22 pixels long";
  EXPECT_EQ(kParent, pixelAt(arrow, 20, 16)) << "the shaft is 2 rows thick";
  EXPECT_EQ(kParent, pixelAt(arrow, 20, 13));
}

TEST_F(TitleBarButtons, SymbolGeometryAtScaleOneAndAHalf) {
  dpiScale = 1.5;
  auto exit = make<wxExitButton>();
  auto iconize = make<wxIconizeButton>();
  wxRect box;
  // T = even(3) = 4 rows, L = 33.
  EXPECT_EQ(4 * 33, symbolPixels(*iconize->bitmaps[TitleBarButtonBase::kNormal], kSymbol, &box));
  // The button stays 40 x 30 while the symbol grows: 22 * 1.5 = 33 wide, and (40 - 33) / 2 = 3.5
  // lands on column 4.
  EXPECT_EQ(wxRect(4, 13, 33, 4), box);
  // F = even(27) = 28.
  symbolPixels(*exit->bitmaps[TitleBarButtonBase::kNormal], kSymbol, &box);
  EXPECT_EQ(wxRect(6, 1, 28, 28), box);
}

TEST_F(TitleBarButtons, FourStatesAndTheOneShown) {
  auto button = make<wxExitButton>();
  // One fifth symbol and four fifths parent, each term truncated on its own: red is 250 / 5 + 32 *
  // 4 / 5 = 50 + 25 = 75, and the whole colour is (75, 101, 126).
  const Rgb faded = rgbOf(wxColour(kSymbol.red / 5 + kParent.red * 4 / 5, kSymbol.green / 5 + kParent.green * 4 / 5,
                                   kSymbol.blue / 5 + kParent.blue * 4 / 5));
  struct Row {
    const char *name;
    bool enabled, pressed, hovered;
    int state;
    Rgb fill, symbol;
  };
  // Disabled wins over pressed, and pressed wins over hover.
  const Row rows[] = {
      {"normal", true, false, false, TitleBarButtonBase::kNormal, kParent, kSymbol},
      {"hover", true, false, true, TitleBarButtonBase::kHover, kHoverFill, kSymbol},
      {"pressed", true, true, true, TitleBarButtonBase::kPressed, kPressedFill, kSymbol},
      {"pressed without hover", true, true, false, TitleBarButtonBase::kPressed, kPressedFill, kSymbol},
      {"disabled while hovered and pressed", false, true, true, TitleBarButtonBase::kDisabled, kParent, faded},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    button->enabled = row.enabled;
    button->pressed = row.pressed;
    button->hovered = row.hovered;
    button->focused = true; // focus never changes the look
    EXPECT_EQ(row.state, button->currentState());
    wxImage shown = render(*button);
    EXPECT_EQ(row.fill, pixelAt(shown, 0, 0));
    // Column 11, row 6 is the top left corner of the cross at scale 1, while (0, 0) lies outside
    // it and shows the fill.
    EXPECT_EQ(row.symbol, pixelAt(shown, 11, 6));
  }
}

TEST_F(TitleBarButtons, NothingShownBeforeTheBitmapsExist) {
  auto button = make<wxBackButton>(false);
  // The backdrop is none of the button's colours, so all 1200 pixels keeping it proves that paint
  // drew nothing.
  wxImage shown = renderInto(
      button->size, [&](wxDC &dc) { button->paint(dc); }, wxColour(7, 8, 9));
  EXPECT_EQ(40 * 30, countPixels(shown, wxRect(0, 0, 40, 30), Rgb{7, 8, 9}));
}

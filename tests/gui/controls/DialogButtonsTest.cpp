/*
 * Renders each kind of dialog button into a bitmap and compares pixels with the colours expected
 * for its state. State fields are written directly and the paint code is then called, so no real
 * mouse or focus is involved. Every colour source has its own distinct colour, which lets a pixel
 * tell whether the fill or text came from the normal pair, the active pair, the window or the
 * page. Text is checked by counting pixels in the middle of the button, since glyph shapes depend
 * on the font. The mnemonic flag and the screen scale are global and are reset after each test.
 */
#include "gui/controls/DialogButtons.h"

#include "gui/ScreenScale.h"
#include "tests/gui/controls/ControlTesting.h"

#include <memory>

using namespace guitest;

namespace {

// Has to equal the frame's background, since nothing here sets it: faded colours and the links'
// surroundings are compared with it.
const Rgb kParent{0x20, 0x40, 0x60};
// This and the next three repeat the entries of kNormal and kActive below; change them together or
// the comparisons fail.
const Rgb kBackground{240, 240, 0};
const Rgb kForeground{0, 0, 0};
const Rgb kActiveBackground{0, 160, 0};
const Rgb kActiveForeground{255, 0, 255};
// The window's own colours differ from the normal pair on purpose, so a test can tell which of the
// two the paint code used.
const Rgb kWindowBackground{200, 200, 255};
const Rgb kWindowForeground{128, 0, 0};
const wxSize kSize(120, 40);

// Entry 0 is the background and entry 1 the foreground, in both arrays.
const int kNormal[2] = {colourValue(240, 240, 0), colourValue(0, 0, 0)};
const int kActive[2] = {colourValue(0, 160, 0), colourValue(255, 0, 255)};

class DialogButtons : public ToolkitTest {
protected:
  // Both values are global: a scale of 1.5 left over from the dots test would change the sizes
  // drawn by later tests.
  void TearDown() override {
    wxCustomControl::showMnemonics = false;
    dpiScale = 1.0;
    ToolkitTest::TearDown();
  }

  // Sets the window colours after construction and returns the button's exact type, so that a
  // creation can be wrapped in one expression.
  template <typename Button> Button *setUp(Button *button) {
    button->SetBackgroundColour(wxColour(kWindowBackground.red, kWindowBackground.green, kWindowBackground.blue));
    button->SetForegroundColour(wxColour(kWindowForeground.red, kWindowForeground.green, kWindowForeground.blue));
    return button;
  }

  wxDialogButton *dialogButton(const char *label = "Next") {
    // The frame owns the button and destroys it with itself, so the tests do not delete it.
    return setUp(new wxDialogButton(frame(), 130, label, wxPoint(0, 0), kSize, kNormal, kActive, 0, 0, nullptr));
  }
  // With bits 1 the button has a white frame and with 0 it has none; the looks test compares the
  // two.
  wxSpecialDialogButton *specialButton(int bits, const char *label = "Next") {
    return setUp(
        new wxSpecialDialogButton(frame(), 131, label, wxPoint(0, 0), kSize, kNormal, kActive, 0, bits, nullptr));
  }

  // Writes the fields without a repaint, so a render has to follow. Combinations that events would
  // hardly produce, such as disabled and pressed, can be set as well.
  static void setState(wxCustomControl &button, bool enabled, bool focused, bool hovered, bool pressed) {
    button.enabled = enabled;
    button.focused = focused;
    button.hovered = hovered;
    button.pressed = pressed;
  }

  // The text's pixels lie in the middle of the button.
  static int textPixels(const wxImage &image, const Rgb &colour) {
    // For the 120 x 40 button this is the 80 x 24 area from (20, 8), far enough inside to leave
    // out borders and hover frames. Only exact matches count, so smoothed glyph edges in mixed
    // colours are left out.
    return countPixels(image, wxRect(20, 8, kSize.x - 40, kSize.y - 16), colour);
  }
};

// One fifth of the colour over four fifths of the background, truncated as the blending code does.
// The normal background over the page gives 240 * 0.2 + 32 * 0.8 = 73.6 for red, so 73, and (73,
// 99, 76) in all.
Rgb fadedOver(const Rgb &colour, const Rgb &background) {
  return rgbOf(wxColour(static_cast<unsigned char>(colour.red * 0.2f + background.red * 0.8f),
                        static_cast<unsigned char>(colour.green * 0.2f + background.green * 0.8f),
                        static_cast<unsigned char>(colour.blue * 0.2f + background.blue * 0.8f)));
}

} // namespace

TEST_F(DialogButtons, DialogButtonLooksByState) {
  wxDialogButton *button = dialogButton();
  struct Row {
    const char *name;
    bool enabled, focused, hovered, pressed;
    int borderWidth; // 0 none
    Rgb fill, text;
  };
  // The rows also fix precedence: pressed wins over hovered for the fill but keeps the active
  // text, and disabled drops both the border and the active colours. Disabled text comes from the
  // normal pair, not from the window's foreground.
  const Row rows[] = {
      {"normal", true, false, false, false, 0, kWindowBackground, kWindowForeground},
      {"focused: 3-pixel border", true, true, false, false, 3, kWindowBackground, kWindowForeground},
      {"hovered: active fill and text", true, false, true, false, 0, kActiveBackground, kActiveForeground},
      {"pressed and hovered: 5-pixel border, window fill, active text", true, false, true, true, 5, kWindowBackground,
       kActiveForeground},
      {"disabled and focused: no border, foreground text", false, true, true, false, 0, kWindowBackground, kForeground},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    setState(*button, row.enabled, row.focused, row.hovered, row.pressed);
    wxImage shown = render(*button);
    EXPECT_EQ(row.fill, pixelAt(shown, 10, 20));
    EXPECT_GT(textPixels(shown, row.text), 0);
    // The pen sits on the edge: about half of its width falls inside the button.
    if (row.borderWidth) {
      EXPECT_EQ(kActiveBackground, pixelAt(shown, 0, 20));
      // Width 3 is probed at x 1 for the border and x 3 for the fill, width 5 at x 2 and x 4. The
      // step of 2 leaves one pixel between them for rounding.
      EXPECT_EQ(kActiveBackground, pixelAt(shown, row.borderWidth / 2, 20));
      EXPECT_EQ(row.fill, pixelAt(shown, row.borderWidth / 2 + 2, 20));
    } else {
      EXPECT_EQ(row.fill, pixelAt(shown, 0, 20));
    }
  }
}

TEST_F(DialogButtons, MnemonicUnderlinedOnlyWhileAltIsHeld) {
  wxDialogButton *withMnemonic = dialogButton("Ne&xt");
  wxDialogButton *plain = dialogButton("Next");
  setState(*withMnemonic, true, false, false, false);
  setState(*plain, true, false, false, false);
  wxImage hidden = render(*withMnemonic);
  wxCustomControl::showMnemonics = true;
  wxImage shown = render(*withMnemonic);
  // An underline adds pixels in the text colour, so comparing counts works for any font and needs
  // no line position.
  EXPECT_GT(textPixels(shown, kWindowForeground), textPixels(hidden, kWindowForeground)) << "the underline";
  // Without a mnemonic the label looks the same either way.
  wxImage plainShown = render(*plain);
  wxCustomControl::showMnemonics = false;
  EXPECT_EQ(textPixels(render(*plain), kWindowForeground), textPixels(plainShown, kWindowForeground));

  wxSpecialDialogButton *special = specialButton(0, "Ne&xt");
  setState(*special, true, false, false, false);
  wxImage specialHidden = render(*special);
  // The flag has to be set before the second rendering; the first one above was made with it off.
  wxCustomControl::showMnemonics = true;
  EXPECT_EQ(textPixels(specialHidden, kForeground), textPixels(render(*special), kForeground))
      << "the alternative button never underlines";
}

TEST_F(DialogButtons, SpecialDialogButtonLooksByState) {
  wxSpecialDialogButton *framed = specialButton(1);
  wxSpecialDialogButton *button = specialButton(0);
  setState(*framed, true, false, false, false);
  setState(*button, true, false, false, false);
  wxImage withFrame = render(*framed);
  // The last column is 119 and the last row 39, so these points touch all four sides.
  for (wxPoint edge : {wxPoint(0, 0), wxPoint(60, 0), wxPoint(119, 20), wxPoint(60, 39), wxPoint(0, 20)})
    EXPECT_EQ((Rgb{255, 255, 255}), pixelAt(withFrame, edge.x, edge.y)) << edge.x << "," << edge.y;
  wxImage noFrame = render(*button);
  EXPECT_EQ(kBackground, pixelAt(noFrame, 0, 0));
  EXPECT_GT(textPixels(noFrame, kForeground), 0);

  setState(*button, true, false, true, false);
  wxImage hovered = render(*button);
  EXPECT_EQ(kActiveBackground, pixelAt(hovered, 3, 20)) << "the wide pen frames the inside";
  EXPECT_EQ(kBackground, pixelAt(hovered, 10, 20));
  setState(*button, true, false, true, true);
  EXPECT_EQ(kActiveBackground, pixelAt(render(*button), 10, 20)) << "pressed fill";
  // Hovered and pressed stay set to show that disabled overrides them: no active colour may
  // appear.
  setState(*button, false, false, true, true);
  wxImage disabled = render(*button);
  // Both the fill and the text fade towards the page, not towards each other: black text becomes
  // (25, 51, 76).
  EXPECT_EQ(fadedOver(kBackground, kParent), pixelAt(disabled, 10, 20));
  EXPECT_GT(textPixels(disabled, fadedOver(kForeground, kParent)), 0);
}

TEST_F(DialogButtons, LinkButtonsLooks) {
  wxLinkStyledButton *link =
      setUp(new wxLinkStyledButton(frame(), 132, "Help", wxPoint(0, 0), kSize, kNormal, kActive, 0, nullptr));
  setState(*link, true, false, true, false);
  wxImage normal = render(*link);
  // A link has no fill of its own, so the page's colour shows around the text.
  EXPECT_EQ(kParent, pixelAt(normal, 2, 2));
  EXPECT_GT(textPixels(normal, kWindowForeground), 0) << "hovering does not change the look";
  setState(*link, true, true, false, false);
  EXPECT_GT(textPixels(render(*link), kActiveForeground), 0);
  setState(*link, false, true, false, false);
  EXPECT_GT(textPixels(render(*link), kForeground), 0);

  wxSpecialLinkButton *special =
      setUp(new wxSpecialLinkButton(frame(), 133, "Help", wxPoint(0, 0), kSize, kNormal, kActive, 0, 0, nullptr));
  setState(*special, true, false, false, false);
  wxImage enabled = render(*special);
  // Focus and pressed are set too, so the comparison also shows that neither has an effect on a
  // disabled link.
  setState(*special, false, true, false, true);
  wxImage disabled = render(*special);
  // Compares the whole picture at three bytes per pixel, 120 * 40 * 3 = 14400 bytes, so one
  // differing pixel fails the test.
  EXPECT_EQ(0, memcmp(enabled.GetData(), disabled.GetData(), static_cast<size_t>(kSize.x * kSize.y * 3)))
      << "a disabled alternative link looks the same as an enabled one";
  EXPECT_EQ(kParent, pixelAt(enabled, 2, 2));
  // A link looks like one in every state: underlined; the pointer or the focus brings its active colour.
  wxSpecialLinkButton *plain =
      setUp(new wxSpecialLinkButton(frame(), 134, "Help", wxPoint(0, 0), kSize, kNormal, nullptr, 0, 0, nullptr));
  setState(*plain, true, false, false, false);
  wxImage resting = render(*plain);
  // The same text in the same place without the line.
  wxImage withoutLine = renderInto(kSize, [&](wxDC &dc) {
    wxFont font(plain->font);
    font.SetUnderlined(false);
    dc.SetFont(font);
    dc.SetTextForeground(wxColour(kForeground.red, kForeground.green, kForeground.blue));
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(plain->text, &width, &height);
    dc.DrawText(plain->text, (kSize.x - width) / 2, (kSize.y - height) / 2);
  });
  EXPECT_GT(textPixels(resting, kForeground), textPixels(withoutLine, kForeground)) << "underlined at rest";
  setState(*special, true, false, true, false);
  EXPECT_GT(textPixels(render(*special), kActiveForeground), 0) << "the active colour under the pointer";
  setState(*special, true, true, false, false);
  EXPECT_GT(textPixels(render(*special), kActiveForeground), 0) << "the active colour with the focus";
}

// A focused owner-drawn control draws a dotted ring inside its edge, in a colour that stands out
// from its fill and from the page.
TEST_F(DialogButtons, FocusRingInsideTheEdge) {
  wxSpecialLinkButton *link =
      setUp(new wxSpecialLinkButton(frame(), 135, "Help", wxPoint(0, 0), kSize, kNormal, kActive, 0, 0, nullptr));
  setState(*link, true, true, false, false);
  // The ring is a separate step painted over the finished look. Rendering the same state with and
  // without it isolates the pixels it changes.
  wxImage without = renderInto(link->size, [&](wxDC &dc) { link->paint(dc); });
  wxImage with = renderInto(link->size, [&](wxDC &dc) {
    link->paint(dc);
    link->paintFocusRing(dc);
  });
  int changed = 0;
  for (int x = 0; x < kSize.x; ++x)
    for (int y : {1, 2, kSize.y - 3, kSize.y - 2})
      changed += !(pixelAt(without, x, y) == pixelAt(with, x, y));
  EXPECT_GT(changed, kSize.x / 2) << "the ring's top and bottom edges";
  // The point (60, 8) lies inside the ring and must be the same in both pictures.
  EXPECT_EQ(pixelAt(without, kSize.x / 2, kSize.y / 2 - 12), pixelAt(with, kSize.x / 2, kSize.y / 2 - 12))
      << "the inside stays";
}

TEST_F(DialogButtons, BrowseButtonDots) {
  struct Row {
    const char *name;
    double scale;
    int diameter, gap;
  };
  // The sizes are scaled and truncated: at 1.5 the diameter is 4 * 1.5 = 6 and the gap 3 * 1.5 =
  // 4.5, so 4.
  const Row rows[] = {{"scale 1", 1.0, 4, 3}, {"scale 1.5", 1.5, 6, 4}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Set before the button is built, so that construction and painting see the same scale.
    dpiScale = row.scale;
    wxBrowseButton *button =
        setUp(new wxBrowseButton(frame(), 134, "...", wxPoint(0, 0), wxSize(60, 30), kNormal, kActive, 0, 0));
    setState(*button, true, false, false, false);
    wxImage shown = render(*button);
    int r = row.diameter / 2;
    int cx = 30;
    int cy = 15;
    // Along the middle row: dot, gap, dot, gap, dot.
    EXPECT_EQ(kForeground, pixelAt(shown, cx, cy - r + row.diameter / 2));
    // Neighbouring centres are a diameter plus a gap apart. At scale 1 that is 7, giving 23, 30
    // and 37; at 1.5 it is 10, giving 20, 30 and 40.
    EXPECT_EQ(kForeground, pixelAt(shown, cx - r - row.gap - r, cy));
    EXPECT_EQ(kForeground, pixelAt(shown, cx + r + row.gap + r, cy));
    // The middle of each gap: x 26 and 33 at scale 1, 24 and 35 at 1.5.
    EXPECT_EQ(kBackground, pixelAt(shown, cx - r - row.gap / 2 - 1, cy));
    EXPECT_EQ(kBackground, pixelAt(shown, cx + r + row.gap / 2, cy));
    int dotPixels = countPixels(shown, wxRect(0, 0, 60, 30), kForeground);
    // The bounds are loose because the rounding of small ellipses varies: 24 to 75 pixels at scale
    // 1, 54 to 147 at 1.5.
    EXPECT_GE(dotPixels, 3 * (row.diameter * row.diameter) / 2);
    // Without a pen the toolkit draws each ellipse one pixel larger.
    EXPECT_LE(dotPixels, 3 * (row.diameter + 1) * (row.diameter + 1));
    EXPECT_EQ(kBackground, pixelAt(shown, 1, 1));
    setState(*button, true, false, true, false);
    EXPECT_EQ(kActiveBackground, pixelAt(render(*button), 1, 1)) << "hover frame";
    setState(*button, true, false, true, true);
    EXPECT_EQ(kActiveBackground, pixelAt(render(*button), 10, 15)) << "pressed fill";
    // The next row builds a button with the same id in the same place, so this one has to go
    // first.
    button->Destroy();
  }
}

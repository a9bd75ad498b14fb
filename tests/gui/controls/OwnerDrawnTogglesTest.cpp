/*
 * Checks the owner-drawn check box and radio button, which build a picture for each state and
 * paint the one that fits. Geometry is tested on the double-size pictures that renderImage
 * returns, where edges can be probed at known coordinates. Painting is tested by comparing a
 * rendered control with its stored image at the final size. Further tests cover unusual sizes,
 * clicks and the Space key, and repainting on a value change. The check box changes its own value
 * on a click, while the radio button just posts a command and leaves the selection to its
 * receiver.
 */
#include "gui/controls/OwnerDrawnToggles.h"

#include "gui/ScreenScale.h"
#include "tests/gui/controls/ControlTesting.h"

using namespace guitest;

namespace {

// Has to equal the frame's background: it shows around the shapes, and disabled colours fade
// towards it.
const Rgb kParent{0x20, 0x40, 0x60};
const Rgb kPadOff{250, 250, 250};
// Also the colour of the unchecked box's border and of the radio button's ring, not just of the
// label.
const Rgb kTextOff{0, 0, 0};
const Rgb kPadOn{0, 100, 200};
const Rgb kTextOn{0, 0, 160};
const Rgb kHover{180, 180, 180};
const Rgb kMark{255, 255, 0};

const int kNormal[2] = {colourValue(250, 250, 250), colourValue(0, 0, 0)};
const int kActive[2] = {colourValue(0, 100, 200), colourValue(0, 0, 160)};

// Opens the double-size pictures to the test.
class CheckBoxProbe : public wxSpecialCheckBox {
public:
  CheckBoxProbe(wxWindow *parent, const wxSize &size)
      : wxSpecialCheckBox(parent, 160, "Option", wxPoint(0, 0), size, kNormal, kActive, 0, 0, nullptr,
                          colourValue(180, 180, 180), colourValue(255, 255, 0)) {}
  using wxSpecialCheckBox::renderImage;
};

class RadioProbe : public wxSpecialRadioButton {
public:
  // The radii are in pixels at scale 1 and double in the picture: hover 14 becomes 28 and dot 6
  // becomes 12. Tests pass larger ones to make the shapes overflow.
  RadioProbe(wxWindow *parent, const wxSize &size, int hover = 14, int circle = 11, int dot = 6)
      : wxSpecialRadioButton(parent, 161, "Choice", wxPoint(0, 0), size, kNormal, kActive, 0, 0, nullptr,
                             colourValue(180, 180, 180), colourValue(255, 255, 0), hover, circle, dot) {}
  using wxSpecialRadioButton::renderImage;
};

// One fifth of the colour over four fifths of the page, truncated: the checked fill (0, 100, 200)
// becomes (25, 71, 116).
Rgb faded(const Rgb &colour) {
  return Rgb{static_cast<int>(colour.red * 0.2f + kParent.red * 0.8f),
             static_cast<int>(colour.green * 0.2f + kParent.green * 0.8f),
             static_cast<int>(colour.blue * 0.2f + kParent.blue * 0.8f)};
}

using OwnerDrawnToggles = ToolkitTest;

} // namespace

// Scale 1, height 36: halo (0, 4) to (64, 68), box (12, 16) to (52, 56), mark (18, 38) to
// (28, 48) to (46, 30) in the double-size picture.
TEST_F(OwnerDrawnToggles, CheckBoxPictureGeometry) {
  CheckBoxProbe box(frame(), wxSize(150, 36));
  // The arguments are on, hovered and enabled, in this order.
  wxImage offHover = box.renderImage(false, true, true);
  ASSERT_EQ(wxSize(300, 72), offHover.GetSize());
  EXPECT_EQ(kHover, pixelAt(offHover, 2, 36)) << "halo left of the box";
  EXPECT_EQ(kHover, pixelAt(offHover, 32, 6)) << "halo above the box";
  EXPECT_EQ(kParent, pixelAt(offHover, 32, 2)) << "above the halo";
  EXPECT_EQ(kParent, pixelAt(offHover, 66, 36)) << "right of the halo";
  EXPECT_EQ(kTextOff, pixelAt(offHover, 12, 36)) << "the box border";
  EXPECT_EQ(kPadOff, pixelAt(offHover, 32, 36)) << "the unchecked fill";

  wxImage onNormal = box.renderImage(true, false, true);
  EXPECT_EQ(kParent, pixelAt(onNormal, 2, 36)) << "no halo without hover";
  EXPECT_EQ(kPadOn, pixelAt(onNormal, 14, 20)) << "checked fill, no border";
  EXPECT_EQ(kMark, pixelAt(onNormal, 23, 43)) << "first stroke of the mark";
  EXPECT_EQ(kMark, pixelAt(onNormal, 37, 39)) << "second stroke of the mark";
  EXPECT_EQ(kPadOn, pixelAt(onNormal, 40, 50)) << "below the mark";

  // Hovered is passed as true to show that disabled wins and suppresses the halo.
  wxImage onDisabled = box.renderImage(true, true, false);
  EXPECT_EQ(kParent, pixelAt(onDisabled, 2, 36)) << "no halo while disabled";
  EXPECT_EQ(faded(kPadOn), pixelAt(onDisabled, 14, 20));
  EXPECT_EQ(faded(kMark), pixelAt(onDisabled, 23, 43));
}

// circleRadius 11, dotRadius 6 at scale 1: off, the ring lies where 21^2 <= d^2 < 23^2; on,
// the dot has radius 12.
TEST_F(OwnerDrawnToggles, RadioPictureGeometry) {
  RadioProbe radio(frame(), wxSize(150, 30));
  wxImage off = radio.renderImage(false, false, true);
  // One pixel more than double the size, so the height is odd and there is an exact centre row,
  // 30, with 30 rows on either side.
  ASSERT_EQ(wxSize(301, 61), off.GetSize());
  const int c = 30;
  // Walks outwards from the centre: distances 21 and 22 are ring, everything nearer or farther has
  // the unchecked fill.
  for (int dx = 0; dx <= 26; ++dx) {
    int d2 = dx * dx;
    Rgb expected = d2 >= 21 * 21 && d2 < 23 * 23 ? kTextOff : kPadOff;
    EXPECT_EQ(expected, pixelAt(off, c + dx, c)) << "off at distance " << dx;
  }
  wxImage on = radio.renderImage(true, false, true);
  for (int dx = 0; dx <= 26; ++dx) {
    // Pixels are inside a disc when strictly nearer than its radius: 0 to 11 is the dot, 12 to 21
    // the checked disc, and from 22 on the surroundings show.
    Rgb expected = dx < 12 ? kMark : dx < 22 ? kPadOn : kPadOff;
    EXPECT_EQ(expected, pixelAt(on, c, c + dx)) << "on at distance " << dx;
  }
  wxImage hover = radio.renderImage(false, true, true);
  EXPECT_EQ(kHover, pixelAt(hover, c + 25, c)) << "hover disc of radius 28 outside the ring";
  EXPECT_EQ(kPadOff, pixelAt(hover, c + 28, c));
  wxImage disabled = radio.renderImage(true, true, false);
  EXPECT_EQ(kPadOff, pixelAt(disabled, c + 25, c)) << "no hover disc while disabled";
  EXPECT_EQ(faded(kMark), pixelAt(disabled, c, c));
  EXPECT_EQ(faded(kPadOn), pixelAt(disabled, c + 15, c));
}

// Pictures stay inside their arrays for any size: tiny, narrower than high, flat, empty.
TEST_F(OwnerDrawnToggles, AnySizeKeepsThePicturesInside) {
  const wxSize sizes[] = {wxSize(1, 1), wxSize(10, 40), wxSize(200, 6), wxSize(3, 90), wxSize(0, 0)};
  for (const wxSize &size : sizes) {
    SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
    CheckBoxProbe box(frame(), size);
    RadioProbe radio(frame(), size, 40, 30, 20);
    // The radii are far larger than the small controls: at 200 x 6 the picture is 13 rows high
    // while the hover disc has radius 80, so drawing has to be clipped at the edges.
    for (ToggleControlBase *control :
         {static_cast<ToggleControlBase *>(&box), static_cast<ToggleControlBase *>(&radio)})
      for (const auto &image : control->images) {
        // An empty control gets no images at all, so code that uses them has to allow for null.
        if (size.x <= 0 || size.y <= 0) {
          EXPECT_FALSE(image);
          continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(size, image->GetSize());
      }
    // An empty size is left out because render needs a bitmap of the control's size.
    if (size.x > 0 && size.y > 0) {
      render(box);
      render(radio);
    }
  }
}

TEST_F(OwnerDrawnToggles, PaintShowsTheImageOfTheState) {
  CheckBoxProbe box(frame(), wxSize(150, 36));
  struct Row {
    const char *name;
    bool on, enabled, hovered;
    int image;
  };
  const Row rows[] = {
      {"off", false, true, false, kOffNormal},
      {"off hovered", false, true, true, kOffHover},
      {"on", true, true, false, kOnNormal},
      {"on hovered", true, true, true, kOnHover},
      {"disabled while hovered", false, false, true, kOffDisabled},
      {"on disabled while hovered", true, false, true, kOnDisabled},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The images exist since construction, so changing the fields is enough to select another one.
    box.checked = row.on;
    box.enabled = row.enabled;
    box.hovered = row.hovered;
    box.pressed = true; // pressed is not shown
    box.focused = true; // nor is focus
    EXPECT_EQ(row.image, box.currentImage());
    wxImage shown = render(box);
    wxImage expected = box.images[row.image]->ConvertToImage();
    // The first point lies in the box and the second in the halo left of it. Together they tell
    // checked from unchecked and hovered from not.
    EXPECT_EQ(pixelAt(expected, 16, 18), pixelAt(shown, 16, 18));
    EXPECT_EQ(pixelAt(expected, 1, 18), pixelAt(shown, 1, 18));
    // The label from x 36, in the colour of the state.
    Rgb text = row.on ? kTextOn : kTextOff;
    if (!row.enabled)
      text = faded(text);
    EXPECT_GT(countPixels(shown, wxRect(36, 0, 114, 36), text), 0);
    // These three columns lie between the halo, which ends at x 32, and the start of the label.
    EXPECT_EQ(0, countPixels(shown, wxRect(33, 0, 3, 36), text)) << "nothing left of x 36";
  }
}

TEST_F(OwnerDrawnToggles, ClicksAndSpace) {
  CheckBoxProbe box(frame(), wxSize(150, 36));
  CommandCounter checks(frame(), wxEVT_CHECKBOX);
  // A button-up alone counts as a click; no button-down has to come first.
  sendMouse(&box, wxEVT_LEFT_UP);
  EXPECT_TRUE(box.getValue()) << "toggled before the field sees the command";
  processEvents();
  EXPECT_EQ(1, checks.count);
  EXPECT_EQ(160, checks.lastId);
  sendKey(&box, WXK_SPACE);
  EXPECT_FALSE(box.getValue());
  processEvents();
  EXPECT_EQ(2, checks.count);

  RadioProbe radio(frame(), wxSize(150, 30));
  CommandCounter radios(frame(), wxEVT_RADIOBUTTON);
  sendMouse(&radio, wxEVT_LEFT_UP);
  processEvents();
  EXPECT_EQ(1, radios.count);
  EXPECT_FALSE(radio.getValue()) << "the field selects it";
  // Plays the part of the command's receiver, which selects the button after the click.
  radio.setValue(true);
  sendMouse(&radio, wxEVT_LEFT_UP);
  processEvents();
  EXPECT_EQ(1, radios.count) << "a click on the selected button sends nothing";
  EXPECT_EQ(&radio, radio.getWindow());
}

TEST_F(OwnerDrawnToggles, SetValueRepaintsOnlyOnChange) {
  CheckBoxProbe box(frame(), wxSize(150, 36));
  // Lets the first paint of the new control pass, so that it is not counted below.
  processEvents();
  int paints = 0;
  box.Bind(wxEVT_PAINT, [&](wxPaintEvent &event) {
    ++paints;
    // Skipping hands the event on to the control's own paint handler; otherwise nothing would be
    // drawn and the pixel check below would fail.
    event.Skip();
  });
  box.setValue(false);
  EXPECT_EQ(0, paints);
  box.setValue(true);
  // The count is right without processEvents, so a change has to paint at once instead of waiting
  // for the event loop.
  EXPECT_EQ(1, paints);
  // Matches (28, 36) in the double-size picture: inside the box and above the mark, so the checked
  // fill shows.
  EXPECT_EQ(kPadOn, pixelAt(windowPixels(&box), 14, 18)) << "the checked picture on the screen";
  box.setValue(true);
  EXPECT_EQ(1, paints);
}

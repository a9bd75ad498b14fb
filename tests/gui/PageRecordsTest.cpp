/*
 * Feeds page layouts through placePageElement and compares the box left in the PageElement with
 * pixels worked out by hand. The table test needs no window, because placement is arithmetic on
 * the layout, the page size and the global dpiScale. The last test gives the entry a real control
 * and checks that the same call moves it too.
 */
#include "gui/PageRecords.h"

#include "engine/description/DialogElementDesc.h"
#include "gui/ScreenScale.h"
#include "tests/gui/ToolkitSession.h"

#include <gtest/gtest.h>

#include <wx/panel.h>

namespace {

// Layout values are unscaled, while the expected box is in scaled pixels.
struct PlacementRow {
  const char *name;
  double scale;
  int x, y, width, height, hAlign, vAlign;
  wxRect expected;
};

// Page of 500 x 400 client pixels.
const PlacementRow kPlacementRows[] = {
    {"plain position and size at scale 1", 1.0, 20, 30, 100, 50, kAlignNone, kAlignNone, wxRect(20, 30, 100, 50)},
    {"scale 1.5 truncates x 25 to 37", 1.5, 25, 25, 25, 25, kAlignLeft, kAlignTop, wxRect(37, 37, 37, 37)},
    {"negative width reaches to 10 before the right edge", 1.0, 20, 0, -10, 0, kAlignNone, kAlignNone,
     wxRect(20, 0, 471, 0)},
    {"negative height from a bottom-aligned start", 1.0, 0, 100, 0, -20, kAlignNone, kAlignBottom,
     wxRect(0, 300, 0, 81)},
    {"right alignment counts from the right edge", 1.0, 30, 0, 10, 10, kAlignRight, kAlignNone, wxRect(470, 0, 10, 10)},
    {"bottom alignment at scale 1.5", 1.5, 0, 25, 10, 10, kAlignNone, kAlignBottom, wxRect(0, 363, 15, 15)},
    {"negative size at scale 1.5", 1.5, 10, 10, -11, -11, kAlignNone, kAlignNone, wxRect(15, 15, 470, 370)},
    {"centre alignment places like left", 1.0, 30, 40, 10, 10, kAlignCenter, kAlignCenter, wxRect(30, 40, 10, 10)},
};

DialogElementDesc describe(const PlacementRow &row) {
  DialogElementDesc desc;
  desc.layout.x = row.x;
  desc.layout.y = row.y;
  desc.layout.width = row.width;
  desc.layout.height = row.height;
  desc.layout.hAlign = row.hAlign;
  desc.layout.vAlign = row.vAlign;
  return desc;
}

} // namespace

TEST(PageRecords, PlacementTable) {
  for (const PlacementRow &row : kPlacementRows) {
    SCOPED_TRACE(row.name);
    // Placement reads the global scale, so the override must stand before the call; it ends with
    // each round, and no row inherits the scale of the one before.
    guitest::ScaleOverride scale(row.scale);
    PageElement entry;
    placePageElement(describe(row), 500, 400, entry);
    // With scale 1.5, x = 10 and width = -11, the start is 15, the right edge is 500 - 16 = 484
    // after truncation, and the width is 484 - 15 + 1 = 470, since both end columns count.
    EXPECT_EQ(row.expected, wxRect(entry.x, entry.y, entry.width, entry.height));
    EXPECT_EQ(row.hAlign, entry.hAlign);
    EXPECT_EQ(row.vAlign, entry.vAlign);
  }
  // The element of w = -10 at x = 20 ends at column 490.
  PageElement entry;
  placePageElement(describe(kPlacementRows[2]), 500, 400, entry);
  EXPECT_EQ(490, entry.x + entry.width - 1);
}

TEST(PageRecords, FreshRecordsAreEmpty) {
  PageElement element;
  EXPECT_FALSE(element.bitmap.IsOk());
  EXPECT_EQ(nullptr, element.control);
  EXPECT_STREQ("", element.name);
  EXPECT_STREQ("", element.condition);
  PageButton button;
  EXPECT_EQ(nullptr, button.control);
  EXPECT_STREQ("", button.action);
  // sizeof measures the array itself, so these checks fail if a buffer is resized or becomes a
  // pointer.
  EXPECT_EQ(200u, sizeof button.label);
  EXPECT_EQ(2048u, sizeof button.action);
  PageTask task;
  EXPECT_EQ(0, task.state);
  EXPECT_EQ(512u, sizeof task.text);
}

using PageRecordsOnDisplay = guitest::ToolkitTest;

// An entry that already has a control moves and sizes it to the computed box.
TEST_F(PageRecordsOnDisplay, PlacementMovesAndSizesTheControl) {
  guitest::ScaleOverride scale(1.0);
  wxPanel *control = new wxPanel(frame(), wxID_ANY, wxPoint(0, 0), wxSize(33, 44));
  PageElement entry;
  entry.control = control;
  // From the right edge x is 500 - 30 = 470, and the width up to column 490 is 21. The row's own
  // expected box stays empty and is not read.
  PlacementRow row{"", 1.0, 30, 20, -10, 12, kAlignRight, kAlignNone, wxRect()};
  placePageElement(describe(row), 500, 400, entry);
  EXPECT_EQ(wxRect(470, 20, 21, 12), wxRect(entry.x, entry.y, entry.width, entry.height));
  EXPECT_EQ(wxRect(470, 20, 21, 12), control->GetRect());
}

#include "gui/MainFrame.h"

#include "gui/FrontEndBlocks.h"
#include "tests/gui/WindowTestSupport.h"

#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <cstring>

using windowtest::WindowTest;

namespace {

class PageTable : public WindowTest, public ::testing::WithParamInterface<double> {};

int scaledBy(double s, int value) { return static_cast<int>(value * s); }

// A box on the page.
struct Box {
  int x, y, width, height;
};

Box boxOf(wxWindow *control) {
  wxRect rect = control->GetRect();
  return {rect.x, rect.y, rect.width, rect.height};
}

} // namespace

// Every element and button of the first page: class, identifier, box at the scale, font and
// where the front end's named controls point.
TEST_P(PageTable, ElementsAndButtonsOfTheFirstPage) {
  const double s = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(s));
  int W = 0, H = 0;
  frame()->getPageSize(&W, &H);
  // The page is the window's whole client area: the scaled dialog, whatever the borders take.
  EXPECT_EQ(frame()->GetClientSize(), wxSize(scaledBy(s, 760), scaledBy(s, 520)));
  EXPECT_EQ(frame()->GetClientSize(), wxSize(W, H));

  struct ElementRow {
    const char *name;
    int kind;
    int id;
    Box box;
  } elements[] = {
      {"Title",
       kElementText,
       300,
       {scaledBy(s, 20), scaledBy(s, 20), W + scaledBy(s, -20) - scaledBy(s, 20) + 1, scaledBy(s, 30)}},
      {"Destination", kElementText, 301, {scaledBy(s, 25), scaledBy(s, 60), scaledBy(s, 300), scaledBy(s, 20)}},
      {"",
       kElementHLine,
       302,
       {scaledBy(s, 1), H - scaledBy(s, 60), W + scaledBy(s, -1) - scaledBy(s, 1) + 1, scaledBy(s, 1)}},
      {"Overall", kElementProgress, 303, {scaledBy(s, 20), scaledBy(s, 100), scaledBy(s, 400), scaledBy(s, 20)}},
      {"overall", kElementProgress, 304, {scaledBy(s, 20), scaledBy(s, 130), scaledBy(s, 400), scaledBy(s, 20)}},
      {"Destfilelist",
       kElementList,
       305,
       {scaledBy(s, 20), scaledBy(s, 160), W + scaledBy(s, -10) - scaledBy(s, 20) + 1, scaledBy(s, 100)}},
      {"", kElementBorder, 306, {W - scaledBy(s, 100), scaledBy(s, 300), scaledBy(s, 120), scaledBy(s, 50)}},
  };
  ASSERT_GE(frame()->mainElements.count, 13);
  for (int i = 0; i < 7; ++i) {
    const ElementRow &row = elements[i];
    SCOPED_TRACE(i);
    const PageElement &entry = frame()->mainElements.items[i];
    EXPECT_STREQ(entry.name, row.name);
    EXPECT_EQ(entry.kind, row.kind);
    EXPECT_EQ(entry.id, row.id);
    EXPECT_EQ(entry.x, row.box.x);
    EXPECT_EQ(entry.y, row.box.y);
    EXPECT_EQ(entry.width, row.box.width);
    EXPECT_EQ(entry.height, row.box.height);
    ASSERT_NE(entry.control, nullptr);
    Box box = boxOf(entry.control);
    EXPECT_EQ(box.x, row.box.x);
    EXPECT_EQ(box.y, row.box.y);
    EXPECT_EQ(box.width, row.box.width);
    EXPECT_EQ(box.height, row.box.height);
    EXPECT_TRUE(entry.control->IsShown());
    EXPECT_EQ(entry.control->GetParent(), frame()->panel);
  }
  const PageElement *entries = frame()->mainElements.items;
  EXPECT_NE(dynamic_cast<wxPanel *>(entries[0].control), nullptr);
  EXPECT_NE(dynamic_cast<wxStaticLine *>(entries[2].control), nullptr);
  EXPECT_NE(dynamic_cast<NativeWxProgressBar *>(entries[3].control), nullptr);
  EXPECT_NE(dynamic_cast<wxTextCtrl *>(entries[5].control), nullptr);
  EXPECT_TRUE(entries[5].control->HasFlag(wxTE_MULTILINE | wxTE_READONLY));
  EXPECT_NE(dynamic_cast<wxStaticBox *>(entries[6].control), nullptr);

  // The label of a Text element: variables expanded, tabs and carriage returns dropped.
  wxStaticText *title = nullptr;
  for (wxWindow *child : entries[0].control->GetChildren())
    title = title ? title : dynamic_cast<wxStaticText *>(child);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetLabel().utf8_str(), std::string("Hello guest\nsecondline"));
  EXPECT_EQ(title->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(title->GetFont().GetPixelSize().GetHeight(), scaledBy(s, 20));

  // "right;bold" aligns and embolds the label; it is the status text.
  ASSERT_NE(gui.statusText, nullptr);
  EXPECT_EQ(gui.statusText->GetParent(), entries[1].control);
  EXPECT_TRUE(gui.statusText->HasFlag(wxALIGN_RIGHT));
  EXPECT_EQ(gui.statusText->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(gui.detailsText, entries[5].control);
  // Only the element named exactly "Overall" is the page's bar.
  EXPECT_EQ(dynamic_cast<wxWindow *>(gui.pageProgressBar), entries[3].control);

  // Conditions: a document element whose condition fails gets no control; a conditional text is
  // built hidden and shown by its condition.
  const PageElement *hidden = element("Hidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(hidden->control, nullptr);
  const PageElement *shown = element("Shown");
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->control, nullptr);
  EXPECT_FALSE(shown->control->IsShown());
  installer.setVariable("SHOW", "1");
  gui.updateControlsVisibility();
  EXPECT_TRUE(element("Shown")->control->IsShown());

  struct ButtonRow {
    const char *label;
    int id;
    int flags;
    Box box;
  } buttons[] = {
      {"&Next", 100, 1 | 16, {W - scaledBy(s, 100), H - scaledBy(s, 45), scaledBy(s, 80), scaledBy(s, 30)}},
      {"&Cancel", 101, 2, {scaledBy(s, 20), H - scaledBy(s, 45), scaledBy(s, 80), scaledBy(s, 30)}},
      {"&Press",
       102,
       2,
       {scaledBy(s, 20), scaledBy(s, 400), W + scaledBy(s, -20) - scaledBy(s, 20),
        H + scaledBy(s, -80) - scaledBy(s, 400)}},
  };
  ASSERT_EQ(frame()->mainButtons.count, 5);
  for (const ButtonRow &row : buttons) {
    SCOPED_TRACE(row.label);
    PageButton *entry = button(row.label);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, row.id);
    EXPECT_EQ(entry->flags, row.flags);
    ASSERT_NE(dynamic_cast<wxButton *>(entry->control), nullptr) << "native buttons without custom colours";
    Box box = boxOf(entry->control);
    EXPECT_EQ(box.x, row.box.x);
    EXPECT_EQ(box.y, row.box.y);
    EXPECT_EQ(box.width, row.box.width);
    EXPECT_EQ(box.height, row.box.height);
    EXPECT_TRUE(entry->control->IsShown());
    EXPECT_TRUE(entry->control->IsEnabled());
  }
  // A link-styled button is never native; without a width it is 4 scaled pixels wider than
  // its caption.
  PageButton *link = button("Link");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->id, 103);
  EXPECT_NE(dynamic_cast<wxLinkStyledButton *>(link->control), nullptr);
  wxClientDC dc(frame()->panel);
  dc.SetFont(frame()->panel->GetFont());
  wxSize caption = dc.GetTextExtent("Link");
  EXPECT_EQ(link->width, caption.GetWidth() + scaledBy(s, 4));
  EXPECT_EQ(link->height, caption.GetHeight() + scaledBy(s, 4));
  // A conditional, disableable button with an enable condition that holds: hidden, enabled.
  PageButton *extra = button("Extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(extra->control->IsShown());
  EXPECT_TRUE(extra->control->IsEnabled());

  // The field sits at the first field position and numbers its controls from 200.
  ASSERT_EQ(frame()->mainFields.count, 1);
  auto *field = static_cast<windowtest::TestField *>(frame()->mainFields.items[0]);
  EXPECT_EQ(field->textId, 200);
  EXPECT_EQ(field->text->GetPosition(), wxPoint(scaledBy(s, 25), scaledBy(s, 65)));
  EXPECT_EQ(field->text->GetValue().utf8_str(), std::string("guest"));
}

INSTANTIATE_TEST_SUITE_P(Scales, PageTable, ::testing::Values(1.0, 1.5), [](const auto &info) {
  return info.param == 1.0 ? std::string("Scale100") : std::string("Scale150");
});

TEST(TaskIconSize, LaterItemsWin) {
  struct Row {
    const char *details;
    int width, height;
  } rows[] = {
      {"size=16;height=20", 16, 20}, {"width=8", 8, 0}, {"", 0, 0}, {"Size=16", 0, 0}, {"height=5;size=9", 9, 9}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.details);
    int w = -1, h = -1;
    parseTaskIconSize(row.details, &w, &h);
    EXPECT_EQ(w, row.width);
    EXPECT_EQ(h, row.height);
  }
}

/*
 * Checks the field that shows a line of words in which the parts in braces are links. makeLine
 * hands over the line and a list of actions separated by semicolons; the field cuts the line into
 * pieces, numbers them from 200 in reading order and pairs links with actions by position. The
 * tests look at the pieces, their fonts, colours and height, and send button events with a link's
 * id to see which actions run. A test that builds a field calls open() first, since the field is
 * placed on that window's page.
 */
#include "gui/fields/TextWithLinksField.h"

#include "gui/controls/CustomControl.h"
#include "gui/controls/PageFont.h"
#include "tests/gui/fields/FieldTestSupport.h"

#include <wx/stattext.h>

#include <algorithm>
#include <string>

using fieldtest::describe;

namespace {

class TextWithLinksFieldTest : public fieldtest::FieldTest {
protected:
  TextWithLinksField *makeLine(const char *content, const char *actions, bool visible = true) {
    DialogFieldDesc desc = describe(kFieldTextWithLinks, "", "");
    desc.setTexts("", "", content, "", actions, "", "", nullptr, nullptr);
    return make<TextWithLinksField>(desc, visible);
  }
};

} // namespace

// Pieces, ids and bindings from the Content and the Description.
TEST_F(TextWithLinksFieldTest, PiecesFromTheContent) {
  ASSERT_NO_FATAL_FAILURE(open());
  // Words and links share one count of ids: in the first row the words take 200, 202 and 204 and
  // the links 201 and 203. A brace of either kind ends a piece and switches between words and
  // link, so "one}two{three" makes "two" the link. Empty pieces are not built, which is why
  // "{licence}" alone has id 200.
  struct Row {
    const char *name;
    const char *content;
    const char *actions;
    std::vector<std::string> texts;
    std::vector<std::string> links;
    std::vector<int> linkIds;
    std::vector<std::string> linkActions;
  } rows[] = {
      {"two links in a sentence",
       "Read the {licence} and the {notes} first.",
       "[A]='1';[B]='2'",
       {"Read the ", " and the ", " first."},
       {"licence", "notes"},
       {201, 203},
       {"[A]='1'", "[B]='2'"}},
      {"one braced word", "{licence}", "[A]='1'", {}, {"licence"}, {200}, {"[A]='1'"}},
      {"fewer actions than links", "{a} {b}", "  [A]='1'  ", {" "}, {"a", "b"}, {200, 202}, {"[A]='1'", ""}},
      {"blank action is none", "{a}", "   ", {}, {"a"}, {200}, {""}},
      {"unbalanced braces", "one}two{three", "[A]='1'", {"one", "three"}, {"two"}, {201}, {"[A]='1'"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TextWithLinksField *field = makeLine(row.content, row.actions);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->texts.count, static_cast<int>(row.texts.size()));
    ASSERT_EQ(field->links.count, static_cast<int>(row.links.size()));
    wxFont plain = frame()->panel->GetFont(), bold = makeFont(-1, 3, frame()->panel);
    int tallest = 0;
    for (int i = 0; i < field->texts.count; ++i)
      EXPECT_EQ(field->texts.items[i]->GetLabel().utf8_str().data(), row.texts[i]);
    for (int i = 0; i < field->links.count; ++i) {
      const PageButton &link = field->links.items[i];
      EXPECT_EQ(static_cast<wxCustomControl *>(link.control)->text.utf8_str().data(), row.links[i]);
      EXPECT_EQ(link.id, row.linkIds[i]);
      // A link without an action must hold an empty string, not a null pointer: EXPECT_STREQ fails
      // for null against "".
      EXPECT_STREQ(link.action, row.linkActions[i].c_str());
      EXPECT_EQ(link.control->GetPosition().y, 65);
    }
    // Bold words can measure differently from plain ones, so words and links are measured in their
    // own fonts before the tallest is taken.
    auto heightOf = [this](const std::string &piece, const wxFont &font) {
      int w = 0, h = 0;
      frame()->GetTextExtent(wxString::FromUTF8(piece.c_str()), &w, &h, nullptr, nullptr, &font);
      return h;
    };
    for (const std::string &piece : row.texts)
      tallest = std::max(tallest, heightOf(piece, plain));
    for (const std::string &piece : row.links)
      tallest = std::max(tallest, heightOf(piece, bold));
    EXPECT_EQ(field->height, tallest);
    EXPECT_EQ(y, 65 + tallest);
    EXPECT_EQ(nextId, 200 + field->texts.count + field->links.count);
  }
}

// The words are in the page's body font, the links in its bold, unless the description sets a
// font size or weight (the line was once in a larger font than the rest of the page).
TEST_F(TextWithLinksFieldTest, WordsInThePageFontUnlessTheDescriptionSetsOne) {
  ASSERT_NO_FATAL_FAILURE(open());
  const wxFont page = frame()->panel->GetFont();
  // A fontSize of -1 and a fontWeight of 0 leave that property to the page.
  struct Row {
    const char *name;
    int fontSize, fontWeight;
    int pixelHeight; // 0: the page's
    wxFontWeight plainWeight;
  } rows[] = {
      {"nothing set: the page's font", -1, 0, 0, page.GetWeight()},
      {"a size", 22, 0, 22, page.GetWeight()},
      {"a weight", -1, 2, 0, wxFONTWEIGHT_LIGHT},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    DialogFieldDesc desc = describe(kFieldTextWithLinks, "", "");
    desc.setTexts("", "", "Accept the {terms} now.", "", "", "", "", nullptr, nullptr);
    desc.layout.fontSize = row.fontSize;
    desc.layout.fontWeight = row.fontWeight;
    TextWithLinksField *field = make<TextWithLinksField>(desc);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->texts.count, 2);
    ASSERT_EQ(field->links.count, 1);
    for (int i = 0; i < field->texts.count; ++i) {
      const wxFont font = field->texts.items[i]->GetFont();
      // The page's font is compared by point size, a size from the description by pixel height:
      // the 22 is in pixels.
      EXPECT_EQ(row.pixelHeight == 0 ? page.GetPointSize() : row.pixelHeight,
                row.pixelHeight == 0 ? font.GetPointSize() : font.GetPixelSize().y);
      EXPECT_EQ(font.GetWeight(), row.plainWeight);
    }
    const wxFont link = static_cast<wxCustomControl *>(field->links.items[0].control)->font;
    // The description's weight reaches the words alone: in the row "a weight" they are light while
    // the link stays bold.
    EXPECT_EQ(link.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(link.GetPixelSize().y, row.pixelHeight == 0 ? page.GetPixelSize().y : row.pixelHeight);
  }
}

// A field without pieces takes no height; a hidden one still advances the running position.
TEST_F(TextWithLinksFieldTest, HeightOfEmptyAndHiddenFields) {
  ASSERT_NO_FATAL_FAILURE(open());
  TextWithLinksField *empty = makeLine("", "");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->height, 0);
  EXPECT_EQ(y, 65);
  TextWithLinksField *hidden = makeLine("a {b}", "", false);
  ASSERT_NE(hidden, nullptr);
  EXPECT_GT(hidden->height, 0);
  EXPECT_EQ(y, 65 + hidden->height);
}

// A click runs the link's button action; an item that is no button action does nothing and is
// logged; a link without an action does nothing.
TEST_F(TextWithLinksFieldTest, ClickRunsOnlyKnownButtonActions) {
  ASSERT_NO_FATAL_FAILURE(open());
  installer.setVariable("SEEN", "0");
  // The spaces between the links are pieces too, so the links have ids 200, 202 and 204. There are
  // two actions for them, which leaves the third link without one.
  TextWithLinksField *field = makeLine("{licence} {format} {nothing}", "[SEEN]='1';Format:C");
  ASSERT_NE(field, nullptr);
  log.text.clear();
  command(wxEVT_BUTTON, 200);
  EXPECT_EQ(variable("SEEN"), "1");
  EXPECT_EQ(log.text.find("WARNING"), std::string::npos) << log.text;
  // Back to 0, so that an assignment run by one of the next two clicks would show.
  installer.setVariable("SEEN", "0");
  command(wxEVT_BUTTON, 202);
  EXPECT_EQ(variable("SEEN"), "0");
  EXPECT_TRUE(log.has("WARNING: Unknown link action \"Format:C\" is ignored")) << log.text;
  command(wxEVT_BUTTON, 204);
  EXPECT_EQ(variable("SEEN"), "0");
}

// The link's words show on the page: without a theme in the page's text colour, with one in its
// button text colour; read back from the link's own pixels too.
TEST_F(TextWithLinksFieldTest, LinkWordsShowOnThePage) {
  ASSERT_NO_FATAL_FAILURE(open());
  const wxColour pageText = frame()->panel->GetForegroundColour();
  struct Row {
    const char *name;
    int buttonsText; // theme colour 7, 0xAABBGGRR
    wxColour shown;
  } rows[] = {
      {"no theme", static_cast<int>(kUnsetColour), pageText},
      {"theme button text", static_cast<int>(0xff1a4080u), wxColour(0x80, 0x40, 0x1a)},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The number holds blue above green above red: 0xff1a4080 is red 0x80, green 0x40 and blue
    // 0x1a. It is set before the field is built, so the link's colour can be checked right after.
    installer.setThemeColour(7, row.buttonsText);
    TextWithLinksField *field = makeLine("See the {licence terms} first.", "[A]='1'");
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->links.count, 1);
    auto *link = static_cast<wxCustomControl *>(field->links.items[0].control);
    const wxColour page = frame()->panel->GetBackgroundColour();
    EXPECT_EQ(link->foreground, row.shown);
    // Words in the colour of their background would still pass the pixel counts below, so the
    // colours are compared first.
    EXPECT_NE(link->foreground, page);
    EXPECT_NE(link->foreground, link->parentBackground());
    // Refresh marks the window for painting and Update paints it at once; without them the picture
    // could be taken before the words are drawn.
    link->Refresh();
    link->Update();
    processEvents();
    const wxImage shown = guitest::windowPixels(link);
    const wxRect area(wxPoint(0, 0), link->GetClientSize());
    EXPECT_GT(guitest::countPixels(shown, area, guitest::rgbOf(row.shown)), 0) << "the words are drawn";
    EXPECT_GT(guitest::countPixels(shown, area, guitest::rgbOf(page)), 0) << "on the page background";
    // The next row builds its link in the same place, so this one is hidden to keep the two from
    // overlapping.
    field->setVisible(false);
  }
}

TEST(TextWithLinksActions, KnownButtonActions) {
  // An assignment needs a name in brackets and a value: "[]='x'" lacks the name, "[NAME]" the
  // value and "NAME=value" the brackets. A word before a colon is not enough either, as "Format:C"
  // shows.
  struct Row {
    const char *item;
    bool known;
  } rows[] = {
      {"URL:https://example.invalid", true},
      {"Run:readme", true},
      {"ConfirmExit", true},
      {"ReturnFromExit", true},
      {"cancel", true},
      {"[NAME]='value'", true},
      {"Format:C", false},
      {"NAME=value", false},
      {"[]='x'", false},
      {"[NAME]", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.item);
    EXPECT_EQ(TextWithLinksField::isButtonAction(row.item), row.known);
  }
}

/*
 * Builds one row of static texts and link buttons and runs a link's action when its command
 * arrives. createControls cuts the content at the braces, pairs the links in order with the pieces
 * of the description and fills texts and links, the two arrays the other methods walk.
 * handleCommand finds the clicked link by its control id and filters its action through
 * knownActions, so an unknown action still gets a link and is dropped only at the click.
 */
#include "gui/fields/TextWithLinksField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/PConsole.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"
#include "gui/WxGUI.h"
#include "gui/controls/CustomStaticText.h"
#include "gui/controls/DialogButtons.h"
#include "gui/controls/PageFont.h"

#include <wx/panel.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const int kButtonsBackground = 6, kButtonsText = 7, kActiveButtonsBackground = 8, kActiveButtonsText = 9;

// Ignores case and compares only the start of the item, so "run:notepad.exe" matches "Run:".
bool startsWith(const char *item, const char *keyword) { return _strnicmp(item, keyword, strlen(keyword)) == 0; }

} // namespace

bool TextWithLinksField::isButtonAction(const char *item) {
  static const char *const keywords[] = {"Cancel",  "Help",        "Run:",           "URL:",         "EvalTriggers",
                                         "Iconize", "ConfirmExit", "ReturnFromExit", "ExitConfirmed"};
  if (!item)
    return false;
  for (const char *keyword : keywords)
    if (startsWith(item, keyword))
      return true;
  // The installer's assignment: a bracketed name, then a quoted value.
  const char *open = strchr(item, '[');
  // Each search starts behind the previous hit, which enforces the order. In [NAME]='value' the
  // hits are at 0, 5, 7 and 13.
  const char *close = open ? strchr(open + 1, ']') : nullptr;
  const char *quote = close ? strchr(close + 1, '\'') : nullptr;
  // An empty name as in []='x' is refused; an empty value '' is accepted.
  return close && close > open + 1 && quote && strchr(quote + 1, '\'');
}

// Keeps the order of the items: "Run:a.exe;foo;URL:x" becomes "Run:a.exe;URL:x". Without an
// installer or its log the unknown items are still dropped, only without the warning.
std::string TextWithLinksField::knownActions(const char *action) {
  std::string known;
  DynArray<SharedString> items;
  splitString(action, ';', items, 0);
  InstallExchangeInfo *owner = installer();
  for (int i = 0; i < items.count; ++i) {
    const char *item = items.items[i].c_str();
    if (!item || !*item)
      continue;
    if (!isButtonAction(item)) {
      if (owner && owner->logConsole())
        owner->logConsole()->Print("WARNING: Unknown link action \"%s\" is ignored", item);
      continue;
    }
    if (!known.empty())
      known += ';';
    known += item;
  }
  return known;
}

void TextWithLinksField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  storeVisible(visible);
  DynArray<SharedString> pieces;
  // Empty pieces are kept so that an odd index is a braced word: "See {notes}" gives "See " at 0
  // and "notes" at 1. Without them a content that starts with a brace would swap texts and links.
  splitStringAtAnyOf(desc.content, "{}", pieces, kSplitKeepEmpty | kSplitEmptyAsText);
  DynArray<SharedString> actions;
  // Empty actions keep their place too, so ";URL:x" leaves the first link without an action and
  // gives URL:x to the second.
  splitString(desc.description, ';', actions, kSplitKeepEmpty | kSplitEmptyAsText);
  // The page's body font unless the description sets a size or weight; the links in bold.
  wxFont plainFont = makeFont(desc.layout.fontSize, desc.layout.fontWeight, frame->panel);
  wxFont linkFont = makeFont(desc.layout.fontSize, 3, frame->panel);
  // Button colours the theme leaves unset are the page's own, so that the link's words show.
  const wxColour page = frame->panel->GetBackgroundColour(), pageText = frame->panel->GetForegroundColour();
  auto linkTheme = [this](int index, const wxColour &unset) { return static_cast<int>(themeColourOr(index, unset)); };
  const bool custom = customColours();
  height = 0;
  int px = x;
  const int top = *runningY;
  int linkNumber = 0;
  for (int i = 0; i < pieces.count; ++i) {
    const char *piece = pieces.items[i].c_str();
    // An empty {} is skipped before linkNumber advances and so uses up no action: in "{a}{}{b}"
    // the word b takes the second one.
    if (!piece || !*piece)
      continue;
    const wxString text = wxString::FromUTF8(piece);
    int tw = 0, th = 0;
    if (i % 2 == 0) {
      // Measured in the font it is drawn in, as tw also decides where the next piece starts.
      frame->GetTextExtent(text, &tw, &th, nullptr, nullptr, &plainFont);
      wxStaticText *plain = createStaticText(custom, frame->panel, (*nextId)++, text, wxPoint(px, top), wxSize(tw, th),
                                             0, disabledTextColour());
      plain->SetFont(plainFont);
      texts.append(plain);
    } else {
      frame->GetTextExtent(text, &tw, &th, nullptr, nullptr, &linkFont);
      const int normal[2] = {linkTheme(kButtonsBackground, page), linkTheme(kButtonsText, pageText)};
      const int active[2] = {linkTheme(kActiveButtonsBackground, page), linkTheme(kActiveButtonsText, pageText)};
      PageButton entry;
      entry.id = *nextId;
      entry.control = new wxSpecialLinkButton(frame->panel, entry.id, text, wxPoint(px, top), wxSize(tw, th), normal,
                                              active, wxTAB_TRAVERSAL, 0, &linkFont);
      ++*nextId;
      if (linkNumber < actions.count) {
        // Trimmed in a local copy, so the split string stays as it is. A blank action registers no
        // command, yet its link is shown.
        char action[2048];
        copyStringBounded(action, actions.items[linkNumber].c_str(), sizeof action);
        trimWhitespace(action);
        if (action[0]) {
          copyStringBounded(entry.action, action, sizeof entry.action);
          registerCommand(entry.id, wxEVT_BUTTON);
        }
      }
      links.append(entry);
      ++linkNumber;
    }
    px += tw;
    height = std::max(height, th);
  }
  *runningY += height;
}

void TextWithLinksField::handleCommand(int id) {
  InstallExchangeInfo *owner = installer();
  if (!owner)
    return;
  // The action may build a new page and delete this field: copy what it runs first.
  std::vector<std::string> actions;
  for (int i = 0; i < links.count; ++i)
    if (links.items[i].id == id)
      actions.push_back(knownActions(links.items[i].action));
  // Read before the loop, since this field and its frame pointer may be gone once the first action
  // has run.
  WxGUI *gui = frame->gui;
  for (const std::string &action : actions)
    if (!action.empty())
      owner->performButtonAction(gui, action.c_str());
}

void TextWithLinksField::arrangeControls(int *runningY) {
  // A failed condition hides the field and leaves runningY alone, so the row takes up no height.
  if (!conditionHolds()) {
    setVisible(false);
    return;
  }
  storeVisible(true);
  const int y = rowTop(*runningY);
  for (int i = 0; i < texts.count; ++i) {
    moveTop(texts.items[i], y);
    texts.items[i]->Show();
  }
  for (int i = 0; i < links.count; ++i) {
    if (wxWindow *link = links.items[i].control) {
      moveTop(link, y);
      link->Show();
    }
  }
  *runningY += height;
}

void TextWithLinksField::setVisible(bool show) {
  storeVisible(show);
  for (int i = 0; i < texts.count; ++i)
    if (texts.items[i])
      texts.items[i]->Show(show);
  for (int i = 0; i < links.count; ++i)
    if (links.items[i].control)
      links.items[i].control->Show(show);
}

void TextWithLinksField::setEnabled(bool enable) {
  storeEnabled(enable);
  if (labelControl)
    labelControl->Enable(enable);
  for (int i = 0; i < texts.count; ++i)
    if (texts.items[i])
      texts.items[i]->Enable(enable);
  for (int i = 0; i < links.count; ++i)
    if (links.items[i].control)
      links.items[i].control->Enable(enable);
}

void TextWithLinksField::raiseControls() {
  if (!isVisible())
    return;
  for (int i = 0; i < texts.count; ++i)
    if (texts.items[i])
      texts.items[i]->Raise();
  for (int i = 0; i < links.count; ++i)
    if (links.items[i].control)
      links.items[i].control->Raise();
}

// The entries stay in the arrays as nulls, which setVisible, setEnabled and raiseControls skip;
// the ids and actions of the links remain.
void TextWithLinksField::destroyControls() {
  for (int i = 0; i < texts.count; ++i) {
    if (texts.items[i])
      texts.items[i]->Destroy();
    texts.items[i] = nullptr;
  }
  for (int i = 0; i < links.count; ++i) {
    destroyLater(links.items[i].control);
    links.items[i].control = nullptr;
  }
}

DialogField *makeTextWithLinksField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new TextWithLinksField(desc, index, spacing);
}

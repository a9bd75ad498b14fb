/*
 * Runs a folder entry made of a label, a path text box and a "..." button, in a plain and a
 * special look. Typed text passes through onTextChanged, which cleans it and writes the variable
 * at once; a folder picked in the chooser goes from handleCommand to choosePath, whose SetValue
 * leads back into that same handler. loadValue copies the variable into the box, except while
 * updatingFromText says the change came from the box. Both looks share finishControls, which needs
 * all three controls built and in place, and arrangeRow, which decides whether the row is shown.
 */
#include "gui/fields/DirectoryField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/Paths.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/controls/CustomStaticText.h"
#include "gui/controls/DialogButtons.h"
#include "gui/controls/PageFont.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Indices handed to getThemeColour and themeColourOr, so they must agree with the installer's
// numbering of theme colours. The plain look reads 6, 8 and 9, the special look 9, 10 and 20 to
// 23.
enum : int {
  kButtonsBackground = 6,
  kActiveButtonsBackground = 8,
  kActiveButtonsText = 9,
  kActiveText = 10,
  kInactiveText = 11,
  kDefaultButtonBackground = 20,
  kDefaultButtonText = 21,
  kDefaultActiveButtonBackground = 22,
  kDefaultActiveButtonText = 23,
};

// Modal: the call returns once the user closes the dialog. The result string is written only on
// OK, so after a cancel the caller's string is unchanged.
bool openFolderChooser(wxWindow *parent, const wxString &start, wxString *chosen) {
  wxDirDialog dialog(parent, "Select a directory", wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  dialog.SetPath(start);
  if (dialog.ShowModal() != wxID_OK)
    return false;
  *chosen = dialog.GetPath();
  return true;
}

// The UTF-8 text cut to at most limit bytes, never inside a character.
std::string cutUtf8(std::string text, size_t limit) {
  if (text.size() <= limit)
    return text;
  // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // lies inside a character and moves back. With the bytes 61 C3 A9 and limit 2, text[2] is A9, so
  // end becomes 1; C3 starts a character, and only 61 is kept.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
    --end;
  text.resize(end);
  return text;
}

} // namespace

// One pointer shared by all directory fields: replacing it changes the chooser for each of them.
// With a null pointer the browse button opens nothing.
DirectoryField::Chooser DirectoryField::chooser = openFolderChooser;

// The cut comes first, then sanitizePath edits a writable, null-terminated copy in place. The
// result is read back up to the first null byte, so it can be shorter than the cut text.
std::string DirectoryField::cleanPath(const wxString &text) {
  std::string path = cutUtf8(text.utf8_str().data(), kPathLimit);
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back(0);
  sanitizePath(buffer.data());
  return buffer.data();
}

// The read result can be ignored because readVariable empties the buffer first: a failed read
// gives an empty path. The buffer has room for kPathLimit bytes and the terminator.
std::string DirectoryField::initialPath() {
  std::vector<char> value(kPathLimit + 1);
  readVariable(value.data(), static_cast<int>(value.size()));
  sanitizePath(value.data());
  return value.data();
}

void DirectoryField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  const std::string value = initialPath();
  // Must precede colourByValidity: validate reads this flag and accepts a hidden field whatever
  // its text.
  storeVisible(visible);
  const ItemLayout &layout = desc.layout;
  const int m = spacing;
  const int w = layout.width;
  const int b = static_cast<int>(30 * dpiScale);
  // The label takes a third of the width, and one spacing separates label, box and button. With x
  // 10, w 300, m 6 and b 30 the box starts at 116 and is 158 wide, so it ends at 274; the button
  // starts at 280 and ends at 310.
  int textX = x + w / 3 + m;
  int textWidth = (2 * w) / 3 - 2 * m - b;
  // A nonzero extra is the box's left edge on the panel, not an offset from x. The right edge
  // stays where it was: with the numbers above and extra 150, the width is 124 and the box still
  // ends at 274.
  if (layout.extra != 0) {
    textX = layout.extra;
    textWidth = x + w - m - layout.extra - b;
  }
  InstallExchangeInfo *owner = installer();
  const int textId = (*nextId)++;
  // Created before the label and the button because both depend on its real height: labelTop reads
  // it to centre the label, and the button copies it. The height of -1 leaves that size to the
  // control.
  textCtrl = new wxTextCtrl(frame->panel, textId, wxString::FromUTF8(value.c_str()), wxPoint(textX, *runningY),
                            wxSize(textWidth, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  textCtrl->Bind(wxEVT_TEXT, &DirectoryField::onTextChanged, this, textId);
  textCtrl->Bind(wxEVT_TEXT_ENTER, &MainFrame::onTextReturn, frame, textId);
  textCtrl->Bind(wxEVT_SET_FOCUS, &DirectoryField::onTextSetFocus, this, textId);
  textCtrl->Bind(wxEVT_KILL_FOCUS, &DirectoryField::onTextKillFocus, this, textId);
  textCtrl->Show(visible);
  const bool custom = customColours();
  auto theme = [owner](int index) { return owner ? owner->getThemeColour(index) : 0u; };
  label = createStaticText(custom, frame->panel, (*nextId)++, wxString::FromUTF8(desc.label),
                           wxPoint(x, labelTop(*runningY)), wxSize(w / 3, -1), 0, disabledTextColour());
  // Wrapping can make the label taller than the box, so it has to happen before finishControls
  // measures the row.
  fitLabel(label, w / 3);
  const wxString tip = descriptionTip();
  if (!tip.empty())
    label->SetToolTip(tip);
  label->Show(visible);
  const wxPoint buttonPosition(x + w - b, *runningY);
  const wxSize buttonSize(b, textCtrl->GetSize().y);
  if (custom) {
    // Each pair holds the background first, then the text colour.
    const int normal[2] = {static_cast<int>(theme(kButtonsBackground)), static_cast<int>(disabledTextColour())};
    const int active[2] = {static_cast<int>(theme(kActiveButtonsBackground)),
                           static_cast<int>(theme(kActiveButtonsText))};
    browseButton = new wxDialogButton(frame->panel, *nextId, "...", buttonPosition, buttonSize, normal, active,
                                      wxTAB_TRAVERSAL, 0, nullptr);
  } else {
    browseButton =
        new wxButton(frame->panel, *nextId, "...", buttonPosition, buttonSize, 0, wxDefaultValidator, "button");
  }
  browseButton->Show(visible);
  if (custom) {
    // The description's own colours go on after the theme's and replace them where set. Pair 0
    // belongs to the label and pair 2 to the button; pairs 1 and 3 are the box's, chosen in
    // colourByValidity.
    applyColour(browseButton, layout.colours[2].foreground, true);
    applyColour(browseButton, layout.colours[2].background, false);
    applyColour(label, layout.colours[0].foreground, true);
    colourByValidity(true);
  }
  finishControls(runningY, visible);
  // The button was created with the current id without advancing the counter, so its id is used up
  // here. A field takes three ids: text box, label, button.
  ++*nextId;
}

void DirectoryField::finishControls(int *runningY, bool visible) {
  // From the row's top to the lowest bottom of the text box and the label.
  const int bottom = std::max(textCtrl->GetRect().GetBottom(), label->GetRect().GetBottom()) + 1;
  // GetBottom names the last pixel inside the window, hence the + 1 above. A box at 100 that is 24
  // high has its bottom at 124; with spacing 6 the height becomes 24 + 9 = 33. It is kept for a
  // hidden field too, since arrangeControls adds it once the field is shown.
  height = bottom - *runningY + (3 * spacing) / 2;
  if (visible)
    *runningY += height;
  registerCommand(browseButton->GetId(), wxEVT_BUTTON);
}

// Picks pair 1 for an acceptable path and pair 3 for a refused one. Hidden and disabled fields
// pass validate and so get pair 1.
void DirectoryField::colourByValidity(bool always) {
  if (!textCtrl || (!always && !customColours()))
    return;
  const ItemLayout &layout = desc.layout;
  const ColourPair &pair = validate() ? layout.colours[1] : layout.colours[3];
  applyColour(textCtrl, pair.background, false);
  applyColour(textCtrl, pair.foreground, true);
  textCtrl->Refresh();
}

// Centres one text line, not the whole label: a box 24 high and a line of 16 give an offset of 4,
// and further lines of a wrapped label run on below. The max keeps the label from rising above the
// row when the line is taller than the box.
int DirectoryField::labelTop(int rowTop) const {
  return rowTop + std::max(0, textCtrl->GetSize().y - frame->lineHeight) / 2;
}

// Shared first step of both arrangeControls. On -1 the caller must leave the running position
// alone, so that a hidden field takes no room. The controls are not shown here; the caller places
// them first and then shows them.
int DirectoryField::arrangeRow(int *runningY) {
  if (!textCtrl || !label || !browseButton)
    return -1;
  if (!conditionHolds()) {
    setVisible(false);
    return -1;
  }
  // Set before the caller recolours the box, because validate depends on the flag.
  storeVisible(true);
  return rowTop(*runningY);
}

// Only vertical positions change; the left edges and sizes from createControls stay, and so does
// the height measured there.
void DirectoryField::arrangeControls(int *runningY) {
  const int y = arrangeRow(runningY);
  if (y < 0)
    return;
  moveTop(label, labelTop(y));
  moveTop(browseButton, y);
  moveTop(textCtrl, y);
  label->Show();
  browseButton->Show();
  textCtrl->Show();
  colourByValidity(false);
  *runningY += height;
}

// The id is not needed, as the browse button is the only control registered for commands. A
// cancelled chooser leaves both text and variable as they were.
void DirectoryField::handleCommand(int) {
  if (!frame || !textCtrl)
    return;
  frame->focusControl = browseButton;
  wxString chosen;
  if (chooser && chooser(frame->panel, textCtrl->GetValue(), &chosen))
    choosePath(chosen);
}

// The variable first receives the cut but uncleaned path. SetValue then runs onTextChanged, which
// in a visible field stores the cleaned form over it and asks for any page update.
void DirectoryField::choosePath(const wxString &path) {
  InstallExchangeInfo *owner = installer();
  if (!owner || !textCtrl)
    return;
  const std::string value = cutUtf8(path.utf8_str().data(), kPathLimit);
  owner->setVariable(desc.variable, value.c_str());
  // SetValue sends the change notification: the text is stored as typed text is. The control
  // keeps the whole path, so that validate refuses one that had to be cut.
  textCtrl->SetValue(path);
}

void DirectoryField::onTextChanged(wxCommandEvent &) {
  InstallExchangeInfo *owner = installer();
  if (!owner || !isVisible() || !textCtrl)
    return;
  // The page update requested below can call loadValue on this same field. The flag makes it
  // return, as it would otherwise replace the text under the user's cursor with its cleaned form.
  // An early return added between here and the end must clear the flag as well.
  updatingFromText = true;
  const std::string typed = cleanPath(textCtrl->GetValue());
  // The old value has to be read before setVariable overwrites it, or the comparison below would
  // find no change.
  std::vector<char> value(kPathLimit + 1);
  int result = readVariable(value.data(), static_cast<int>(value.size()));
  bool emptinessChanged = false;
  // True when exactly one of the old and new values is empty. Typing the first letter or deleting
  // the last one counts; going from "C:\a" to "C:\ab" does not. A result of -3 is accepted as
  // readable, as in loadValue.
  if (result >= 0 || result == -3)
    emptinessChanged = typed != value.data() && (typed.empty() || !value[0]);
  owner->setVariable(desc.variable, typed.c_str());
  int mask = owner->getVariableUsage(desc.variable, owner->getCurrentDialog(), owner->getCurrentSubDialog());
  // Makes the mask nonzero even when the current page does not use the variable, so a change to or
  // from empty still asks for an update.
  if (emptinessChanged)
    mask |= 2;
  if (mask != 0)
    askPageUpdate(mask, false);
  updatingFromText = false;
}

// A failed read keeps the text on display, unlike initialPath, which falls back to empty.
void DirectoryField::loadValue() {
  if (!installer() || !isVisible() || updatingFromText || !textCtrl)
    return;
  std::vector<char> value(kPathLimit + 1);
  int result = readVariable(value.data(), static_cast<int>(value.size()));
  if (result < 0 && result != -3)
    return;
  sanitizePath(value.data());
  // ChangeValue sends no text event, so loading does not run onTextChanged and write the variable
  // again.
  textCtrl->ChangeValue(wxString::FromUTF8(value.data()));
}

// Writes only after a user's edit. DiscardEdits resets that mark, so a second call does nothing
// until the text is edited again.
void DirectoryField::storeValue() {
  InstallExchangeInfo *owner = installer();
  if (!owner || !isVisible() || !textCtrl || !textCtrl->IsModified())
    return;
  const wxString text = textCtrl->GetValue();
  textCtrl->DiscardEdits();
  owner->setVariable(desc.variable, cleanPath(text).c_str());
}

// A hidden or disabled field passes, so it cannot hold up the page. The length is measured on the
// raw text because cleanPath has already cut its result: a path of 1600 bytes would look short
// enough after cleaning.
bool DirectoryField::validate() {
  if (!(isVisible() && isEnabled()) || !textCtrl)
    return true;
  const wxString text = textCtrl->GetValue();
  // A path longer than the limit would be cut: refuse it rather than install elsewhere.
  return !cleanPath(text).empty() && strlen(text.utf8_str().data()) <= kPathLimit;
}

void DirectoryField::onTextSetFocus(wxFocusEvent &event) {
  focused = true;
  // Skip lets the native control do its own focus handling, such as showing the caret.
  event.Skip();
  if (frame)
    frame->enterNavigates = true;
}

void DirectoryField::onTextKillFocus(wxFocusEvent &event) {
  focused = false;
  event.Skip();
  if (frame)
    frame->enterNavigates = false;
}

// Keeps flag and windows in step; the stored height and the positions do not change.
void DirectoryField::setVisible(bool show) {
  storeVisible(show);
  showWindows({label, browseButton, textCtrl}, show);
}

void DirectoryField::setEnabled(bool enable) {
  storeEnabled(enable);
  enableWindows({labelControl, label, textCtrl, browseButton}, enable);
}

void DirectoryField::raiseControls() {
  if (isVisible())
    raiseWindows({label, textCtrl, browseButton});
}

// destroyWindows clears the pointers it is given, but destroyLater takes a copy, so browseButton
// is cleared by hand. The null checks in the other methods then turn late calls into no-ops.
void DirectoryField::destroyControls() {
  destroyWindows(label, textCtrl);
  destroyLater(browseButton);
  browseButton = nullptr;
}

void SpecialDirectoryField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  const std::string value = initialPath();
  storeVisible(visible);
  const ItemLayout &layout = desc.layout;
  const int m = spacing;
  const int w = layout.width;
  wxFont labelFont = makeFont(15, 2, frame->panel);
  wxFont textFont = makeFont(13, 1, frame->panel);
  const int b = static_cast<int>(38 * dpiScale);
  const wxString labelText = wxString::FromUTF8(desc.label);
  int lw = 0, lh = 0;
  // Measured with the label's own font, since the box starts right after the text. With x 10, w
  // 400, m 6, b 38 and a label 80 wide, the box runs from 96 to 366 and the button starts at 372.
  frame->GetTextExtent(labelText, &lw, &lh, nullptr, nullptr, &labelFont);
  int textX = x + lw + m;
  int textWidth = w - 2 * m - b - lw;
  if (layout.extra != 0) {
    textX = layout.extra;
    textWidth = x + w - b - m - layout.extra;
  }
  // A new control takes its parent's font, and the box's default height follows from it. The panel
  // therefore wears the text font while the box is created, and gets its own back before the label
  // and the button are made.
  const wxFont panelFont = frame->panel->GetFont();
  frame->panel->SetFont(textFont);
  const int textId = (*nextId)++;
  textCtrl = new wxTextCtrl(frame->panel, textId, wxString::FromUTF8(value.c_str()), wxPoint(textX, *runningY),
                            wxSize(textWidth, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  textCtrl->Bind(wxEVT_TEXT, &DirectoryField::onTextChanged, static_cast<DirectoryField *>(this), textId);
  textCtrl->Bind(wxEVT_TEXT_ENTER, &MainFrame::onTextReturn, frame, textId);
  frame->panel->SetFont(panelFont);
  textCtrl->Bind(wxEVT_ENTER_WINDOW, &SpecialDirectoryField::onMouseEnter, this);
  textCtrl->Bind(wxEVT_LEAVE_WINDOW, &SpecialDirectoryField::onMouseLeave, this);
  // These handlers take the place of the base class's focus handlers, which are not bound here, so
  // they must also maintain focused and enterNavigates.
  textCtrl->Bind(wxEVT_SET_FOCUS, &SpecialDirectoryField::onSpecialSetFocus, this, textId);
  textCtrl->Bind(wxEVT_KILL_FOCUS, &SpecialDirectoryField::onSpecialKillFocus, this, textId);
  textCtrl->Show(visible);
  label = createStaticText(customColours(), frame->panel, (*nextId)++, labelText, wxPoint(x, *runningY), wxSize(lw, -1),
                           0, disabledTextColour());
  label->SetFont(labelFont);
  const wxString tip = descriptionTip();
  if (!tip.empty())
    label->SetToolTip(tip);
  label->Show(visible);
  // Theme colours left unset take the system's and the page's, so that label and dots show.
  auto themed = [this](int index, wxSystemColour unset) {
    return static_cast<int>(themeColourOr(index, wxSystemSettings::GetColour(unset)));
  };
  const wxColour pageText = frame->panel->GetForegroundColour();
  // The state colours are resolved once and kept for the hover and focus handlers. Box and button
  // share a theme index for hover but not the fallback: window colour for the box, highlight for
  // the button.
  hoverBackground = opaqueColour(themed(kDefaultActiveButtonBackground, wxSYS_COLOUR_WINDOW));
  focusBackground = opaqueColour(themed(kActiveButtonsText, wxSYS_COLOUR_WINDOW));
  normalBackground = opaqueColour(themed(kActiveText, wxSYS_COLOUR_WINDOW));
  focusLabelColour = opaqueColour(themeColourOr(kActiveButtonsText, pageText));
  normalLabelColour = opaqueColour(themeColourOr(kActiveText, pageText));
  const int normal[2] = {themed(kDefaultButtonBackground, wxSYS_COLOUR_BTNFACE),
                         themed(kDefaultButtonText, wxSYS_COLOUR_BTNTEXT)};
  const int active[2] = {themed(kDefaultActiveButtonBackground, wxSYS_COLOUR_HIGHLIGHT),
                         themed(kDefaultActiveButtonText, wxSYS_COLOUR_HIGHLIGHTTEXT)};
  browseButton = new wxBrowseButton(frame->panel, *nextId, "...", wxPoint(x + w - b, *runningY),
                                    wxSize(b, textCtrl->GetSize().y), normal, active, 0, 0);
  browseButton->Show(visible);
  const int th = textCtrl->GetSize().y;
  const int labelHeight = label->GetSize().y;
  // Lines up the bottoms by lowering the shorter part. In a row at 100 with a box of 22 and a
  // label of 26, box and button move to 104 and all end at 126. This must precede finishControls,
  // which measures the final positions.
  if (th < labelHeight) {
    moveTop(textCtrl, *runningY + labelHeight - th);
    moveTop(browseButton, *runningY + labelHeight - th);
  } else {
    moveTop(label, *runningY + th - labelHeight);
  }
  applyColour(browseButton, layout.colours[2].foreground, true);
  applyColour(browseButton, layout.colours[2].background, false);
  applyColour(label, layout.colours[0].foreground, true);
  colourByValidity(true);
  // Comes after colourByValidity so that the resting background wins; the box's text colour chosen
  // by validity stays.
  showColours(normalBackground, normalLabelColour);
  finishControls(runningY, visible);
  ++*nextId;
}

// Repeats the bottom alignment of createControls from the current sizes; with equal heights all
// three controls sit at y.
void SpecialDirectoryField::arrangeControls(int *runningY) {
  const int y = arrangeRow(runningY);
  if (y < 0)
    return;
  const int th = textCtrl->GetSize().y;
  const int lh = label->GetSize().y;
  moveTop(label, lh < th ? y + th - lh : y);
  moveTop(browseButton, th < lh ? y + lh - th : y);
  moveTop(textCtrl, th < lh ? y + lh - th : y);
  label->Show();
  browseButton->Show();
  textCtrl->Show();
  colourByValidity(true);
  *runningY += height;
}

void SpecialDirectoryField::showColours(const wxColour &background, const wxColour &labelColour) {
  if (!textCtrl || !label)
    return;
  textCtrl->SetOwnBackgroundColour(background);
  label->SetOwnForegroundColour(labelColour);
  for (wxWindow *window : {static_cast<wxWindow *>(textCtrl), static_cast<wxWindow *>(label)}) {
    // Refresh only marks the window for repainting; Update paints it at once, so the colours
    // follow the pointer and the focus without delay.
    window->Refresh(true);
    window->Update();
  }
}

// Focus outranks hover, and the label colour depends on focus alone. The hovered check avoids
// repainting when a further enter event arrives.
void SpecialDirectoryField::onMouseEnter(wxMouseEvent &) {
  if (!hovered)
    showColours(focused ? focusBackground : hoverBackground, focused ? focusLabelColour : normalLabelColour);
  hovered = true;
}

void SpecialDirectoryField::onMouseLeave(wxMouseEvent &) {
  if (hovered)
    showColours(focused ? focusBackground : normalBackground, focused ? focusLabelColour : normalLabelColour);
  hovered = false;
}

void SpecialDirectoryField::onSpecialSetFocus(wxFocusEvent &event) {
  if (!focused)
    showColours(focusBackground, focusLabelColour);
  focused = true;
  event.Skip();
  if (frame)
    frame->enterNavigates = true;
}

// Falls back to the hover background when the pointer is still over the box, otherwise to the
// resting one.
void SpecialDirectoryField::onSpecialKillFocus(wxFocusEvent &event) {
  if (focused)
    showColours(hovered ? hoverBackground : normalBackground, normalLabelColour);
  focused = false;
  event.Skip();
  if (frame)
    frame->enterNavigates = false;
}

// The trim argument is ignored: cleanPath decides what is stored. The object has no controls yet,
// and its frame must be set before createControls, which otherwise returns at once.
DialogField *makeDirectoryField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new DirectoryField(desc, index, spacing);
}

DialogField *makeSpecialDirectoryField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new SpecialDirectoryField(desc, index, spacing);
}

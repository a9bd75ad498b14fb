/*
 * Puts a label and a text control on the page and keeps the variable in step with what is typed. A
 * keystroke goes through onTextChanged to the variable and may ask for a page update; loadValue
 * brings the variable back into the control, and storeValue writes the edited text again, trimmed
 * if trim is set. While the updating flag marks a keystroke in progress, loadValue leaves the
 * control alone. buildControls must run first, since it creates the controls and sets the height
 * that arrangeControls uses.
 */
#include "gui/fields/EditBoxField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"
#include "gui/controls/CustomStaticText.h"

#include <wx/panel.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <string>

void EditBoxField::createControls(int x, int *runningY, int *nextId, bool visible) {
  buildControls(x, runningY, nextId, visible, 0);
}

void EditBoxField::buildControls(int x, int *runningY, int *nextId, bool visible, long style) {
  InstallExchangeInfo *owner = installer();
  if (!owner)
    return;
  char value[512];
  readVariable(value, sizeof value);
  // Stored before the validate() call below, which counts a hidden field as valid.
  storeVisible(visible);
  const ItemLayout &layout = desc.layout;
  const int labelWidth = 2 * layout.width / 5;
  const int textId = (*nextId)++;
  // The label takes two fifths of the width and the text the rest less two spacings: with width
  // 500 and spacing 10, the text starts at x + 210 and is 280 wide.
  text = new wxTextCtrl(frame->panel, textId, wxString::FromUTF8(value), wxPoint(x + labelWidth + spacing, *runningY),
                        wxSize(layout.width * 3 / 5 - 2 * spacing, -1), style | wxTE_PROCESS_ENTER, wxDefaultValidator,
                        "text");
  text->Bind(wxEVT_TEXT, &EditBoxField::onTextChanged, this, textId);
  text->Bind(wxEVT_TEXT_ENTER, &MainFrame::onTextReturn, frame, textId);
  text->Bind(wxEVT_SET_FOCUS, &EditBoxField::onTextSetFocus, this, textId);
  text->Bind(wxEVT_KILL_FOCUS, &EditBoxField::onTextKillFocus, this, textId);
  text->Show(visible);
  const bool custom = customColours();
  // The label is centred on the text control, so the text has to exist first: a height of 23 and a
  // line height of 15 give an offset of 4.
  const int textHeight = text->GetSize().y;
  const int labelOffset = std::max(0, textHeight - frame->lineHeight) / 2;
  label = createStaticText(custom, frame->panel, (*nextId)++, wxString::FromUTF8(desc.label),
                           wxPoint(x, *runningY + labelOffset), wxSize(labelWidth, -1), 0, disabledTextColour());
  fitLabel(label, labelWidth);
  const wxString tip = descriptionTip();
  if (!tip.empty())
    label->SetToolTip(tip);
  label->Show(visible);
  if (custom) {
    applyColour(text, layout.colours[1].foreground, true);
    applyColour(text, layout.colours[1].background, false);
    applyColour(label, layout.colours[0].foreground, true);
    if (!validate()) {
      applyColour(text, layout.colours[3].background, false);
      applyColour(text, layout.colours[3].foreground, true);
    }
  }
  height = std::max(textHeight, labelOffset + label->GetSize().y) + spacing * 3 / 2;
  if (visible)
    *runningY += height;
}

void EditBoxField::onTextChanged(wxCommandEvent &) {
  InstallExchangeInfo *owner = installer();
  if (!owner || !isVisible() || !text)
    return;
  // Keeps loadValue from replacing the text under the user's caret if the update asked for below
  // reloads the fields.
  updating = true;
  const std::string typed = text->GetValue().utf8_str().data();
  char value[kPathBufferSize];
  int result = readVariable(value, sizeof value);
  bool forced = false;
  // Going from empty to filled or back can change what validate() returns, so 2 is added to the
  // mask and an update asked for even when getVariableUsage gives 0. The old value must be read
  // before setVariable overwrites it.
  if (result >= 0 || result == -3)
    forced = typed != value && (typed.empty() || !value[0]);
  owner->setVariable(desc.variable, typed.c_str());
  int mask = owner->getVariableUsage(desc.variable, owner->getCurrentDialog(), owner->getCurrentSubDialog());
  if (forced)
    mask |= 2;
  if (mask != 0)
    askPageUpdate(mask, false);
  updating = false;
}

void EditBoxField::onTextSetFocus(wxFocusEvent &event) {
  event.Skip();
  if (frame)
    frame->enterNavigates = true;
}

void EditBoxField::onTextKillFocus(wxFocusEvent &event) {
  event.Skip();
  if (frame)
    frame->enterNavigates = false;
}

void EditBoxField::loadValue() {
  if (!installer() || !isVisible() || updating || !text)
    return;
  char value[kPathBufferSize];
  int result = readVariable(value, sizeof value);
  if (result < 0 && result != -3)
    return;
  // ChangeValue sends no wxEVT_TEXT, so loading doesn't come back through onTextChanged.
  text->ChangeValue(wxString::FromUTF8(value));
}

void EditBoxField::storeValue() {
  InstallExchangeInfo *owner = installer();
  if (!owner || !isVisible() || !text || !text->IsModified())
    return;
  // Clears the modified flag, so another call writes nothing until the user types again.
  text->DiscardEdits();
  std::string value = text->GetValue().utf8_str().data();
  if (trim) {
    value.push_back(0);
    trimWhitespace(&value[0]);
    value.resize(strlen(value.c_str()));
  }
  owner->setVariable(desc.variable, value.c_str());
}

// A hidden or disabled field counts as valid. The trimming works on a copy, so the control keeps
// showing the text as typed.
bool EditBoxField::validate() {
  if (!(isVisible() && isEnabled()) || !text)
    return true;
  std::string value = text->GetValue().utf8_str().data();
  if (trim) {
    value.push_back(0);
    trimWhitespace(&value[0]);
    value.resize(strlen(value.c_str()));
  }
  return !value.empty();
}

void EditBoxField::colourByValidity() {
  if (!customColours() || !text)
    return;
  const ItemLayout &layout = desc.layout;
  const ColourPair &pair = validate() ? layout.colours[1] : layout.colours[3];
  applyColour(text, pair.background, false);
  applyColour(text, pair.foreground, true);
  text->Refresh();
}

void EditBoxField::arrangeControls(int *runningY) {
  if (!text || !label)
    return;
  if (!conditionHolds()) {
    // *runningY stays as it is, so a hidden field leaves no gap on the page.
    setVisible(false);
    return;
  }
  // Comes before colourByValidity, whose validate() call would pass a field still marked hidden.
  storeVisible(true);
  const int y = rowTop(*runningY);
  moveTop(label, y + std::max(0, text->GetSize().y - frame->lineHeight) / 2);
  moveTop(text, y);
  label->Show();
  text->Show();
  colourByValidity();
  *runningY += height;
}

void EditBoxField::setVisible(bool show) {
  storeVisible(show);
  showWindows({label, text}, show);
}

void EditBoxField::setEnabled(bool enable) {
  storeEnabled(enable);
  enableWindows({labelControl, label, text}, enable);
}

void EditBoxField::raiseControls() {
  if (isVisible())
    raiseWindows({label, text});
}

void EditBoxField::destroyControls() { destroyWindows(label, text); }

DialogField *makeEditBoxField(const DialogFieldDesc &desc, int index, int spacing, bool trim) {
  return new EditBoxField(desc, index, spacing, trim);
}

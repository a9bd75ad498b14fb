/*
 * Puts one on/off box on a page and keeps it in step with a variable. createControls builds either
 * the owner-drawn or the toolkit's box and from then on reaches it through the shared interface;
 * loadValue and storeValue copy the state in and out, and a click goes through handleCommand to
 * the variable at once. arrangeControls places the box again, using the height that createControls
 * recorded, so createControls must come first.
 */
#include "gui/fields/CheckBoxField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/controls/OwnerDrawnToggles.h"
#include "gui/controls/PageFont.h"
#include "gui/controls/SettableControl.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/tooltip.h>

#include <wx/arrstr.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cstring>

namespace {

// The text broken at blanks into lines no wider than width in the font, its own line breaks
// kept; a word wider than a line has a line of its own.
wxString wrapToWidth(wxWindow *measurer, const wxString &text, int width, const wxFont &font) {
  auto widthOf = [&](const wxString &piece) {
    int w = 0, h = 0;
    measurer->GetTextExtent(piece, &w, &h, nullptr, nullptr, &font);
    return w;
  };
  wxString wrapped;
  // With '\0' as the escape character wxSplit leaves backslashes in the text alone. Empty pieces
  // are kept, so blank lines and double blanks within a line survive.
  const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    if (p > 0)
      wrapped += '\n';
    wxString line;
    for (const wxString &word : wxSplit(paragraphs[p], ' ', '\0')) {
      const wxString longer = line.empty() ? word : line + ' ' + word;
      // The test for an empty line keeps an overlong word from putting a blank line before itself.
      if (!line.empty() && widthOf(longer) > width) {
        wrapped += line + '\n';
        line = word;
      } else {
        line = longer;
      }
    }
    wrapped += line;
  }
  return wrapped;
}

} // namespace

void CheckBoxField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  storeVisible(visible);
  const ItemLayout &layout = desc.layout;
  wxSize size(layout.width > 0 ? layout.width : -1, layout.height > 0 ? layout.height : -1);
  const int id = *nextId;
  wxString text = wxString::FromUTF8(desc.label);
  InstallExchangeInfo *owner = installer();
  if (uiConfigurationValue(owner, kUiCheckBoxVersion) == 1) {
    wxFont font = makeFont(layout.fontSize == -1 ? 15 : layout.fontSize, layout.fontWeight == 0 ? 1 : layout.fontWeight,
                           frame->panel);
    const int box = static_cast<int>(36 * dpiScale);
    const int gap = static_cast<int>(6 * dpiScale);
    int textWidth = 0, textHeight = 0;
    frame->GetTextExtent(text, &textWidth, &textHeight, nullptr, nullptr, &font);
    // A label too long for the field's width wraps, and the box grows to all of its lines.
    const bool wrapped = layout.width > 0 && box + gap + textWidth > layout.width;
    if (wrapped) {
      // createDialogField has already scaled layout.width: at 200, with a box of 36 and a gap of
      // 6, the text gets 158.
      text = wrapToWidth(frame, text, layout.width - box - gap, font);
      wxClientDC dc(frame->panel);
      dc.SetFont(font);
      wxCoord w = 0, h = 0;
      dc.GetMultiLineTextExtent(text, &w, &h);
      textWidth = w;
      textHeight = h;
    }
    // The control's own height; the field's member of the same name, set further down, also holds
    // the gap to the next row.
    const int height = std::max(box, textHeight + 2);
    // The label follows the box's square, which stays as large when the label takes more lines.
    size = wxSize((wrapped ? box : height) + gap + textWidth, height);
    const int normal[2] = {layout.colours[0].background, layout.colours[0].foreground};
    const int active[2] = {layout.colours[1].background, layout.colours[1].foreground};
    control =
        new wxSpecialCheckBox(frame->panel, id, text, wxPoint(x, *runningY), size, normal, active, wxTAB_TRAVERSAL, 0,
                              &font, layout.colours[2].foreground, layout.colours[2].background);
  } else {
    wxNativeCheckBox *box = new wxNativeCheckBox();
    box->Create(frame->panel, id, text, wxPoint(x, *runningY), size, 0, wxDefaultValidator, "check");
    control = box;
  }
  wxWindow *window = control->getWindow();
  const wxString tip = descriptionTip();
  if (!tip.empty())
    window->SetToolTip(tip);
  window->Show(visible);
  if (customColours()) {
    applyColour(window, layout.colours[0].foreground, true);
    applyColour(window, layout.colours[0].background, false);
  }
  labelControl = window;
  char value[5];
  readVariable(value, sizeof value);
  // Only a leading 1 switches the box on, so the empty text left when there is no installer means
  // off.
  control->setValue(value[0] == '1');
  // A box 36 high with a spacing of 8 takes 36 + 12 = 48. A hidden box records this too but leaves
  // the running position.
  height = window->GetSize().y + spacing * 3 / 2;
  if (visible)
    *runningY += height;
  registerCommand(id, wxEVT_CHECKBOX);
  ++*nextId;
}

void CheckBoxField::handleCommand(int) {
  // The event arrives after the box has changed, so getValue is already the new state.
  if (control)
    commitChoice(control->getValue() ? "1" : "0", control->getWindow());
}

void CheckBoxField::storeValue() {
  InstallExchangeInfo *owner = installer();
  // A hidden box leaves the variable as it is.
  if (owner && isVisible() && control)
    owner->setVariable(desc.variable, control->getValue() ? "1" : "0");
}

void CheckBoxField::loadValue() {
  if (!installer() || !isVisible() || !control)
    return;
  char value[16];
  readVariable(value, sizeof value);
  control->setValue(_stricmp(value, "0") != 0);
}

void CheckBoxField::arrangeControls(int *runningY) {
  if (!control)
    return;
  wxWindow *window = control->getWindow();
  // A box whose condition fails does not advance runningY, so the fields below close up.
  if (!conditionHolds()) {
    storeVisible(false);
    window->Hide();
    return;
  }
  storeVisible(true);
  moveTop(window, rowTop(*runningY));
  window->Show();
  *runningY += height;
}

void CheckBoxField::setVisible(bool show) {
  storeVisible(show);
  if (control)
    control->getWindow()->Show(show);
}

// The unnamed flag is the kind's trim setting, which has no effect here because only "1" or "0" is
// written.
DialogField *makeCheckBoxField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new CheckBoxField(desc, index, spacing);
}

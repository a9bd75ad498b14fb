/*
 * Shows the Content's options as radio buttons and keeps the index of the chosen one, counted from
 * 0, in the variable as decimal text. createControls splits the options, builds one of three
 * button types, applies the enable conditions and makes the first choice. After that a click goes
 * through handleCommand to commitChoice, loadValue carries the variable to the buttons and
 * storeValue the buttons to the variable. These share buttons, optionCount and optionEnabled,
 * which createControls must have filled before the others have anything to work on.
 */
#include "gui/fields/RadioButtonsField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/Numbers.h"
#include "foundation/PConsole.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/controls/CustomRadioButton.h"
#include "gui/controls/CustomStaticText.h"
#include "gui/controls/OwnerDrawnToggles.h"
#include "gui/controls/PageFont.h"
#include "gui/controls/SettableControl.h"

#include <wx/panel.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The style words are matched without regard to case; unknown words are skipped, and of horizontal
// and vertical the last one wins.
RadioButtonsField::RadioButtonsField(const DialogFieldDesc &fieldDesc, int fieldIndex, int fieldSpacing)
    : DialogField(fieldDesc, fieldIndex, fieldSpacing) {
  DynArray<SharedString> words;
  splitString(desc.styleText.c_str(), ';', words, 0);
  for (int i = 0; i < words.count; ++i) {
    const char *word = words.items[i].c_str();
    if (!word || !*word)
      continue;
    if (_stricmp(word, "horizontal") == 0)
      horizontal = true;
    else if (_stricmp(word, "vertical") == 0)
      horizontal = false;
    else if (_stricmp(word, "allow_empty") == 0)
      allowEmpty = true;
  }
}

// Positions matter, since an option's index is the stored value: empty entries between separators
// are kept, an empty one at the end isn't. "A;;B" gives three entries, "A;" one, and an empty text
// none.
std::vector<std::string> RadioButtonsField::splitOptions(const char *text) {
  std::vector<std::string> out;
  if (!text)
    return out;
  const char *start = text;
  for (const char *p = text;; ++p) {
    if (*p == ';' || !*p) {
      if (*p || p != start)
        out.emplace_back(start, p);
      if (!*p)
        break;
      start = p + 1;
    }
  }
  return out;
}

bool RadioButtonsField::ownerDrawn() const { return uiConfigurationValue(installer(), kUiRadioButtonVersion) == 1; }

void RadioButtonsField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  storeVisible(visible);
  InstallExchangeInfo *owner = installer();
  std::vector<std::string> options = splitOptions(desc.content);
  if (options.size() > kMaxOptions) {
    if (owner && owner->logConsole())
      owner->logConsole()->Print("WARNING: The radio buttons of %s have %d options; only the first %d are shown",
                                 desc.variable, static_cast<int>(options.size()), static_cast<int>(kMaxOptions));
    options.resize(kMaxOptions);
  }
  optionCount = static_cast<int>(options.size());
  std::vector<std::string> tips;
  if (desc.description[0]) {
    tips = splitOptions(desc.description);
    hasDescriptions = true;
  }
  const bool custom = customColours();
  const ItemLayout &layout = desc.layout;
  const uint32_t disabled = disabledTextColour();
  int y = *runningY + spacing;
  label = createStaticText(custom, frame->panel, (*nextId)++, wxString::FromUTF8(desc.label), wxPoint(x, y),
                           wxDefaultSize, 0, disabled);
  label->Show(visible);
  if (desc.tooltip.c_str() && *desc.tooltip.c_str())
    label->SetToolTip(wxString::FromUTF8(desc.tooltip.c_str()));
  if (custom)
    applyColour(label, layout.colours[0].foreground, true);
  int x0 = x, step = 0;
  // In a row, the label has the left third and the options share the rest: for width 600 and three
  // options, step is 133 and the columns start at x + 200, x + 333 and x + 466. In a column step
  // stays 0 and y moves down instead.
  if (horizontal) {
    x0 = x + layout.width / 3;
    step = optionCount ? (2 * layout.width / 3) / optionCount : 0;
  } else {
    y += spacing + label->GetSize().y;
  }
  const bool special = ownerDrawn();
  // A horizontal row is as tall as its label or its tallest button.
  int rowHeight = label->GetSize().y;
  for (int j = 0; j < optionCount; ++j) {
    const int px = x0 + j * step;
    // wxRB_GROUP on the first button opens a group that the following ones join, apart from the
    // groups of other fields.
    const long style = j == 0 ? wxRB_GROUP : 0;
    const int id = *nextId;
    const wxString text = wxString::FromUTF8(options[j].c_str());
    if (special) {
      wxFont font = makeFont(layout.fontSize == -1 ? 15 : layout.fontSize,
                             layout.fontWeight == 0 ? 1 : layout.fontWeight, frame->panel);
      wxSize size(layout.width, layout.height);
      // If either size is left at -1, both come from the text. At dpiScale 2 a text 100 wide and
      // 30 high gives h = 74 | 1 = 75 and a width of 100 + 75 + 8 = 183; the | 1 keeps the height
      // odd.
      if (size.x == -1 || size.y == -1) {
        int tw = 0, th = 0;
        frame->GetTextExtent(text, &tw, &th, nullptr, nullptr, &font);
        const int h = std::max(th, static_cast<int>(37 * dpiScale)) | 1;
        // The circle takes a square of the height (already scaled), then the label follows.
        size = wxSize(tw + h + static_cast<int>(4 * dpiScale), h);
      }
      const int normal[2] = {layout.colours[0].background, layout.colours[0].foreground};
      const int active[2] = {layout.colours[1].background, layout.colours[1].foreground};
      buttons[j] =
          new wxSpecialRadioButton(frame->panel, id, text, wxPoint(px, y), size, normal, active, style, 0, &font,
                                   layout.colours[2].foreground, layout.colours[2].background, 17, 11, 6);
    } else if (custom) {
      const int labelColour = layout.colours[0].foreground;
      buttons[j] = new wxCustomRadioButton(
          frame, frame->panel, id, text, wxPoint(px + spacing, y), wxDefaultSize, style,
          static_cast<unsigned>(labelColour) == kUnsetColour ? wxNullColour
                                                             : opaqueColour(static_cast<uint32_t>(labelColour)),
          disabled);
    } else {
      wxNativeRadioButton *button = new wxNativeRadioButton();
      button->Create(frame->panel, id, text, wxPoint(px + spacing, y), wxDefaultSize, style, wxDefaultValidator,
                     "radioButton");
      buttons[j] = button;
    }
    wxWindow *window = buttons[j]->getWindow();
    window->Show(visible);
    if (custom) {
      applyColour(window, layout.colours[0].foreground, true);
      applyColour(window, layout.colours[0].background, false);
    }
    if (!horizontal)
      y += spacing + window->GetSize().y;
    rowHeight = std::max(rowHeight, window->GetSize().y);
    registerCommand(id, wxEVT_RADIOBUTTON);
    ++*nextId;
    if (hasDescriptions && j < static_cast<int>(tips.size())) {
      wxCustomRadioButton *withLabel = dynamic_cast<wxCustomRadioButton *>(buttons[j]);
      if (withLabel)
        withLabel->setToolTipText(wxString::FromUTF8(tips[j].c_str()));
      else
        window->SetToolTip(wxString::FromUTF8(tips[j].c_str()));
    }
    optionEnabled[j] = true;
  }
  if (horizontal)
    y += rowHeight;
  y += spacing;
  // Comes before the choice below, which accepts enabled options only.
  applyOptionConditions();

  // The toolkit may turn a group's first button on by itself: nothing is on until chosen.
  for (int j = 0; j < optionCount; ++j)
    buttons[j]->setValue(false);
  char value[16];
  int result = readVariable(value, sizeof value);
  char *end = nullptr;
  // A result of -1, a text without a leading number, or an index that is out of range or disabled
  // leads to the fallback: with three options, "7" ends at the first enabled one. With allowEmpty
  // nothing is chosen and the variable stays as it is.
  long chosen = result != -1 ? strtol(value, &end, 10) : -1;
  if (result != -1 && end != value && chosen >= 0 && chosen < optionCount && optionEnabled[chosen]) {
    choose(static_cast<int>(chosen));
  } else if (!allowEmpty) {
    // The fallback choice is committed at once, so the variable never names an option not shown.
    for (int j = 0; j < optionCount; ++j) {
      if (optionEnabled[j]) {
        choose(j);
        if (owner) {
          char text[16];
          snprintf(text, sizeof text, "%d", j);
          owner->setVariable(desc.variable, text);
        }
        break;
      }
    }
  }
  // Kept for arrangeControls, which advances by the same amount without measuring again.
  height = y - *runningY;
  if (visible)
    *runningY += height;
}

// Changes the buttons only; writing the variable is left to the caller. An option out of range is
// ignored, so the present choice stays.
void RadioButtonsField::choose(int option) {
  if (option < 0 || option >= optionCount)
    return;
  // The owner-drawn buttons have no group; the native group is cleared too, so that one
  // option at most is on whatever the toolkit's group does.
  for (int j = 0; j < optionCount; ++j)
    if (j != option)
      buttons[j]->setValue(false);
  buttons[option]->setValue(true);
}

void RadioButtonsField::applyOptionConditions() {
  InstallExchangeInfo *owner = installer();
  if (!owner || !desc.enable[0])
    return;
  DynArray<SharedString> conditions;
  // Empty places are kept so that each condition stays with the option at its position. Options
  // past the end of the list keep their optionEnabled value.
  splitString(desc.enable, '|', conditions, kSplitKeepEmpty | kSplitEmptyAsText);
  for (int i = 0; i < conditions.count && i < kMaxOptions && i < optionCount; ++i)
    optionEnabled[i] = owner->evaluateCondition(conditions.items[i].c_str()) != 0;
  bool any = false;
  for (int j = 0; j < optionCount; ++j) {
    buttons[j]->getWindow()->Enable(optionEnabled[j]);
    any = any || optionEnabled[j];
  }
  if (label)
    label->Enable(any);
}

// Finds the option by its window id and passes its index on as text: the third button commits "2".
void RadioButtonsField::handleCommand(int id) {
  if (!installer())
    return;
  int match = -1;
  for (int j = optionCount - 1; j >= 0; --j) {
    if (buttons[j] && buttons[j]->getWindow()->GetId() == id) {
      match = j;
      break;
    }
  }
  char text[16] = "";
  if (match >= 0)
    snprintf(text, sizeof text, "%d", match);
  // Switched before the commit, so that a read of the buttons during it finds the new choice.
  if (match >= 0)
    choose(match);
  if (!text[0] && allowEmpty)
    return;
  commitChoice(text, match >= 0 ? buttons[match]->getWindow() : nullptr);
}

// Writes the index of the button that is on; with none on, the variable keeps its value.
void RadioButtonsField::storeValue() {
  InstallExchangeInfo *owner = installer();
  if (!owner || !isVisible())
    return;
  for (int j = optionCount - 1; j >= 0; --j) {
    if (buttons[j] && buttons[j]->getValue()) {
      char text[16];
      snprintf(text, sizeof text, "%d", j);
      owner->setVariable(desc.variable, text);
      return;
    }
  }
}

// Brings the buttons in line with the variable without writing it. A text that isn't a number, or
// an index out of range, leaves the buttons as they are, whereas createControls falls back to an
// enabled option.
void RadioButtonsField::loadValue() {
  if (!installer() || !isVisible())
    return;
  applyOptionConditions();
  char value[16];
  readVariable(value, sizeof value);
  int32_t index = 0;
  if (!parseInt32(&index, value) || index < 0 || index >= optionCount)
    return;
  if (optionEnabled[index]) {
    choose(index);
    return;
  }
  // Tries the options after the disabled one, going round: from 2 of 4 the order is 3, 0, 1. If
  // they are all disabled, the buttons stay as they are.
  for (int k = 1; k < optionCount; ++k) {
    int j = (index + k) % optionCount;
    if (optionEnabled[j]) {
      choose(j);
      return;
    }
  }
}

void RadioButtonsField::arrangeControls(int *runningY) {
  if (!conditionHolds()) {
    setVisible(false);
    return;
  }
  storeVisible(true);
  // Repeats the vertical steps of createControls, so that the controls fill the height stored
  // there.
  int y = rowTop(*runningY) + spacing;
  if (label) {
    moveTop(label, y);
    label->Show();
    if (!horizontal)
      y += spacing + label->GetSize().y;
  }
  for (int j = 0; j < optionCount; ++j) {
    wxWindow *window = buttons[j]->getWindow();
    moveTop(window, y);
    window->Show();
    if (!horizontal)
      y += spacing + window->GetSize().y;
  }
  *runningY += height;
}

void RadioButtonsField::setVisible(bool show) {
  storeVisible(show);
  showWindows({label}, show);
  for (int j = 0; j < optionCount; ++j)
    if (buttons[j])
      buttons[j]->getWindow()->Show(show);
}

void RadioButtonsField::setEnabled(bool enable) {
  storeEnabled(enable);
  enableWindows({labelControl, label}, enable);
  for (int j = 0; j < optionCount; ++j) {
    if (buttons[j])
      buttons[j]->getWindow()->Enable(enable);
    // Kept in step with the windows, since loadValue passes over options marked disabled.
    optionEnabled[j] = enable;
  }
}

void RadioButtonsField::raiseControls() {
  if (!isVisible())
    return;
  raiseWindows({label});
  for (int j = 0; j < optionCount; ++j)
    if (buttons[j])
      buttons[j]->getWindow()->Raise();
}

void RadioButtonsField::destroyControls() {
  if (label) {
    label->Destroy();
    label = nullptr;
  }
  // Goes to kMaxOptions rather than optionCount and clears each pointer; the null tests in
  // setVisible, setEnabled and storeValue then skip these places.
  for (int j = 0; j < kMaxOptions; ++j) {
    if (buttons[j])
      destroyLater(buttons[j]->getWindow());
    buttons[j] = nullptr;
  }
}

DialogField *makeRadioButtonsField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new RadioButtonsField(desc, index, spacing);
}

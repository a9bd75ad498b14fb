/*
 * Shows a variable's value as a read-only line, shortened to its column, with the full text in a
 * tool tip. createControls and loadValue read the variable and pass it to setParameterValue, which
 * renders it into fullText, picks the tips and lets fitValueText derive shownText. parameterKind,
 * set in the constructor, steers rendering, shortening and validation. validate() and the colours
 * go by fullText, not by the variable, so they are as fresh as the last setParameterValue call.
 */
#include "gui/fields/InstallParameterField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/Paths.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"
#include "gui/fields/DiskSpaceField.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies at most 511 bytes, never ending inside a UTF-8 character.
void copyText(char (&out)[512], const char *text) {
  size_t length = strlen(text ? text : "");
  if (length > sizeof out - 1) {
    // text[length] is the first byte left out; while it is a continuation byte, the cut lies
    // inside a character. A two-byte character at bytes 510 and 511 moves the length from 511 to
    // 510 and is dropped whole.
    length = sizeof out - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
      --length;
  }
  memcpy(out, text ? text : "", length);
  out[length] = 0;
}

// The text cut after as many words as fit `fits` pixels with "..." behind them (after the first
// word when none fits), within 511 bytes and never inside a UTF-8 character.
template <typename Width> std::string cutAtWord(const char *text, int fits, Width width) {
  // The cut points are the start, the spaces and the end: "one two three" gives 0, 3, 7 and 13.
  std::vector<int> cuts{0};
  const int length = static_cast<int>(strlen(text));
  for (int i = 0; i < length; ++i)
    if (text[i] == ' ')
      cuts.push_back(i);
  cuts.push_back(length);
  const std::string whole = text;
  // "..." after the cut stays within the 511 bytes.
  auto cutAt = [&](int j) {
    std::string piece = whole.substr(0, static_cast<size_t>(std::min(cuts[j], 508)));
    while (!piece.empty() && (static_cast<unsigned char>(piece.back()) & 0xc0) == 0x80)
      piece.pop_back();
    if (!piece.empty() && (static_cast<unsigned char>(piece.back()) & 0xc0) == 0xc0)
      piece.pop_back();
    return piece + "...";
  };
  int c = static_cast<int>(cuts.size()) - 1;
  int j = 0;
  // Halves the word count, rounding up, until the piece fits or one word is left. For "one two
  // three" the count goes from 3 to 2, and on to 1 if "one two..." is too wide.
  do {
    j = c / 2 + c % 2;
    c = j;
  } while (width(cutAt(j)) > fits && c > 1);
  // Searches between c, which fits or is 1, and hi, which is at or past the last count given up,
  // capped at the whole text. Twice c reaches that count because the halving rounded up.
  int hi = std::min(2 * c, static_cast<int>(cuts.size()) - 1);
  int t = (c + hi) / 2;
  while (hi - c > 1) {
    if (width(cutAt(t)) > fits)
      hi = t;
    else
      c = t;
    t = (c + hi) / 2;
  }
  return cutAt(c);
}

} // namespace

InstallParameterField::InstallParameterField(const DialogFieldDesc &fieldDesc, int fieldIndex, int fieldSpacing)
    : DialogField(fieldDesc, fieldIndex, fieldSpacing) {
  parameterKind = installParameterKind(desc.content);
}

void InstallParameterField::setExpandedToolTip(const char *text, wxWindow *control) {
  InstallExchangeInfo *owner = installer();
  if (!text || !control)
    return;
  std::vector<char> expanded;
  // The first call, without a buffer, only asks for the length; the second fills the buffer, which
  // has one byte more for the terminator. With no installer or no length, the text is used as
  // written.
  int needed = owner ? owner->substituteVariables(text, nullptr, 0, false) : 0;
  if (needed > 0) {
    expanded.resize(static_cast<size_t>(needed) + 1);
    owner->substituteVariables(text, expanded.data(), needed + 1, false);
  } else {
    expanded.assign(text, text + strlen(text) + 1);
  }
  if (expanded.empty() || expanded.back() != 0)
    expanded.push_back(0);
  unifyPathSeparators(expanded.data(), '\\');
  control->SetToolTip(wxString::FromUTF8(expanded.data()));
}

void InstallParameterField::labelTip() {
  if (!label)
    return;
  const char *tip = desc.tooltip.c_str();
  if (tip && *tip)
    setExpandedToolTip(tip, label);
  else if (desc.description[0])
    setExpandedToolTip(desc.description, label);
}

void InstallParameterField::setParameterValue(const char *value) {
  if (!value)
    return;
  installParameterText(desc, parameterKind, value, fullText, sizeof fullText);
  switch (installParameterShows(parameterKind)) {
  case ParameterShows::kPath:
  case ParameterShows::kYesNo:
  case ParameterShows::kText:
    labelTip();
    break;
  case ParameterShows::kOption: {
    const char *tooltip = desc.tooltip.c_str();
    if (tooltip && *tooltip && label) {
      const long chosen = strtol(value, nullptr, 10);
      DynArray<SharedString> options, tips;
      splitString(desc.description, ';', options, 0);
      splitString(tooltip, ';', tips, 0);
      const int d = tips.count, e = options.count;
      // More tips than options, or a single tip, means that the first belongs to the label.
      // Options "A;B" with tips "L;a;b" give start 1, so a value of 1 picks tips[2], "b"; with
      // tips "a;b" start stays 0 and it picks tips[1].
      int start = 0;
      if (d == 1 || e < d) {
        setExpandedToolTip(tips.items[0].c_str(), label);
        start = 1;
      }
      if (d >= e && chosen >= 0 && start + chosen < d) {
        optionTip = tips.items[start + chosen];
        if (valueCtrl)
          setExpandedToolTip(optionTip.c_str(), valueCtrl);
      }
    }
    break;
  }
  case ParameterShows::kDescription:
    if (label && desc.tooltip.c_str() && *desc.tooltip.c_str())
      setExpandedToolTip(desc.tooltip.c_str(), label);
    break;
  case ParameterShows::kNothing:
    break;
  }
  truncated = fitValueText() ? 1 : 0;
  // During createControls valueCtrl is still null, so shownText, truncated and optionTip hold the
  // outcome until the control is there.
  if (valueCtrl) {
    valueCtrl->SetLabel(wxString::FromUTF8(shownText));
    if (truncated)
      valueCtrl->SetToolTip(wxString::FromUTF8(fullText));
  }
}

bool InstallParameterField::fitValueText() {
  copyText(shownText, fullText);
  if (!frame)
    return false;
  wxClientDC dc(frame->panel);
  dc.SetFont(frame->panel->GetFont());
  // Comes to the width createControls gives valueCtrl: 295 for a width of 500 and a spacing of 10.
  const int n = (3 * desc.layout.width) / 5 - spacing / 2;
  auto width = [&dc](const std::string &text) { return dc.GetTextExtent(wxString::FromUTF8(text.c_str())).GetWidth(); };
  if (width(fullText) <= n)
    return false;
  switch (installParameterShows(parameterKind)) {
  case ParameterShows::kPath: {
    // A null result leaves shownText empty, but returning true still makes the caller put the
    // whole path in the tool tip.
    SharedString shortened = shortenPathToWidth(fullText, n, dc);
    copyText(shownText, shortened.c_str() ? shortened.c_str() : "");
    return true;
  }
  case ParameterShows::kOption:
  case ParameterShows::kText:
    copyText(shownText, cutAtWord(fullText, n, width).c_str());
    return true;
  // "Yes", "No", the Description and the error line are shown whole.
  case ParameterShows::kYesNo:
  case ParameterShows::kDescription:
  case ParameterShows::kNothing:
    return false;
  }
  return false;
}

// At creation (byValidity false) an unset normal colour leaves the controls alone. When arranged,
// an unset error colour does; otherwise a colour is applied either way, so a value that has become
// valid loses the error colour.
void InstallParameterField::applyLabelColours(bool byValidity) {
  if (!customColours())
    return;
  const ItemLayout &layout = desc.layout;
  int colour = layout.colours[0].foreground;
  if (byValidity) {
    if (static_cast<unsigned>(layout.colours[3].foreground) == kUnsetColour)
      return;
    colour = validate() ? layout.colours[0].foreground : layout.colours[3].foreground;
  } else {
    if (static_cast<unsigned>(colour) == kUnsetColour)
      return;
    if (!validate() && static_cast<unsigned>(layout.colours[3].foreground) != kUnsetColour)
      colour = layout.colours[3].foreground;
  }
  applyColour(label, colour, true);
  applyColour(valueCtrl, colour, true);
}

void InstallParameterField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  storeVisible(visible);
  const int m = spacing;
  const int lw = (2 * desc.layout.width) / 5 - m / 2;
  const int vw = desc.layout.width - m - lw;
  label = new wxStaticText(frame->panel, (*nextId)++, wxString::FromUTF8(desc.label), wxPoint(x, *runningY),
                           wxSize(lw, -1), 0, "staticText");
  label->Show(visible);
  char value[512];
  readVariable(value, sizeof value);
  // Has to come before the value control, which is created with shownText, and before
  // applyLabelColours, whose validate() call reads fullText.
  setParameterValue(value);
  valueCtrl = new wxStaticText(frame->panel, (*nextId)++, wxString::FromUTF8(shownText), wxPoint(x + lw + m, *runningY),
                               wxSize(vw, -1), 0, "staticText");
  valueCtrl->Show(visible);
  if (optionTip.c_str() && *optionTip.c_str())
    setExpandedToolTip(optionTip.c_str(), valueCtrl);
  else if (truncated)
    valueCtrl->SetToolTip(wxString::FromUTF8(fullText));
  applyLabelColours(false);
  height = m + label->GetSize().y;
  if (visible)
    *runningY += height;
}

void InstallParameterField::arrangeControls(int *runningY) {
  if (!label || !valueCtrl)
    return;
  if (!conditionHolds()) {
    setVisible(false);
    return;
  }
  storeVisible(true);
  const int y = rowTop(*runningY);
  moveTop(label, y);
  moveTop(valueCtrl, y);
  label->Show();
  valueCtrl->Show();
  applyLabelColours(true);
  *runningY += height;
}

void InstallParameterField::loadValue() {
  if (!installer() || !isVisible())
    return;
  char value[512];
  readVariable(value, sizeof value);
  setParameterValue(value);
}

// Only the path kind can be invalid, and only while shown and enabled: its rendered text must not
// be empty.
bool InstallParameterField::validate() {
  if (!(isVisible() && isEnabled()) || installParameterShows(parameterKind) != ParameterShows::kPath)
    return true;
  return fullText[0] != 0;
}

void InstallParameterField::setVisible(bool show) {
  storeVisible(show);
  showWindows({label, valueCtrl}, show);
}

void InstallParameterField::setEnabled(bool enable) {
  storeEnabled(enable);
  enableWindows({labelControl, label, valueCtrl}, enable);
}

void InstallParameterField::raiseControls() {
  if (isVisible())
    raiseWindows({label, valueCtrl});
}

void InstallParameterField::destroyControls() { destroyWindows(label, valueCtrl); }

DialogField *makeInstallParameterField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new InstallParameterField(desc, index, spacing);
}

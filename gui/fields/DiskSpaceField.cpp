/*
 * Shows one row per destination with its directory and its free and required space. The
 * constructor splits the description's content at semicolons, createControls makes a hidden pair
 * of labels for each part, and evaluate fills requirements. Rows and requirements are matched by
 * index, so loops stop at the shorter of the two and rows without a requirement are hidden when
 * the page is arranged. showRowTexts turns an entry into text, with paths too wide for their
 * column shortened by dots.
 */
#include "gui/fields/DiskSpaceField.h"

#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/SizeAndHexTexts.h"
#include "foundation/TextUtils.h"
#include "gui/MainFrame.h"

#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <cstdio>
#include <string>

namespace {

int widthOf(wxDC &dc, const std::string &text) { return dc.GetTextExtent(wxString::FromUTF8(text.c_str())).GetWidth(); }

// Joins the parts from `from` up to but not including `to`; an empty range gives an empty string.
std::string joinParts(const DynArray<SharedString> &parts, int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    if (i > from)
      out += '\\';
    out += parts.items[i].c_str();
  }
  return out;
}

} // namespace

// Finds by binary search the longest start of the text that, with dots added, is narrower than
// maxWidth. The result is empty for texts under five characters, or when not even one character
// fits.
SharedString shortenTextToWidth(const char *text, int maxWidth, wxDC &dc) {
  // Counted in characters, so that a cut never splits one.
  const wxString whole = wxString::FromUTF8(text ? text : "");
  const int length = static_cast<int>(whole.length());
  if (length < 5)
    return SharedString();
  // hi keeps the result from having more characters than the text. With 10 characters of which 5
  // fit, the search tries 4 (fits), 6 (too wide) and 5 (fits), ending with lo at 6; lo - 1 is the
  // answer.
  int lo = 1, hi = length - 3;
  while (lo <= hi) {
    const int p = (lo + hi) / 2;
    if (dc.GetTextExtent(whole.Left(p) + "...").GetWidth() < maxWidth)
      lo = p + 1;
    else
      hi = p - 1;
  }
  if (lo < 2)
    return SharedString();
  return SharedString((whole.Left(lo - 1) + "...").utf8_str().data());
}

// Drops folders from the middle, so that the drive and the last folder stay readable. Meant for a
// path already found too wide: one that fits could still be given dots. With fewer than four
// parts, or when even one part at each end is too wide, the end of the text is cut instead.
SharedString shortenPathToWidth(const char *path, int maxWidth, wxDC &dc) {
  DynArray<SharedString> parts;
  splitString(path, '\\', parts, 0);
  const int n = parts.count;
  if (n < 4)
    return shortenTextToWidth(path, maxWidth, dc);
  auto candidate = [&](int a, int b) { return joinParts(parts, 0, a) + "\\...\\" + joinParts(parts, n - b, n); };
  int lo = 1, hi = n / 2;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (widthOf(dc, candidate(mid, mid)) < maxWidth)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  if (lo < 2)
    return shortenTextToWidth(path, maxWidth, dc);
  // The search grew both ends equally; this tries one more leading part. For C:\a\b\c\d\e with two
  // parts at each end fitting, lo is 3: C:\a\b\...\d\e is tried first, then C:\a\...\d\e is used.
  std::string wider = candidate(lo, lo - 1);
  if (widthOf(dc, wider) < maxWidth)
    return SharedString(wider.c_str());
  return SharedString(candidate(lo - 1, lo - 1).c_str());
}

DiskSpaceField::DiskSpaceField(const DialogFieldDesc &fieldDesc, int fieldIndex, int fieldSpacing)
    : DialogField(fieldDesc, fieldIndex, fieldSpacing) {
  splitString(desc.content, ';', destinations, 0);
}

// Two fifths of the width less half the spacing. Width 500 and spacing 6 give 197, which leaves
// 500 - 6 - 197 = 297 for the value column.
int DiskSpaceField::labelWidth() const { return (2 * desc.layout.width) / 5 - spacing / 2; }

// The old entries go first, so without an installer or evaluator the list is empty and
// arrangeControls hides the rows.
void DiskSpaceField::evaluate() {
  requirements.clear();
  InstallExchangeInfo *owner = installer();
  DiskSpaceEvaluator *evaluator = owner ? owner->getDiskSpaceEvaluator() : nullptr;
  if (!evaluator)
    return;
  ErrorRef error;
  evaluator->evaluateDiskSpace(error, destinations, requirements);
  // Any error only leaves fewer rows to show.
  (void)error;
}

void DiskSpaceField::createControls(int x, int *runningY, int *nextId, bool visible) {
  if (!frame)
    return;
  const int lw = labelWidth();
  const int vw = desc.layout.width - spacing - lw;
  // Controls are made for each destination, even those without a requirement yet, so a later
  // evaluation can fill further rows. Each destination uses up two window ids.
  for (int i = 0; i < destinations.count; ++i) {
    DiskSpaceRow row;
    row.label = new wxStaticText(frame->panel, (*nextId)++, wxEmptyString, wxPoint(x, *runningY), wxSize(lw, -1), 0,
                                 "staticText");
    row.label->Hide();
    row.value = new wxStaticText(frame->panel, (*nextId)++, wxEmptyString, wxPoint(x + lw + spacing, *runningY),
                                 wxSize(vw, -1), 0, "staticText");
    row.value->Hide();
    rows.append(row);
  }
  evaluate();
  storeVisible(visible);
  for (int i = 0; i < requirements.count && i < rows.count; ++i) {
    DiskSpaceRow &row = rows.items[i];
    row.visible = visible;
    showRowTexts(i);
    moveTop(row.label, *runningY);
    moveTop(row.value, *runningY);
    row.label->Show(visible);
    row.value->Show(visible);
    if (customColours()) {
      applyColour(row.label, desc.layout.colours[0].foreground, true);
      applyColour(row.value, desc.layout.colours[0].foreground, true);
    }
    // The height of a single row, not of the whole field; arrangeControls adds it once per row
    // shown.
    height = spacing + row.label->GetSize().y;
    if (visible)
      *runningY += height;
  }
}

void DiskSpaceField::updateRowPath(int i) {
  if (i >= requirements.count || i >= rows.count || !frame)
    return;
  DiskSpaceRow &row = rows.items[i];
  row.fullPath = requirements.items[i].directory;
  row.shownPath = row.fullPath;
  wxClientDC dc(frame->panel);
  // Measures with the panel's font, which the labels take from their parent.
  dc.SetFont(frame->panel->GetFont());
  const int lw = labelWidth();
  // The test mirrors the strict comparison in the shortening functions: in a column of 197 a path
  // 197 wide is shortened, one of 196 is not.
  row.truncated = widthOf(dc, row.fullPath.c_str() ? row.fullPath.c_str() : "") >= lw ? 1 : 0;
  if (row.truncated)
    row.shownPath = shortenPathToWidth(row.fullPath.c_str(), lw, dc);
}

void DiskSpaceField::buildValueText(int i) {
  if (i >= requirements.count || i >= rows.count)
    return;
  const DiskSpaceRequirement &entry = requirements.items[i];
  char text[128];
  // snprintf cuts at the buffer's size. The temporary strings behind c_str() live until the whole
  // statement ends, so the pointers stay valid during the call.
  snprintf(text, sizeof text, "Free space: %s, Required space: %s", InstallerFileUtils::formatSize(entry.free).c_str(),
           InstallerFileUtils::formatSize(entry.required).c_str());
  rows.items[i].valueText = SharedString(text);
}

// The caller must pass an index below rows.count, because the row is accessed before any check.
// updateRowPath has to run first: it sets both the path shown and the truncated mark.
void DiskSpaceField::showRowTexts(int i) {
  DiskSpaceRow &row = rows.items[i];
  updateRowPath(i);
  row.label->SetLabel(wxString::FromUTF8(row.shownPath.c_str() ? row.shownPath.c_str() : ""));
  if (row.truncated)
    row.label->SetToolTip(wxString::FromUTF8(row.fullPath.c_str()));
  buildValueText(i);
  row.value->SetLabel(wxString::FromUTF8(row.valueText.c_str() ? row.valueText.c_str() : ""));
}

// Evaluates afresh, so the number of rows shown can change from one arrangement to the next. The
// texts are not rebuilt here; that is left to loadValue.
void DiskSpaceField::arrangeControls(int *runningY) {
  const bool shown = conditionHolds();
  evaluate();
  for (int i = 0; i < rows.count; ++i) {
    DiskSpaceRow &row = rows.items[i];
    if (!row.label || !row.value)
      continue;
    if (i < requirements.count && shown) {
      row.visible = 1;
      moveTop(row.label, *runningY);
      moveTop(row.value, *runningY);
      row.label->Show();
      row.value->Show();
      *runningY += height;
    } else {
      row.visible = 0;
      row.label->Hide();
      row.value->Hide();
    }
  }
}

// Uses the result of the last evaluate and skips hidden rows, so new figures reach the labels when
// it runs after arrangeControls.
void DiskSpaceField::loadValue() {
  if (!installer())
    return;
  for (int i = 0; i < requirements.count && i < rows.count; ++i)
    if (rows.items[i].visible && rows.items[i].label)
      showRowTexts(i);
}

void DiskSpaceField::setVisible(bool show) {
  for (int i = 0; i < rows.count; ++i) {
    DiskSpaceRow &row = rows.items[i];
    row.visible = show;
    if (row.label)
      row.label->Show(show);
    if (row.value)
      row.value->Show(show);
  }
}

void DiskSpaceField::setEnabled(bool enable) {
  for (int i = 0; i < requirements.count && i < rows.count; ++i) {
    if (rows.items[i].label)
      rows.items[i].label->Enable(enable);
    if (rows.items[i].value)
      rows.items[i].value->Enable(enable);
  }
}

void DiskSpaceField::raiseControls() {
  if (!isVisible())
    return;
  for (int i = 0; i < requirements.count && i < rows.count; ++i) {
    if (rows.items[i].label)
      rows.items[i].label->Raise();
    if (rows.items[i].value)
      rows.items[i].value->Raise();
  }
}

// The rows stay in the array with null pointers, which the checks in the other loops skip.
void DiskSpaceField::destroyControls() {
  for (int i = 0; i < rows.count; ++i) {
    DiskSpaceRow &row = rows.items[i];
    destroyWindows(row.label, row.value);
  }
}

DialogField *makeDiskSpaceField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new DiskSpaceField(desc, index, spacing);
}

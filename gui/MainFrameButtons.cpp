// Page buttons: the owner-drawn or native class, size, position and font of each button.
#include "gui/MainFrame.h"

#include "engine/Installer.h"
#include "engine/description/ButtonDesc.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/ScreenScale.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/panel.h>

namespace {

// One axis of a button: the start from the near or the far edge, and the length (a negative
// one ends that far before the far edge; 0 is the caption's extent plus the margin).
void placeButtonAxis(int position, int length, bool fromFarEdge, int page, int extent, int margin, double s, int *start,
                     int *size) {
  *start = fromFarEdge ? page - static_cast<int>(position * s) : static_cast<int>(position * s);
  // The start is already fixed, so a negative length sets the far end instead: with page 600,
  // position 20, length -30 and scale 1.5, the start is 30 and the size 600 - 45 - 30 = 525. The
  // page is in pixels already and is not scaled; only description units are.
  if (length < 0)
    *size = page + static_cast<int>(length * s) - *start;
  else if (length > 0)
    *size = static_cast<int>(length * s);
  else
    *size = extent + static_cast<int>(margin * s);
}

// Red sits in the lowest byte, so 0xff8000 gives red 0, green 128 and blue 255. Bits above the
// lowest 24 are dropped.
wxColour opaqueColour(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

} // namespace

namespace {

// The layout the button is drawn with: the looks of the first button versions set their own
// font where the description sets none, and mark every button but the default one.
ItemLayout buttonLayout(const ButtonDesc *desc, Installer *installer) {
  const bool linkStyle = (desc->flags & ButtonDesc::kLinkStyle) != 0;
  ItemLayout layout = desc->layout;
  // The layout is a copy, so the description keeps its own values. Without an installer the slot
  // reads 0 and neither block applies.
  if (uiConfigurationValue(installer, kUiDialogButtonsVersion) == 1 && !linkStyle) {
    if (!(desc->flags & ButtonDesc::kDefault))
      layout.style |= 1;
    // -1 marks an unset size and 0 an unset weight; a value given by the description is kept.
    if (layout.fontSize == -1)
      layout.fontSize = 16;
    if (layout.fontWeight == 0)
      layout.fontWeight = 3;
  }
  if (uiConfigurationValue(installer, kUiLinkButtonsVersion) == 1 && linkStyle) {
    if (layout.fontSize == -1)
      layout.fontSize = 15;
    if (layout.fontWeight == 0)
      layout.fontWeight = 3;
  }
  return layout;
}

} // namespace

// Runs once from createButton to get the box before the control exists, and can run again to move
// it after the page's size changed. Both take the layout from buttonLayout, so the caption is
// measured with the same font settings the button is created with.
void MainFrame::placeButton(const ButtonDesc *desc, PageButton &entry) {
  const double s = dpiScale;
  const ItemLayout layout = buttonLayout(desc, installer);
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  wxSize extent(0, 0);
  // The caption is measured only when an axis takes its length from it.
  if (layout.width == 0 || layout.height == 0) {
    wxClientDC dc(panel);
    dc.SetFont(makeFont(layout.fontSize, layout.fontWeight, panel));
    extent = dc.GetTextExtent(wxString::FromUTF8(desc->label));
  }
  // The margin is scaled but the measured extent is in pixels already: a caption 80 pixels wide at
  // scale 1.5 gives 80 + 15 = 95 for an ordinary button and 80 + 6 = 86 for a link.
  const int margin = (desc->flags & ButtonDesc::kLinkStyle) ? 4 : 10;
  placeButtonAxis(layout.x, layout.width, layout.hAlign == kAlignRight, pageWidth, extent.GetWidth(), margin, s,
                  &entry.x, &entry.width);
  placeButtonAxis(layout.y, layout.height, layout.vAlign == kAlignBottom, pageHeight, extent.GetHeight(), margin, s,
                  &entry.y, &entry.height);
  // Without a control only the box is stored. An unchanged box leaves the control untouched, which
  // spares a needless resize.
  if (entry.control && (entry.control->GetPosition() != wxPoint(entry.x, entry.y) ||
                        entry.control->GetSize() != wxSize(entry.width, entry.height)))
    entry.control->SetSize(entry.x, entry.y, entry.width, entry.height);
}

// The box and the identifier must be settled before the control is constructed, since each
// constructor takes both.
PageButton MainFrame::createButton(const ButtonDesc *desc, int *idCounter) {
  PageButton entry;
  // The sizes come from sizeof, so these members must stay arrays; for a pointer it would give the
  // pointer's own size.
  copyStringBounded(entry.label, desc->label, sizeof entry.label);
  copyStringBounded(entry.condition, desc->condition, sizeof entry.condition);
  copyStringBounded(entry.enableCondition, desc->enableCondition, sizeof entry.enableCondition);
  copyStringBounded(entry.action, desc->action, sizeof entry.action);
  entry.flags = desc->flags;
  const bool linkStyle = (desc->flags & ButtonDesc::kLinkStyle) != 0;
  const bool dialogButtons1 = uiConfigurationValue(installer, kUiDialogButtonsVersion) == 1;
  const bool linkButtons1 = uiConfigurationValue(installer, kUiLinkButtonsVersion) == 1;
  const ItemLayout layout = buttonLayout(desc, installer);
  const int styleValue = layout.style;
  wxFont font = makeFont(layout.fontSize, layout.fontWeight, panel);
  placeButton(desc, entry);
  entry.hAlign = layout.hAlign;
  entry.vAlign = layout.vAlign;
  entry.step = desc->dialogShift;
  // With the counter at 100 this button gets 100 and the next control 101.
  entry.id = (*idCounter)++;

  const wxString label = wxString::FromUTF8(desc->label);
  const wxPoint position(entry.x, entry.y);
  const wxSize size(entry.width, entry.height);
  // Both pairs hold the background first, then the foreground.
  const int normal[2] = {layout.colours[0].background, layout.colours[0].foreground};
  const int active[2] = {layout.colours[1].background, layout.colours[1].foreground};
  const bool custom = installer && installer->usesCustomColours();
  // The order of the tests decides: link style wins over the exit, iconize and back styles, and
  // those win over custom colours. The first five classes are therefore used without custom
  // colours too.
  if (linkStyle && linkButtons1) {
    entry.control = new wxSpecialLinkButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL,
                                            styleValue, &font);
  } else if (linkStyle) {
    entry.control =
        new wxLinkStyledButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL, &font);
  } else if (layout.style & ButtonDesc::kStyleExit) {
    auto *button = new wxExitButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (layout.style & ButtonDesc::kStyleIconize) {
    auto *button = new wxIconizeButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (layout.style & ButtonDesc::kStyleBack) {
    auto *button = new wxBackButton(panel, entry.id, label, position, size, normal, active, 0, 0);
    button->createBitmaps();
    entry.control = button;
  } else if (custom && dialogButtons1) {
    entry.control = new wxSpecialDialogButton(panel, entry.id, label, position, size, normal, active, wxTAB_TRAVERSAL,
                                              styleValue, &font);
  } else if (custom) {
    // The theme colour takes the place of the description's normal foreground here. The installer
    // is not null, because custom is true only with one.
    const int themed[2] = {layout.colours[0].background, static_cast<int>(installer->getThemeColour(11))};
    entry.control =
        new wxDialogButton(panel, entry.id, label, position, size, themed, active, wxTAB_TRAVERSAL, styleValue, &font);
  } else {
    entry.control = new wxButton(panel, entry.id, label, position, size, 0, wxDefaultValidator, "button");
  }
  // Bound on the frame, not the button: command events travel up from the panel, and the
  // identifier picks out this button's.
  Bind(wxEVT_BUTTON, &MainFrame::onCommand, this, entry.id);
  if (custom) {
    // 0xffffff means that no colour is set, so the control keeps the one it has.
    if (static_cast<uint32_t>(layout.colours[0].foreground) != 0xffffff)
      entry.control->SetOwnForegroundColour(opaqueColour(layout.colours[0].foreground));
    if (static_cast<uint32_t>(layout.colours[0].background) != 0xffffff)
      entry.control->SetOwnBackgroundColour(opaqueColour(layout.colours[0].background));
  }
  // Such a button starts disabled and stays so until other code enables it.
  if (desc->flags & ButtonDesc::kDisableable)
    entry.control->Enable(false);
  return entry;
}

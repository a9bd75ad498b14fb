/*
 * Turns an element's layout into a pixel box on the page; the position is worked out first because
 * a negative size is measured from it.
 */
#include "gui/PageRecords.h"

#include "engine/description/DialogElementDesc.h"
#include "gui/ScreenScale.h"

#include <wx/window.h>

namespace {

// A far-edge length: positive sizes are scaled, negative ones end that far before the edge.
int extent(int value, int page, int start) {
  // With page 500, start 20, value -10 and scale 1 this gives 471, which covers pixels 20 to 490.
  if (value < 0)
    return page + scaled(value) - start + 1;
  return value > 0 ? scaled(value) : 0;
}

} // namespace

void placePageElement(const DialogElementDesc &desc, int pageWidth, int pageHeight, PageElement &entry) {
  const ItemLayout &layout = desc.layout;
  entry.x = layout.hAlign == kAlignRight ? pageWidth - scaled(layout.x) : scaled(layout.x);
  entry.y = layout.vAlign == kAlignBottom ? pageHeight - scaled(layout.y) : scaled(layout.y);
  entry.width = extent(layout.width, pageWidth, entry.x);
  entry.height = extent(layout.height, pageHeight, entry.y);
  entry.hAlign = layout.hAlign;
  entry.vAlign = layout.vAlign;
  if (entry.control)
    entry.control->SetSize(entry.x, entry.y, entry.width, entry.height, wxSIZE_AUTO);
}

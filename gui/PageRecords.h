#pragma once

#include <wx/bitmap.h>

class DialogField;
class wxWindow;
struct DialogElementDesc;

// One element of the shown page. The entry owns its bitmap; the control is a child of the page
// panel, which the page life cycle hides, keeps or destroys.
struct PageElement {
  // Prepared picture of an Image or SlideShow element; empty otherwise or when it did not load.
  wxBitmap bitmap;
  int id = 0;
  // DialogElementKind.
  int kind = 0;
  int x = 0;
  int y = 0;
  // 0 lets the control choose.
  int width = 0;
  int height = 0;
  // Null until made, and when creation failed.
  wxWindow *control = nullptr;
  char name[200] = "";
  // Empty: always shown.
  char condition[512] = "";
  // DialogAlignment codes.
  int hAlign = 0;
  int vAlign = 0;
};

// A row of the task list: state 0 .. 4 selects its image, 4 shows it as unavailable.
struct PageTask {
  char name[200] = "";
  char text[512] = "";
  int state = 0;
};

// One button of the shown page; the control belongs to the page panel.
struct PageButton {
  int id = 0;
  wxWindow *control = nullptr;
  // The description's ButtonDesc::Flags.
  int flags = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int hAlign = 0;
  int vAlign = 0;
  char label[200] = "";
  char condition[512] = "";
  char enableCondition[512] = "";
  char action[2048] = "";
  // Dialogs a navigating button moves: +1 forward, -1 back.
  int step = 0;
};

// A field's wish for the command events of one of its controls; the field is not owned.
struct FieldCommandEntry {
  int id = 0;
  DialogField *field = nullptr;
};

// Places an element on a page of client size pageWidth x pageHeight by its description, scaled
// by dpiScale: right- and bottom-aligned positions count from the far edge, a negative size
// reaches to that many units before the far edge, 0 lets the control choose. The entry's
// position, size and alignment are set; an existing control is moved and sized to the box.
void placePageElement(const DialogElementDesc &desc, int pageWidth, int pageHeight, PageElement &entry);

// The page element builder: every element kind of a dialog on the frame's page panel.
#include "gui/MainFrame.h"

#include "engine/Installer.h"
#include "engine/description/DialogElementDesc.h"
#include "engine/payload/AliasData.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/ScreenScale.h"

#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Index of the slide picked last, shared by every slide show element; -1 matches no index, so the
// first pick is unrestricted.
int slideShowLastIndex = -1;
// rand is seeded once per process; seeding on each pick would repeat the same number for picks
// made within one second.
bool randomSeeded = false;

// Red sits in the lowest byte and the top byte is ignored: 0x0000ff is red, 0xff0000 is blue.
wxColour opaqueColour(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

// The alias of the slide to show, or empty when the element names none.
std::string chooseSlide(const DialogElementDesc *desc) {
  // The element's name is the stem and its text the number of slides. Name Slide with text 3 picks
  // among Slide0, Slide1 and Slide2.
  char stem[200] = "";
  copyStringBounded(stem, desc->name, sizeof stem);
  if (!stem[0] || !desc->text)
    return std::string();
  char number[128] = "";
  copyStringBounded(number, desc->text, sizeof number);
  int n = atoi(number);
  if (n < 1)
    return std::string();
  if (!randomSeeded) {
    srand(static_cast<unsigned>(time(nullptr)));
    randomSeeded = true;
  }
  int k = rand() % n;
  // Draws again until the slide differs from the last one. With a single slide that could not
  // happen, so n > 1 keeps the loop from running forever.
  while (n > 1 && k == slideShowLastIndex)
    k = rand() % n;
  slideShowLastIndex = k;
  char alias[200] = "";
  snprintf(alias, sizeof alias, "%s%d", stem, k);
  return alias;
}

// Bound to swallow an event: it does not call Skip, so the control's own handling does not run.
void ignoreEvent(wxEvent &) {}

} // namespace

// Builds one element in a fixed order: its box, the control for its kind, the id step, then the
// colours. Image and slide show elements only get a bitmap here; createBitmapElement makes their
// control from it. When a picture or document cannot be had, the control stays null and the entry
// is still returned.
PageElement MainFrame::createElement(const DialogElementDesc *desc, int *idCounter) {
  PageElement entry;
  copyStringBounded(entry.name, desc->name, sizeof entry.name);
  copyStringBounded(entry.condition, desc->condition, sizeof entry.condition);
  entry.kind = desc->kind;
  entry.id = *idCounter;
  int pageWidth = 0, pageHeight = 0;
  getPageSize(&pageWidth, &pageHeight);
  placePageElement(*desc, pageWidth, pageHeight, entry);
  const wxPoint position(entry.x, entry.y);
  const wxSize size(entry.width, entry.height);
  // True only with an installer present, so branches under custom use the installer without
  // checking it again.
  const bool custom = installer && installer->usesCustomColours();
  const uint32_t background = desc->layout.colours[0].background;
  const uint32_t foreground = desc->layout.colours[0].foreground;

  switch (desc->kind) {
  case kElementText:
    entry.control = createTextElement(desc, entry.id, position, size);
    break;
  case kElementImage:
  case kElementSlideShow: {
    std::string alias = desc->kind == kElementImage ? std::string(desc->text ? desc->text : "") : chooseSlide(desc);
    if (alias.empty() || !installer)
      break;
    AliasData data;
    ErrorRef error = installer->GetAliasData(alias.c_str(), data);
    if (error || !data.data || data.size <= 0)
      break;
    wxImage picture = loadImage(data.data, static_cast<int>(data.size));
    if (!picture.IsOk())
      break;
    if (desc->kind == kElementImage && (picture.GetWidth() <= 0 || picture.GetHeight() <= 0))
      break;
    wxImage fitted = scaleImage(picture, entry.width, entry.height);
    if (!fitted.IsOk())
      break;
    if (fitted.HasAlpha())
      blendOverColour(fitted, background == 0xffffff ? *wxWHITE : opaqueColour(background));
    else
      liftDialogGrey(fitted);
    entry.bitmap = wxBitmap(fitted);
    break;
  }
  case kElementHLine:
    entry.control = new wxStaticLine(panel, entry.id, position, size, wxLI_HORIZONTAL, "staticLine");
    break;
  case kElementRichEditText:
    entry.control = createRichText(desc, entry.id, position, size);
    break;
  case kElementProgress: {
    // The control and its progress interface are separate bases of one object, so a pointer of the
    // full type is needed to fill both entry.control and bar.
    ProgressBarInterface *bar = nullptr;
    const int capWidth = static_cast<int>(4.0 * dpiScale);
    if (custom && uiConfigurationValue(installer, kUiProgressBarVersion) == 1) {
      auto *special = new wxSpecialProgressBar(panel, entry.id, 100, position, size, 0, capWidth,
                                               static_cast<int>(background), static_cast<int>(foreground));
      entry.control = special;
      bar = special;
    } else if (custom) {
      auto *owner = new wxCustomProgressBar(panel, entry.id, 100, position, size, 0, capWidth);
      entry.control = owner;
      bar = owner;
    } else {
      auto *gauge = new NativeWxProgressBar(panel, entry.id, 100, position, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
      entry.control = gauge;
      bar = gauge;
    }
    // Only the bar named Overall becomes pageProgressBar. The pointer does not own it: the panel
    // deletes its children, so it must not be used after that.
    if (strcmp(desc->name, "Overall") == 0)
      pageProgressBar = bar;
    break;
  }
  case kElementList: {
    auto *list =
        new wxTextCtrl(panel, entry.id, wxEmptyString, position, size,
                       wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    wxFont font = list->GetFont();
    font.SetPointSize(font.GetPointSize() - 1);
    list->SetFont(font);
    entry.control = list;
    break;
  }
  case kElementTaskLB: {
    auto *list =
        new wxListCtrl(panel, entry.id, position, size, wxLC_REPORT | wxLC_ALIGN_LEFT | wxLC_NO_HEADER | wxBORDER_NONE,
                       wxDefaultValidator, "listCtrl");
    list->Bind(wxEVT_SET_FOCUS, &MainFrame::onTaskListFocus, this);
    // The handler stops these mouse events, so clicks and the wheel neither select nor scroll the
    // rows.
    for (wxEventType type : {wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL, wxEVT_LEFT_DOWN,
                             wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_RIGHT_UP,
                             wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_DCLICK, wxEVT_MIDDLE_UP})
      list->Bind(type, &ignoreEvent, entry.id);
    if (background != 0xffffff)
      list->SetBackgroundColour(opaqueColour(background));
    if (installer) {
      const int dialog = installer->getCurrentDialog();
      const int tasks = installer->getTaskCount(dialog);
      for (int i = 0; i < tasks; ++i) {
        TaskDesc *task = installer->getTask(dialog, i);
        // Tasks whose show condition is 0 now get no row, so a row's index can differ from the
        // task's index.
        if (!task || installer->evaluateCondition(task->showCondition) == 0)
          continue;
        PageTask row;
        copyStringBounded(row.name, task->name, sizeof row.name);
        copyStringBounded(row.text, task->unreachedLabel[0] ? task->unreachedLabel : task->currentLabel,
                          sizeof row.text);
        // A false enable condition overrides the task's own state: a task in state 1 becomes 4,
        // which selects image 4 and the unavailable text colour.
        row.state = installer->evaluateCondition(task->enableCondition) != 0 ? task->state : 4;
        taskRows.append(row);
      }
    }
    int iconWidth = 0, iconHeight = 0;
    parseTaskIconSize(desc->details, &iconWidth, &iconHeight);
    wxColour listBackground =
        custom && background != 0xffffff ? opaqueColour(background) : panel->GetBackgroundColour();
    // Packs the colour with red lowest, the layout opaqueColour reads: red 16, green 32, blue 48
    // give 0x302010.
    uint32_t backgroundValue = listBackground.Red() | (listBackground.Green() << 8) | (listBackground.Blue() << 16);
    // AssignImageList hands the images to the list, which deletes them; SetImageList would leave
    // that to the caller.
    if (wxImageList *images = makeTaskImageList(backgroundValue, iconWidth, iconHeight))
      list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    list->InsertColumn(0, wxEmptyString, wxLIST_FORMAT_LEFT);
    list->SetColumnWidth(0, entry.width - 1);
    for (int j = 0; j < taskRows.count; ++j) {
      const PageTask &row = taskRows.items[j];
      long item = list->InsertItem(j, wxString::FromUTF8(row.text), row.state);
      wxColour colour;
      if (custom)
        colour = opaqueColour(installer->getThemeColour(row.state == 4 ? 11 : 10));
      else
        colour = wxSystemSettings::GetColour(row.state == 4 ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT);
      list->SetItemTextColour(item, colour);
    }
    list->SetColumnWidth(0, entry.width - 1);
    entry.control = list;
    break;
  }
  case kElementBorder:
    entry.control = new wxStaticBox(panel, entry.id, wxEmptyString, position, size, 0, "groupBox");
    break;
  case kElementHtmlEditText:
    entry.control = createHtmlText(desc, entry.id, position, size);
    break;
  case kElementPlainEditText:
    entry.control = createPlainText(desc, entry.id, position, size);
    break;
  default:
    break;
  }
  // Every path through the switch reaches this step, so an element that failed still uses up its
  // id and later ids do not shift.
  ++*idCounter;

  if (entry.control) {
    entry.control->Hide();
    if (custom) {
      const int kind = desc->kind;
      // The document kinds set their text colour while they are built, and the task list colours
      // each row, so the element's foreground must not override them here.
      if (foreground != 0xffffff && kind != kElementRichEditText && kind != kElementTaskLB &&
          kind != kElementHtmlEditText && kind != kElementPlainEditText) {
        entry.control->SetOwnForegroundColour(opaqueColour(foreground));
      }
      if (background != 0xffffff && kind != kElementTaskLB) {
        entry.control->SetOwnBackgroundColour(opaqueColour(background));
      }
    }
  }
  return entry;
}

void MainFrame::createBitmapElement(PageElement &entry) {
  if (!entry.bitmap.IsOk())
    return;
  const int bw = entry.bitmap.GetWidth();
  const int bh = entry.bitmap.GetHeight();
  int x = entry.x;
  int y = entry.y;
  // Alignment applies only when the picture is smaller than the box both ways; otherwise it stays
  // at the top left. In a 100 x 60 box a 40 x 20 picture is centred by adding 30 and 20; right and
  // bottom alignment add 59 and 39, which leaves one pixel free at the edge.
  if (x >= 0 && y >= 0 && bw < entry.width && bh < entry.height) {
    if (entry.vAlign == kAlignCenter)
      y += (entry.height - bh) / 2;
    else if (entry.vAlign == kAlignBottom)
      y += entry.height - bh - 1;
    if (entry.hAlign == kAlignCenter)
      x += (entry.width - bw) / 2;
    else if (entry.hAlign == kAlignRight)
      x += entry.width - bw - 1;
  }
  entry.control = new wxStaticBitmap(panel, entry.id, entry.bitmap, wxPoint(x, y), wxSize(bw, bh), 0, "staticBitmap");
  bindDragHandlers(entry.control);
}

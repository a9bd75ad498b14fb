#pragma once

#include "engine/description/DialogFieldDesc.h"

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/string.h>

#include <cstdint>
#include <initializer_list>

class InstallExchangeInfo;
class MainFrame;
class wxStaticText;
class wxWindow;

// One input or display element of a page, bound to the variable its description names. The
// page creates it through createDialogField, calls its operations and deletes it after
// destroyControls. Flags: bit 0 visible, bit 1 enabled.
class DialogField : public wxEvtHandler {
public:
  enum : uint8_t { kVisible = 1, kEnabled = 2 };

  DialogField(const DialogFieldDesc &desc, int index, int spacing);
  ~DialogField() override = default;

  // A command of one of the field's controls arrived, with the control's window id.
  virtual void handleCommand(int id) = 0;
  // Builds the controls at x and the running position; advances the position only when
  // visible. Takes window ids from nextId.
  virtual void createControls(int x, int *runningY, int *nextId, bool visible) = 0;
  // Base: destroys labelControl.
  virtual void destroyControls();
  virtual void setEnabled(bool enable);
  virtual void raiseControls();
  virtual void loadValue() = 0;
  virtual void storeValue() = 0;
  // Applies the Condition and places the controls; advances the position when shown.
  virtual void arrangeControls(int *runningY) = 0;
  virtual bool validate() = 0;
  virtual void setVisible(bool show) = 0;

  bool isVisible() const { return (flags & kVisible) != 0; }
  bool isEnabled() const { return (flags & kEnabled) != 0; }
  // Appends a command entry for the id and binds its command events on the frame.
  void registerCommand(int id, const wxEventTypeTag<wxCommandEvent> &type);

  // Helpers of the concrete fields.
  InstallExchangeInfo *installer() const;
  void storeVisible(bool show) { flags = static_cast<uint8_t>(show ? flags | kVisible : flags & ~kVisible); }
  void storeEnabled(bool enable) { flags = static_cast<uint8_t>(enable ? flags | kEnabled : flags & ~kEnabled); }
  // The Condition holds (an empty one does); true without an installer.
  bool conditionHolds() const;
  // The top edge of an arranged field: fieldRowTop of its layout.
  int rowTop(int runningY) const;
  // Reads the variable into the buffer (emptied first); the installer's result, -1 without one.
  int readVariable(char *buffer, int size) const;
  // A page update of the shown dialog, asked of the frame's front end.
  void askPageUpdate(int mask, bool focus);
  // The description's custom colours are in force.
  bool customColours() const;
  // Sets a colour value (red lowest) as the window's own colour; an unset value is skipped.
  static void applyColour(wxWindow *window, int value, bool foreground);
  // Moves the window's top edge to y, keeping its left edge and size.
  static void moveTop(wxWindow *window, int y);
  // A label wider than its width is wrapped at it; the label keeps that width and grows as tall
  // as its lines.
  static void fitLabel(wxStaticText *label, int width);
  // The tooltip of the description: Tooltip, else Description; empty when both are.
  wxString descriptionTip() const;
  // A user's choice: unless the variable already holds the text (case ignored) or cannot be
  // read, writes it and, when the page uses the variable, asks for a page update that gives
  // the focus back to `focus`.
  void commitChoice(const char *text, wxWindow *focus);
  // The opaque colour of a colour value (red lowest).
  static wxColour opaqueColour(uint32_t value);
  // The theme colour at the index; where the theme leaves it unset, whose transparent marker
  // would show as the page itself, the opaque value of `fallback`.
  uint32_t themeColourOr(int index, const wxColour &fallback) const;
  // The text colour of a disabled label: the theme's InactiveText, else the system's grey.
  uint32_t disabledTextColour() const;
  // Shows, enables or raises every window that is not null.
  static void showWindows(std::initializer_list<wxWindow *> windows, bool show);
  static void enableWindows(std::initializer_list<wxWindow *> windows, bool enable);
  static void raiseWindows(std::initializer_list<wxWindow *> windows);
  // Destroys every window that is not null and forgets it.
  template <typename... Windows> static void destroyWindows(Windows *&...windows) {
    ((windows ? (void)windows->Destroy() : (void)0, windows = nullptr), ...);
  }
  // Hides the window and hands it to the application's deferred destruction: its own event
  // may still be running.
  static void destroyLater(wxWindow *window);

  int spacing;
  int index;
  uint8_t flags = kEnabled;
  wxWindow *labelControl = nullptr;
  int height = 0;
  MainFrame *frame = nullptr;
  DialogFieldDesc desc;
};

// Makes the field object of a kind; null for a kind without a class. `trim`: the kind's row
// says a typed value is stored without its outer white space.
using DialogFieldMaker = DialogField *(*)(const DialogFieldDesc &desc, int index, int spacing, bool trim);

// Registers the class of a field kind (a row of DIALOG_FIELD_KINDS; other kinds are ignored);
// a later registration replaces an earlier one. registerStandardDialogFields registers them all.
void registerDialogFieldKind(int kind, DialogFieldMaker maker);
// The directory field's alternative look, chosen by the UI configuration's DirectoryFieldVersion.
void registerSpecialDirectoryField(DialogFieldMaker maker);

// The field factory: scales the copy of the description, makes the field of its kind, builds
// its controls and applies its Enable condition. Null for a kind without a class (Info and
// unknown kinds): the running position and the id counter are then left as they were.
DialogField *createDialogField(MainFrame *frame, DialogFieldDesc desc, int x, int *runningY, int *nextId, int index,
                               bool visible);

// The width a field gets on a page of the given width at x (w: the description's width).
int scaleFieldWidth(int w, int pageWidth, int x, double scale);
// The top edge of a field: the description's y (scaled, from the bottom when aligned there)
// when positive, else the running position where the fields above it end. The first layout of
// a page and every later one take this rule, so no field moves when the page is arranged again.
int fieldRowTop(const ItemLayout &layout, MainFrame *frame, int runningY);

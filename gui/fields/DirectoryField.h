#pragma once

#include "gui/fields/DialogField.h"

#include <wx/colour.h>

#include <string>

class wxFocusEvent;
class wxMouseEvent;
class wxStaticText;
class wxTextCtrl;

// A label, a path text control and a "..." button that opens the folder chooser; the path is
// stored in the variable as it is typed or chosen, cleaned by sanitizePath.
class DirectoryField : public DialogField {
public:
  // Longest path kept, typed or chosen, in UTF-8 bytes.
  enum { kPathLimit = 1559 };

  using DialogField::DialogField;

  // The browse button: asks the chooser and stores the chosen folder.
  void handleCommand(int id) override;
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  // Destroys label and text; the button goes to the deferred destruction (its click may run).
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override;
  void storeValue() override;
  void arrangeControls(int *runningY) override;
  // A visible, enabled field needs a path that is not empty and not longer than kPathLimit.
  bool validate() override;
  void setVisible(bool show) override;

  void onTextChanged(wxCommandEvent &event);
  void onTextSetFocus(wxFocusEvent &event);
  void onTextKillFocus(wxFocusEvent &event);

  // Stores a folder chosen in the chooser and shows it, as typed text is shown.
  void choosePath(const wxString &path);
  // The text in UTF-8, cut at kPathLimit bytes on a character boundary, after sanitizePath.
  static std::string cleanPath(const wxString &text);

  // Shows the folder chooser over the parent starting at the path; true with the chosen folder.
  // Tests replace it.
  using Chooser = bool (*)(wxWindow *parent, const wxString &start, wxString *chosen);
  static Chooser chooser;

  bool updatingFromText = false;
  wxStaticText *label = nullptr;
  wxTextCtrl *textCtrl = nullptr;
  wxWindow *browseButton = nullptr;
  bool hovered = false;
  bool focused = false;
  wxColour hoverBackground;
  wxColour focusBackground;
  wxColour normalBackground;
  wxColour focusLabelColour;
  wxColour normalLabelColour;

protected:
  // The variable's value cleaned, empty when it does not exist.
  std::string initialPath();
  // The input colours by validity; always, or only with custom colours.
  void colourByValidity(bool always);
  // Registers the browse button's command.
  void finishControls(int *runningY, bool visible);
  // The running position's row of the arranged field, or -1 when the Condition hides it.
  int arrangeRow(int *runningY);
  // The label's top in a row: centred on the text box's line.
  int labelTop(int rowTop) const;
};

// The alternative look: the label sized to its text, fixed pixel fonts, the owner-drawn browse
// button and text colours that follow hover and focus.
class SpecialDirectoryField : public DirectoryField {
public:
  using DirectoryField::DirectoryField;

  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  void arrangeControls(int *runningY) override;

  void onMouseEnter(wxMouseEvent &event);
  void onMouseLeave(wxMouseEvent &event);
  void onSpecialSetFocus(wxFocusEvent &event);
  void onSpecialKillFocus(wxFocusEvent &event);

private:
  void showColours(const wxColour &background, const wxColour &labelColour);
};

DialogField *makeDirectoryField(const DialogFieldDesc &desc, int index, int spacing, bool trim);
DialogField *makeSpecialDirectoryField(const DialogFieldDesc &desc, int index, int spacing, bool trim);

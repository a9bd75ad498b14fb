#pragma once

#include "engine/files/DiskSpaceEvaluator.h"
#include "foundation/DynArray.h"
#include "foundation/SharedString.h"
#include "gui/fields/DialogField.h"

class wxDC;
class wxStaticText;

// One row of the disk-space field: the group's folder and its free and required space.
struct DiskSpaceRow {
  wxStaticText *label = nullptr;
  wxStaticText *value = nullptr;
  SharedString valueText;
  SharedString fullPath;
  SharedString shownPath;
  int truncated = 0;
  int visible = 0;
};

// Shows, per group of destination folders named by the Content, the free and the required
// space, asking the evaluator again at every arrangement. Read-only and always valid.
class DiskSpaceField : public DialogField {
public:
  DiskSpaceField(const DialogFieldDesc &desc, int index, int spacing);

  void handleCommand(int) override {}
  void createControls(int x, int *runningY, int *nextId, bool visible) override;
  void destroyControls() override;
  void setEnabled(bool enable) override;
  void raiseControls() override;
  void loadValue() override;
  void storeValue() override {}
  void arrangeControls(int *runningY) override;
  bool validate() override { return true; }
  void setVisible(bool show) override;

  void updateRowPath(int i);
  void buildValueText(int i);

  DynArray<DiskSpaceRequirement> requirements;
  DynArray<SharedString> destinations;
  DynArray<DiskSpaceRow> rows;

private:
  void evaluate();
  // The label and value widths.
  int labelWidth() const;
  // Shows row i's texts and tool tip.
  void showRowTexts(int i);
};

// The path shortened to less than maxWidth pixels in the dc's font: "first\...\last" parts, or
// the text cut at its end; null when nothing fits.
SharedString shortenPathToWidth(const char *path, int maxWidth, wxDC &dc);
// The leading characters followed by "..." narrower than maxWidth; null when nothing fits or
// the text has fewer than 5 characters.
SharedString shortenTextToWidth(const char *text, int maxWidth, wxDC &dc);

DialogField *makeDiskSpaceField(const DialogFieldDesc &desc, int index, int spacing, bool trim);

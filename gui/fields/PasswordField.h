#pragma once

#include "gui/fields/EditBoxField.h"

// The edit box with a text control that hides what is typed; its text is stored as typed (trim
// clear, as the kind's row says). The engine keeps the variable of every Password field out of its
// logs and files.
class PasswordField : public EditBoxField {
public:
  PasswordField(const DialogFieldDesc &desc, int index, int spacing, bool trimText)
      : EditBoxField(desc, index, spacing, trimText) {}

  void createControls(int x, int *runningY, int *nextId, bool visible) override;
};

DialogField *makePasswordField(const DialogFieldDesc &desc, int index, int spacing, bool trim);

/*
 * Builds the edit box with wxTE_PASSWORD, which masks the typed characters; editing, storing and
 * checking come from EditBoxField.
 */
#include "gui/fields/PasswordField.h"

#include <wx/textctrl.h>

void PasswordField::createControls(int x, int *runningY, int *nextId, bool visible) {
  buildControls(x, runningY, nextId, visible, wxTE_PASSWORD);
}

DialogField *makePasswordField(const DialogFieldDesc &desc, int index, int spacing, bool trim) {
  return new PasswordField(desc, index, spacing, trim);
}

/*
 * Expands the DIALOG_FIELD_KINDS table into one factory registration per row, so a row added there
 * is registered here too, once the header that declares its maker is included.
 */
#include "gui/fields/StandardFields.h"

#include "gui/fields/CheckBoxField.h"
#include "gui/fields/DirectoryField.h"
#include "gui/fields/DiskSpaceField.h"
#include "gui/fields/EditBoxField.h"
#include "gui/fields/InstallParameterField.h"
#include "gui/fields/PasswordField.h"
#include "gui/fields/RadioButtonsField.h"
#include "gui/fields/TextWithLinksField.h"

void registerStandardDialogFields() {
// Only the kind and graphical columns of a row are used.
#define GRAPHICAL_FIELD_MAKER(type, kind, value, secret, trimmed, parameter, console, graphical)                       \
  registerDialogFieldKind(kind, graphical);
  DIALOG_FIELD_KINDS(GRAPHICAL_FIELD_MAKER)
#undef GRAPHICAL_FIELD_MAKER
  registerSpecialDirectoryField(makeSpecialDirectoryField);
}

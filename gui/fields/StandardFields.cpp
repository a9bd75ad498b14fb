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
  registerDialogFieldKind(kFieldDirectory, makeDirectoryField);
  registerSpecialDirectoryField(makeSpecialDirectoryField);
  registerDialogFieldKind(kFieldCheckBox, makeCheckBoxField);
  registerDialogFieldKind(kFieldRadioButtons, makeRadioButtonsField);
  registerDialogFieldKind(kFieldInstallParameter, makeInstallParameterField);
  registerDialogFieldKind(kFieldEditBox, makeEditBoxField);
  registerDialogFieldKind(kFieldPassword, makePasswordField);
  registerDialogFieldKind(kFieldDiskSpace, makeDiskSpaceField);
  registerDialogFieldKind(kFieldTextWithLinks, makeTextWithLinksField);
}

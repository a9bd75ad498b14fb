#pragma once
// Fields built by the factory on the window tests' page, from descriptions made in the test,
// and the simulated user input that reaches them.
#include "gui/fields/DialogField.h"
#include "tests/gui/WindowTestSupport.h"

// After the toolkit, which then takes back the names that windows.h defines as macros.
#include "foundation/WinApi.h"
#include <wx/msw/winundef.h>

#include <memory>
#include <string>
#include <vector>

namespace fieldtest {

// The product whose page holds a directory field, a disk-space row for its folder and a password.
inline std::string fieldsPayload() { return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/fields.bin"); }

// A description of the kind with the label and variable; other texts empty, width w.
inline DialogFieldDesc describe(int kind, const char *label, const char *variable, int w = 450) {
  DialogFieldDesc desc;
  desc.kind = kind;
  desc.setTexts(label, variable, "", "", "", "", "", nullptr, nullptr);
  desc.layout.width = w;
  // As the description reader leaves what is not given.
  desc.layout.x = desc.layout.y = desc.layout.height = -1;
  return desc;
}

class FieldTest : public windowtest::WindowTest {
protected:
  void TearDown() override {
    for (DialogField *field : made) {
      frame()->removeFieldCommands(single(field));
      field->destroyControls();
      delete field;
    }
    made.clear();
    windowtest::WindowTest::TearDown();
  }

  // Builds the field at x = 25 from the running position 65 with ids from 200; the position
  // and counter after it are in y and nextId.
  template <typename Field> Field *make(const DialogFieldDesc &desc, bool visible = true) {
    // The page's own fields and those made before give up their ids, which this one takes again.
    frame()->removeFieldCommands(frame()->mainFields);
    for (DialogField *earlier : made)
      frame()->removeFieldCommands(single(earlier));
    y = 65;
    nextId = 200;
    DialogField *field = createDialogField(frame(), desc, 25, &y, &nextId, 0, visible);
    if (field)
      made.push_back(field);
    processEvents();
    return dynamic_cast<Field *>(field);
  }
  // A command of a field control as the toolkit sends it to the frame.
  void command(const wxEventTypeTag<wxCommandEvent> &type, int id) {
    wxCommandEvent event(type, id);
    frame()->GetEventHandler()->ProcessEvent(event);
    processEvents();
  }
  // Key presses as the keyboard delivers them to the text control's window.
  void type(wxWindow *text, const std::string &keys) {
    for (char key : keys)
      SendMessageW(static_cast<HWND>(text->GetHWND()), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(key)),
                   1);
    processEvents();
  }
  static DynArray<DialogField *> single(DialogField *field) {
    DynArray<DialogField *> list;
    list.append(field);
    return list;
  }

  std::vector<DialogField *> made;
  int y = 0;
  int nextId = 0;
};

} // namespace fieldtest

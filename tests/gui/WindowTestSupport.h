#pragma once
// A real installer window on the virtual display: the window tests' product read from its
// packed payload into a machineless installer, the graphical front end and its MainFrame.
#include "engine/Installer.h"
#include "foundation/Paths.h"
#include "gui/MainFrame.h"
#include "gui/ScreenScale.h"
#include "gui/WxGUI.h"
#include "gui/fields/DialogField.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/gui/ToolkitSession.h"
#include "tests/support/ProcessRunner.h"
#include "tests/windows/MachinelessWini.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace windowtest {

// A field for the tests: a text box and a button, the variable's value must not be empty.
class TestField : public DialogField {
public:
  using DialogField::DialogField;

  void handleCommand(int id) override { commands.push_back(id); }
  void createControls(int x, int *runningY, int *nextId, bool visible) override {
    flags = static_cast<uint8_t>(visible ? flags | kVisible : flags & ~kVisible);
    if (!frame)
      return;
    textId = (*nextId)++;
    buttonId = (*nextId)++;
    text = new wxTextCtrl(frame->panel, textId, wxEmptyString, wxPoint(x, *runningY), wxSize(200, 24));
    button = new wxButton(frame->panel, buttonId, "...", wxPoint(x + 210, *runningY), wxSize(40, 24));
    registerCommand(buttonId, wxEVT_BUTTON);
    text->Show(visible);
    button->Show(visible);
    height = 30;
    if (visible)
      *runningY += height;
    loadValue();
  }
  void destroyControls() override {
    if (text)
      text->Destroy();
    if (button)
      button->Destroy();
    text = nullptr;
    button = nullptr;
  }
  void loadValue() override {
    if (!frame || !frame->installer || !isVisible() || !text)
      return;
    char value[kPathBufferSize] = "";
    frame->installer->resolveVariableReference(desc.variable, value, sizeof value);
    text->ChangeValue(wxString::FromUTF8(value));
  }
  void storeValue() override {
    if (frame && frame->installer && isVisible() && text)
      frame->installer->setVariable(desc.variable, text->GetValue().utf8_str().data());
  }
  void arrangeControls(int *runningY) override {
    bool shown = !frame || !frame->installer || frame->installer->evaluateCondition(desc.condition) != 0;
    setVisible(shown);
    if (!shown)
      return;
    text->Move(text->GetPosition().x, *runningY);
    button->Move(button->GetPosition().x, *runningY);
    *runningY += height;
  }
  bool validate() override { return !(isVisible() && isEnabled()) || !text->GetValue().empty(); }
  void setVisible(bool show) override {
    flags = static_cast<uint8_t>(show ? flags | kVisible : flags & ~kVisible);
    if (text)
      text->Show(show);
    if (button)
      button->Show(show);
  }

  wxTextCtrl *text = nullptr;
  wxButton *button = nullptr;
  int textId = 0;
  int buttonId = 0;
  std::vector<int> commands;
};

inline DialogField *makeTestField(const DialogFieldDesc &desc, int index, int spacing, bool) {
  return new TestField(desc, index, spacing);
}

inline std::string windowPayload() { return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR) + "/gui.bin"); }

// The Windows layer's installer of the window tests. What the window asks it to open (a link, the
// help page) is recorded; nothing is opened unless `opens` says to take the Windows layer's own
// route, so no test starts a browser.
class WindowInstaller : public wintest::MachinelessWini {
public:
  enum class Opens { Succeed, Fail, Real };

  void runProgram(ErrorRef &error, const char *program, const char *arguments, int runFlags, const char *directory,
                  InstallerUI *ui, int pollInterval, KUtils::ThreadProcedure *procedure,
                  RunProgramExParams *params) override {
    if (!(runFlags & 1)) {
      MachinelessWini::runProgram(error, program, arguments, runFlags, directory, ui, pollInterval, procedure, params);
      return;
    }
    opened.push_back(program ? program : "");
    error.reset();
    if (opens == Opens::Real)
      MachinelessWini::runProgram(error, program, arguments, runFlags, directory, ui, pollInterval, procedure, params);
    else if (opens == Opens::Fail)
      error = makeError("WindowInstaller::runProgram", 2, "The test's shell fails");
  }

  // Arranges the run's errors count, as failed steps leave it.
  void markErrors(int errors) { outcome.errors = errors; }
  // Changes the live state alone, as the main thread does before it publishes the change.
  void setUnpublishedState(int value) { state = value; }
  // Arranges that the pages take the description's colours, as a colour theme would.
  void useCustomColours() { customColours = true; }

  Opens opens = Opens::Succeed;
  std::vector<std::string> opened;
};

// The window of the tests' product with its first page shown, at the scale given to open().
class WindowTest : public guitest::ToolkitTest {
protected:
  void TearDown() override {
    if (gui.frame) {
      gui.frame->Destroy();
      processEvents();
    }
    WxGUI *self = &gui;
    WxGUI::current.compare_exchange_strong(self, nullptr);
    dpiScale = 1.0;
    fontScale = 1.0;
    guitest::ToolkitTest::TearDown();
  }

  // Reads the payload and opens the window; false (with a failure) when that did not work.
  // Edit boxes are test fields unless realFields is set.
  void open(double scale = 1.0, const std::string &payload = windowPayload(), bool realFields = false) {
    if (!realFields)
      registerDialogFieldKind(kFieldEditBox, makeTestField);
    dpiScale = scale;
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    installer.init(error, payload.c_str(), 0, 0);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    installer.loadPayloadTables(error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    gui.installer = &installer;
    ASSERT_EQ(installer.initFromDescription(&gui), 0) << log.text;
    ASSERT_EQ(gui.startUI(), 0);
    ASSERT_NE(gui.frame, nullptr);
    processEvents();
  }

  MainFrame *frame() { return gui.frame; }
  // The button entry of the shown page with the label; null when there is none.
  PageButton *button(const char *label) {
    for (DynArray<PageButton> *list : {&gui.frame->mainButtons, &gui.frame->subButtons})
      for (int i = 0; i < list->count; ++i)
        if (std::string(list->items[i].label) == label)
          return &list->items[i];
    return nullptr;
  }
  TestField *field(int index) { return static_cast<TestField *>(gui.frame->mainFields.items[index]); }
  PageElement *element(const char *name) {
    for (DynArray<PageElement> *list : {&gui.frame->mainElements, &gui.frame->subElements})
      for (int i = 0; i < list->count; ++i)
        if (std::string(list->items[i].name) == name)
          return &list->items[i];
    return nullptr;
  }
  // A click on a page control, as the toolkit reports it.
  void click(int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    gui.frame->GetEventHandler()->ProcessEvent(event);
    processEvents();
  }
  void click(const char *label) {
    PageButton *entry = button(label);
    ASSERT_NE(entry, nullptr) << label;
    click(entry->id);
  }
  std::string variable(const char *name) {
    char value[kPathBufferSize] = "<undefined>";
    installer.resolveVariableReference(name, value, sizeof value);
    return value;
  }
  std::string pageName() {
    DialogDesc *page = installer.getDialog(installer.getCurrentDialog(), installer.getCurrentSubDialog());
    return page ? page->name : "";
  }

  // The Windows layer's installer, so that its writers (the action log's variable block) are there.
  WindowInstaller installer;
  enginetest::RecordingLog log;
  WxGUI gui{false};
};

} // namespace windowtest

#include "gui/WxGUI.h"

#include "tests/gui/WindowTestSupport.h"

#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

using windowtest::TestField;
using windowtest::WindowTest;

namespace {

class PageLifeCycle : public WindowTest {};

TestField *fieldOf(DynArray<DialogField *> &list, int index) { return static_cast<TestField *>(list.items[index]); }

} // namespace

// Next builds the next page's controls anew; Back rebuilds the first page from its description.
TEST_F(PageLifeCycle, NextAndBackRebuildThePages) {
  ASSERT_NO_FATAL_FAILURE(open());
  wxWindow *firstNext = button("&Next")->control;
  field(0)->text->ChangeValue("Ada");
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  EXPECT_EQ(variable("NAME"), "Ada") << "the field's value is stored when the page is left";
  ASSERT_EQ(frame()->mainButtons.count, 2);
  EXPECT_EQ(frame()->mainButtons.items[0].id, 100);
  EXPECT_STREQ(frame()->mainButtons.items[0].label, "&Back");
  EXPECT_EQ(frame()->mainElements.count, 1);
  EXPECT_EQ(frame()->mainElements.items[0].id, 300);
  EXPECT_EQ(frame()->mainFields.count, 1) << "an Info field has no class and no entry";
  EXPECT_EQ(gui.detailsText, nullptr);
  EXPECT_EQ(gui.statusText, nullptr);
  EXPECT_EQ(gui.pageProgressBar, nullptr);

  click("&Back");
  ASSERT_EQ(pageName(), "Welcome");
  EXPECT_NE(button("&Next")->control, firstNext) << "a new page has new controls";
  EXPECT_EQ(button("&Next")->id, 100);
  EXPECT_EQ(frame()->mainElements.count, 13);
  EXPECT_EQ(field(0)->text->GetValue().utf8_str(), std::string("Ada"));
  ASSERT_NE(gui.detailsText, nullptr);
}

// An empty field makes the page invalid: its validation variable is "0", the buttons that follow
// the state are disabled and Next does not move; a value moves on.
TEST_F(PageLifeCycle, AnInvalidFieldHoldsTheMove) {
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_EQ(variable("NAME_OK"), "1");
  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  EXPECT_EQ(variable("FOLDER_OK"), "0");
  EXPECT_EQ(installer.getState(), 4);
  PageButton *next = button("&Next");
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->control->IsEnabled());
  click("&Next");
  EXPECT_EQ(pageName(), "Options") << "a disabled Next does nothing";

  field(0)->text->ChangeValue("C:\\target");
  gui.updateDialog(installer.getCurrentDialog(), installer.getCurrentSubDialog(), 2, false);
  EXPECT_EQ(variable("FOLDER"), "C:\\target");
  EXPECT_EQ(variable("FOLDER_OK"), "1");
  EXPECT_TRUE(button("&Next")->control->IsEnabled());
  click("&Next");
  EXPECT_EQ(pageName(), "First");
}

// The task list kept by the first sub-dialog is the same control on the second, with the new
// description's condition and place; a task name that two rows carry updates both rows.
TEST_F(PageLifeCycle, KeptTaskListAndDuplicateTaskNames) {
  ASSERT_NO_FATAL_FAILURE(open());
  click("&Next");
  field(0)->text->ChangeValue("C:\\target");
  gui.updateDialog(installer.getCurrentDialog(), -1, 2, false);
  click("&Next");
  ASSERT_EQ(pageName(), "First");
  PageElement *tasks = element("TaskList");
  ASSERT_NE(tasks, nullptr);
  auto *list = dynamic_cast<wxListCtrl *>(tasks->control);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(frame()->taskRows.count, 3);
  ASSERT_EQ(list->GetItemCount(), 3);
  // Rows are built with the unreached label and the state the task has when the list is built.
  EXPECT_EQ(list->GetItemText(0).utf8_str(), std::string("First step, later"));
  EXPECT_EQ(frame()->taskRows.items[0].state, 1);
  EXPECT_EQ(frame()->taskRows.items[1].state, 0);

  // Field commands: the dialog's field numbers from 200, the sub-dialog's from 2000.
  ASSERT_EQ(frame()->mainFields.count, 1);
  ASSERT_EQ(frame()->subFields.count, 1);
  TestField *main = fieldOf(frame()->mainFields, 0);
  TestField *sub = fieldOf(frame()->subFields, 0);
  EXPECT_EQ(main->textId, 200);
  EXPECT_EQ(sub->textId, 2000);

  click("&Next");
  ASSERT_EQ(pageName(), "Second");
  PageElement *kept = element("TaskList");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->control, list) << "the kept list is not rebuilt";
  EXPECT_STREQ(kept->condition, "1");
  EXPECT_EQ(list->GetPosition(), wxPoint(30, 40));
  EXPECT_TRUE(list->IsShown());
  EXPECT_EQ(frame()->taskRows.count, 3);

  gui.setTaskStatus("first", "done", 2);
  EXPECT_EQ(frame()->taskRows.items[0].state, 2);
  EXPECT_EQ(frame()->taskRows.items[1].state, 1) << "the second task is the current one";
  EXPECT_EQ(frame()->taskRows.items[2].state, 2);
  EXPECT_EQ(list->GetItemText(0).utf8_str(), std::string("done"));
  EXPECT_EQ(list->GetItemText(2).utf8_str(), std::string("done"));

  // The rebuilt sub-dialog list took only its own command entries away: a click on the
  // dialog field's button still reaches that field.
  ASSERT_EQ(frame()->subFields.count, 0);
  click(main->buttonId);
  EXPECT_EQ(main->commands, std::vector<int>{main->buttonId});
  click(2000 + 1);
  EXPECT_EQ(main->commands.size(), 1u) << "an id of a field that is gone reaches nobody";
}

// The progress bar, the status text and the details follow the installer's reports; a page
// without those elements drops them.
TEST_F(PageLifeCycle, ProgressStatusAndDetailsFollowTheReports) {
  ASSERT_NO_FATAL_FAILURE(open());
  auto *bar = dynamic_cast<wxGauge *>(element("Overall")->control);
  auto *other = dynamic_cast<wxGauge *>(element("overall")->control);
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(other, nullptr);
  gui.setProgress(40);
  EXPECT_EQ(bar->GetValue(), 40);
  EXPECT_EQ(other->GetValue(), 0);

  gui.setStatusText("Copying readme.txt");
  EXPECT_EQ(gui.statusText->GetLabel().utf8_str(), std::string("Copying readme.txt"));

  auto *details = dynamic_cast<wxTextCtrl *>(element("Destfilelist")->control);
  ASSERT_NE(details, nullptr);
  gui.addDetailsText("a", false);
  EXPECT_EQ(details->GetValue().utf8_str(), std::string(""));
  gui.addDetailsText(nullptr, true);
  EXPECT_EQ(details->GetValue().utf8_str(), std::string("a\n"));
  EXPECT_EQ(gui.detailsBuffer.length(), 0);
  gui.clearDetails();
  EXPECT_EQ(details->GetValue().utf8_str(), std::string(""));

  click("&Next");
  ASSERT_EQ(pageName(), "Options");
  gui.addDetailsText("lost", true);
  gui.setProgress(10);
  gui.setStatusText("nowhere");
  click("&Back");
  ASSERT_EQ(pageName(), "Welcome");
  EXPECT_EQ(dynamic_cast<wxTextCtrl *>(element("Destfilelist")->control)->GetValue().utf8_str(), std::string(""));
}

// Cancel covers the page with the exit confirmation; No brings the page back with its controls
// as they were; Yes ends the run, and the frame's end clears the front end's control pointers.
TEST_F(PageLifeCycle, ExitConfirmationCoversAndReturns) {
  ASSERT_NO_FATAL_FAILURE(open());
  wxWindow *next = button("&Next")->control;
  TestField *name = field(0);
  click("&Cancel");
  ASSERT_EQ(frame()->mainButtons.count, 2);
  EXPECT_EQ(frame()->mainButtons.items[0].id, 500);
  EXPECT_STREQ(frame()->mainButtons.items[1].label, "&No");
  EXPECT_TRUE(frame()->mainButtons.items[0].control->IsShown());
  EXPECT_EQ(frame()->mainElements.count, 1);
  EXPECT_EQ(frame()->mainElements.items[0].id, 600);
  EXPECT_TRUE(frame()->mainElements.items[0].control->IsShown());
  EXPECT_FALSE(next->IsShown());
  EXPECT_FALSE(name->text->IsShown());
  EXPECT_EQ(gui.detailsText, nullptr) << "the covered page's details view gets nothing";

  click("&No");
  ASSERT_EQ(pageName(), "Welcome");
  EXPECT_EQ(button("&Next")->control, next);
  EXPECT_TRUE(next->IsShown());
  EXPECT_TRUE(name->text->IsShown());
  EXPECT_EQ(frame()->mainFields.items[0], name);
  EXPECT_TRUE(frame()->exitButtons.items[0].control->IsShown() == false);
  EXPECT_NE(gui.detailsText, nullptr);

  click("&Cancel");
  click("&Yes");
  EXPECT_TRUE(installer.isExitConfirmed());
  for (int round = 0; round < 10 && gui.frame; ++round)
    processEvents();
  EXPECT_EQ(gui.frame, nullptr) << "idle processing destroys the frame once the exit is confirmed";
  EXPECT_EQ(gui.detailsText, nullptr);
  EXPECT_EQ(gui.statusText, nullptr);
  EXPECT_EQ(gui.pageProgressBar, nullptr);
  EXPECT_EQ(gui.outcomeCode(0), kGuiExitCancelled);
}

// A close that cannot be vetoed while a step is busy asks first and then goes; later reports
// of the busy step reach no deleted control.
TEST_F(PageLifeCycle, ForcedCloseWhileBusyLeavesNoDanglingControls) {
  ASSERT_NO_FATAL_FAILURE(open());
  installer.setState(1);
  gui.frame->Close(true);
  for (int round = 0; round < 10 && gui.frame; ++round)
    processEvents();
  EXPECT_EQ(gui.frame, nullptr);
  EXPECT_EQ(gui.detailsText, nullptr);
  EXPECT_EQ(gui.statusText, nullptr);
  EXPECT_EQ(gui.pageProgressBar, nullptr);
  EXPECT_EQ(gui.setProgress(50), 0);
  EXPECT_EQ(gui.addDetailsText("after", true), 0);
  EXPECT_EQ(gui.setStatusText("after"), 0);
  EXPECT_EQ(gui.setTaskStatus("First", "x", 1), 0);
  EXPECT_FALSE(installer.isExitConfirmed()) << "the running installation refuses the cancel";
}

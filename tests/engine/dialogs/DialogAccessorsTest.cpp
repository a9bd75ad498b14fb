// The read-only dialog accessors, with indexes inside and outside their ranges.
#include "engine/Installer.h"
#include "tests/engine/DialogTestSupport.h"

#include <gtest/gtest.h>

using namespace dialogtest;

// Puts integer and pointer answers in one table by casting pointers to long long, so null becomes
// 0. The defaults differ: width, height and task count answer -1 for a missing dialog, while the
// counts of sub-dialogs, elements, fields and buttons answer 0.
TEST(DialogAccessors, AnswerTheirValueInsideAndTheirDefaultOutside) {
  TestInstaller installer;
  // A has no sub-dialogs but five buttons, T has an empty and a filled sub-dialog, and C is empty.
  // This gives each accessor an existing entry and a gap to ask for.
  parse(installer, "<QuirnGroupInstallation><Dialogs>"
                   "<A w='640' h='480'><Text>a</Text><Field>F</Field>"
                   "<Button x='1' y='1'>1</Button><Button x='1' y='1'>2</Button><Button x='1' y='1'>3</Button>"
                   "<Button x='1' y='1'>4</Button><Button x='1' y='1'>5</Button></A>"
                   "<T Special='HasSubDialogs'><TaskList><S0/><S1/></TaskList><SubDialogs>"
                   "<S0/><S1><Text>x</Text><Text>y</Text><Field>G</Field><Button x='1' y='1'>b</Button></S1>"
                   "</SubDialogs></T><C/></Dialogs></QuirnGroupInstallation>");
  ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  // Three dialogs make index 3 the first one past the end; the references below also need at least
  // two.
  ASSERT_EQ(installer.getDialogCount(), 3);
  // These references supply the expected addresses, so the pointer rows check that an accessor
  // returns the stored object itself and not a copy. They stay valid because nothing below changes
  // the lists.
  DialogDesc &a = installer.getRecords().dialogs().items[0];
  DialogDesc &t = installer.getRecords().dialogs().items[1];
  // The second sub-dialog of T, with two texts, one field and one button; its sibling S0 has none
  // of these.
  DialogDesc &s1 = t.subDialogs.items[1];
  // The accessors for a single element, field or button take the sub-dialog last, after the item's
  // index, with -1 for the dialog itself: (1, 1, 1) is element 1 of sub-dialog 1 in dialog 1, and
  // (1, 0, 5) asks for a sub-dialog that does not exist.
  struct Row {
    const char *name;
    // Filled while the table is built, so all accessors have run before the first comparison. The
    // evaluator row compares two calls with each other and so checks that both return the same
    // object.
    long long actual;
    long long expected;
  } rows[] = {
      {"dialog 0", (long long)(intptr_t)installer.getDialog(0, -1), (long long)(intptr_t)&a},
      {"dialog past the end", (long long)(intptr_t)installer.getDialog(3, -1), 0},
      {"dialog -1", (long long)(intptr_t)installer.getDialog(-1, -1), 0},
      {"sub-dialog of a dialog without any", (long long)(intptr_t)installer.getDialog(0, 0), 0},
      {"sub-dialog 1", (long long)(intptr_t)installer.getDialog(1, 1), (long long)(intptr_t)&s1},
      {"sub-dialog past the end", (long long)(intptr_t)installer.getDialog(1, 2), 0},
      {"width", installer.getDialogWidth(0), 640},
      {"height", installer.getDialogHeight(0), 480},
      {"width past the end", installer.getDialogWidth(3), -1},
      {"width -1", installer.getDialogWidth(-1), -1},
      {"height past the end", installer.getDialogHeight(3), -1},
      {"sub-dialog count", installer.getSubDialogCount(1), 2},
      {"sub-dialog count past the end", installer.getSubDialogCount(3), 0},
      {"element count", installer.getDialogElementCount(0, -1), 1},
      {"element count of sub-dialog 1", installer.getDialogElementCount(1, 1), 2},
      {"element count of sub-dialog 2", installer.getDialogElementCount(1, 2), 0},
      {"element count past the end", installer.getDialogElementCount(3, -1), 0},
      {"element", (long long)(intptr_t)installer.getDialogElement(1, 1, 1), (long long)(intptr_t)&s1.elements.items[1]},
      {"element -1", (long long)(intptr_t)installer.getDialogElement(0, -1, -1), 0},
      {"element past the end", (long long)(intptr_t)installer.getDialogElement(0, 1, -1), 0},
      {"element of a missing sub-dialog", (long long)(intptr_t)installer.getDialogElement(1, 0, 5), 0},
      {"field count", installer.getDialogFieldCount(1, 1), 1},
      {"field count past the end", installer.getDialogFieldCount(-1, -1), 0},
      {"field", (long long)(intptr_t)installer.getDialogField(0, 0, -1), (long long)(intptr_t)&a.fields.items[0]},
      {"field past the end", (long long)(intptr_t)installer.getDialogField(0, 1, -1), 0},
      {"button count", installer.getDialogButtonCount(0, -1), 5},
      {"button count of sub-dialog 0", installer.getDialogButtonCount(1, 0), 0},
      {"fifth button", (long long)(intptr_t)installer.getDialogButton(0, 4, -1),
       (long long)(intptr_t)&a.buttons.items[4]},
      {"sixth button", (long long)(intptr_t)installer.getDialogButton(0, 5, -1), 0},
      {"button of a missing dialog", (long long)(intptr_t)installer.getDialogButton(7, 0, -1), 0},
      {"task count", installer.getTaskCount(1), 2},
      {"task count without a task list", installer.getTaskCount(0), 0},
      {"task count past the end", installer.getTaskCount(3), -1},
      {"task", (long long)(intptr_t)installer.getTask(1, 1), (long long)(intptr_t)&t.tasks.items[1]},
      {"task past the end", (long long)(intptr_t)installer.getTask(1, 2), 0},
      {"task of a missing dialog", (long long)(intptr_t)installer.getTask(-1, 0), 0},
      {"current dialog before the start", installer.getCurrentDialog(), -1},
      {"current sub-dialog before the start", installer.getCurrentSubDialog(), -1},
      {"disk-space evaluator", (long long)(intptr_t)installer.getDiskSpaceEvaluator(),
       (long long)(intptr_t)installer.getDiskSpaceEvaluator()},
  };
  for (const Row &row : rows) {
    // Names the failing row, since two bare numbers or addresses would not tell which accessor was
    // wrong.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.actual, row.expected);
  }
}

/*
 * Builds the dialog records from the parsed description. readDialogs walks the children of the
 * dialogs element; readDialogAttributes starts a record and notes its tag index, from which the
 * readers of fields, elements, buttons and triggers find the children they append. A dialog with
 * the sub-dialog flag then goes through readSubDialogs, which reads the task list first and uses
 * the task names to find the pages. Words that the flag, moment and trigger tables do not know are
 * logged and do not stop the reading; a missing list or an empty set of sub-dialogs does.
 */
#include "engine/description/DescriptionRecords.h"

#include "engine/description/ColourTheme.h"
#include "engine/files/DiskSpaceEvaluator.h"
#include "engine/payload/DecompressManager.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/PXML.h"

#include "foundation/Numbers.h"
#include "foundation/TextUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Returns the tag's own text, not a copy, or null when there is no such tag or it has no text;
// callers must not change it.
const char *textOf(const PXML &document, int index) {
  const XmlTag *tag = document.tagAt(index);
  return tag ? tag->text : nullptr;
}

// Gives an empty string instead of null, so the result can go straight into _stricmp.
const char *nameOf(const PXML &document, int index) {
  const XmlTag *tag = document.tagAt(index);
  return tag && tag->name ? tag->name : "";
}

// The fallback serves a missing attribute only: an empty or non-numeric one gives 0 through atoi.
int atoiOr(const char *text, int fallback) { return text ? atoi(text) : fallback; }

// Every direct child of `parent`, in document order.
void childrenOf(const PXML &document, int parent, DynArray<int> &out) {
  out.clear();
  document.GetChildren(parent, out);
}

// "\n" pairs become CR LF in place; the length stays.
void convertLineBreaks(char *text) {
  if (!text)
    return;
  // Testing p[1] as well keeps the pair inside the string. Two characters replace two, so the heap
  // copy needs no more room: the four characters a, backslash, n, b become a, CR, LF, b. The extra
  // step skips the LF just written.
  for (char *p = text; p[0] && p[1]; ++p)
    if (p[0] == '\\' && p[1] == 'n') {
      p[0] = '\r';
      p[1] = '\n';
      ++p;
    }
}

struct NamedBit {
  const char *name;
  int bit;
};

// Several words may share a bit, as "1" and "BadFinish" do; bitOf returns the first match,
// ignoring case.
const NamedBit kSpecialFlags[] = {
    {"BadFinish", DialogDesc::kBadFinish},
    {"1", DialogDesc::kBadFinish},
    {"HasSubDialogs", DialogDesc::kHasSubDialogs},
    {"AutoNext", DialogDesc::kAutoNext},
    {"Finish", DialogDesc::kFinish},
    {"WeakCondition", DialogDesc::kWeakCondition},
    {"Busy", DialogDesc::kBusy},
    {"Automated", DialogDesc::kAutomated},
    {"NoCaption", DialogDesc::kNoCaption},
};

const NamedBit kTriggerMoments[] = {
    {"Start", TriggerDesc::kOnStart},   {"Set", TriggerDesc::kOnStart},       {"Dynamic", TriggerDesc::kOnDynamic},
    {"End", TriggerDesc::kOnEnd},       {"DlgEval", TriggerDesc::kOnDlgEval}, {"EvalDlg", TriggerDesc::kOnDlgEval},
    {"Button", TriggerDesc::kOnButton},
};

// needsValue tells readTriggers whether a trigger of this type is dropped when it has no "Value".
struct TriggerType {
  const char *name;
  int type;
  bool needsValue;
};

const TriggerType kTriggerTypes[] = {
    {"VarChange", TriggerDesc::kVarChange, true},
    {"RunActions", TriggerDesc::kRunActions, true},
    {"VarReset", TriggerDesc::kVarReset, false},
    {"VarRecalculation", TriggerDesc::kVarRecalculation, false},
    {"StringReplace", TriggerDesc::kStringReplace, true},
    {"FileCheck", TriggerDesc::kFileCheck, true},
    {"UI", TriggerDesc::kUI, true},
    {"FreeMemory", TriggerDesc::kFreeMemory, false},
    {"DebugExpression", TriggerDesc::kDebugExpression, true},
};

// -1 when the item names no bit of the table.
int bitOf(const NamedBit *table, size_t count, const char *item) {
  // The bits in both tables are positive, so -1 cannot be mistaken for one of them.
  for (size_t i = 0; i < count; ++i)
    if (_stricmp(item, table[i].name) == 0)
      return table[i].bit;
  return -1;
}

ButtonDesc defaultButton(const char *label, int shift, int flags, int x, int hAlign) {
  ButtonDesc button;
  // A default button that runs an action gets the action "Cancel"; one that navigates has none and
  // works by its shift alone.
  button.setTexts(label, "", "", flags & ButtonDesc::kRunsAction ? "Cancel" : "");
  button.dialogShift = shift;
  button.flags = flags;
  button.layout.x = x;
  button.layout.y = 50;
  button.layout.width = 80;
  button.layout.height = 30;
  button.layout.hAlign = hAlign;
  button.layout.vAlign = kAlignBottom;
  return button;
}

// A page without any button gets a line and Next, Cancel and (but on the first and last
// pages) Back.
void addDefaultControls(DialogDesc &dialog) {
  // Replaces the size read from "w" and "h", because the positions set below belong to this fixed
  // layout.
  dialog.width = 500;
  dialog.height = 390;
  DialogElementDesc line;
  line.kind = kElementHLine;
  line.setTexts("", "", "", "");
  line.layout.x = 1;
  line.layout.y = 70;
  line.layout.width = -1;
  line.layout.height = 1;
  line.layout.hAlign = kAlignLeft;
  line.layout.vAlign = kAlignBottom;
  dialog.elements.append(line);
  dialog.buttons.append(defaultButton("&Next", 1, ButtonDesc::kNavigates, 100, kAlignRight));
  dialog.buttons.append(defaultButton("&Cancel", 0, ButtonDesc::kRunsAction, 20, kAlignLeft));
  if (_stricmp(dialog.name, "Welcome") != 0 && _stricmp(dialog.name, "Finish") != 0 &&
      _stricmp(dialog.name, "BadFinish") != 0)
    dialog.buttons.append(defaultButton("&Back", -1, ButtonDesc::kNavigates, 190, kAlignRight));
}

} // namespace

namespace {

// A strict "FontSize"; -1 and a warning for text that is no integer, -1 when absent.
int readFontSize(PConsole *log, const char *text) {
  if (!text)
    return -1;
  int32_t value = 0;
  if (parseInt32(&value, text))
    return value;
  // The bad text is reported but the element is kept, with the same -1 as if the attribute were
  // absent.
  log->Print("WARNING: Failed parsing value of %s (integer expected, got: %s)", "FontSize", text);
  return -1;
}

} // namespace

// Serves both dialogs and sub-dialogs and reads the element's attributes only; the caller adds
// "Retain" and the children. An index outside the document gives a record with its defaults.
DialogDesc DescriptionRecords::readDialogAttributes(int tagIndex) {
  DialogDesc dialog;
  if (tagIndex < 0 || tagIndex >= context.description.tagCount())
    return dialog;
  DynArray<SharedString> items;
  splitString(context.description.GetAttribute(tagIndex, "Special"), ';', items, 0);
  // The words add up: "AutoNext;Finish" gives 0x04 | 0x08 = 0x0c. An unknown word is reported and
  // the rest still count.
  for (int i = 0; i < items.count; ++i) {
    const char *item = items.items[i].c_str();
    if (!item || !*item)
      continue;
    int bit = bitOf(kSpecialFlags, sizeof kSpecialFlags / sizeof kSpecialFlags[0], item);
    if (bit < 0) {
      context.installer.logConsole()->Print("WARNING: Unknown dialog special attribute encontered: %s", item);
      continue;
    }
    dialog.specialFlags |= bit;
  }
  // This setting takes the caption from each dialog read here, whatever its "Special" says.
  if (context.uiConfiguration[0] == 1)
    dialog.specialFlags |= DialogDesc::kNoCaption;
  const char *autoCondition = context.description.GetAttribute(tagIndex, "AutoCondition");
  if (autoCondition)
    dialog.autoCondition = SharedString(autoCondition);
  const char *alias = context.description.GetAttribute(tagIndex, "InstallerAlias");
  if (alias)
    dialog.installerAlias = SharedString(alias);
  dialog.width = atoiOr(context.description.GetAttribute(tagIndex, "w"), 760);
  dialog.height = atoiOr(context.description.GetAttribute(tagIndex, "h"), 520);
  dialog.colours.background =
      context.colourTheme.resolveColour(context.description.GetAttribute(tagIndex, "BkgColour"), nullptr);
  dialog.colours.foreground =
      context.colourTheme.resolveColour(context.description.GetAttribute(tagIndex, "FgColour"), nullptr);
  // The name is the element's own name, not an attribute; addDefaultControls compares it to decide
  // about the Back button.
  dialog.setTexts(nameOf(context.description, tagIndex), context.description.GetAttribute(tagIndex, "Condition"));
  // The child readers start from this index, so it must be set before any of them runs.
  dialog.tagIndex = tagIndex;
  return dialog;
}

// Takes the children whose name is a page element and passes over the rest, since fields, buttons
// and triggers are children of the same dialog and have their own readers.
int DescriptionRecords::readElements(DialogDesc &dialog) {
  DynArray<int> children;
  childrenOf(context.description, dialog.tagIndex, children);
  for (int c = 0; c < children.count; ++c) {
    int index = children.items[c];
    int kind = parseDialogElementKind(nameOf(context.description, index));
    if (kind == 0)
      continue;
    DialogElementDesc element;
    element.kind = kind;
    ItemLayout &layout = element.layout;
    // A missing position or size is 0 here, whereas readFields uses -1.
    layout.x = atoiOr(context.description.GetAttribute(index, "x"), 0);
    layout.y = atoiOr(context.description.GetAttribute(index, "y"), 0);
    layout.width = atoiOr(context.description.GetAttribute(index, "w"), 0);
    layout.height = atoiOr(context.description.GetAttribute(index, "h"), 0);
    layout.hAlign = parseHorizontalAlignment(context.description.GetAttribute(index, "HAlign"), true);
    layout.vAlign = parseVerticalAlignment(context.description.GetAttribute(index, "VAlign"), true);
    layout.colours[0].background =
        context.colourTheme.resolveColour(context.description.GetAttribute(index, "BkgColour"), nullptr);
    layout.colours[0].foreground =
        context.colourTheme.resolveColour(context.description.GetAttribute(index, "FgColour"), nullptr);
    layout.fontSize = readFontSize(context.installer.logConsole(), context.description.GetAttribute(index, "FontSize"));
    layout.fontWeight = parseFontWeight(context.description.GetAttribute(index, "FontWeight"));
    element.setTexts(context.description.GetAttribute(index, "Name"),
                     context.description.GetAttribute(index, "Condition"),
                     context.description.GetAttribute(index, "Details"), textOf(context.description, index));
    // Must follow setTexts, which makes the heap copy; converting in place then leaves the
    // document's text unchanged.
    convertLineBreaks(element.text);
    dialog.elements.append(element);
  }
  return 0;
}

// Besides the fields, this can append triggers to the dialog. Since it runs before readTriggers,
// those stand ahead of the triggers written in the description.
int DescriptionRecords::readFields(DialogDesc &dialog) {
  DynArray<int> children;
  childrenOf(context.description, dialog.tagIndex, children);
  for (int c = 0; c < children.count; ++c) {
    int index = children.items[c];
    if (_stricmp(nameOf(context.description, index), "Field") != 0)
      continue;
    auto attribute = [&](const char *name) { return context.description.GetAttribute(index, name); };
    auto colour = [&](const char *name) { return context.colourTheme.resolveColour(attribute(name), nullptr); };
    DialogFieldDesc field;
    const char *type = attribute("Type");
    field.kind = parseDialogFieldKind(type);
    ItemLayout &layout = field.layout;
    layout.x = atoiOr(attribute("x"), -1);
    layout.y = atoiOr(attribute("y"), -1);
    layout.width = atoiOr(attribute("w"), -1);
    layout.height = atoiOr(attribute("h"), -1);
    layout.hAlign = parseHorizontalAlignment(attribute("HAlign"), true);
    layout.vAlign = parseVerticalAlignment(attribute("VAlign"), true);
    layout.fontSize = readFontSize(context.installer.logConsole(), attribute("FontSize"));
    layout.fontWeight = parseFontWeight(attribute("FontWeight"));
    layout.colours[0].foreground = colour("LabelColour");
    layout.colours[1].background = colour("InputBkgColour");
    layout.colours[1].foreground = colour("InputFgColour");
    layout.colours[2].background = colour("ButtonBkgColour");
    layout.colours[2].foreground = colour("ButtonFgColour");
    layout.colours[3].background = colour("InvalidBkgColour");
    layout.colours[3].foreground = colour("InvalidFgColour");
    layout.extra = atoiOr(attribute("AlignPositionX"), 0);
    field.setTexts(attribute("Label"), textOf(context.description, index), attribute("Content"), attribute("Condition"),
                   attribute("Description"), attribute("Enable"), attribute("ValidationVariable"), attribute("Tooltip"),
                   attribute("Style"));
    // Keeps the first unknown type for unknownFieldKind() and lets the reading go on, with the
    // field appended as kind 0. A missing or empty "Type" is not recorded. It stands after
    // setTexts because the message quotes the variable.
    if (field.kind == 0 && type && *type && firstUnknownFieldKind.empty())
      firstUnknownFieldKind = std::string("Unknown field kind '") + type + "' (the field " + field.variable +
                              " on the page " + dialog.name + ").";
    // A field that edits a variable tracked by the disk-space evaluator gets a trigger of its own,
    // run at start, on changes and at the end, without the description asking for it.
    if (field.variable[0] && context.diskSpace.isTracked(field.variable)) {
      TriggerDesc trigger;
      trigger.evaluateOn = TriggerDesc::kOnStart | TriggerDesc::kOnDynamic | TriggerDesc::kOnEnd;
      trigger.type = TriggerDesc::kDiskSpaceUpdate;
      // Room for the two brackets: a variable has at most 199 characters, so 199 + 2 and the
      // terminator fill exactly 202 bytes. A variable DIR gives "[DIR]".
      char reference[sizeof field.variable + 2];
      snprintf(reference, sizeof reference, "[%s]", field.variable);
      trigger.setTexts(field.variable, reference, "");
      dialog.triggers.append(trigger);
    }
    dialog.fields.append(field);
  }
  return 0;
}

// Works out a button's flags, shift and action from its attributes, then lets a known "Name"
// override them. Returns the number of buttons in the record; skipped ones do not count.
int DescriptionRecords::readButtons(DialogDesc &dialog) {
  DynArray<int> children;
  childrenOf(context.description, dialog.tagIndex, children);
  for (int c = 0; c < children.count; ++c) {
    int index = children.items[c];
    const char *label = textOf(context.description, index);
    // A button without text is passed over silently, unlike one without coordinates, which is
    // logged.
    if (_stricmp(nameOf(context.description, index), "Button") != 0 || !label || !*label)
      continue;
    auto attribute = [&](const char *name) { return context.description.GetAttribute(index, name); };
    const char *x = attribute("x");
    const char *y = attribute("y");
    if (!x || !y) {
      context.installer.logConsole()->Print("WARNING: Button tag with no specified coordinates");
      continue;
    }
    ButtonDesc button;
    ItemLayout &layout = button.layout;
    layout.x = atoi(x);
    layout.y = atoi(y);
    layout.width = atoiOr(attribute("w"), 80);
    layout.height = atoiOr(attribute("h"), 30);
    layout.hAlign = parseHorizontalAlignment(attribute("HAlign"), false);
    layout.vAlign = parseVerticalAlignment(attribute("VAlign"), false);

    char action[2048] = "";
    int flags = 0;
    const char *actionText = attribute("Action");
    if (actionText) {
      flags = ButtonDesc::kRunsAction;
      // Cuts the description's action to 511 characters, although the buffer is larger.
      copyStringBounded(action, actionText, 512);
    }
    // These two actions count as navigation even when the button has no "DialogShift".
    if (_stricmp(action, "ExitConfirmed") == 0 || _stricmp(action, "ReturnFromExit") == 0)
      flags |= ButtonDesc::kNavigates;
    int shift = atoiOr(attribute("DialogShift"), 0);
    if (shift != 0)
      flags |= ButtonDesc::kNavigates;
    if (atoiOr(attribute("Disableable"), 0) == 1)
      flags |= ButtonDesc::kDisableable;
    if (atoiOr(attribute("LinkStyle"), 0) == 1)
      flags |= ButtonDesc::kLinkStyle;
    if (atoiOr(attribute("Default"), 0) != 0)
      flags |= ButtonDesc::kDefault;
    const char *name = attribute("Name");
    // Comes after "Action" and "DialogShift" so that the name wins: "Next" with a DialogShift of 2
    // still moves by 1. "Next" and "Back" leave a given action in place, so such a button both
    // runs it and navigates; the other four names replace it.
    if (name) {
      if (_stricmp(name, "Next") == 0) {
        flags |= ButtonDesc::kNavigates | ButtonDesc::kDefault;
        shift = 1;
      } else if (_stricmp(name, "Back") == 0) {
        flags |= ButtonDesc::kNavigates;
        shift = -1;
      } else if (_stricmp(name, "Cancel") == 0) {
        flags |= ButtonDesc::kRunsAction;
        copyStringBounded(action, "Cancel", sizeof action);
      } else if (_stricmp(name, "Help") == 0) {
        flags |= ButtonDesc::kRunsAction;
        copyStringBounded(action, "Help", sizeof action);
      } else if (_stricmp(name, "Customize") == 0) {
        // Both flags are needed: the action sets the variable and the shift leaves the page.
        // "Express" is the counterpart, setting '0' and moving back.
        flags |= ButtonDesc::kNavigates | ButtonDesc::kRunsAction;
        shift = 1;
        copyStringBounded(action, "[CUSTOMIZE]='1'", sizeof action);
      } else if (_stricmp(name, "Express") == 0) {
        flags |= ButtonDesc::kNavigates | ButtonDesc::kRunsAction;
        shift = -1;
        copyStringBounded(action, "[CUSTOMIZE]='0'", sizeof action);
      }
    }
    button.flags = flags;
    button.dialogShift = shift;
    layout.colours[0].background = context.colourTheme.resolveColour(attribute("BkgColour"), nullptr);
    layout.colours[0].foreground = context.colourTheme.resolveColour(attribute("FgColour"), nullptr);
    layout.colours[1].background = context.colourTheme.resolveColour(attribute("ActiveBkgColour"), nullptr);
    layout.colours[1].foreground = context.colourTheme.resolveColour(attribute("ActiveFgColour"), nullptr);

    DynArray<SharedString> styles;
    splitString(attribute("Style"), ';', styles, 0);
    int styleBits = 0;
    for (int i = 0; i < styles.count; ++i) {
      const char *item = styles.items[i].c_str();
      if (!item)
        continue;
      // Unlike the names above, the style words are compared with regard to case, and an unknown
      // one is ignored without a message.
      if (strcmp(item, "Exit") == 0)
        styleBits |= ButtonDesc::kStyleExit;
      else if (strcmp(item, "Iconize") == 0)
        styleBits |= ButtonDesc::kStyleIconize;
      else if (strcmp(item, "Back") == 0)
        styleBits |= ButtonDesc::kStyleBack;
    }
    // Clearing the lowest set bit leaves something only when more than one is set: 3 & 2 = 2 is
    // reported, 2 & 1 = 0 is not. The button is kept either way, with all its style bits.
    if ((styleBits & (styleBits - 1)) != 0)
      context.installer.logConsole()->Print(
          "ERROR: A button's style can be only one of the following \"Exit\", \"Iconize\" or \"Back\"");
    layout.style = styleBits;
    layout.fontSize = readFontSize(context.installer.logConsole(), attribute("FontSize"));
    layout.fontWeight = parseFontWeight(attribute("FontWeight"));
    button.setTexts(label, attribute("Condition"), attribute("EnableCondition"), action);
    dialog.buttons.append(button);
  }
  return dialog.buttons.count;
}

// Fills the tasks of a dialog that has the sub-dialog flag; returns 0 when a list was found, even
// an empty one, and -1 otherwise.
int DescriptionRecords::readTaskList(DialogDesc &dialog) {
  if (!(dialog.specialFlags & DialogDesc::kHasSubDialogs))
    return -1;
  int list = context.description.FindChild(dialog.tagIndex, "TaskList", -1);
  // Without a <TaskList> the sub-dialog elements themselves serve as the tasks, so each page is
  // listed under its own name.
  if (list < 0)
    list = context.description.FindChild(dialog.tagIndex, "SubDialogs", -1);
  if (list < 0) {
    context.installer.logConsole()->Print("ERROR: Could NOT find <TaskList> nor <SubDialogs> tag! (parent: %s)",
                                          dialog.name);
    return -1;
  }
  DynArray<int> children;
  childrenOf(context.description, list, children);
  for (int c = 0; c < children.count; ++c) {
    int index = children.items[c];
    auto attribute = [&](const char *name) { return context.description.GetAttribute(index, name); };
    TaskDesc task;
    // The element name becomes the task's name, which readSubDialogs later uses to look up the
    // page, so the two must agree.
    task.setTexts(nameOf(context.description, index), attribute("CurrentLabel"), attribute("FinishLabel"),
                  attribute("UnreachedLabel"), attribute("ShowCondition"), attribute("EnableCondition"));
    dialog.tasks.append(task);
  }
  return 0;
}

// Appends the dialog's triggers that have at least one known moment and, where their type asks for
// it, a value. The returned count also includes those readFields added.
int DescriptionRecords::readTriggers(DialogDesc &dialog) {
  DynArray<int> children;
  childrenOf(context.description, dialog.tagIndex, children);
  for (int c = 0; c < children.count; ++c) {
    int index = children.items[c];
    if (_stricmp(nameOf(context.description, index), "Trigger") != 0)
      continue;
    auto attribute = [&](const char *name) { return context.description.GetAttribute(index, name); };
    TriggerDesc trigger;
    DynArray<SharedString> moments;
    splitString(attribute("EvaluateOn"), ';', moments, 0);
    for (int i = 0; i < moments.count; ++i) {
      const char *item = moments.items[i].c_str();
      if (!item || !*item)
        continue;
      // Moments combine, so "Start;End" runs the trigger at both; an unknown word is reported and
      // the others remain.
      int bit = bitOf(kTriggerMoments, sizeof kTriggerMoments / sizeof kTriggerMoments[0], item);
      if (bit < 0) {
        context.installer.logConsole()->Print("WARNING: Unrecognized trigger evaluation: %s (Parent dlg name: %s)",
                                              item, dialog.name);
        continue;
      }
      trigger.evaluateOn |= bit;
    }
    // Stays true for a missing or unknown "Type", so such a trigger is kept only when it has a
    // "Value".
    bool needsValue = true;
    const char *type = attribute("Type");
    if (type) {
      bool known = false;
      for (const TriggerType &entry : kTriggerTypes)
        if (_stricmp(type, entry.name) == 0) {
          trigger.type = entry.type;
          needsValue = entry.needsValue;
          known = true;
          break;
        }
      if (!known)
        context.installer.logConsole()->Print("WARNING: Unrecognized trigger type = %s (Parent dlg name: %s)", type,
                                              dialog.name);
    }
    const char *value = attribute("Value");
    trigger.updateMask =
        static_cast<int>(matchListEntries(attribute("UpdateList"), "Controls;Fields;Tasks;Buttons", ';'));
    // A VarReset without a value passes this test, while a VarChange without one is dropped;
    // either is dropped when no moment was recognised.
    if (trigger.evaluateOn == 0 || (needsValue && !value)) {
      context.installer.logConsole()->Print(
          "WARNING: Extracted a trigger with no type nor specified value (Parent dlg name: %s)", dialog.name);
      continue;
    }
    trigger.setTexts(attribute("Variable"), value, attribute("Condition"));
    const char *text = textOf(context.description, index);
    if (text)
      trigger.text = SharedString(text);
    dialog.triggers.append(trigger);
  }
  return dialog.triggers.count;
}

// Reads the pages of a dialog's tasks and returns their number of buttons, or -1. It goes one
// level deep: a sub-dialog's own sub-dialog flag is not followed.
int DescriptionRecords::readSubDialogs(DialogDesc &parent) {
  if (!(parent.specialFlags & DialogDesc::kHasSubDialogs))
    return -1;
  // The tasks must be read first, because their names select the pages below.
  int result = readTaskList(parent);
  if (result != 0)
    return result;
  // Needed even when a <TaskList> was found: that gives the tasks, this holds the pages.
  int list = context.description.FindChild(parent.tagIndex, "SubDialogs", -1);
  if (list < 0) {
    context.installer.logConsole()->Print("ERROR: Could NOT find <SubDialogs> tag! (parent: %s)", parent.name);
    return -1;
  }
  int buttons = 0;
  for (int t = 0; t < parent.tasks.count; ++t) {
    // Pages follow the order of the tasks, not of the document, and a page that no task names is
    // not read. With tasks A, B and C and no page for B, the two sub-dialogs get the task indexes
    // 0 and 2.
    int index = context.description.FindChild(list, parent.tasks.items[t].name, -1);
    if (index < 0)
      continue;
    DialogDesc sub = readDialogAttributes(index);
    splitString(context.description.GetAttribute(index, "Retain"), ';', sub.retainedNames, 0);
    readFields(sub);
    readElements(sub);
    buttons += readButtons(sub);
    readTriggers(sub);
    // The sub-dialog keeps its own task entry: tasks without a page are skipped, so the
    // positions of the two lists can differ.
    sub.taskIndex = t;
    parent.subDialogs.append(sub);
  }
  // A dialog that promises sub-dialogs but yields none cannot be shown or walked.
  if (parent.subDialogs.count == 0) {
    context.installer.logConsole()->Print("ERROR: No sub-dialog found for the task list! (parent: %s)", parent.name);
    return -1;
  }
  // May be 0 when the pages have no buttons, which is why readDialogs takes only a negative result
  // as a failure.
  return buttons;
}

int DescriptionRecords::readDialogs(RunMode mode) {
  // Forgets what an earlier reading met, so that unknownFieldKind() speaks of this one.
  firstUnknownFieldKind.clear();
  int root = context.description.FindTag(mode == RunMode::kUninstallation ? "UninstallDialogs" : "Dialogs", -1);
  if (root < 0)
    return -1;
  DynArray<int> children;
  childrenOf(context.description, root, children);
  int error = 0;
  int buttonCount = 0;
  // The first failing dialog ends the loop but is still appended, and the exit confirmation is
  // read all the same; the caller learns of the failure from the result.
  for (int c = 0; c < children.count && error == 0; ++c) {
    DialogDesc dialog = readDialogAttributes(children.items[c]);
    splitString(context.description.GetAttribute(dialog.tagIndex, "Retain"), ';', dialog.retainedNames, 0);
    readFields(dialog);
    readElements(dialog);
    buttonCount += readButtons(dialog);
    readTriggers(dialog);
    if (dialog.specialFlags & DialogDesc::kHasSubDialogs) {
      int result = readSubDialogs(dialog);
      if (result < 0)
        error = result;
      else
        buttonCount += result;
    }
    if (buttonCount == 0)
      addDefaultControls(dialog);
    dialogList.append(dialog);
  }
  int exit = context.description.FindTag("ExitConfirmation", -1);
  // Without the element the record and hasExitDialog() stay as they were.
  if (exit >= 0) {
    // Read straight into the member through the reference. readDialogAttributes is not used, so
    // the size stays at the default 760 by 520 and the name stays empty; fields and triggers are
    // not read either.
    DialogDesc &exitDialog = resetExitDialog();
    exitDialog.tagIndex = exit;
    readElements(exitDialog);
    readButtons(exitDialog);
  }
  return error;
}

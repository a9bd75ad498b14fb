/*
 * Checks how an installer's colour theme is looked up, read from an XML description and spread
 * over dialogs. Data runs from the parsed description through readColourTheme into an array of
 * packed colours, and from there applyColourTheme and the fill functions copy it into the colour
 * pairs of dialogs, elements, fields and buttons. Throughout, a colour that a record already has
 * wins over the theme, and a slot without a colour holds the unset marker. Later tests run
 * initFromDescription with a console or a graphical front end, and measure that the fallback
 * colours stay readable.
 */
#include "engine/description/ColourTheme.h"

#include "console/ConsoleUI.h"
#include "engine/Installer.h"

#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ThemeInstaller = enginetest::MachinelessInstaller;
using LineLog = enginetest::RecordingLog;

// The theme array and ColourPair hold colours as int while getThemeColour returns an unsigned
// value, so expectations need the marker in both forms.
const int kUnset = static_cast<int>(kUnsetColour);

// A front end that says whether it is graphical and records the console start.
class FrontEnd : public ConsoleUI {
public:
  explicit FrontEnd(int graphical) : ConsoleUI(false, 0, 1), graphical(graphical) {}
  int isGraphical() override { return graphical; }
  int startUI() override {
    ++started;
    return 0;
  }
  int graphical;
  int started = 0;
};

// ASSERT_FALSE may stand only in a function returning void, so this helper returns nothing. A
// failure leaves the helper, not the test that called it.
void parse(Installer &installer, const char *xml) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

// The name must be one that indexOf knows: it answers -1 for others, and the result is used
// directly as an array index.
int colourOf(Installer &installer, const char *name) {
  return installer.getColourTheme().colours[ColourTheme::indexOf(name)];
}

bool hasLine(const LineLog &log, const std::string &line) { return log.has(line); }

} // namespace

// Name lookup ignores case but compares the whole name, and answers -1 for an unknown or null
// name.
TEST(ColourTheme, NamesAndIndexes) {
  EXPECT_EQ(ColourTheme::indexOf("DialogBackground"), 0);
  EXPECT_EQ(ColourTheme::indexOf("dialogbackground"), 0);
  EXPECT_EQ(ColourTheme::indexOf("ProgressBarBackground"), 14);
  EXPECT_EQ(ColourTheme::indexOf("CheckBoxCheckMark"), 29);
  // Case does not matter here, so it is the extra "s" at the end that makes this name unknown.
  EXPECT_EQ(ColourTheme::indexOf("CheckBoxCheckmarks"), -1);
  EXPECT_EQ(ColourTheme::indexOf(nullptr), -1);
  ThemeInstaller installer;
  // The setter stores the number as given: 0x112233 comes back without an alpha byte being added.
  installer.setThemeColour(29, 0x112233);
  EXPECT_EQ(installer.getThemeColour(29), 0x112233u);
  // Reading outside 0 to 29 gives the unset marker instead of touching memory beyond the array.
  EXPECT_EQ(installer.getThemeColour(-1), kUnsetColour);
  EXPECT_EQ(installer.getThemeColour(30), kUnsetColour);
}

// A colour text is either hexadecimal RRGGBB or a "Group:" reference to a named colour. The result
// keeps alpha in the top byte and red in the lowest, so FF0000 becomes 0xff0000ff. With 50% the
// alpha is 255 * 50 / 100 = 127, which is 0x7f.
TEST(ColourTheme, ResolveColourTable) {
  ColourTheme theme;
  // The alpha of 0x7f shows that a group's colour is returned exactly as stored, not made opaque
  // the way a plain colour without alpha text is.
  int brand = 0x7f102030;
  theme.groups.insert("Brand", &brand);
  struct Row {
    const char *name;
    const char *colour;
    const char *alpha;
    int expected;
  } rows[] = {
      {"no text is unset", nullptr, nullptr, kUnset},
      {"plain colour is opaque", "FF0000", nullptr, static_cast<int>(0xff0000ffu)},
      {"alpha text is applied", "FF0000", "50%", static_cast<int>(0x7f0000ffu)},
      {"group reference", "Group:Brand", nullptr, brand},
      {"group prefix in any case", "gROUP:Brand", nullptr, brand},
      {"group name is case-sensitive", "Group:brand", nullptr, kUnset},
      {"unknown group", "Group:Other", nullptr, kUnset},
  };
  // The trace puts the row's name into each failure message, since the line number is the same for
  // all rows.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(theme.resolveColour(row.colour, row.alpha), row.expected);
  }
}

// One description holds three themes and covers the order of reading, conditions, opacity forms
// and two warnings. ButtonsText refers to Brand before the element that defines it, so the groups
// of a theme have to be read before its colours.
TEST(ColourTheme, ReadsGroupsFirstAndLaterThemesWin) {
  ThemeInstaller installer;
  LineLog log;
  // The log is attached before the theme is read, because the warnings checked at the end are
  // written during that reading.
  installer.setLogConsole(&log, 1);
  parse(installer, R"(<QuirnGroupInstallation>
  <ColourTheme>
    <ButtonsText>Group:Brand</ButtonsText>
    <ButtonsBackground>Group:brand</ButtonsBackground>
    <CustomGroup Name="Brand">102030</CustomGroup>
    <CustomGroup Name="Derived">Group:Brand</CustomGroup>
    <CustomGroup>405060</CustomGroup>
    <DialogBackground>AABBCC</DialogBackground>
    <DialogForeground Opacity="50%">000000</DialogForeground>
    <ListBackground Opacity="150%">000000</ListBackground>
    <InputBoxText Opacity="80">000000</InputBoxText>
    <InputBoxBackground Condition="0">111111</InputBoxBackground>
    <InactiveText></InactiveText>
    <ActiveTxt>222222</ActiveTxt>
  </ColourTheme>
  <ColourTheme Condition="0"><DialogForeground>FFFFFF</DialogForeground></ColourTheme>
  <ColourTheme><DialogBackground>010203</DialogBackground><LinkButtons>Group:Derived</LinkButtons></ColourTheme>
</QuirnGroupInstallation>)");
  // Parsing has just built the description; the colours and groups are taken from it by this
  // separate call.
  installer.readColourTheme();
  EXPECT_TRUE(installer.usesCustomColours());
  // Brand is written 102030, and red moves to the lowest byte: 0xff302010.
  EXPECT_EQ(colourOf(installer, "ButtonsText"), static_cast<int>(0xff302010u));
  // The group is called Brand, and group names are compared with case, so "Group:brand" finds
  // nothing and the slot stays unset.
  EXPECT_EQ(colourOf(installer, "ButtonsBackground"), kUnset);
  // This goes through two groups and two themes: LinkButtons in the last theme names Derived,
  // which was defined in the first theme and refers to Brand itself. Groups therefore outlive the
  // theme element that defines them.
  EXPECT_EQ(colourOf(installer, "LinkButtons"), static_cast<int>(0xff302010u));
  // The first theme set AABBCC, then the last one replaced it with 010203.
  EXPECT_EQ(colourOf(installer, "DialogBackground"), static_cast<int>(0xff030201u));
  // The second theme would have made this opaque white, but its condition is 0, so the
  // half-transparent black of the first theme remains.
  EXPECT_EQ(colourOf(installer, "DialogForeground"), static_cast<int>(0x7f000000u));
  // An opacity of 150% is limited to 255, fully opaque.
  EXPECT_EQ(colourOf(installer, "ListBackground"), static_cast<int>(0xff000000u));
  // Without a percent sign the opacity is hexadecimal: "80" is 0x80, or 128 of 255, not 80
  // percent.
  EXPECT_EQ(colourOf(installer, "InputBoxText"), static_cast<int>(0x80000000u));
  // A condition also works on a single colour element, here leaving its slot unset.
  EXPECT_EQ(colourOf(installer, "InputBoxBackground"), kUnset);
  // An empty element counts as no colour. It must not become black, which is what parseColour
  // makes of an empty string.
  EXPECT_EQ(colourOf(installer, "InactiveText"), kUnset);
  // The misspelt ActiveTxt is reported and skipped; it is not matched to the nearest name.
  EXPECT_EQ(colourOf(installer, "ActiveText"), kUnset);
  // Brand and Derived are counted; the group without a Name is warned about and not stored.
  EXPECT_EQ(installer.getColourTheme().groups.count, 2u);
  EXPECT_TRUE(hasLine(log, "WARNING: Theme custom group tag is missing 'Name' attribute!"));
  EXPECT_TRUE(hasLine(log, "WARNING: Colour theme tag is not supported by installer: \"ActiveTxt\""));
}

// A description whose one theme fails its condition behaves as if it had no theme: the colour
// stays unset and so does the flag that reports custom colours.
TEST(ColourTheme, FailedThemeConditionLeavesFlagClear) {
  ThemeInstaller installer;
  parse(
      installer,
      R"(<QuirnGroupInstallation><ColourTheme Condition="0"><DialogBackground>102030</DialogBackground></ColourTheme></QuirnGroupInstallation>)");
  installer.readColourTheme();
  EXPECT_FALSE(installer.usesCustomColours());
  EXPECT_EQ(colourOf(installer, "DialogBackground"), kUnset);
}

// The kind of an element decides which theme slots it takes its foreground and background from,
// and whether it takes the dialog's background instead.
TEST(ColourTheme, FillsElementsByKind) {
  ColourTheme theme;
  // Each slot gets 0x100 plus its own index, so a wrong result tells which slot was read: 0x10d,
  // for example, is slot 13.
  for (int i = 0; i < ColourTheme::kColourCount; ++i)
    theme.colours[i] = 0x100 + i;
  // This lies outside the range of slot values, so a background taken from the dialog cannot be
  // mistaken for one from the theme.
  const int dialogBackground = 0x5555;
  struct Row {
    const char *name;
    int kind;
    int foreground;
    int background;
  } rows[] = {
      {"text", kElementText, 0x100 + 10, dialogBackground},
      {"image", kElementImage, kUnset, dialogBackground},
      {"slide show", kElementSlideShow, kUnset, dialogBackground},
      {"line", kElementHLine, 0x100 + 19, kUnset},
      {"border", kElementBorder, 0x100 + 19, kUnset},
      {"rich text", kElementRichEditText, kUnset, 0x100 + 2},
      {"task list", kElementTaskLB, kUnset, 0x100 + 2},
      {"html", kElementHtmlEditText, kUnset, 0x100 + 2},
      {"plain text", kElementPlainEditText, kUnset, 0x100 + 2},
      {"progress", kElementProgress, 0x100 + 13, 0x100 + 14},
      {"list", kElementList, 0x100 + 10, 0x100 + 2},
      {"other kind", 0, kUnset, kUnset},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh pair starts with both colours unset, which is why the "other kind" row expects the
    // marker: nothing is filled in for it.
    ColourPair pair;
    theme.fillElement(row.kind, pair, dialogBackground);
    EXPECT_EQ(pair.foreground, row.foreground);
    EXPECT_EQ(pair.background, row.background);
    // The second pass starts with colours already present, and no kind may overwrite them.
    ColourPair own;
    own.foreground = 7;
    own.background = 8;
    theme.fillElement(row.kind, own, dialogBackground);
    EXPECT_EQ(own.foreground, 7);
    EXPECT_EQ(own.background, 8);
  }
}

// A field has four colour pairs, and the second argument chooses between two layouts: the
// check-box colours, slots 24 to 29, or those of an ordinary field.
TEST(ColourTheme, FillsFields) {
  ColourTheme theme;
  for (int i = 0; i < ColourTheme::kColourCount; ++i)
    theme.colours[i] = 0x100 + i;
  // The dialog's values stay below 0x100, so they stand apart from the slot values.
  ColourPair dialog;
  dialog.background = 0x51;
  dialog.foreground = 0x52;

  ColourPair check[4];
  theme.fillField(check, true, dialog);
  EXPECT_EQ(check[0].foreground, 0x100 + 24);
  EXPECT_EQ(check[0].background, 0x100 + 26);
  EXPECT_EQ(check[1].foreground, 0x100 + 25);
  EXPECT_EQ(check[1].background, 0x100 + 27);
  EXPECT_EQ(check[2].foreground, 0x100 + 28);
  EXPECT_EQ(check[2].background, 0x100 + 29);
  // The check-box layout uses three pairs; the fourth has to be left as it was.
  EXPECT_EQ(check[3].foreground, kUnset);
  EXPECT_EQ(check[3].background, kUnset);

  ColourPair plain[4];
  theme.fillField(plain, false, dialog);
  EXPECT_EQ(plain[0].foreground, 0x52); // FieldForeground set: the dialog's foreground
  EXPECT_EQ(plain[0].background, 0x100 + 16);
  // In the remaining pairs each colour comes from its own slot, and none from the dialog.
  EXPECT_EQ(plain[1].background, 0x100 + 3);
  EXPECT_EQ(plain[1].foreground, 0x100 + 4);
  EXPECT_EQ(plain[2].background, 0x100 + 6);
  EXPECT_EQ(plain[2].foreground, 0x100 + 7);
  EXPECT_EQ(plain[3].background, 0x100 + 18);
  EXPECT_EQ(plain[3].foreground, 0x100 + 17);

  // With both field slots empty the first pair falls back in two different directions: its
  // foreground to slot 10 of the theme, its background to the dialog's background.
  theme.colours[ColourTheme::kFieldForeground] = kUnset;
  theme.colours[ColourTheme::kFieldBackground] = kUnset;
  ColourPair fallback[4];
  theme.fillField(fallback, false, dialog);
  EXPECT_EQ(fallback[0].foreground, 0x100 + 10);
  EXPECT_EQ(fallback[0].background, 0x51);
}

// Of a button's two pairs the first is its normal state and the second its active state. The table
// runs through flags, style and button version. Its values are hexadecimal, so 0x115 is slot 0x15
// = 21, not 15.
TEST(ColourTheme, FillsButtons) {
  ColourTheme theme;
  for (int i = 0; i < ColourTheme::kColourCount; ++i)
    theme.colours[i] = 0x100 + i;
  // The default flag changes colours under version 1 alone: the "plain" row carries it too, yet
  // gets slots 7, 6, 9 and 8 like a button without it.
  struct Row {
    const char *name;
    int flags;
    int style;
    bool version1;
    int fg, bg, activeFg, activeBg;
  } rows[] = {
      {"version 1 plain", 0, 0, true, 0x107, 0x106, 0x109, 0x108},
      {"version 1 default", ButtonDesc::kDefault, 0, true, 0x115, 0x114, 0x117, 0x116},
      // A title-bar glyph stands on the page: the text's colour; a link in the link colour.
      {"version 1 title bar", 0, ButtonDesc::kStyleExit, true, 0x10a, 0x10b, 0x109, 0x108},
      {"version 1 default title bar", ButtonDesc::kDefault, ButtonDesc::kStyleBack, true, 0x10a, 0x10b, 0x117, 0x116},
      {"version 1 link", ButtonDesc::kLinkStyle, 0, true, 0x105, 0x106, 0x109, 0x108},
      {"plain", ButtonDesc::kDefault, 0, false, 0x107, 0x106, 0x109, 0x108},
      {"link", ButtonDesc::kLinkStyle, 0, false, 0x105, 0x106, 0x109, 0x108},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // New pairs for each row, because fillButton keeps colours that are already set and a reused
    // array would carry over those of the row before.
    ColourPair pairs[2];
    theme.fillButton(pairs, row.flags, row.style, row.version1);
    EXPECT_EQ(pairs[0].foreground, row.fg);
    EXPECT_EQ(pairs[0].background, row.bg);
    EXPECT_EQ(pairs[1].foreground, row.activeFg);
    EXPECT_EQ(pairs[1].background, row.activeBg);
  }
  // Without active theme colours the active state takes the button's own colours.
  theme.colours[ColourTheme::kActiveButtonsText] = kUnset;
  theme.colours[ColourTheme::kActiveButtonsBackground] = kUnset;
  ColourPair pairs[2];
  // The button has a foreground of its own but no background. Its normal pair must be completed
  // first, 0x42 and slot 6, and then copied to the active pair; in the reverse order the active
  // background would still be unset.
  pairs[0].foreground = 0x42;
  theme.fillButton(pairs, 0, 0, false);
  EXPECT_EQ(pairs[1].foreground, 0x42);
  EXPECT_EQ(pairs[1].background, 0x106);
}

// applyColourTheme walks a whole dialog: its own colours, then elements, fields, buttons and
// sub-dialogs. Each slot set here has a distinct value, so every expectation shows where its
// colour came from.
TEST(ColourTheme, ApplyFillsDialogAndItsRecords) {
  ThemeInstaller installer;
  installer.setThemeColour(ColourTheme::kDialogBackground, 0x11);
  installer.setThemeColour(ColourTheme::kDialogForeground, 0x12);
  installer.setThemeColour(ColourTheme::kActiveText, 0x13);
  installer.setThemeColour(ColourTheme::kCheckBoxTextOff, 0x14);
  installer.setThemeColour(ColourTheme::kButtonsText, 0x15);
  installer.setThemeColour(ColourTheme::kDefaultButtonText, 0x16);
  // These settings must be in place before the theme is applied, as they choose the check-box
  // layout for fields and the separate colours of default buttons.
  installer.getUIConfiguration()[3] = 1; // CheckBoxVersion
  installer.getUIConfiguration()[1] = 1; // DialogButtonsVersion

  DialogDesc dialog;
  dialog.specialFlags = DialogDesc::kHasSubDialogs;
  DialogElementDesc text;
  text.kind = kElementText;
  DialogElementDesc ownText;
  ownText.kind = kElementText;
  // Only the background is preset, to show that a record's own colour survives.
  ownText.layout.colours[0].background = 0x99;
  dialog.elements.append(text);
  dialog.elements.append(ownText);
  DialogFieldDesc box;
  box.kind = kFieldCheckBox;
  DialogFieldDesc radio;
  radio.kind = kFieldRadioButtons; // RadioButtonVersion is 0
  dialog.fields.append(box);
  dialog.fields.append(radio);
  ButtonDesc next;
  next.flags = ButtonDesc::kDefault;
  dialog.buttons.append(next);
  DialogDesc sub;
  sub.colours.foreground = 0x77;
  dialog.subDialogs.append(sub);

  installer.applyColourTheme(dialog);
  EXPECT_EQ(dialog.colours.background, 0x11);
  EXPECT_EQ(dialog.colours.foreground, 0x12);
  // The text element had no colours, so it takes the dialog's background and, as its foreground,
  // the active text colour.
  EXPECT_EQ(dialog.elements.items[0].layout.colours[0].background, 0x11);
  EXPECT_EQ(dialog.elements.items[0].layout.colours[0].foreground, 0x13);
  EXPECT_EQ(dialog.elements.items[1].layout.colours[0].background, 0x99);
  // An element of this kind has only its first pair filled.
  EXPECT_EQ(dialog.elements.items[0].layout.colours[1].foreground, kUnset);
  // With a check-box version of 1 the field uses the check-box layout, whose first foreground is
  // the colour for the "off" text.
  EXPECT_EQ(dialog.fields.items[0].layout.colours[0].foreground, 0x14);
  // The radio field has version 0 and so takes the ordinary layout. As no field colours are set,
  // it falls back to the active text colour 0x13 and the dialog's background 0x11.
  EXPECT_EQ(dialog.fields.items[1].layout.colours[0].foreground, 0x13);
  EXPECT_EQ(dialog.fields.items[1].layout.colours[0].background, 0x11);
  // Version 1 and the default flag together pick 0x16 rather than the plain button text 0x15.
  EXPECT_EQ(dialog.buttons.items[0].layout.colours[0].foreground, 0x16);
  // A sub-dialog is filled like a dialog, colour by colour: the missing background comes from the
  // theme while its own foreground stays 0x77.
  EXPECT_EQ(dialog.subDialogs.items[0].colours.background, 0x11);
  EXPECT_EQ(dialog.subDialogs.items[0].colours.foreground, 0x77);
}

// A sub-dialog index of -1 asks for the dialog itself. Any index out of range, on either level,
// gives a pair of unset colours rather than an error.
TEST(ColourTheme, DialogColoursByIndex) {
  ThemeInstaller installer;
  DialogDesc dialog;
  dialog.colours.background = 1;
  dialog.colours.foreground = 2;
  DialogDesc sub;
  sub.colours.background = 3;
  dialog.subDialogs.append(sub);
  installer.getRecordsForUpdate().dialogs().append(dialog);
  struct Row {
    const char *name;
    int dialog, subDialog;
    int background, foreground;
  } rows[] = {
      {"dialog", 0, -1, 1, 2},
      {"sub-dialog", 0, 0, 3, kUnset},
      {"sub-dialog past the end", 0, 1, kUnset, kUnset},
      {"dialog past the end", 1, -1, kUnset, kUnset},
      {"negative dialog", -1, -1, kUnset, kUnset},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ColourPair pair = installer.getDialogColours(row.dialog, row.subDialog);
    EXPECT_EQ(pair.background, row.background);
    EXPECT_EQ(pair.foreground, row.foreground);
  }
}

namespace {

// A small product with one themed colour and one dialog, shared by the tests that run the whole
// initialisation. Leaving the other slots out matters to the last of them, which checks what fills
// the gaps.
const char *kThemedProduct = R"(<QuirnGroupInstallation>
  <ProductDesc><Fullname>Themed</Fullname></ProductDesc>
  <ColourTheme><DialogBackground>102030</DialogBackground></ColourTheme>
  <Dialogs><Welcome/></Dialogs>
  <DefValues/>
</QuirnGroupInstallation>)";

} // namespace

// With a front end that is not graphical, initialisation still builds the dialogs but passes over
// the theme, fallback colours included, so all slots remain unset.
TEST(ColourTheme, ConsoleRunReadsNoTheme) {
  ThemeInstaller installer;
  parse(installer, kThemedProduct);
  FrontEnd console(0);
  ASSERT_EQ(installer.initFromDescription(&console), 0);
  EXPECT_FALSE(installer.usesCustomColours());
  for (int i = 0; i < ColourTheme::kColourCount; ++i)
    EXPECT_EQ(installer.getThemeColour(i), kUnsetColour);
  ASSERT_EQ(installer.getDialogCount(), 1);
  EXPECT_EQ(installer.getDialogColours(0, -1).background, kUnset);
}

// The counterpart of the console run: the same description now sets the flag, fills the slot and
// reaches the dialog, which has no background of its own.
TEST(ColourTheme, GraphicalRunAppliesTheThemeToDialogs) {
  ThemeInstaller installer;
  parse(installer, kThemedProduct);
  FrontEnd graphical(1);
  ASSERT_EQ(installer.initFromDescription(&graphical), 0);
  EXPECT_TRUE(installer.usesCustomColours());
  EXPECT_EQ(installer.getThemeColour(0), 0xff302010u);
  ASSERT_EQ(installer.getDialogCount(), 1);
  EXPECT_EQ(installer.getDialogColours(0, -1).background, static_cast<int>(0xff302010u));
}

namespace {

// Which text is drawn on which colour, and the least contrast it needs: text 4.5:1, shapes 3:1.
struct Pairing {
  // The colour of the text or shape itself, as opposed to the surface below it.
  ColourTheme::Index drawn;
  ColourTheme::Index on;
  // The lowest acceptable contrast; a higher one passes too.
  double ratio;
};

// A slot may appear in several rows and must satisfy all of them at once: the "off" text of a
// check box has to read on both the page and its pad. Button backgrounds are listed as shapes
// against the page as well as surfaces for their text.
const Pairing kPairings[] = {
    {ColourTheme::kDialogForeground, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kActiveText, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kInactiveText, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kInputBoxText, ColourTheme::kInputBoxBackground, 4.5},
    {ColourTheme::kLinkButtons, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kHighlightedText, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kButtonsText, ColourTheme::kButtonsBackground, 4.5},
    {ColourTheme::kButtonsBackground, ColourTheme::kDialogBackground, 3.0},
    {ColourTheme::kActiveButtonsText, ColourTheme::kActiveButtonsBackground, 4.5},
    {ColourTheme::kDefaultButtonText, ColourTheme::kDefaultButtonBackground, 4.5},
    {ColourTheme::kDefaultButtonBackground, ColourTheme::kDialogBackground, 3.0},
    {ColourTheme::kDefaultActiveButtonText, ColourTheme::kDefaultActiveButtonBackground, 4.5},
    {ColourTheme::kProgressBarForeground, ColourTheme::kDialogBackground, 3.0},
    {ColourTheme::kFieldForeground, ColourTheme::kFieldBackground, 4.5},
    {ColourTheme::kInvalidFieldForeground, ColourTheme::kInvalidFieldBackground, 4.5},
    {ColourTheme::kStaticElements, ColourTheme::kDialogBackground, 3.0},
    {ColourTheme::kCheckBoxTextOff, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kCheckBoxTextOn, ColourTheme::kDialogBackground, 4.5},
    {ColourTheme::kCheckBoxTextOff, ColourTheme::kCheckBoxPadOff, 4.5},
    {ColourTheme::kCheckBoxPadOn, ColourTheme::kDialogBackground, 3.0},
    {ColourTheme::kCheckBoxCheckMark, ColourTheme::kCheckBoxPadOn, 3.0},
};

} // namespace

// The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so black and white give
// 1.05 / 0.05 = 21 and equal colours give 1.
TEST(ColourTheme, ContrastIsMeasuredAsWcagDoes) {
  const int black = static_cast<int>(0xff000000u), white = static_cast<int>(0xffffffffu);
  EXPECT_NEAR(colourContrast(black, white), 21.0, 0.01);
  EXPECT_NEAR(colourContrast(white, white), 1.0, 0.001);
  // #767676 on white is the lightest grey that passes 4.5:1.
  EXPECT_NEAR(colourContrast(0x767676, white), 4.54, 0.01);
  // The lighter colour goes on top whichever argument it is, so swapping them gives exactly the
  // same number.
  EXPECT_EQ(colourContrast(0x102030, 0x405060), colourContrast(0x405060, 0x102030));
  // A colour that already reads is kept (made opaque); one that does not moves until it does.
  EXPECT_EQ(readableColour(white, 0x202020, 4.5), static_cast<int>(0xff202020u));
  // This near-white on white is far below 4.5, so it has to be darkened; the next case, near-black
  // on black, can be met only by going lighter.
  const int moved = readableColour(white, 0xeaf1f4, 4.5);
  EXPECT_GE(colourContrast(white, moved), 4.5);
  EXPECT_GE(colourContrast(black, readableColour(black, 0x101010, 4.5)), 4.5);
}

// Every colour a theme leaves unset is derived from the page's colours, readable against what it
// is drawn on; the colours the author set stay as they are.
TEST(ColourTheme, UnsetColoursFallBackToReadableOnes) {
  // Each row sets some slots and possibly page colours, then completes the theme. The mid grey
  // page is the tight case: white on 808080 reaches just 3.95, while black reaches about 5.3, so
  // text there must turn dark.
  struct Row {
    const char *name;
    // Slots that the author of the theme filled in, stored before the fallbacks are worked out.
    std::vector<std::pair<ColourTheme::Index, int>> set;
    // Page colours handed over separately from the theme; the marker means that the page has none.
    int pageBackground, pageForeground;
  } rows[] = {
      {"nothing set", {}, kUnset, kUnset},
      {"a light page as the themed product has it",
       {{ColourTheme::kDialogBackground, static_cast<int>(0xffeaf1f4u)},
        {ColourTheme::kDialogForeground, static_cast<int>(0xff2b2b2bu)},
        {ColourTheme::kButtonsBackground, static_cast<int>(0xff9a5e1bu)},
        {ColourTheme::kButtonsText, static_cast<int>(0xfffafafau)}},
       kUnset,
       kUnset},
      {"a dark page", {{ColourTheme::kDialogBackground, static_cast<int>(0xff201810u)}}, kUnset, kUnset},
      {"a mid grey page", {{ColourTheme::kDialogBackground, static_cast<int>(0xff808080u)}}, kUnset, kUnset},
      {"the page's own colours when the theme has none", {}, static_cast<int>(0xff102040u), kUnset},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ColourTheme theme;
    for (const auto &entry : row.set)
      theme.colours[entry.first] = entry.second;
    theme.completeWithFallbacks(row.pageBackground, row.pageForeground);
    for (int i = 0; i < ColourTheme::kColourCount; ++i)
      EXPECT_NE(theme.colours[i], kUnset) << ColourTheme::kColourNames[i] << " is left unset";
    for (const auto &entry : row.set)
      EXPECT_EQ(theme.colours[entry.first], entry.second) << ColourTheme::kColourNames[entry.first] << " was set";
    // This applies to the last row, where the theme is empty and the page's own background has to
    // become the theme's dialog background.
    if (row.pageBackground != kUnset && row.set.empty()) {
      EXPECT_EQ(theme.colours[ColourTheme::kDialogBackground], row.pageBackground);
    }
    // The pairs are checked even where both colours were set by the row. Since such colours are
    // not adjusted, a new row must bring values that already meet these ratios.
    for (const Pairing &pairing : kPairings)
      EXPECT_GE(colourContrast(theme.colours[pairing.drawn], theme.colours[pairing.on]), pairing.ratio)
          << ColourTheme::kColourNames[pairing.drawn] << " on " << ColourTheme::kColourNames[pairing.on];
  }
}

// The description sets one slot, so the others checked here must have been completed during
// initFromDescription.
TEST(ColourTheme, GraphicalRunFillsWhatTheThemeLeftUnset) {
  ThemeInstaller installer;
  parse(installer, kThemedProduct);
  FrontEnd graphical(1);
  ASSERT_EQ(installer.initFromDescription(&graphical), 0);
  for (int i = 0; i < ColourTheme::kColourCount; ++i)
    EXPECT_NE(installer.getThemeColour(i), kUnsetColour) << ColourTheme::kColourNames[i];
  // Neither colour of this pair is in the description, so their contrast comes from the fallbacks.
  EXPECT_GE(colourContrast(static_cast<int>(installer.getThemeColour(ColourTheme::kDefaultButtonText)),
                           static_cast<int>(installer.getThemeColour(ColourTheme::kDefaultButtonBackground))),
            4.5);
}

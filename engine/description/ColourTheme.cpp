/*
 * Reads colour themes from the description, fills the unset colours of dialogs from them and
 * derives readable colours for what a theme leaves out. readColourTheme stores groups and colours
 * in a ColourTheme, and applyColourTheme copies them into a dialog through the fill methods, which
 * keep colours that are already set. completeWithFallbacks changes the theme itself, so it affects
 * only dialogs coloured afterwards. These steps share 0xffffff as the marker of an unset colour.
 */
#include "engine/description/ColourTheme.h"

#include "engine/description/Colours.h"
#include "engine/description/DialogDesc.h"
#include "engine/procedures/InstallExchangeInfo.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"

#include <cmath>
#include <cstring>

// The position of each name must match its value in ColourTheme::Index, because indexOf returns
// the array position and readColourTheme stores the colour there: "LinkButtons" is found at 5, the
// value of kLinkButtons.
const char *const ColourTheme::kColourNames[kColourCount] = {
    "DialogBackground",
    "DialogForeground",
    "ListBackground",
    "InputBoxBackground",
    "InputBoxText",
    "LinkButtons",
    "ButtonsBackground",
    "ButtonsText",
    "ActiveButtonsBackground",
    "ActiveButtonsText",
    "ActiveText",
    "InactiveText",
    "HighlightedText",
    "ProgressBarForeground",
    "ProgressBarBackground",
    "FieldForeground",
    "FieldBackground",
    "InvalidFieldForeground",
    "InvalidFieldBackground",
    "StaticElements",
    "DefaultButtonBackground",
    "DefaultButtonText",
    "DefaultActiveButtonBackground",
    "DefaultActiveButtonText",
    "CheckBoxTextOff",
    "CheckBoxTextOn",
    "CheckBoxPadOff",
    "CheckBoxPadOn",
    "CheckBoxPadHovered",
    "CheckBoxCheckMark",
};

namespace {

// The marker is white with a zero top byte. A colour stored as plain 0xffffff therefore counts as
// unset, while opaque white, 0xFFFFFFFF, counts as set.
const int kUnset = static_cast<int>(kUnsetColour);

// Indexes of the user-interface settings.
enum : int { kUIDialogButtonsVersion = 1, kUICheckBoxVersion = 3, kUIRadioButtonVersion = 5 };

const int kTitleBarStyles = ButtonDesc::kStyleExit | ButtonDesc::kStyleIconize | ButtonDesc::kStyleBack;

// When `value` is itself the marker the target stays unset, so callers can pass theme colours
// without checking them.
void fill(int &target, int value) {
  if (target == kUnset)
    target = value;
}

// The prefix has six characters, which is why the group is looked up at text + 6: "group:Accent"
// gives "Accent".
bool startsWithGroup(const char *text) { return _strnicmp(text, "Group:", 6) == 0; }

} // namespace

int ColourTheme::indexOf(const char *name) {
  if (!name)
    return -1;
  for (int i = 0; i < kColourCount; ++i)
    if (_stricmp(kColourNames[i], name) == 0)
      return i;
  return -1;
}

int ColourTheme::colourAt(int index) const { return index >= 0 && index < kColourCount ? colours[index] : kUnset; }

int ColourTheme::resolveColour(const char *colour, const char *alpha) const {
  if (!colour)
    return kUnset;
  // `alpha` plays no part for a group, whose colour is taken as it was stored.
  if (startsWithGroup(colour))
    return groups.valueOf(colour + 6, kUnset);
  return static_cast<int>(parseColour(colour, alpha));
}

void ColourTheme::fillDialog(ColourPair &pair) const {
  fill(pair.background, colours[kDialogBackground]);
  fill(pair.foreground, colours[kDialogForeground]);
}

void ColourTheme::fillElement(int kind, ColourPair &pair, int dialogBackground) const {
  switch (kind) {
  case kElementText:
    fill(pair.foreground, colours[kActiveText]);
    fill(pair.background, dialogBackground);
    break;
  case kElementImage:
  case kElementSlideShow:
    fill(pair.background, dialogBackground);
    break;
  case kElementHLine:
  case kElementBorder:
    fill(pair.foreground, colours[kStaticElements]);
    break;
  case kElementRichEditText:
  case kElementTaskLB:
  case kElementHtmlEditText:
  case kElementPlainEditText:
    fill(pair.background, colours[kListBackground]);
    break;
  case kElementProgress:
    fill(pair.foreground, colours[kProgressBarForeground]);
    fill(pair.background, colours[kProgressBarBackground]);
    break;
  case kElementList:
    fill(pair.foreground, colours[kActiveText]);
    fill(pair.background, colours[kListBackground]);
    break;
  // Other kinds get nothing from the theme and keep their unset colours.
  default:
    break;
  }
}

// The style decides what the pairs mean. With checkBoxStyle, pairs[2] holds two separate colours,
// the hovered pad as foreground and the check mark as background, and pairs[3] is left alone.
// Otherwise the pairs stand for the field, its input box, its button and the invalid state.
void ColourTheme::fillField(ColourPair pairs[4], bool checkBoxStyle, const ColourPair &dialog) const {
  if (checkBoxStyle) {
    fill(pairs[0].foreground, colours[kCheckBoxTextOff]);
    fill(pairs[0].background, colours[kCheckBoxPadOff]);
    fill(pairs[1].foreground, colours[kCheckBoxTextOn]);
    fill(pairs[1].background, colours[kCheckBoxPadOn]);
    fill(pairs[2].foreground, colours[kCheckBoxPadHovered]);
    fill(pairs[2].background, colours[kCheckBoxCheckMark]);
    return;
  }
  fill(pairs[0].foreground, colours[kFieldForeground] != kUnset ? dialog.foreground : colours[kActiveText]);
  // Without a theme colour the field takes the dialog's background, so the dialog's own pair has
  // to be filled beforehand.
  fill(pairs[0].background, colours[kFieldBackground] != kUnset ? colours[kFieldBackground] : dialog.background);
  fill(pairs[1].background, colours[kInputBoxBackground]);
  fill(pairs[1].foreground, colours[kInputBoxText]);
  fill(pairs[2].background, colours[kButtonsBackground]);
  fill(pairs[2].foreground, colours[kButtonsText]);
  fill(pairs[3].background, colours[kInvalidFieldBackground]);
  fill(pairs[3].foreground, colours[kInvalidFieldForeground]);
}

void ColourTheme::fillButton(ColourPair pairs[2], int flags, int style, bool dialogButtonsVersion1) const {
  ColourPair &normal = pairs[0];
  ColourPair &active = pairs[1];
  // This style has separate colours for the default button and no fallback from the active pair to
  // the normal one: what the theme leaves unset stays unset.
  if (dialogButtonsVersion1) {
    bool isDefault = (flags & ButtonDesc::kDefault) != 0;
    // A link is drawn on the page in the link colour, a title-bar glyph on the page in the text's.
    fill(normal.foreground, (flags & ButtonDesc::kLinkStyle) ? colours[kLinkButtons]
                            : (style & kTitleBarStyles)      ? colours[kActiveText]
                                                             : colours[isDefault ? kDefaultButtonText : kButtonsText]);
    if (normal.background == kUnset)
      normal.background = (style & kTitleBarStyles)
                              ? colours[kInactiveText]
                              : colours[isDefault ? kDefaultButtonBackground : kButtonsBackground];
    fill(active.foreground, colours[isDefault ? kDefaultActiveButtonText : kActiveButtonsText]);
    fill(active.background, colours[isDefault ? kDefaultActiveButtonBackground : kActiveButtonsBackground]);
    return;
  }
  fill(normal.foreground, colours[(flags & ButtonDesc::kLinkStyle) ? kLinkButtons : kButtonsText]);
  fill(normal.background, colours[kButtonsBackground]);
  // The normal pair must be filled first, because an active colour missing from the theme is
  // copied from it. A button described with red text thus stays red when active, unless the theme
  // or the button gives an active text colour.
  fill(active.foreground, colours[kActiveButtonsText] != kUnset ? colours[kActiveButtonsText] : normal.foreground);
  fill(active.background,
       colours[kActiveButtonsBackground] != kUnset ? colours[kActiveButtonsBackground] : normal.background);
}

namespace {

double linearChannel(int value) {
  // The mask lets luminance pass a shifted colour, and it drops the sign bits that come in when a
  // colour with its top byte set is shifted right. The result runs from 0 to 1.
  double c = (value & 0xFF) / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Red is the lowest byte, so it is the unshifted channel. The three weights add up to 1, which
// puts black at 0 and white at 1.
double luminance(int colour) {
  return 0.2126 * linearChannel(colour) + 0.7152 * linearChannel(colour >> 8) + 0.0722 * linearChannel(colour >> 16);
}

// The colour a t of the way from a to b, opaque.
int mixColours(int a, int b, double t) {
  int out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double channel = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
    // Adding 0.5 before the cast rounds to the nearest value: black mixed with white at 0.45 gives
    // 114.75 per channel, stored as 115.
    out |= (static_cast<int>(channel + 0.5) & 0xFF) << shift;
  }
  // With the top byte set, a mix that comes out white cannot be mistaken for the unset marker.
  return static_cast<int>(static_cast<unsigned>(out) | 0xFF000000u);
}

const int kOpaqueBlack = static_cast<int>(0xFF000000u);
const int kOpaqueWhite = static_cast<int>(0xFFFFFFFFu);

} // namespace

// The lighter colour is always the dividend, so the order of the arguments does not matter, and
// the 0.05 keeps the divisor above zero. Black and white give 1.05 / 0.05 = 21; equal colours give
// 1.
double colourContrast(int a, int b) {
  double la = luminance(a), lb = luminance(b);
  return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

int readableColour(int background, int preferred, double ratio) {
  // A colour that already reads well keeps its channels and only has its top byte set.
  if (colourContrast(background, preferred) >= ratio)
    return static_cast<int>(static_cast<unsigned>(preferred) | 0xFF000000u);
  // Towards the end that stands further from the background.
  const int end = colourContrast(background, kOpaqueBlack) >= colourContrast(background, kOpaqueWhite) ? kOpaqueBlack
                                                                                                       : kOpaqueWhite;
  // Each step goes a twentieth of the way, so the first hit stays close to the preferred colour,
  // and step 20 is `end` itself. A background's contrasts with black and with white multiply to
  // 21, so the larger is at least about 4.58. The ratios 4.5 and 3 used below can therefore be
  // reached; for a higher ratio the returned `end` may fall short.
  for (int step = 1; step <= 20; ++step) {
    int moved = mixColours(preferred, end, step / 20.0);
    if (colourContrast(background, moved) >= ratio)
      return moved;
  }
  return end;
}

// The order of the fills matters: later values are derived from entries that earlier fills have
// completed, and a line moved up could work from the unset marker instead. Colours the theme
// already has are kept even where their contrast is below the ratio.
void ColourTheme::completeWithFallbacks(int pageBackground, int pageForeground) {
  const double kText = 4.5;
  const double kShape = 3.0;
  auto isSet = [](int colour) { return static_cast<unsigned>(colour) != kUnsetColour; };
  auto fill = [&](int index, int value) {
    if (!isSet(colours[index]))
      colours[index] = value;
  };
  const int background = isSet(colours[kDialogBackground]) ? colours[kDialogBackground]
                         : isSet(pageBackground)           ? pageBackground
                                                           : kOpaqueWhite;
  fill(kDialogBackground, background);
  // Active text and dialog text stand in for each other here, so a theme that sets only one of
  // them has the other derived from it.
  const int text = isSet(colours[kActiveText])         ? colours[kActiveText]
                   : isSet(colours[kDialogForeground]) ? colours[kDialogForeground]
                   : isSet(pageForeground)             ? pageForeground
                                                       : kOpaqueBlack;
  fill(kDialogForeground, readableColour(background, text, kText));
  fill(kActiveText, readableColour(background, colours[kDialogForeground], kText));
  // Nearly halfway to the background, yet held to the text ratio. Black text on white gives 115
  // per channel with a contrast of about 4.7, so the mix is used unchanged.
  fill(kInactiveText, readableColour(background, mixColours(colours[kActiveText], background, 0.45), kText));
  fill(kListBackground, background);
  fill(kInputBoxBackground, background);
  fill(kInputBoxText, readableColour(colours[kInputBoxBackground], colours[kActiveText], kText));
  // A link is blue where blue reads, else the text's colour.
  fill(kLinkButtons, readableColour(background, static_cast<int>(0xFFC05A00u), kText));
  fill(kHighlightedText, readableColour(background, colours[kLinkButtons], kText));
  // Buttons in the link's colour, their text in the page's background.
  fill(kButtonsBackground, readableColour(background, colours[kLinkButtons], kShape));
  // Measured against the button and not the page, because that is what the text is drawn on. The
  // button's background must therefore be settled first.
  fill(kButtonsText, readableColour(colours[kButtonsBackground], background, kText));
  // A fifth of the text colour is mixed in to set the active button apart from the normal one; the
  // result must still stand out from the page.
  fill(kActiveButtonsBackground,
       readableColour(background, mixColours(colours[kButtonsBackground], colours[kButtonsText], 0.2), kShape));
  fill(kActiveButtonsText, readableColour(colours[kActiveButtonsBackground], colours[kButtonsText], kText));
  fill(kDefaultButtonBackground, colours[kButtonsBackground]);
  fill(kDefaultButtonText, readableColour(colours[kDefaultButtonBackground], colours[kButtonsText], kText));
  fill(kDefaultActiveButtonBackground, colours[kActiveButtonsBackground]);
  fill(kDefaultActiveButtonText,
       readableColour(colours[kDefaultActiveButtonBackground], colours[kActiveButtonsText], kText));
  fill(kProgressBarForeground, readableColour(background, colours[kButtonsBackground], kShape));
  // A light tint of the page: a white page with black text gives 255 * 0.88 = 224.4, stored as 224
  // per channel.
  fill(kProgressBarBackground, mixColours(background, colours[kActiveText], 0.12));
  fill(kFieldBackground, colours[kInputBoxBackground]);
  fill(kFieldForeground, readableColour(colours[kFieldBackground], colours[kInputBoxText], kText));
  fill(kInvalidFieldBackground, colours[kFieldBackground]);
  fill(kInvalidFieldForeground, readableColour(colours[kInvalidFieldBackground], static_cast<int>(0xFF0000C0u), kText));
  fill(kStaticElements, readableColour(background, mixColours(colours[kActiveText], background, 0.5), kShape));
  fill(kCheckBoxTextOff, readableColour(background, colours[kActiveText], kText));
  fill(kCheckBoxTextOn, readableColour(background, colours[kCheckBoxTextOff], kText));
  // The owner-drawn toggles lay their label on the pad colour of their state.
  fill(kCheckBoxPadOff, background);
  fill(kCheckBoxPadOn, readableColour(background, colours[kButtonsBackground], kShape));
  fill(kCheckBoxPadHovered, readableColour(background, mixColours(colours[kCheckBoxPadOn], background, 0.3), kShape));
  // Measured against the checked pad, so kCheckBoxPadOn has to be filled before this line.
  fill(kCheckBoxCheckMark, readableColour(colours[kCheckBoxPadOn], colours[kButtonsText], kShape));
}

// The applying elements all write into the same theme, so one found later overrides an earlier one
// colour by colour and leaves the others standing.
bool readColourTheme(ColourTheme &theme, const PXML &description, InstallExchangeInfo &conditions, PConsole &log) {
  bool applied = false;
  for (int element = description.FindTag("ColourTheme", -1); element >= 0;
       element = description.FindTag("ColourTheme", element)) {
    if (conditions.evaluateCondition(description.GetAttribute(element, "Condition")) <= 0)
      continue;
    // Set as soon as a condition holds, so the result is true even for an element that yields no
    // usable colour.
    applied = true;
    DynArray<int> children;
    description.GetChildren(element, children);
    // Groups first, so that every colour of the theme can name any of its groups.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < children.count; ++i) {
        int child = children.items[i];
        const XmlTag *tag = description.tagAt(child);
        bool isGroup = _stricmp(tag->name, "CustomGroup") == 0;
        // Pass 0 takes the groups and pass 1 the colours. A group that refers to another group
        // sees only those already stored, so the one it names must come earlier.
        if (isGroup != (pass == 0))
          continue;
        if (conditions.evaluateCondition(description.GetAttribute(child, "Condition")) <= 0)
          continue;
        // An empty tag is passed over and does not reset a colour that an earlier element stored.
        if (!tag->text || !*tag->text)
          continue;
        const char *opacity = description.GetAttribute(child, "Opacity");
        // An unknown group gives the unset marker, which is then stored like any other colour.
        // Opacity is used only for a colour that is written out.
        int colour = startsWithGroup(tag->text) ? theme.groups.valueOf(tag->text + 6, kUnset)
                                                : static_cast<int>(parseColour(tag->text, opacity));
        if (isGroup) {
          const char *groupName = description.GetAttribute(child, "Name");
          if (!groupName || !*groupName) {
            log.Print("WARNING: Theme custom group tag is missing 'Name' attribute!");
            continue;
          }
          // The value is also written through the returned position, so the later of two groups
          // with the same name wins even if the insertion keeps an existing entry.
          StringIntHashMap::Position at = theme.groups.insert(groupName, &colour);
          at.table->buckets[at.bucket].value = colour;
          continue;
        }
        int index = ColourTheme::indexOf(tag->name);
        if (index < 0) {
          log.Print("WARNING: Colour theme tag is not supported by installer: \"%s\"", tag->name);
          continue;
        }
        theme.colours[index] = colour;
      }
    }
  }
  return applied;
}

// `uiConfiguration` must have at least six entries, since index 5 is read even for a dialog
// without fields.
void applyColourTheme(const ColourTheme &theme, const int *uiConfiguration, DialogDesc &dialog) {
  // This comes first because the elements and fields below fall back on the dialog's own colours.
  theme.fillDialog(dialog.colours);
  // A sub-dialog is filled from the theme and not from its parent, so colours described only for
  // the parent do not pass down to it.
  if (dialog.specialFlags & DialogDesc::kHasSubDialogs)
    for (int i = 0; i < dialog.subDialogs.count; ++i)
      applyColourTheme(theme, uiConfiguration, dialog.subDialogs.items[i]);
  for (int i = 0; i < dialog.elements.count; ++i) {
    DialogElementDesc &element = dialog.elements.items[i];
    theme.fillElement(element.kind, element.layout.colours[0], dialog.colours.background);
  }
  const bool checkBoxVersion1 = uiConfiguration[kUICheckBoxVersion] == 1;
  const bool radioButtonVersion1 = uiConfiguration[kUIRadioButtonVersion] == 1;
  for (int i = 0; i < dialog.fields.count; ++i) {
    DialogFieldDesc &field = dialog.fields.items[i];
    // The kind and its own setting must both agree: a check box keeps the ordinary field colours
    // when only the radio-button setting is 1.
    bool checkBoxStyle =
        (field.kind == kFieldCheckBox && checkBoxVersion1) || (field.kind == kFieldRadioButtons && radioButtonVersion1);
    theme.fillField(field.layout.colours, checkBoxStyle, dialog.colours);
  }
  const bool buttonsVersion1 = uiConfiguration[kUIDialogButtonsVersion] == 1;
  for (int i = 0; i < dialog.buttons.count; ++i) {
    ButtonDesc &button = dialog.buttons.items[i];
    theme.fillButton(button.layout.colours, button.flags, button.layout.style, buttonsVersion1);
  }
}

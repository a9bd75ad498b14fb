#pragma once

#include "engine/description/ColourPair.h"
#include "foundation/HashTable.h"

class InstallExchangeInfo;
class PConsole;
class PXML;
struct DialogDesc;

// The theme colours by index (0xffffff unset) and the custom colour groups by name.
struct ColourTheme {
  static constexpr int kColourCount = 30;
  // Indexes of the theme colours; the order is the front ends' interface.
  enum Index : int {
    kDialogBackground = 0,
    kDialogForeground,
    kListBackground,
    kInputBoxBackground,
    kInputBoxText,
    kLinkButtons,
    kButtonsBackground,
    kButtonsText,
    kActiveButtonsBackground,
    kActiveButtonsText,
    kActiveText,
    kInactiveText,
    kHighlightedText,
    kProgressBarForeground,
    kProgressBarBackground,
    kFieldForeground,
    kFieldBackground,
    kInvalidFieldForeground,
    kInvalidFieldBackground,
    kStaticElements,
    kDefaultButtonBackground,
    kDefaultButtonText,
    kDefaultActiveButtonBackground,
    kDefaultActiveButtonText,
    kCheckBoxTextOff,
    kCheckBoxTextOn,
    kCheckBoxPadOff,
    kCheckBoxPadOn,
    kCheckBoxPadHovered,
    kCheckBoxCheckMark,
  };
  // The element names of the theme colours, by index.
  static const char *const kColourNames[kColourCount];

  ColourTheme() {
    for (int &colour : colours)
      colour = static_cast<int>(kUnsetColour);
  }

  // Index of a theme colour name (letter case ignored), or -1.
  static int indexOf(const char *name);
  // The colour at the index, 0xffffff outside 0 .. 29.
  int colourAt(int index) const;
  // One colour attribute: null gives 0xffffff; "Group:" (any case) and a name gives that
  // group's colour or 0xffffff; any other text goes through parseColour.
  int resolveColour(const char *colour, const char *alpha) const;

  // Fills of the unset colours of one description record; a colour is changed only while it is
  // 0xffffff, and an unset theme colour leaves it unset.
  void fillDialog(ColourPair &colours) const;
  // The first colour pair of a page element of that kind over the dialog's background.
  void fillElement(int kind, ColourPair &colours, int dialogBackground) const;
  // The four colour pairs of a field; checkBoxStyle selects the check-box colours.
  void fillField(ColourPair colours[4], bool checkBoxStyle, const ColourPair &dialog) const;
  // The normal and active colour pairs of a button by its flags and style bits.
  void fillButton(ColourPair colours[2], int flags, int style, bool dialogButtonsVersion1) const;

  // Gives every theme colour that the description left unset a value derived from the page's
  // own background and text colours (each 0xffffff when the page has none: white and a readable
  // text colour), so that no control is drawn in the unset marker's white: texts stand at a
  // contrast of at least 4.5:1 against what they are drawn on, lines and boxes at 3:1.
  void completeWithFallbacks(int pageBackground, int pageForeground);

  int colours[kColourCount];
  StringIntHashMap groups;
};

// The contrast ratio of two colours (1 to 21) by their relative luminance; alpha is ignored.
double colourContrast(int a, int b);
// The preferred colour when it stands at least at the ratio against the background, else that
// colour moved towards black or white (whichever reaches the ratio) until it does; opaque.
int readableColour(int background, int preferred, double ratio);

// Reads into the theme the description's ColourTheme elements whose condition holds (their
// custom groups first), the conditions evaluated by `conditions`; warnings go to the log. True
// when one did. Installer offers it.
bool readColourTheme(ColourTheme &theme, const PXML &description, InstallExchangeInfo &conditions, PConsole &log);
// Fills the unset colours of the dialog, its sub-dialogs, elements, fields and buttons from the
// theme; the user-interface settings choose the check-box and button styles. Installer offers it.
void applyColourTheme(const ColourTheme &theme, const int *uiConfiguration, DialogDesc &dialog);

// Text elements: labels from the description, and documents from the payload as HTML, RTF,
// plain text or the installer's mark-up.
#include "gui/MainFrame.h"

#include "console/QGMParser.h"
#include "console/QGMTranslator.h"
#include "console/RichEditTranslator.h"
#include "console/RtfTextConverter.h"
#include "console/TextTranslator.h"
#include "engine/Installer.h"
#include "engine/description/DialogElementDesc.h"
#include "engine/payload/AliasData.h"
#include "foundation/PConsole.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextUtils.h"
#include "gui/FrontEndBlocks.h"
#include "gui/ScreenScale.h"
#include "gui/TextStyle.h"
#include "gui/WxGUI.h"

#include <wx/html/htmlwin.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

wxColour opaqueColour(uint32_t value) {
  return wxColour(static_cast<unsigned char>(value & 0xff), static_cast<unsigned char>((value >> 8) & 0xff),
                  static_cast<unsigned char>((value >> 16) & 0xff));
}

int defaultGuiPointSize() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize(); }

// The document of a document element: its condition holds now and its alias reads. The text is
// NUL-terminated; false when there is nothing to show.
bool readDocument(Installer *installer, const DialogElementDesc *desc, std::string &document) {
  // A null installer ends here, so the builders that call this use installer unchecked once it has
  // returned true.
  if (!installer || !desc->text)
    return false;
  // The condition is tested before the payload is read. An element whose condition is 0 at this
  // moment gets no control at all, rather than a hidden one.
  if (installer->evaluateCondition(desc->condition) == 0)
    return false;
  AliasData data;
  ErrorRef error = installer->GetAliasData(desc->text, data);
  if (error || !data.data)
    return false;
  // The bytes are copied, so the document does not depend on data after the return. An alias of
  // size 0 with a data pointer still counts as read and gives an empty document.
  document.assign(reinterpret_cast<const char *>(data.data), static_cast<size_t>(data.size));
  return true;
}

// Parses mark-up with the settings of the document elements. False when it does not parse: the
// caller then shows the raw text, and a warning goes to the debug log.
bool parseMarkup(QGMParser &parser, const char *text, Installer *installer, const DialogElementDesc *desc) {
  // Failure is told by status.errors alone. The parser keeps the parsed document for the caller's
  // translate call, so it belongs to the caller.
  QGMParseStatus status;
  parser.parse(status, text);
  if (!status.errors)
    return true;
  if (installer && installer->log)
    installer->log->Print("WARNING: The mark-up text '%s' of element %s does not parse (errors 0x%x at line %d); "
                          "it is shown as written",
                          desc->text ? desc->text : "", desc->name, status.errors, static_cast<int>(status.line));
  return false;
}

QGMParserOptions markupOptions() {
  // The HTML, rich text and plain text builders all parse with these options, so one document
  // nests its lists alike in each.
  QGMParserOptions options;
  // A list right under a paragraph is a list of its own.
  options.flags = kMarkupLetterItems;
  options.spacesPerLevel = 4;
  options.joinCharacter = ' ';
  options.debugDump = nullptr;
  return options;
}

// The raw text as an HTML page that shows it as written.
std::string rawTextPage(const std::string &text) {
  std::string page = "<html><body><p>";
  // Escaping goes character by character over the source, so the ampersand of an escape just added
  // is not escaped again.
  for (char c : text) {
    switch (c) {
    case '&':
      page += "&amp;";
      break;
    case '<':
      page += "&lt;";
      break;
    case '>':
      page += "&gt;";
      break;
    // Dropped because the line feed already makes the break: CR LF gives one break, not two.
    case '\r':
      break;
    case '\n':
      page += "<br>";
      break;
    default:
      page += c;
    }
  }
  page += "</p></body></html>";
  return page;
}

std::string withoutCarriageReturns(std::string text) {
  // removeChar works on the text in place, so it gets a writable copy with its own terminator. The
  // result is read back up to the first NUL.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  removeChar(buffer.data(), '\r', -1);
  return buffer.data();
}

// The panel of a label: the keyboard's focus passes it by, as it shows no sign of having it.
class TextHolder : public wxPanel {
public:
  TextHolder(wxWindow *parent, int id, const wxPoint &position, const wxSize &size)
      : wxPanel(parent, id, position, size, wxBORDER_NONE, "panel") {}
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

} // namespace

// Returns true only when the installer started the address without an error; a null installer or
// an empty address returns false without a log line.
bool openDocumentLink(const char *address, Installer *installer) {
  if (!installer || !address || !*address)
    return false;
  // The installer's own document start: its rule on what may open, and no elevated browser.
  ErrorRef error;
  installer->runProgram(error, address, nullptr, 1, nullptr, nullptr, 100, nullptr, nullptr);
  if (!error)
    return true;
  // The error text can repeat the address, so both go through maskPasswordValues before they reach
  // the log.
  if (installer->log)
    installer->log->Print("ERROR: The link \"%s\" was not opened: %s", installer->maskPasswordValues(address).c_str(),
                          installer->maskPasswordValues(errorChainToString(error).c_str()).c_str());
  return false;
}

// Makes a borderless holder with the label inside and returns the holder, which carries the
// element's id, position and size. Empty text gives no control.
wxWindow *MainFrame::createTextElement(const DialogElementDesc *desc, int id, const wxPoint &position,
                                       const wxSize &size) {
  if (!desc->text || !desc->text[0])
    return nullptr;
  SharedString expanded;
  if (installer)
    installer->expandVariables(desc->text, expanded, false);
  StringBuilder label(1024);
  CharSet shown = CharSet::printable();
  shown.add('\n');
  // Without an expanded text, as when there is no installer, the description's text is shown with
  // its variables unexpanded.
  label.appendFiltered(expanded.c_str() ? expanded.c_str() : desc->text, shown, '\0');

  auto *holder = new TextHolder(panel, id, position, size);
  holder->Hide();
  long alignment = 0;
  bool bold = false, italics = false;
  DynArray<SharedString> words;
  // The words are compared without regard to case, unknown ones are skipped, and the last
  // alignment word wins: center;right gives right.
  splitString(desc->details, ';', words, 0);
  for (int i = 0; i < words.count; ++i) {
    const char *word = words.items[i].c_str();
    if (!word)
      continue;
    if (_stricmp(word, "center") == 0)
      alignment = wxALIGN_CENTRE_HORIZONTAL;
    else if (_stricmp(word, "right") == 0)
      alignment = wxALIGN_RIGHT;
    else if (_stricmp(word, "bold") == 0)
      bold = true;
    else if (_stricmp(word, "italics") == 0)
      italics = true;
  }
  auto *text = new wxStaticText(holder, wxID_ANY, wxString::FromUTF8(label.c_str()), wxDefaultPosition, size, alignment,
                                "staticText");
  bindDragHandlers(text);
  wxFont font;
  // Either word keeps the label's own font and size; the layout's fontSize and fontWeight count
  // only when neither is given.
  if (bold || italics) {
    font = text->GetFont();
    if (bold)
      font.SetWeight(wxFONTWEIGHT_BOLD);
    if (italics)
      font.SetStyle(wxFONTSTYLE_ITALIC);
  } else {
    font = makeFont(desc->layout.fontSize, desc->layout.fontWeight, holder);
  }
  text->SetOwnFont(font);
  // createElement colours only the holder, and a SetOwn colour does not pass to children, so the
  // label gets its foreground here.
  const uint32_t foreground = desc->layout.colours[0].foreground;
  if (installer && installer->usesCustomColours() && foreground != 0xffffff)
    text->SetOwnForegroundColour(opaqueColour(foreground));
  return holder;
}

// Gets the page text in one of four ways: translated mark-up, mark-up shown raw when it does not
// parse, HTML wrapped in the theme colour, or HTML as it stands. The font sizes and the page are
// then set alike for all of them.
wxWindow *MainFrame::createHtmlText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                    const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *window =
      new wxCustomHtmlWindow(panel, id, position, size, wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION, "htmlWindow");
  window->SetDoubleBuffered(true);
  // A link never loads into the page: web and mail addresses go to the browser, anything else
  // (a file, a program) is refused.
  Installer *owner = installer;
  // The handler keeps a plain pointer to the installer, which must outlive the window. It does not
  // call Skip, and that is what keeps the window from loading the link itself.
  window->Bind(wxEVT_HTML_LINK_CLICKED, [owner](wxHtmlLinkEvent &event) {
    (void)openDocumentLink(event.GetLinkInfo().GetHref().utf8_str().data(), owner); // it logs a failure
  });
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  const bool custom = installer->usesCustomColours();
  std::string page;
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      HTMLTranslatorSettings settings;
      settings.flags = HTMLTranslatorSettings::kHeader | HTMLTranslatorSettings::kFooter;
      settings.indentWidth = 1;
      settings.baseLevel = 2;
      settings.headingAlignment = style.hAlign;
      settings.paragraphAlignment = style.tAlign;
      settings.fillCharacter = '\t';
      settings.newlineCharacter = '\n';
      if (custom) {
        const uint32_t foreground = desc->layout.colours[0].foreground;
        settings.colourFlag = 1;
        settings.colour = foreground != 0xffffff ? foreground : installer->getThemeColour(10);
      }
      InstallerHTMLTranslator translator(settings);
      parser.translate(translator);
      page = translator.getResult();
    } else {
      page = rawTextPage(document);
    }
  } else if (custom) {
    // Puts a font tag just inside the body, so the theme colour becomes the default for the text
    // while colours set further in by the document still win.
    SharedString colour = formatHtmlColour(installer->getThemeColour(10));
    std::string open = std::string("<body><font color=\"") + (colour.c_str() ? colour.c_str() : "") + "\">";
    DynArray<StringPair> pairs;
    for (const char *tag : {"<BODY>", "<body>"}) {
      StringPair pair;
      pair.first = SharedString(tag);
      pair.second = SharedString(open.c_str());
      pairs.append(pair);
    }
    for (const char *tag : {"</BODY>", "</body>"}) {
      StringPair pair;
      pair.first = SharedString(tag);
      pair.second = SharedString("</font></body>");
      pairs.append(pair);
    }
    SharedString replaced = replaceAll(document.c_str(), pairs);
    page = replaced.c_str() ? replaced.c_str() : document;
  } else {
    page = document;
  }
  if (style.fontSize != 0) {
    // HTML knows seven font sizes; giving all of them the same value makes headings and size
    // changes show in the one size asked for.
    int sizes[7];
    for (int i = 0; i < 7; ++i)
      sizes[i] = style.fontSize;
    window->SetFonts(wxEmptyString, wxEmptyString, sizes);
  }
  // Set after the fonts, so the page is laid out once with the right sizes. FromUTF8 gives an
  // empty string for bytes that are not valid UTF-8, so documents have to be UTF-8.
  window->SetPage(wxString::FromUTF8(page.c_str()));
  return window;
}

wxWindow *MainFrame::createRichText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                    const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *control =
      new wxRichTextCtrl(panel, id, wxEmptyString, position, size,
                         wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  control->Hide();
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  // Opens a style that covers what is written after it, so it must come before any text and be
  // ended by EndFontSize at the bottom.
  if (style.fontSize != 0)
    control->BeginFontSize(style.fontSize);
  const bool custom = installer->usesCustomColours();
  const uint32_t foreground = desc->layout.colours[0].foreground;
  const uint32_t colour = foreground != 0xffffff ? foreground : installer->getThemeColour(10);
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      TextTranslatorSettings settings;
      settings.flags = TextTranslatorSettings::kIndentLists | (custom ? WxRichEditTranslator::kColour : 0);
      settings.indentWidth = 120;
      if (custom)
        settings.colour = colour;
      // This translator writes straight into the control, so there is no result to fetch
      // afterwards.
      WxRichEditTranslator translator(control, settings);
      parser.translate(translator);
    } else {
      control->WriteText(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
    }
  } else {
    wxRTFCallback callback(control);
    // Has to precede convert: setTextColour begins the colour at once, and resetStyle begins it
    // again for later text.
    if (custom)
      callback.setTextColour(opaqueColour(installer->getThemeColour(10)));
    RtfTextConverter converter;
    converter.setCallback(&callback);
    // Two outcomes are kept apart. A failed conversion or one without text is replaced by a
    // notice; a conversion that gave text but reports a problem stays on the page and is only
    // logged.
    if (!converter.convert(document.c_str(), RtfTextConverter::kCallbackStyles, 0) || !converter.producedText()) {
      installer->log->Print("WARNING: The RTF document '%s' of element %s could not be shown: %s", desc->text,
                            desc->name, converter.problem());
      callback.showDocumentNotShown();
    } else if (*converter.problem()) {
      installer->log->Print("WARNING: The RTF document '%s' of element %s is shown in part: %s", desc->text, desc->name,
                            converter.problem());
    }
  }
  if (style.fontSize != 0)
    control->EndFontSize();
  return control;
}

wxWindow *MainFrame::createPlainText(const DialogElementDesc *desc, int id, const wxPoint &position,
                                     const wxSize &size) {
  std::string document;
  if (!readDocument(installer, desc, document))
    return nullptr;
  auto *control =
      new wxTextCtrl(panel, id, wxEmptyString, position, size,
                     wxVSCROLL | wxBORDER_STATIC | wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  control->Hide();
  const TextStyle style = parseTextStyle(desc->details, defaultGuiPointSize());
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (style.fontSize != 0)
    font.SetPointSize(style.fontSize);
  control->SetOwnFont(font);
  if (style.markdown) {
    QGMParser parser(markupOptions());
    if (parseMarkup(parser, document.c_str(), installer, desc)) {
      TextTranslatorSettings settings;
      settings.flags = TextTranslatorSettings::kIndentLists;
      // The control holds plain characters only, so nesting is shown by a tab and list items by a
      // dash.
      settings.indentFill = '\t';
      settings.bullet = '-';
      settings.indentWidth = 1;
      settings.lineWidth = 0;
      InstallerPlainTextTranslator translator(settings);
      parser.translate(translator);
      control->SetValue(wxString::FromUTF8(translator.getResult()));
    } else {
      control->SetValue(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
    }
  } else {
    control->SetValue(wxString::FromUTF8(withoutCarriageReturns(document).c_str()));
  }
  // createElement leaves the foreground of this kind alone, so the theme colour set here stands.
  if (installer->usesCustomColours())
    control->SetForegroundColour(opaqueColour(installer->getThemeColour(10)));
  return control;
}

/*
 * Drives an installer or uninstaller run on a text console. The main loop shifts from page to
 * page; showing a page prints its texts and documents, then asks its fields, and before moving on
 * the answers are checked against the page's forward buttons. The installer holds the pages,
 * variables and the exit flag, which is tested after nearly every step that can block, since
 * Ctrl-C, ended input or refused answers all end the run by setting it. Documents are converted by
 * format and then share one pager. Quiet mode suppresses most output and accepts confirmations.
 */
#include "console/ConsoleUI.h"

#include "console/ConsoleFields.h"
#include "console/HtmlText.h"
#include "console/QGMParser.h"
#include "console/RtfTextConverter.h"
#include "console/TextTranslator.h"
#include "engine/description/DialogDesc.h"
#include "engine/procedures/FrontEndExchange.h"
#include "foundation/ConsoleColour.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes a page text keeps when printed.
const CharSet &printedBytes() {
  // Built once, on the first call, and shared by all later ones.
  static const CharSet set = [] {
    CharSet bytes = CharSet::printable();
    bytes |= CharSet::whitespace();
    return bytes;
  }();
  return set;
}

// A null or empty condition holds without being evaluated; otherwise any nonzero result does.
bool conditionHolds(InstallExchangeInfo &installer, const char *condition) {
  return !condition || !*condition || installer.evaluateCondition(condition) != 0;
}

// Whether some entry of the ";"-list of name=value pairs is named "QuirnMarkdown".
bool listsMarkup(const char *details) {
  DynArray<StringPair> pairs;
  splitKeyValueList(details, pairs, ";", '=', 0);
  for (int i = 0; i < pairs.count; ++i) {
    const char *name = pairs.items[i].first.c_str();
    if (name && *name && _stricmp(name, "QuirnMarkdown") == 0)
      return true;
  }
  return false;
}

// Colour escapes in messages, from QUIRN_INSTALLER_COLOR_OUTPUT at the first message.
bool colourOutput() {
  static const bool on = consoleColourFromEnvironment();
  return on;
}

} // namespace

// Colour is on unless the variable parses as zero. "%i" also reads hexadecimal and octal, so "0"
// and "0x0" turn it off, while an unset variable, "1" or a word such as "off", which does not
// parse, leaves it on.
bool consoleColourFromEnvironment() {
  SharedString value;
  if (!getEnvironmentVariableUtf8("QUIRN_INSTALLER_COLOR_OUTPUT", value) || !value.c_str())
    return true;
  int number = 0;
  return !(sscanf(value.c_str(), "%i", &number) == 1 && number == 0);
}

ConsoleUI::ConsoleUI(bool uninstallerFlag, int ignoreErrorsValue, int quietValue)
    : GenericUI(uninstallerFlag, ignoreErrorsValue), quiet(quietValue) {}

// The pager clears this builder between pages and reuses it, so its buffer is released here.
ConsoleUI::~ConsoleUI() { pagingBuilder.freeBuffer(); }

int ConsoleUI::runMainProcedure(MainProcedure procedure, MainProcedureContext *context) {
  // Texts are UTF-8. On a console the run's output code page is UTF-8 and the streams pass
  // their bytes unchanged (a text-mode stream would convert them from the ANSI code page);
  // the console gets its code page back at the end.
  DWORD mode = 0;
  // GetConsoleMode fails on a handle redirected to a file or pipe. In that case neither the code
  // page nor the stream modes are touched.
  bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  UINT codePage = console ? GetConsoleOutputCP() : 0;
  int outMode = -1, errMode = -1;
  if (console) {
    SetConsoleOutputCP(CP_UTF8);
    // What is already buffered must go out under the old translation mode before the mode changes.
    fflush(stdout);
    fflush(stderr);
    outMode = _setmode(_fileno(stdout), _O_BINARY);
    // Buffered, so that a character's bytes reach the console in one write (every prompt and
    // page is flushed).
    setvbuf(stdout, nullptr, _IOFBF, 16384);
    // Standard error is tested separately because it can be redirected while standard output is
    // not. A mode of -1 means there is nothing to restore.
    if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
      errMode = _setmode(_fileno(stderr), _O_BINARY);
  }
  int result = runResult(procedure(context));
  if (console) {
    // Flushed before anything is restored, or the remaining UTF-8 bytes would be written in the
    // old mode and shown in the old code page.
    fflush(stdout);
    fflush(stderr);
    if (outMode != -1)
      _setmode(_fileno(stdout), outMode);
    if (errMode != -1)
      _setmode(_fileno(stderr), errMode);
    if (codePage != 0)
      SetConsoleOutputCP(codePage);
  }
  return result;
}

bool ConsoleUI::readConsoleSize(int *columns, int *rows) { return getConsoleWindowSize(columns, rows); }

// Starts the dialogs and shifts forward until the installer is finished or a shift returns
// nonzero, which becomes the result. A confirmed exit returns 0; finishUI tells a cancelled run
// apart. Without an installer the result is -1.
int ConsoleUI::startUI() {
  if (!installer)
    return -1;
  // Published before the first dialog starts, so that confirmCancel already has a message and
  // state to read if Ctrl-C comes during startup.
  installer->publishAbortMessage();
  installer->startDialogs(this);
  if (installer->isExitConfirmed())
    return 0;
  int result = 0;
  while (!installer->isFinished() && result == 0) {
    DialogDesc *page = installer->getDialog(installer->getCurrentDialog(), installer->getCurrentSubDialog());
    // The wait polls every 100 ms while the condition check returns 0. A first result of 2 skips
    // the wait altogether.
    if (page && (page->specialFlags & DialogDesc::kAutomated) && installer->checkDialogCondition(this) != 2) {
      // An automated page waits for its condition. Ctrl-C ends the wait and the run: moving on
      // would enter the next page, and start its work, after the exit was confirmed.
      while (installer->checkDialogCondition(this) == 0 && !installer->isExitConfirmed())
        Sleep(100);
      if (installer->isExitConfirmed())
        return result;
    }
    // Must come before the shift: once the next page is entered, its work may have started in
    // spite of a refused answer.
    if (cancelWhenAnswersHoldNext(installer->getCurrentDialog(), installer->getCurrentSubDialog()))
      return result;
    result = installer->shiftDialogNext(this, 1);
    if (installer->isExitConfirmed())
      return result;
  }
  return result;
}

// Passes the outcome to the input provider: cancelled when exit was confirmed without errors,
// otherwise finished with the error flag. A cancelled run that also has errors is reported as
// failed.
int ConsoleUI::finishUI() {
  clearProgressLine();
  if (!inputProvider)
    return 0;
  // A cancelled run is no success, and no failure either unless something failed.
  if (installer && installer->isExitConfirmed() && !installer->hasErrors())
    inputProvider->finishCancelled();
  else
    inputProvider->finish(installer && installer->hasErrors() != 0);
  return 0;
}

// The banner belongs to dialog 0 only. Sub-dialog -1 addresses the dialog itself.
int ConsoleUI::showDialog(int dialog) {
  if (dialog == 0 && !quiet) {
    FILE *o = output();
    fprintf(o, "*******************************\n");
    fprintf(o, uninstaller ? "* Quirn Group uninstaller     *\n" : "* Quirn Group installer       *\n");
    fprintf(o, "*******************************\n");
    fflush(o);
  }
  return showSubDialog(dialog, -1);
}

// Returns to the line start, overwrites 78 columns with blanks and ends with a newline, so later
// text starts on a line of its own. It also resets progressPhase; a caller that interrupts a
// running progress display has to set it again.
void ConsoleUI::clearProgressLine() {
  if (quiet)
    return;
  progressPhase = false;
  FILE *o = output();
  fprintf(o, "\r%78s\r", "");
  fflush(o);
  fprintf(o, "\n");
}

// Prints the page's elements in order, then asks its fields. It may be called repeatedly for the
// same page: consumedElements remembers how far the output got, so a repeat continues there
// instead of printing everything again.
int ConsoleUI::showSubDialog(int dialog, int subDialog) {
  if (!installer)
    return 0;
  // A page entry: Ctrl-C answers from this page's abort message from now on.
  installer->publishAbortMessage();
  // A different page starts from its first element. The same page keeps its position.
  if (dialog != shownDialog || subDialog != shownSubDialog) {
    shownDialog = dialog;
    shownSubDialog = subDialog;
    consumedElements = 0;
  }
  DialogDesc *page = installer->getDialog(dialog, -1);
  pageHasCondition = page && static_cast<bool>(page->waitCondition);
  int count = installer->getDialogElementCount(dialog, subDialog);
  bool inProgress = progressPhase;
  // A page with a wait condition shows its texts even in quiet mode.
  bool showTexts = !quiet || pageHasCondition;
  FILE *o = output();
  for (int index = consumedElements; index < count; ++index) {
    if (installer->isExitConfirmed())
      break;
    DialogElementDesc *element = installer->getDialogElement(dialog, index, subDialog);
    if (!element)
      continue;
    bool consumed = false;
    switch (element->kind) {
    case kElementText:
      if (showTexts && conditionHolds(*installer, element->condition)) {
        // The progress line is cleared before a text is printed, and the phase is switched back on
        // afterwards, because clearing resets it.
        if (inProgress)
          clearProgressLine();
        if (element->text && *element->text) {
          SharedString expanded;
          // Variables are expanded before the filter runs, so bytes that come from their values
          // are filtered too.
          installer->expandVariables(element->text, expanded, false);
          StringBuilder text;
          text.appendFiltered(expanded.c_str(), printedBytes(), '\0');
          fprintf(o, "%s\n", text.c_str() ? text.c_str() : "");
          fflush(o);
        }
        if (inProgress)
          progressPhase = true;
        consumed = true;
      }
      break;
    case kElementRichEditText:
    case kElementHtmlEditText:
    case kElementPlainEditText: {
      bool rich = element->kind == kElementRichEditText;
      // An RTF element with an empty condition is shown and any nonzero result counts; for the
      // other two kinds the installer evaluates the condition as it stands, and the result must be
      // positive.
      bool shown = rich ? showTexts && conditionHolds(*installer, element->condition)
                        : installer->evaluateCondition(element->condition) > 0 && showTexts;
      if (!shown)
        break;
      // Every kind is shown (a licence may come in any of them): mark-up where the details name
      // it, else RTF, HTML or plain text by the element's kind.
      PayloadText kind =
          rich ? (_strnicmp(element->details, "QuirnMarkdown", 512) == 0 ? PayloadText::Markup : PayloadText::Rtf)
          : listsMarkup(element->details)         ? PayloadText::Markup
          : element->kind == kElementHtmlEditText ? PayloadText::Html
                                                  : PayloadText::Plain;
      // The pause lets the reader finish the preceding text before the document scrolls it away.
      // If the input ends here, the run is cancelled and the document is not shown.
      if (inputProvider)
        inputProvider->waitForEnter("Press Enter to continue...");
      cancelWhenInputEnded();
      if (installer->isExitConfirmed())
        break;
      if (inProgress)
        clearProgressLine();
      showPayloadText(element->text, kind);
      if (inProgress)
        progressPhase = true;
      consumed = true;
      break;
    }
    default:
      consumed = !quiet;
      break;
    }
    // The position moves past the last consumed element, so an element skipped before it because
    // its condition failed is not tried again on a repeat call.
    if (consumed)
      consumedElements = index + 1;
  }
  // Questions come after all texts, so a licence is on screen before its acceptance is asked for.
  if (!installer->isExitConfirmed())
    runConsoleFields(dialog, subDialog);
  return 0;
}

// Fetches the document stored under the alias, converts it by kind and hands the result to the
// pager. A failed lookup or missing data shows nothing.
void ConsoleUI::showPayloadText(const char *alias, PayloadText kind) {
  AliasData data;
  ErrorRef error = installer->GetAliasData(alias ? alias : "", data);
  if (error || !data.data)
    return;
  const char *text = reinterpret_cast<const char *>(data.data);
  if (kind == PayloadText::Markup) {
    showMarkupText(text);
    return;
  }
  if (kind == PayloadText::Plain || kind == PayloadText::Html) {
    std::string document(text, static_cast<size_t>(data.size));
    if (document.size() >= 2 && document[0] == '\xff' && document[1] == '\xfe') {
      // UTF-16 as Notepad saves it.
      std::wstring wide(document.size() / 2 - 1, L'\0');
      memcpy(&wide[0], document.data() + 2, wide.size() * sizeof(wchar_t));
      // The first call only measures, the extra byte leaves room for a terminator, and the second
      // call converts; resize then cuts the string to the converted length.
      std::string narrow(static_cast<size_t>(utf16ToUtf8(wide.c_str(), nullptr, 0)) + 1, '\0');
      narrow.resize(static_cast<size_t>(utf16ToUtf8(wide.c_str(), &narrow[0], static_cast<int>(narrow.size()))));
      document = narrow;
    } else if (document.compare(0, 3, "\xef\xbb\xbf") == 0) {
      document.erase(0, 3);
    }
    std::string shown = kind == PayloadText::Html ? htmlDocumentText(document.data(), document.size()) : document;
    // Only '\n' is left as the line end, which is what the pager counts.
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    StringBuilder printable;
    printable.appendFiltered(shown.c_str(), printedBytes(), '\0');
    // A final newline is added where it is missing, so the next prompt does not continue the
    // document's last line.
    if (printable.length() > 0 && printable.c_str()[printable.length() - 1] != '\n')
      printable.appendChar('\n');
    printPagedText(printable.c_str() ? printable.c_str() : "");
    return;
  }
  int columns = 80, rows = 0;
  // Without a known console width the converter works with 80 columns, that is, with 80 - 2 = 78
  // characters per line.
  if (!readConsoleSize(&columns, &rows))
    columns = 80;
  RtfTextConverter converter;
  converter.setDecoder(decodeSystemCodePageCharacter);
  // The copy puts a terminator after exactly data.size bytes.
  const std::string document(text, static_cast<size_t>(data.size));
  const char *plain = converter.convert(document.c_str(), document.size(), 2, columns - 2);
  // With no usable text the reason goes to the log and the screen gets a fixed notice, so the
  // reader knows a document was meant to appear. A problem with partial text is only logged, and
  // the text is still shown.
  if (!plain || !converter.producedText()) {
    installer->logConsole()->Print("WARNING: The RTF document '%s' could not be shown: %s", alias ? alias : "",
                                   converter.problem());
    printPagedText((std::string(kDocumentNotShown) + "\n").c_str());
    return;
  }
  if (*converter.problem())
    installer->logConsole()->Print("WARNING: The RTF document '%s' is shown in part: %s", alias ? alias : "",
                                   converter.problem());
  printPagedText(plain);
}

void ConsoleUI::showMarkupText(const char *text) {
  if (!text)
    return;
  QGMParserOptions options;
  // A list right under a paragraph is a list of its own.
  options.flags = kMarkupLetterItems;
  options.spacesPerLevel = 4;
  options.joinCharacter = ' ';
  options.debugDump = nullptr;
  QGMParser parser(options);
  QGMParseStatus status;
  parser.parse(status, text);
  if (status.errors) {
    // Shown as written rather than not at all.
    if (installer)
      installer->logConsole()->Print(
          "WARNING: Mark-up text could not be parsed (error %d at line %d); shown as written", status.errors,
          static_cast<int>(status.line));
    StringBuilder raw;
    // Unparsed text takes the same byte filter as other page texts, so control characters in it do
    // not reach the console.
    raw.appendFiltered(text, printedBytes(), '\0');
    if (raw.length() > 0 && raw.c_str()[raw.length() - 1] != '\n')
      raw.appendChar('\n');
    printPagedText(raw.c_str());
    return;
  }
  int columns = 0, rows = 0;
  TextTranslatorSettings settings;
  settings.flags =
      TextTranslatorSettings::kIndentLists | TextTranslatorSettings::kWordWrap | TextTranslatorSettings::kCollectGroups;
  settings.indentFill = ' ';
  settings.bullet = '-';
  settings.indentWidth = 2;
  // Lines are at least 80 wide: a 120-column console gives 118, while 80 columns or an unknown
  // size give 80.
  settings.lineWidth = readConsoleSize(&columns, &rows) && columns - 2 > 80 ? columns - 2 : 80;
  InstallerPlainTextTranslator translator(settings);
  parser.translate(translator);
  printPagedText(translator.getResult());
}

// Prints the text page by page and waits for Enter between pages. Characters collect in
// pagingBuilder and go out when a page is full or the text ends. Only newlines are counted, so a
// long line that the console wraps counts as one.
void ConsoleUI::printPagedText(const char *text) {
  if (!installer || installer->isExitConfirmed() || !text)
    return;
  FILE *o = output();
  int columns = 0, rows = 0;
  // The page height is rows - 2, so 2 rows or fewer would make it zero or negative and break the
  // modulo below. Such a text is printed in one piece.
  if (!readConsoleSize(&columns, &rows) || rows <= 2) {
    fprintf(o, "%s", text);
    fflush(o);
    return;
  }
  int pageHeight = rows - 2;
  pagingBuilder.clear();
  bool paging = !quiet;
  bool pausedAtEnd = false;
  int lines = 0;
  for (const char *c = text; *c; ++c) {
    pagingBuilder.appendChar(*c);
    pausedAtEnd = false;
    if (*c != '\n' || !paging)
      continue;
    if (++lines % pageHeight != 0)
      continue;
    fprintf(o, "%s", pagingBuilder.c_str() ? pagingBuilder.c_str() : "");
    pagingBuilder.clear();
    if (inputProvider)
      inputProvider->waitForEnter("\nPress ENTER for the next page...");
    cancelWhenInputEnded();
    fprintf(o, "\n\n\n");
    fflush(o);
    pausedAtEnd = true;
    // The window may have been resized or lost during the pause, so the size is read again.
    // Without a usable one the rest is appended whole and paging stops.
    if (!readConsoleSize(&columns, &rows) || rows <= 2) {
      pagingBuilder.append(c + 1);
      paging = false;
      pausedAtEnd = false;
      break;
    }
    pageHeight = rows - 2;
    if (installer->isExitConfirmed())
      return;
  }
  fprintf(o, "%s", pagingBuilder.c_str() ? pagingBuilder.c_str() : "");
  pagingBuilder.clear();
  // The reader gets one last pause, unless the last page ended right at the end of the text.
  if (paging && !pausedAtEnd && inputProvider)
    inputProvider->waitForEnter("\nPress ENTER for the next page...");
  fflush(o);
}

// Asks the page's fields in order. Conditions are evaluated as each field runs, so an earlier
// answer, or a trigger it set off, can show or hide a later question. Returns -1 without an input
// provider or installer, otherwise 0.
int ConsoleUI::runConsoleFields(int dialog, int subDialog) {
  if (!inputProvider || !installer)
    return -1;
  int count = installer->getDialogFieldCount(dialog, subDialog);
  for (int index = 0; index < count; ++index) {
    if (installer->isExitConfirmed())
      break;
    DialogFieldDesc *field = installer->getDialogField(dialog, index, subDialog);
    if (!field || field->kind == 0)
      continue;
    std::unique_ptr<ConsoleInterface::ConsoleField> form = ConsoleInterface::makeConsoleField(field->kind);
    if (!form)
      continue;
    // The description may change while triggers run; the field asks from its own copy.
    DialogFieldDesc copy = *field;
    int asked = form->run(copy, *inputProvider, *installer);
    // Checked before the triggers: a form returns 1 even for an aborted question, and without this
    // exit test triggers would run on a value nobody gave.
    cancelWhenInputEnded();
    if (installer->isExitConfirmed())
      break;
    if (asked != 0 && (installer->getVariableUsage(copy.variable, dialog, subDialog) & 2) != 0)
      installer->executeTriggers(this, 2, dialog, subDialog);
  }
  return 0;
}

// Called after every place that waits for input. The test for a confirmed exit keeps the message
// from appearing twice and leaves an earlier cancellation as it is.
void ConsoleUI::cancelWhenInputEnded() {
  if (!inputProvider || !installer || !inputProvider->hasEnded() || installer->isExitConfirmed())
    return;
  // No answer can come any more; what was not answered must not be taken as an answer.
  const char *reason = "Standard input ended before every question was answered";
  installer->logConsole()->Print("ERROR: %s; the run is cancelled", reason);
  fprintf(output(), "\n[END OF INPUT] %s. Aborting %s...\n", reason, uninstaller ? "uninstallation" : "installation");
  fflush(output());
  installer->confirmExit();
}

// Ends the run when the page's answers keep every forward button disabled, as a window would by
// greying it out. For example, a checkbox stores 0 in a variable and the only forward button's
// enable condition names that variable and fails: the button is held and the run is cancelled.
// Returns true only if it cancelled.
bool ConsoleUI::cancelWhenAnswersHoldNext(int dialog, int subDialog) {
  if (!installer || installer->isExitConfirmed() || dialog < 0)
    return false;
  // The variables the page's questions set.
  std::vector<std::string> asked;
  int fields = installer->getDialogFieldCount(dialog, subDialog);
  for (int index = 0; index < fields; ++index) {
    DialogFieldDesc *field = installer->getDialogField(dialog, index, subDialog);
    // The form is created just to learn whether the kind has one; it is destroyed at once. Hidden
    // fields and kinds without a console form ask nothing, so they cannot hold a button.
    if (field && field->variable[0] && ConsoleInterface::makeConsoleField(field->kind) &&
        conditionHolds(*installer, field->condition))
      asked.push_back(field->variable);
  }
  if (asked.empty())
    return false;
  // The page's buttons forward, of the dialog and of the sub-dialog shown: the page is left when
  // one of them is enabled, or when none is disabled by an answer (a condition the console
  // cannot meet otherwise is the graphical window's).
  const ButtonDesc *held = nullptr;
  for (int level : {-1, subDialog}) {
    int buttons = installer->getDialogButtonCount(dialog, level);
    for (int index = 0; index < buttons; ++index) {
      const ButtonDesc *button = installer->getDialogButton(dialog, index, level);
      // Buttons that do not shift forward and buttons that are hidden play no part in the
      // decision.
      if (!button || button->dialogShift <= 0 || !conditionHolds(*installer, button->condition))
        continue;
      // One enabled forward button is enough to leave the page, whatever was recorded as held
      // before.
      if (conditionHolds(*installer, button->enableCondition))
        return false;
      // A disabled button is blamed on an answer when its enable condition contains the name of an
      // asked variable. The first such button is kept for the message.
      for (const std::string &variable : asked)
        if (!held && strstr(button->enableCondition, variable.c_str()))
          held = button;
    }
    // Without a sub-dialog both levels are -1, so the second pass would only repeat the first.
    if (subDialog < 0)
      break;
  }
  if (!held)
    return false;
  std::string label;
  // Removes the keyboard mnemonic marks: "&Next" becomes "Next", and in "A && B" the first
  // ampersand stays and the second goes, giving "A & B".
  for (const char *c = held->label; *c; ++c)
    if (*c != '&' || c[1] == '&')
      label += *c;
  installer->logConsole()->Print("ERROR: The answers given leave %s disabled (%s does not hold); the run is cancelled",
                                 label.c_str(), held->enableCondition);
  const char *run = uninstaller ? "uninstallation" : "installation";
  if (!uninstaller && installer->isInstallationKept())
    fprintf(output(),
            "\n[NOT ACCEPTED] The answers given do not allow %s. The installation is complete and stays; "
            "leaving the setup...\n",
            label.c_str());
  else
    fprintf(output(), "\n[NOT ACCEPTED] The answers given do not allow %s, so the %s does not go on. Aborting %s...\n",
            label.c_str(), run, run);
  fflush(output());
  installer->confirmExit();
  return true;
}

// Decides what Ctrl-C does and returns 1 if the run ends. It works from the message and state last
// published. States 1 and 5 refuse to stop, except that state 1 gives way while files are being
// copied; otherwise the run is left.
int ConsoleUI::confirmCancel() {
  if (!inputProvider || !installer)
    return 0;
  std::string message;
  int skip = 0;
  int state = installer->getPublishedAbortMessage(message, &skip);
  // The file copy stops at the next file boundary and undoes itself; other work cannot stop.
  bool copying = state == 1 && installer->isCopyRunning();
  FILE *o = output();
  int answer;
  if (skip || !message.empty()) {
    if (!message.empty())
      fprintf(o, "%s\n", message.c_str());
    // A message of the page's own, or the skip flag, replaces only the wording; the decision
    // follows the same rules as the branches below.
    answer = copying || (state != 1 && state != 5);
  } else if (copying) {
    fprintf(o, "\n[CTRL-C] Stopping the installation and undoing what it did...\n");
    answer = 1;
  } else if (state == 1) {
    fprintf(o, "\n[CTRL-C] The installation is running and can not be aborted!\n");
    answer = 0;
  } else if (state == 5) {
    fprintf(o, "\n[CTRL-C] The installer is busy and cannot be interrupted\n");
    answer = 0;
  } else if (!uninstaller && installer->isInstallationKept()) {
    fprintf(o, "\n[CTRL-C] The installation is complete and stays; leaving the setup...\n");
    answer = 1;
  } else {
    fprintf(o, "\n[CTRL-C] Aborting installation...\n");
    answer = 1;
  }
  if (answer) {
    // The flag first: a question released by the abort must find the run ended.
    installer->confirmExit();
    inputProvider->abort();
  }
  fflush(o);
  return answer;
}

int ConsoleUI::setStatusText(const char *text) {
  if (quiet)
    return 0;
  // The text is kept even when it is not printed during a progress phase. One trailing newline is
  // removed because the output adds its own.
  copyStringBounded(lastStatus, text ? text : "", sizeof lastStatus);
  size_t n = strlen(lastStatus);
  if (n > 0 && lastStatus[n - 1] == '\n')
    lastStatus[n - 1] = '\0';
  if (!progressPhase) {
    fprintf(output(), "%s\n", lastStatus);
    fflush(output());
  }
  return 0;
}

int ConsoleUI::addDetailsText(const char *text, bool) {
  if (text && !quiet)
    fprintf(output(), "%s\n", text);
  return 0;
}

// Returns 1 for consent. Kind 0 asks OK or Cancel, kind 2 yes or no, and kind 1 only shows the
// text and returns 0. Quiet mode consents without asking, but an empty text returns 0 even then.
int ConsoleUI::askConfirmation(const char *text, int kind) {
  if (!text || !*text)
    return 0;
  if (quiet)
    return 1;
  fprintf(output(), "\n");
  if (kind == 0 || kind == 2) {
    if (!inputProvider)
      return 1;
    // In both questions choice 0 is the consenting one, so the result is the opposite of the
    // checkbox field's, where 0 means "no".
    int answer = kind == 0 ? inputProvider->askBinaryChoice(text, 0, "OK", "Cancel", true, true)
                           : inputProvider->askBinaryChoice(text, 0, "yes", "no", false, false);
    cancelWhenInputEnded();
    // An aborted question (-1) is no answer, so it is no.
    return answer == 0 ? 1 : 0;
  }
  if (kind == 1) {
    if (inputProvider)
      inputProvider->showText(text);
    return 0;
  }
  return 1;
}

// Prints a message under a title in brackets. A given caption wins; otherwise severities 0 to 2
// select a default one, unless bit 1 of flags suppresses it, and with no title the text stands
// alone.
int ConsoleUI::showMessage(const char *text, const char *caption, int severity, int flags) {
  if (!text || !*text)
    return 0;
  static const char *const defaultCaptions[] = {"Quirn Group Installer Information", "Quirn Group Installer Warning",
                                                "Quirn Group Installer Error"};
  const char *title = caption ? caption : "";
  if (!*title && !(flags & 1) && severity >= 0 && severity <= 2)
    title = defaultCaptions[severity];
  char fixed[512];
  StringBuilder message;
  message.attachBuffer(fixed, sizeof fixed, StringBuilder::kCallerBuffer);
  if (*title) {
    // The codes are the ANSI colours green, yellow and red for severities 0, 1 and 2. They follow
    // an escape character and apply to the title only, as the reset comes before the text.
    const char *colour = severity == 0 ? "[0;32m" : severity == 1 ? "[0;33m" : severity == 2 ? "[0;31m" : "[0m";
    message.appendChar('\x1b').append(colour).append("[").append(title).append("]");
    message.appendChar('\x1b').append("[0m").append("\n");
  }
  message.append(text).append("\n");
  // Earlier standard output is flushed first, so that it stays ahead of an error written to the
  // other stream.
  fflush(output());
  // An unattended run's errors go to standard error, where a deploying script looks for them.
  bool unattended = inputProvider ? dynamic_cast<Automated *>(inputProvider.get()) != nullptr : quiet != 0;
  // Standard error is used only while no separate output stream is set in out. That branch builds
  // its own lines, so no colour codes end up in a script's log.
  if (severity == 2 && unattended && !out) {
    if (*title)
      fprintf(stderr, "[%s]\n", title);
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    return 0;
  }
  kutils_cprint(colourOutput(), message.c_str());
  fflush(output());
  return 0;
}

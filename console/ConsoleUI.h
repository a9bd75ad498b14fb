#pragma once

#include "console/GenericUI.h"
#include "foundation/StringBuilder.h"

#include <cstdio>

// Whether console messages may carry colour: off only when QUIRN_INSTALLER_COLOR_OUTPUT holds a
// number ("%i": decimal, octal or hexadecimal) equal to 0. Messages read it once per process.
bool consoleColourFromEnvironment();

// The text-mode front end: runs the dialog sequence on standard output, prints the page texts,
// asks the page fields through the input provider and answers Ctrl-C.
class ConsoleUI : public GenericUI {
public:
  ConsoleUI(bool uninstaller, int ignoreErrors, int quiet);
  ~ConsoleUI() override;

  // The whole dialog sequence; the last navigation result.
  int startUI() override;
  int finishUI() override;
  int showDialog(int dialog) override;
  // Prints the page's elements not yet printed, then asks its fields; 0.
  int showSubDialog(int dialog, int subDialog) override;
  // Ctrl-C, on the console control handler's thread: answers from the abort message that the
  // main thread published and never expands or evaluates anything itself.
  int confirmCancel() override;
  int setProgress(int percent) override {
    progressPercent = percent;
    return 0;
  }
  int setStatusText(const char *text) override;
  int addDetailsText(const char *text, bool flush) override;
  int askConfirmation(const char *text, int kind) override;
  int beginProgress() override {
    progressPhase = true;
    return 0;
  }
  int endProgress() override {
    clearProgressLine();
    return 0;
  }
  const char *getUIName() override { return "ConsoleUI"; }
  int showMessage(const char *text, const char *caption, int severity, int flags) override;

  // Runs the procedure on the calling thread.
  int runMainProcedure(MainProcedure procedure, MainProcedureContext *context) override;

  // The console fields of a page; -1 without an input provider or installer, else 0.
  virtual int runConsoleFields(int dialog, int subDialog);
  int runDialogConsoleFields(int dialog) { return runConsoleFields(dialog, -1); }

  // A mark-up text as word-wrapped plain text, paged.
  void showMarkupText(const char *text);
  // A payload text of a RichEditText, HtmlEditText or PlainEditText element: mark-up, RTF as
  // wrapped plain text, HTML as the text a reader sees, or plain text (UTF-8, or UTF-16 with its
  // byte-order mark) as written. An RTF document that gives no text prints the line that says so,
  // and the debug log says why.
  enum class PayloadText { Rtf, Markup, Html, Plain };
  void showPayloadText(const char *alias, PayloadText kind);
  // Prints the text, pausing after every screen page unless quiet.
  void printPagedText(const char *text);

  bool progressPhase = false;
  int quiet;
  int progressPercent = 0;
  char lastStatus[304] = "";
  StringBuilder pagingBuilder{1024};
  // Where the console prints; null is standard output.
  FILE *out = nullptr;

protected:
  // The visible console window size; false without a console.
  virtual bool readConsoleSize(int *columns, int *rows);

private:
  FILE *output() const { return out ? out : stdout; }
  void clearProgressLine();
  // Ends the run as cancelled once standard input has ended.
  void cancelWhenInputEnded();
  // Ends the run as cancelled when the answers to the page's questions leave every way forward
  // disabled (a licence not accepted); true then.
  bool cancelWhenAnswersHoldNext(int dialog, int subDialog);

  // The page last shown, how many of its elements were consumed, and whether its dialog has a
  // dialog condition.
  int shownDialog = 0;
  int shownSubDialog = 0;
  int consumedElements = 0;
  bool pageHasCondition = false;
};

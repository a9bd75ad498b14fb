#pragma once
// The programs of a journey, started as users and scripts start them: the installer with its
// standard input from a text and its output into a file, Ctrl-C on its console, the command of
// an Uninstall entry as Windows runs it, and the uninstaller's child waited for.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace journeys {

struct Outcome {
  bool started = false;
  bool timedOut = false;
  long code = 0;       // the exit code (the uninstaller child's, when it handed over)
  long parentCode = 0; // an uninstallation's first process
  bool child = false;  // an uninstaller child was seen
  std::string out;     // standard output and error
  std::string log;     // the debug logs of the run
};

// A graphical run answered from the keyboard alone: the page's default button taken with
// Return, the folder field and the check box reached with Tab, the folder typed over, the box
// toggled with Space, and a message box closed with Return (its text kept in the outcome).
struct KeyboardAnswers {
  bool active = false;
  std::string folder; // typed into the folder field; empty: the field is left as it is
  int extras = -1;    // the check box's state wanted; -1: left as it is
};

struct RunRequest {
  std::string commandLine; // as Windows takes it: the program quoted, the arguments as they are
  std::string input;       // standard input; it ends after the text
  std::vector<std::pair<std::string, std::string>> environment; // NAME, value added to ours
  std::string temp;                                             // TMP and TEMP of the run; the debug logs go there
  // Once the run has written this many files of its copy (the debug log's "+ Creating file"
  // lines), Ctrl-C is sent to the console; negative: never.
  int ctrlCAfterFiles = -1;
  bool uninstaller = false;  // wait for the child that runs from a private copy in `temp`
  bool clickThrough = false; // press the Next and Finish buttons of its windows, as a person does
  KeyboardAnswers keys;      // drive its windows from the keyboard
  int timeoutMs = 180000;
};

// Once per process: a console of our own, whose Ctrl-C reaches only the programs we start.
bool ownConsole(std::string &why);

Outcome run(const RunRequest &request);

// Takes the entries below `folder` out of PendingFileRenameOperations (the uninstaller's copy
// asks Windows to delete itself at the next start).
void dropPendingRenames(const std::string &folder);

} // namespace journeys

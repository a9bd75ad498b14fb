/*
 * Lets a test check the order of installer and front-end activity as one list of strings. The
 * installer's overrides append to its own list, while the UI writes through a reference received
 * at construction, so giving it the installer's list interleaves both. Answers are chosen in
 * public fields before the code under test runs.
 */
#pragma once

#include "console/ConsoleUI.h"
#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// Helpers of the dialog tests: an installer without a machine behind it whose page entries,
// triggers and task states are recorded, a front end that records the page calls into the
// same list, and a log that collects lines.
namespace dialogtest {

using Calls = std::vector<std::string>;

using RecordingLog = enginetest::RecordingLog;

class TestInstaller : public enginetest::MachinelessInstaller {
public:
  // Arranges the run's errors count, as failed steps leave it.
  void markErrors(int errors) { outcome.errors = errors; }
  // The answer depends on the program name alone; the directory is recorded but not compared. A
  // null name is recorded as "<null>" yet looked up as the empty string.
  int isAppRunning(const char *program, const char *directory) override {
    calls.push_back(std::string("isAppRunning ") + (program ? program : "<null>") + " " +
                    (directory ? directory : "<null>"));
    return running.count(program ? program : "") ? 1 : 0;
  }
  bool isApplicationRegistered(const char *applicationName, int flags) override {
    calls.push_back(std::string("isApplicationRegistered ") + (applicationName ? applicationName : "<null>") + " " +
                    std::to_string(flags));
    return registered.count(applicationName ? applicationName : "") > 0;
  }
  // Triggers are recorded but not run, so a test sees when they were due without their effects on
  // variables.
  void executeTriggers(InstallerUI *, int evaluateOn, int dialog, int subDialog) override {
    calls.push_back("triggers " + std::to_string(evaluateOn) + " " + std::to_string(dialog) + " " +
                    std::to_string(subDialog));
  }
  int setTaskState(InstallerUI *, int dialog, int task, int state) override {
    calls.push_back("task " + std::to_string(dialog) + " " + std::to_string(task) + " " + std::to_string(state));
    return 0;
  }
  // The entry answers by the page's name (1 passes through); the base entry otherwise.
  int enterDialog(int dialog, int subDialog, InstallerUI *ui, DialogDesc &page) override {
    // Recorded before the base entry runs, so whatever that entry records comes after this line in
    // the list.
    calls.push_back("enter " + std::to_string(dialog) + " " + std::to_string(subDialog) + " " + page.name);
    // entryResults counts only in this mode, and a page without an entry answers 0. Checking count
    // first keeps operator[] from adding an entry for an unlisted page.
    if (recordEntryOnly)
      return entryResults.count(page.name) ? entryResults[page.name] : 0;
    return Installer::enterDialog(dialog, subDialog, ui, page);
  }

  Calls calls;
  std::set<std::string> running;
  std::set<std::string> registered;
  std::map<std::string, int> entryResults;
  bool recordEntryOnly = false;
};

class RecordingUI : public ConsoleUI {
public:
  explicit RecordingUI(Calls &calls) : ConsoleUI(false, 0, 1), calls(calls) {}
  int keepControl(const char *name) override { return log("keep " + std::string(name ? name : "<null>")); }
  int endDialog(int dialog) override { return log("endDialog " + std::to_string(dialog)); }
  int clearTaskList() override { return log("clearTaskList"); }
  int clearPage() override { return log("clearPage"); }
  int beginDialog(int dialog) override { return log("beginDialog " + std::to_string(dialog)); }
  int showDialog(int dialog) override { return log("showDialog " + std::to_string(dialog)); }
  int endSubDialog(int dialog, int sub) override { return log("endSubDialog " + pair(dialog, sub)); }
  int beginSubDialog(int dialog, int sub) override { return log("beginSubDialog " + pair(dialog, sub)); }
  int showSubDialog(int dialog, int sub) override { return log("showSubDialog " + pair(dialog, sub)); }
  // Unlike the other int overrides, which return the 0 of log(), this one returns the answer the
  // test chose.
  int confirmCancel() override {
    log("confirmCancel");
    return cancelAnswer;
  }
  int addDetailsText(const char *text, bool flush) override {
    return log(std::string("details ") + (text ? text : "<null>") + (flush ? " +flush" : ""));
  }
  void clearDetails() override { log("clearDetails"); }
  int showMessage(const char *text, const char *, int severity, int) override {
    return log("message " + std::to_string(severity) + " " + (text ? text : "<null>"));
  }

  // A reference, not a copy: the list's owner must outlive this object.
  Calls &calls;
  int cancelAnswer = 0;

private:
  int log(const std::string &call) {
    calls.push_back(call);
    return 0;
  }
  static std::string pair(int a, int b) { return std::to_string(a) + " " + std::to_string(b); }
};

// The text after "details " of every details call, in order.
inline std::vector<std::string> detailsTexts(const Calls &calls) {
  // Only calls that start with the prefix count, so "clearDetails" is left out. The prefix is
  // eight characters long, hence substr(8); a flush mark stays in the text: "details a +flush"
  // gives "a +flush".
  std::vector<std::string> out;
  for (const std::string &call : calls)
    if (call.rfind("details ", 0) == 0)
      out.push_back(call.substr(8));
  return out;
}

// ASSERT_FALSE returns from the enclosing function, which must therefore be void. A parse error
// marks the test as failed but leaves only this helper, so the caller goes on unless it checks for
// a fatal failure.
inline void parse(Installer &installer, const std::string &xml) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

} // namespace dialogtest

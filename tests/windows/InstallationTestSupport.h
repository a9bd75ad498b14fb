#pragma once

#include "engine/InstallerUI.h"

#include <string>
#include <vector>

// Helpers of the installation tests: a front end that records what the installer reports.
namespace installtest {

using Calls = std::vector<std::string>;

// Records the progress, status and details calls in order; every other page call does nothing.
class RecordingUI : public InstallerUI {
public:
  int startUI() override { return 0; }
  int finishUI() override { return 0; }
  int showDialog(int) override { return 0; }
  int showSubDialog(int, int) override { return 0; }
  void updateControlsState(int, int) override {}
  int updateDialog(int, int, int, bool) override { return 0; }
  int refreshFields(int, int) override { return 0; }
  void updateControlsVisibility() override {}
  void showPageControls(int, int, bool) override {}
  int beginDialog(int) override { return 0; }
  int beginSubDialog(int, int) override { return 0; }
  int endDialog(int) override { return 0; }
  int endSubDialog(int, int) override { return 0; }
  int clearTaskList() override { return 0; }
  int clearPage() override { return 0; }
  int keepControl(const char *) override { return 0; }
  int confirmCancel() override { return 0; }
  int enableControls(bool) override { return 0; }
  void processPendingEvents() override { ++pendingEvents; }
  int setProgress(int percent) override { return record("progress " + std::to_string(percent)); }
  int setStatusText(const char *text) override { return record(std::string("status ") + (text ? text : "<null>")); }
  int updateUI() override {
    ++updates;
    return 0;
  }
  int addDetailsText(const char *text, bool flush) override {
    return record(std::string("details ") + (text ? text : "<null>") + (flush ? " +flush" : ""));
  }
  void clearDetails() override {}
  int askConfirmation(const char *, int) override { return 0; }
  int beginProgress() override { return record("beginProgress"); }
  int endProgress() override { return record("endProgress"); }
  int isGraphical() override { return 0; }
  int isIgnoringErrors() override { return ignoreErrors; }
  int setTaskStatus(const char *, const char *, int) override { return 0; }
  void setWindowState(int) override {}
  const char *getUIName() override { return "RecordingUI"; }
  void setExitCode(int) override {}
  int showMessage(const char *, const char *, int, int) override { return 0; }

  // The recorded calls that start with the prefix, in order.
  Calls matching(const std::string &prefix) const {
    Calls out;
    for (const std::string &call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0)
        out.push_back(call);
    return out;
  }
  bool has(const std::string &call) const {
    for (const std::string &c : calls)
      if (c == call)
        return true;
    return false;
  }

  Calls calls;
  int ignoreErrors = 0;
  int updates = 0;
  int pendingEvents = 0;

private:
  int record(const std::string &call) {
    calls.push_back(call);
    return 0;
  }
};

} // namespace installtest

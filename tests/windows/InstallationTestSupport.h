#pragma once

#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"

#include <string>
#include <vector>

// Helpers of the installation tests: a front end that records what the installer reports.
namespace installtest {

using Calls = std::vector<std::string>;

// Records the progress, status and details calls in order; every other page call does nothing.
class RecordingUI : public enginetest::SilentUI {
public:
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
  int beginProgress() override { return record("beginProgress"); }
  int endProgress() override { return record("endProgress"); }
  int isIgnoringErrors() override { return ignoreErrors; }
  const char *getUIName() override { return "RecordingUI"; }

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

// Confirms the exit when the run shows its n-th status text, as a person's cancel during the copy.
class CancellingUI : public RecordingUI {
public:
  CancellingUI(Installer &target, int atStatus) : installer(target), at(atStatus) {}
  int setStatusText(const char *text) override {
    if (++seen == at)
      installer.confirmExit();
    return RecordingUI::setStatusText(text);
  }
  Installer &installer;
  int at;
  int seen = 0;
};

} // namespace installtest

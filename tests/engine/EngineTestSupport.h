#pragma once

#include "engine/Installer.h"
#include "engine/InstallerUI.h"
#include "foundation/PConsole.h"

#include <string>
#include <vector>

// Shared pieces of the engine tests.
namespace enginetest {

// A log sink without prefixes that keeps what was written.
class RecordingLog : public PConsole {
public:
  RecordingLog() { prefixFlags = 0; }
  void Write(const char *data, int length) override { text.append(data, static_cast<size_t>(length)); }
  // The complete lines written so far, without their CR LF.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      out.push_back(text.substr(start, end - start));
    return out;
  }
  // Whether a complete line is exactly `line`.
  bool has(const std::string &line) const {
    for (const std::string &l : lines())
      if (l == line)
        return true;
    return false;
  }
  std::string text;
};

// A front end without a screen: every operation does nothing and answers 0. Recording front
// ends override the operations they watch.
class SilentUI : public InstallerUI {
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
  void processPendingEvents() override {}
  int setProgress(int) override { return 0; }
  int setStatusText(const char *) override { return 0; }
  int updateUI() override { return 0; }
  int addDetailsText(const char *, bool) override { return 0; }
  void clearDetails() override {}
  int askConfirmation(const char *, int) override { return 0; }
  int isGraphical() override { return 0; }
  int isIgnoringErrors() override { return 0; }
  int setTaskStatus(const char *, const char *, int) override { return 0; }
  void setWindowState(int) override {}
  void setExitCode(int) override {}
  int showMessage(const char *, const char *, int, int) override { return 0; }
};

// An installer without a machine behind it: no maker installations, no running processes, no
// answer file. The base is Installer, or the Windows layer's Wini where a test runs its
// operations.
template <class Base> class Machineless : public Base {
public:
  using Base::Base;
  int countMakerInstallations() override { return 0; }
  int isAppRunning(const char *, const char *) override { return 0; }
  bool terminateApp(const char *, bool, const char *) override { return false; }
  void setConfigFilePath(const char *) override {}
  bool getConfigFilePath(char *buffer, int size) override {
    if (buffer && size > 0)
      buffer[0] = '\0';
    return true;
  }
};

class MachinelessInstaller : public Machineless<Installer> {};

} // namespace enginetest

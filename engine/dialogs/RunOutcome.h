#pragma once

#include <atomic>

// How the run stands as its pages go: written by the navigation and the page specials, read by
// the installer, its procedures and the front ends. Installer holds one and hands it to its
// navigation.
struct RunOutcome {
  // The run ends: the Finish page was left, or a page ended it.
  int finished = 0;
  // Non-zero once a step failed; the code of the failure that set it last.
  int errors = 0;
  // Written by the console control handler's thread, polled by the main loops.
  std::atomic<int> exitConfirmed{0};
  // The graphical run's exit confirmation is shown: the copy holds before its next file until the
  // user has answered. Set and cleared by the ConfirmExit and ReturnFromExit actions.
  std::atomic<bool> cancelAsked{false};
  // The PostInstall actions ran; they run once.
  int postInstallDone = 0;
  // The CopyProgress special failed: the product is not registered.
  bool copyFailed = false;
};

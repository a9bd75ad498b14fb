/*
 * Builds the abort message before taking the lock, then stores text, skip value and state together
 * under publishedAbortLock, so that a reader gets three values that belong together.
 */
#include "engine/Installer.h"

void Installer::publishAbortMessage() {
  SharedString message;
  int skip = 0;
  int current = state;
  getAbortMessage(message, current, &skip);
  std::lock_guard<std::mutex> guard(publishedAbortLock);
  publishedAbortText = message.c_str() ? message.c_str() : "";
  publishedAbortSkip = skip;
  publishedState = current;
}

int Installer::getPublishedAbortMessage(std::string &message, int *skip) {
  std::lock_guard<std::mutex> guard(publishedAbortLock);
  message = publishedAbortText;
  if (skip)
    *skip = publishedAbortSkip;
  return publishedState;
}

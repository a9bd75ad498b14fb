#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/KillPoints.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/SharedString.h"
#include "windows/ActionLog.h"
#include "windows/WinRegistryOperations.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// An attribute or text expanded into a buffer of `size` bytes, or copied as written.
void takeText(Installer &installer, const char *text, bool expand, char *buffer, int size) {
  buffer[0] = '\0';
  if (!text)
    return;
  if (expand)
    installer.substituteVariables(text, buffer, size, false);
  else
    copyStringBounded(buffer, text, size);
}

} // namespace

int Wini::applyRegistryAction(InstallerUI *ui, int index) {
  const XmlTag *element = description.tagAt(index);
  if (!element || !element->name || strcasecmp(element->name, "Registry") != 0)
    return 0;
  int anyFailed = 0;
  // Outside an installation the records go to the end of the final action log.
  bool openedHere = false;
  int64_t appendedFrom = -1;
  int savedPrefixFlags = actionLogWriter.prefixFlags;
  if (!actionLogWriter.IsOpen()) {
    char logPath[kPathBufferSize];
    if (getInstallLogFile(logPath, sizeof logPath) == 0 && logPath[0]) {
      // Before this run's first change the earlier installation is undone, so that the records
      // hold the values from before it; one that cannot be undone leaves everything as it is.
      if (!installationPlaced && !undoEarlierInstallation(ui)) {
        errors = 1;
        return 1;
      }
      ErrorRef error = actionLogWriter.Open(logPath, kStreamAppend);
      openedHere = !error && actionLogWriter.IsOpen();
      if (!openedHere) {
        // A change that the log cannot list could never be undone: none is made.
        (void)actionLogWriter.Close(); // always no error
        SharedString text = errorChainToString(error);
        log->Print("ERROR: Could not open the action log %s for the registry changes: %s", logPath,
                   error ? text.c_str() : "not open");
        if (detailsLog)
          detailsLog->addLine("FAILED to open the action log for the registry changes");
        errors = 1;
        return 1;
      }
      appendedFrom = actionLogWriter.stream->Tell();
      actionLogWriter.prefixFlags = 0;
    }
  }
  DynArray<int> children;
  description.GetChildren(index, children);
  for (int i = 0; i < children.count; ++i) {
    int child = children.items[i];
    const XmlTag *tag = description.tagAt(child);
    const char *place = description.GetAttribute(child, "Place");
    const char *rawPath = description.GetAttribute(child, "Path");
    if (!tag || !tag->name || !place || !rawPath)
      continue;
    if (evaluateCondition(description.GetAttribute(child, "Condition")) != 1)
      continue;
    const char *expandAttribute = description.GetAttribute(child, "Expand");
    bool expand = expandAttribute && evaluateCondition(expandAttribute) == 1;
    char path[kPathBufferSize];
    takeText(*this, rawPath, expand, path, sizeof path);
    const char *rawValue = description.GetAttribute(child, "Value");
    char valueName[1024];
    takeText(*this, rawValue, expand, valueName, sizeof valueName);
    const char *action = tag->name;
    bool failed = false;
    if (strcasecmp(action, "AddValue") == 0) {
      if (!tag->text || !tag->text[0]) {
        log->Print("ERROR: No registry value supplied!");
      } else {
        SharedString data;
        if (expand)
          expandVariables(tag->text, data, false);
        else
          data = SharedString(tag->text);
        // An expansion that yields nothing writes no value, and so leaves no record either.
        if (data.c_str() && data.c_str()[0]) {
          // A value that was there before is put back on uninstallation rather than deleted.
          unsigned long oldType = 0;
          std::string oldData;
          bool existed =
              valueName[0] && WinRegistryOperations::readStoredValue(place, path, valueName, oldType, oldData);
          // The records of the keys it will make and of the value reach the log before the change;
          // a change that the log could not list is not made.
          bool logged =
              actionLogWriter.IsOpen() && evaluateCondition(description.GetAttribute(child, "ActionLog")) == 1;
          // A root that is none writes nothing.
          int missing = WinRegistryOperations::missingKeyLevels(place, path);
          bool recorded = missing >= 0;
          if (logged && recorded) {
            if (missing > 0)
              recorded = ActionLog::writeRecord(actionLogWriter, ActionLog::kRegistryKey,
                                                {std::to_string(missing).c_str(), place, path});
            recorded =
                recorded &&
                (existed ? ActionLog::writeRecord(actionLogWriter, ActionLog::kRegistryValue,
                                                  {place, path, valueName, std::to_string(oldType).c_str(),
                                                   oldData.empty() ? "-" : oldData.c_str()})
                 : valueName[0]
                     ? ActionLog::writeRecord(actionLogWriter, ActionLog::kRegistryValue, {place, path, valueName})
                     : ActionLog::writeRecord(actionLogWriter, ActionLog::kRegistryValue, {place, path})) &&
                !actionLogWriter.HasWriteFailed();
          }
          KillPoints::reached("registry-recorded");
          int created = 0;
          failed = !recorded || WinRegistryOperations::setValue(place, path, description.GetAttribute(child, "Type"),
                                                                valueName, data.c_str(), &created) != 0;
        }
      }
    } else if (strcasecmp(action, "AddKey") == 0) {
      // The record of the levels it will make reaches the log before they are made.
      int missing = WinRegistryOperations::missingKeyLevels(place, path);
      bool recorded = missing < 1 || !actionLogWriter.IsOpen() ||
                      evaluateCondition(description.GetAttribute(child, "ActionLog")) != 1 ||
                      (ActionLog::writeRecord(actionLogWriter, ActionLog::kRegistryKey,
                                              {std::to_string(missing).c_str(), place, path}) &&
                       !actionLogWriter.HasWriteFailed());
      failed = !recorded || WinRegistryOperations::createKey(place, path) < 1;
    } else if (strcasecmp(action, "RemoveValue") == 0) {
      failed = WinRegistryOperations::deleteValue(place, path, valueName) != 0;
    } else if (strcasecmp(action, "RemoveKey") == 0) {
      const char *keyCount = description.GetAttribute(child, "KeyCount");
      int levels = keyCount ? atoi(keyCount) : 1;
      failed = WinRegistryOperations::deleteKey(place, path, levels) <= 0;
    } else {
      log->Print("ERROR: Usupported registry action \"%s\"", action);
    }
    const char *logText = description.GetAttribute(child, "Log");
    if (logText) {
      char shown[kPathBufferSize];
      takeText(*this, logText, expand, shown, sizeof shown);
      ui->addDetailsText(shown, false);
    }
    if (failed)
      anyFailed = 1;
    if (failed && debugLevel >= 2)
      log->Print("ERROR: Registry action returned error result: %s (Place: %s|Path: %s|Value: %s)", action, place, path,
                 rawValue ? valueName : "(null)");
  }
  if (openedHere) {
    // The installation run writes a new log over this one: it takes over what was added here.
    PFileStream *stream = actionLogWriter.stream;
    int64_t end = stream->Tell();
    if (appendedFrom >= 0 && end > appendedFrom && !stream->Seek(appendedFrom)) {
      std::string added(static_cast<size_t>(end - appendedFrom), '\0');
      if (!stream->ReadBuffer(&added[0], static_cast<int>(added.size())))
        recordsBeforeCopy += added;
    }
    (void)actionLogWriter.Close(); // always no error; lost writes show in HasWriteFailed
    actionLogWriter.prefixFlags = savedPrefixFlags;
  }
  ui->addDetailsText(nullptr, true);
  return anyFailed;
}

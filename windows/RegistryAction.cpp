#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/ChangePlan.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/SharedString.h"
#include "windows/ActionLog.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/WinRegistryOperations.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

int Wini::applyRegistryAction(InstallerUI *ui, int index, Journal *run) {
  const XmlTag *element = getDescription().tagAt(index);
  if (!element || !element->name || strcasecmp(element->name, "Registry") != 0)
    return 0;
  int anyFailed = 0;
  // Outside an installation the records go to the end of the final action log.
  bool openedHere = false;
  int64_t appendedFrom = -1;
  int savedPrefixFlags = actionLogWriter.prefixFlags;
  if (!run && !actionLogWriter.IsOpen()) {
    char logPath[kPathBufferSize];
    if (getInstallLogFile(logPath, sizeof logPath) == 0 && logPath[0]) {
      // Before this run's first change the earlier installation is undone, so that the records
      // hold the values from before it; one that cannot be undone leaves everything as it is.
      if (!installationPlaced && !undoEarlierInstallation(ui)) {
        outcome.errors = 1;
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
        outcome.errors = 1;
        return 1;
      }
      appendedFrom = actionLogWriter.stream->Tell();
      actionLogWriter.prefixFlags = 0;
    }
  }
  Journal own = actionLogWriter.IsOpen() ? Journal(actionLogWriter) : Journal::unlogged();
  Journal &logged = run ? *run : own;
  Journal unlogged = Journal::unlogged();
  for (const PlannedRegistryChange &change : planRegistryChanges(*this, index)) {
    // A change whose Log leaves it out of the action log is the description's own choice.
    Journal &journal = change.recorded ? logged : unlogged;
    const char *place = change.place.c_str();
    const char *path = change.path.c_str();
    const char *valueName = change.valueName.c_str();
    const char *action = change.action.c_str();
    bool failed = false;
    if (!change.undefined.empty()) {
      // A key named by the reference's text is no place the description meant: nothing is changed.
      log->Print("ERROR: The registry change %s of %s\\%s is refused: its Path holds the reference %s, which no "
                 "variable defines",
                 action, place, path, change.undefined.c_str());
      if (detailsLog)
        detailsLog->addLine((std::string("FAILED ") + action + " " + place + "\\" + path).c_str());
      failed = true;
    } else if (strcasecmp(action, "AddValue") == 0) {
      if (!change.dataGiven) {
        log->Print("ERROR: No registry value supplied!");
      } else if (!change.data.empty()) {
        // An expansion that yields nothing writes no value, and so leaves no record either.
        // A value that was there before is put back on uninstallation rather than deleted.
        unsigned long oldType = 0;
        std::string oldData;
        bool existed = valueName[0] && WinRegistryOperations::readStoredValue(place, path, valueName, oldType, oldData);
        // The records of the keys it will make and of the value reach the log before the change;
        // a change that the log could not list is not made.
        // A root that is none writes nothing.
        int missing = WinRegistryOperations::missingKeyLevels(place, path);
        bool recorded = missing >= 0;
        if (recorded) {
          ActionLog::RegistryValueRecord value;
          value.root = place;
          value.path = path;
          value.name = valueName;
          value.named = valueName[0] != '\0';
          value.existed = existed;
          value.oldType = oldType;
          value.oldData = oldData;
          recorded = missing > 0 ? journal.record<JournalPoint::kRegistryValue>(
                                       ActionLog::RegistryKeyRecord{missing, place, path}, value)
                                 : journal.record<JournalPoint::kRegistryValue>(value);
        }
        int created = 0;
        failed = !recorded || WinRegistryOperations::setValue(place, path, change.typed ? change.type.c_str() : nullptr,
                                                              valueName, change.data.c_str(), &created) != 0;
      }
    } else if (strcasecmp(action, "AddKey") == 0) {
      // The record of the levels it will make reaches the log before they are made.
      int missing = WinRegistryOperations::missingKeyLevels(place, path);
      bool recorded =
          missing < 1 || journal.record<JournalPoint::kRegistryKey>(ActionLog::RegistryKeyRecord{missing, place, path});
      failed = !recorded || WinRegistryOperations::createKey(place, path) < 1;
    } else if (strcasecmp(action, "RemoveValue") == 0) {
      failed = WinRegistryOperations::deleteValue(place, path, valueName) != 0;
    } else if (strcasecmp(action, "RemoveKey") == 0) {
      failed = WinRegistryOperations::deleteKey(place, path, change.levels) <= 0;
    } else {
      log->Print("ERROR: Usupported registry action \"%s\"", action);
    }
    if (change.showLine)
      ui->addDetailsText(change.shown.c_str(), false);
    if (failed)
      anyFailed = 1;
    if (failed && debugLevel >= 2)
      log->Print("ERROR: Registry action returned error result: %s (Place: %s|Path: %s|Value: %s)", action, place, path,
                 change.valueNamed ? valueName : "(null)");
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

#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/ChangePlan.h"
#include "foundation/FileOperations.h"
#include "foundation/FileReading.h"
#include "foundation/IniFile.h"
#include "foundation/KillPoints.h"
#include "foundation/Paths.h"
#include "foundation/StringBuilder.h"
#include "windows/ActionLog.h"
#include "windows/FilePlacement.h"
#include "windows/FirewallOperations.h"
#include "windows/Journal.h"
#include "windows/RecordKinds.h"
#include "windows/SystemEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

void flushDetails(InstallerUI *ui) { ui->addDetailsText(nullptr, true); }

// Flushes the details after the planned changes of each action element.
class ActionFlush {
public:
  explicit ActionFlush(InstallerUI *ui) : ui(ui) {}
  void next(int element) {
    if (current != -1 && element != current)
      flushDetails(ui);
    current = element;
  }
  void finish() {
    if (current != -1)
      flushDetails(ui);
    current = -1;
  }

private:
  InstallerUI *ui;
  int current = -1;
};

// The copy of a text modification's source that its undo reads: the installer's own, beside the
// action log, so that a source that the user edits or deletes with the product's files still
// takes out what was added. It is listed before it is made and goes with the installation. Empty,
// with the reason, when it could not be made; the source itself where the run keeps no log.
std::string keepModificationSource(Wini &installer, Journal &journal, const char *source, std::string &why) {
  char logPath[kPathBufferSize] = "";
  if (installer.getInstallLogFile(logPath, sizeof logPath) != 0 || !logPath[0])
    return source;
  std::string kept;
  for (int n = 1; kept.empty(); ++n) {
    std::string name = std::string(logPath) + ".modify" + std::to_string(n);
    if (!fileExists(name.c_str()))
      kept = name;
  }
  int64_t size = 0;
  char *bytes = nullptr;
  if (ErrorRef error = InstallerFileUtils::readFileBuf(source, &size, &bytes)) {
    why = errorChainToString(error).c_str();
    return "";
  }
  std::unique_ptr<char, decltype(&free)> owned(bytes, &free);
  std::string working = FilePlacement::workingName(kept.c_str());
  if (!journal.record<JournalPoint::kModificationSource>(ActionLog::FileRecord{false, kept},
                                                         ActionLog::WorkingFileRecord{working})) {
    why = "the action log could not be written";
    return "";
  }
  if (ErrorRef error = FilePlacement::writeAtomically(kept.c_str(), working, bytes, size)) {
    why = errorChainToString(error).c_str();
    return "";
  }
  return kept;
}

} // namespace

int Wini::applyEnvironment(Wini &installer, Journal &journal, const std::vector<PlannedEnvironmentChange> &plan,
                           InstallerUI *ui) {
  bool failed = false;
  int changes = 0;
  StringBuilder record(1024);
  ActionFlush flush(ui);
  Journal unlogged = Journal::unlogged();
  for (const PlannedEnvironmentChange &change : plan) {
    flush.next(change.element);
    const char *name = change.name.c_str();
    const char *value = change.value.c_str();
    int kind = change.kind;
    record.clear();
    // The clean-up removes whole variables: only one that this installation creates is entered.
    bool existed = kind != 4 && systemEnvironmentValueExists(name);
    // A change whose Log leaves out the action log is the description's own choice: not undone.
    bool logged = (change.logFlags & 1) && kind != 4;
    int refusals = journal.refusals();
    if (installer.applySystemEnvironmentVariable(logged ? journal : unlogged, name, value, kind, &record, ui,
                                                 change.flags)) {
      KillPoints::reached("env-changed");
      if ((change.logFlags & 2) && !existed)
        installer.cleanupLog.addEnvironmentVariable(name);
      ++changes;
    } else {
      if (journal.refusals() > refusals)
        installer.log->Print("ERROR: Could not write the action log record for ENV: %s", name);
      installer.log->Print("ERROR: Updating ENV: %s=\"%s\"", name, value);
      failed = true;
    }
  }
  flush.finish();
  if (!failed && changes > 0 && !installer.broadcastEnvironmentChange())
    failed = true;
  return failed ? 1 : 0;
}

int Wini::applyIniFiles(Wini &installer, Journal &journal, const std::vector<PlannedIniChange> &plan, InstallerUI *ui) {
  bool failed = false;
  int stopped = -1; // the IniFiles action whose other entries are left after a failure
  ActionFlush flush(ui);
  for (const PlannedIniChange &change : plan) {
    flush.next(change.element);
    if (change.element == stopped)
      continue;
    const char *file = change.file.c_str();
    char record[4096] = "";
    int refusals = journal.refusals();
    if (!installer.applyIniValue(journal, file, change.section.c_str(), change.key.c_str(), change.value.c_str(), 1,
                                 record, sizeof record, ui, change.folderTest, change.beforeKey.c_str())) {
      if (journal.refusals() > refusals)
        installer.log->Print("ERROR: Could not write the action log record for INI: \"%s\"", file);
      installer.log->Print("ERROR: Updating INI: \"%s\"", file);
      // A change whose record could not be written is never one that -ignoreErrors lets pass.
      if (!change.ignoreErrors || journal.refusals() > refusals) {
        failed = true;
        stopped = change.element;
      }
      continue;
    }
    KillPoints::reached("ini-changed");
  }
  flush.finish();
  return failed ? 1 : 0;
}

int Wini::applyModifyFiles(Wini &installer, Journal &journal, const std::vector<PlannedTextModification> &plan,
                           InstallerUI *ui) {
  bool failed = false;
  ActionFlush flush(ui);
  for (const PlannedTextModification &change : plan) {
    flush.next(change.element);
    const char *target = change.target.c_str();
    const char *source = change.source.c_str();
    // The undo record reaches the log before the file changes; a modification that the log could
    // not list is not made. Without its source nothing changes, and the record tells the failure.
    // A file reached through a link that is not the product's is neither read nor changed.
    if (std::string link = FilePlacement::followedLink(target); !link.empty()) {
      std::string text = std::string("FAILED to modify ") + target + ": " + link;
      installer.log->Print("ERROR: %s", text.c_str());
      installer.addDetailsLine(text.c_str());
      failed = true;
      continue;
    }
    // A modification that is refused before anything is kept or recorded, saying why.
    auto refuse = [&](const std::string &why) {
      std::string text = std::string("FAILED to modify ") + target + ": " + why;
      installer.log->Print("ERROR: %s", text.c_str());
      installer.addDetailsLine(text.c_str());
      ui->addDetailsText(text.c_str(), false);
      failed = true;
    };
    bool sourceThere = fileExists(source);
    std::string kept;
    if (sourceThere) {
      if (std::string why = modificationSourceFailure(source); !why.empty()) {
        refuse(why);
        continue;
      }
      std::string why;
      kept = keepModificationSource(installer, journal, source, why);
      if (kept.empty()) {
        refuse(std::string("its source ") + source + " could not be kept for the uninstallation: " + why);
        continue;
      }
      source = kept.c_str();
      if (!journal.record<JournalPoint::kModification>(ActionLog::ModifyFileRecord{"ADDAFTER", target, source})) {
        installer.log->Print("ERROR: Could not write the action log record for modifying \"%s\"", target);
        failed = true;
        continue;
      }
    }
    char record[4096] = "";
    // A failure is logged with its reason by the modification itself.
    if (!installer.modifyTextFile(target, source, 1, record, sizeof record, ui))
      failed = true;
    // Without its source nothing changed; its empty record tells the failure.
    if (!sourceThere && !journal.record<JournalPoint::kModification>(ActionLog::ModifyFileRecord{}))
      failed = true;
  }
  flush.finish();
  return failed ? 1 : 0;
}

int Wini::createShortcuts(Wini &installer, Journal &journal, const std::vector<PlannedShortcut> &plan,
                          InstallerUI *ui) {
  bool failed = false;
  int stopped = -1; // the Shortcuts action whose other links are left after a failure
  ActionFlush flush(ui);
  for (const PlannedShortcut &shortcut : plan) {
    flush.next(shortcut.element);
    if (shortcut.element == stopped)
      continue;
    const char *folder = shortcut.folder.c_str();
    // The levels of the folder that are not there are recorded before they are made.
    int missing = InstallerFileUtils::missingParentDirectories(folder);
    if (missing > 0 && !journal.record<JournalPoint::kShortcutFolder>(ActionLog::DirectoryRecord{missing, folder})) {
      failed = true;
      stopped = shortcut.element;
      continue;
    }
    int created = 0;
    if (InstallerFileUtils::createParentDirectories(folder, &created) != 0) {
      failed = true;
      stopped = shortcut.element;
      continue;
    }

    char record[4096] = "";
    const char *link = shortcut.link.c_str();
    const char *targetPath = shortcut.target.c_str();
    const char *arguments = shortcut.arguments.c_str();
    if (!installer.createShortcut(journal, shortcut.type, link, targetPath, shortcut.description.c_str(), arguments,
                                  shortcut.startPath.c_str(), shortcut.icon ? shortcut.iconPath.c_str() : nullptr,
                                  record, sizeof record, shortcut.flags, ui)) {
      installer.log->Print("ERROR: Creating shortcut: \"%s\" to \"%s\" and args\"%s\"", link, targetPath, arguments);
      failed = true;
    }
  }
  flush.finish();
  return failed ? 1 : 0;
}

int Wini::applyFirewall(Wini &installer, Journal &journal, const FirewallPlan &plan, InstallerUI *ui) {
  if (!plan.action)
    return 0;
  bool failed = false;
  for (const PlannedFirewallChange &change : plan.changes) {
    char details[kPathBufferSize];
    int result;
    int refusals = journal.refusals();
    if (!change.port) {
      const char *program = change.program.c_str();
      result = installer.addFirewallApplication(journal, program, change.name.c_str());
      // An exception that was there already is not this installation's: it has no record.
      if (result == 3)
        result = 0;
      snprintf(details, sizeof details, "Firewall: %s exception for application: %s",
               result == 0 ? "Added" : "FAILED to add", program);
      if (journal.refusals() > refusals) {
        installer.log->Print("ERROR: Could not write the action log record for the firewall: %s", program);
        failed = true;
      } else if (result == 2) {
        installer.log->Print("ERROR: Adding firewall app: %s (%s)", program, change.name.c_str());
        failed = true;
      }
    } else {
      for (int i = 0; i < change.unknownProtocols; ++i)
        installer.log->Print("WARNING: (Firewall): Unrecognized attribute token for protocol specification");
      FirewallPortRule rule;
      snprintf(rule.name, 511, "%s", change.name.c_str());
      rule.port = change.portNumber;
      rule.protocols = static_cast<uint8_t>(change.protocols);
      rule.written = change.protocolText.c_str();
      result = installer.addFirewallPort(journal, rule);
      snprintf(details, sizeof details, "Firewall: %s port %ld", result == 0 ? "Added" : "FAILED to add",
               static_cast<long>(rule.port));
      if (journal.refusals() > refusals) {
        installer.log->Print("ERROR: Could not write the action log record for the firewall port: %ld",
                             static_cast<long>(rule.port));
        failed = true;
      } else if (result == 2) {
        installer.log->Print("ERROR: Adding firewall port: %ld (%s)", static_cast<long>(rule.port), rule.name);
        failed = true;
      }
    }
    if (result == 1)
      snprintf(details, sizeof details, "%s", "Firewall: Service is NOT switched on and no exceptions can be added!");
    ui->addDetailsText(details, false);
    // The details view keeps the line only where a front end shows it.
    if (result != 0 && hasFrontEnd(ui))
      installer.addDetailsLine(details);
  }
  flushDetails(ui);
  return failed ? -1 : 0;
}

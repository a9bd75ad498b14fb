#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/FileOperations.h"
#include "foundation/KillPoints.h"
#include "foundation/Paths.h"
#include "foundation/StringBuilder.h"
#include "windows/ActionLog.h"
#include "windows/FirewallOperations.h"
#include "windows/SystemEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool holds(Installer &installer, const char *condition) { return installer.evaluateCondition(condition) == 1; }

const char *attribute(Installer &installer, int index, const char *name) {
  return installer.description.GetAttribute(index, name);
}

// A present attribute whose value holds as a condition.
bool flagAttribute(Installer &installer, int index, const char *name) {
  const char *value = attribute(installer, index, name);
  return value && holds(installer, value);
}

// The indexes of the tags named `name`, in document order at any depth.
DynArray<int> findElements(Installer &installer, const char *name) {
  DynArray<int> found;
  for (int index = installer.description.FindTag(name, -1); index >= 0;
       index = installer.description.FindTag(name, index))
    found.append(index);
  return found;
}

DynArray<int> childrenOf(Installer &installer, int index) {
  DynArray<int> children;
  installer.description.GetChildren(index, children);
  return children;
}

void substitute(Installer &installer, const char *text, char *buffer, int size) {
  buffer[0] = '\0';
  if (text)
    installer.substituteVariables(text, buffer, size, false);
}

void flushDetails(InstallerUI *ui) { ui->addDetailsText(nullptr, true); }

// Visits the children of every `name` tag whose condition holds, then flushes the details;
// `visit` returns false to leave the rest of that tag's children.
template <typename Visit>
void visitActionChildren(Installer &installer, const char *name, InstallerUI *ui, Visit visit) {
  DynArray<int> elements = findElements(installer, name);
  for (int e = 0; e < elements.count; ++e) {
    int element = elements.items[e];
    if (!holds(installer, attribute(installer, element, "Condition")))
      continue;
    DynArray<int> children = childrenOf(installer, element);
    for (int c = 0; c < children.count; ++c)
      if (!visit(installer.description.tagAt(children.items[c])))
        break;
    flushDetails(ui);
  }
}

int environmentKind(const char *name) {
  static const char *const kinds[] = {"Replace", "Append", "Insert", "Remove"};
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(name, kinds[i]) == 0)
      return i + 1;
  return 0;
}

int shortcutType(const char *type) {
  static const char *const types[] = {"Symlink", "File", "URL", "Uninstall"};
  for (int i = 0; i < 4; ++i)
    if (strcmp(type, types[i]) == 0)
      return i + 1;
  return 0;
}

// The items of a ';'-list in order, empty ones included.
std::vector<std::string> listItems(const char *list) {
  std::vector<std::string> found;
  std::string items(list);
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(';', start);
    if (end == std::string::npos)
      end = items.size();
    found.push_back(items.substr(start, end - start));
    start = end + 1;
  }
  return found;
}

// Whether the ';'-list holds the word, letter case ignored.
bool listHolds(const char *list, const char *word) {
  if (!list)
    return false;
  for (const std::string &item : listItems(list))
    if (strcasecmp(item.c_str(), word) == 0)
      return true;
  return false;
}

// For the span of one change, hands the installer the writer of its undo record: the change
// writes the record first and is not made when the record could not be written.
class RecordsFirst {
public:
  RecordsFirst(Wini &installer, std::function<bool(const char *)> write) : installer(installer) {
    installer.recordBeforeChange = [this, write](const char *record) {
      asked = true;
      written = write(record);
      return written;
    };
  }
  ~RecordsFirst() { installer.recordBeforeChange = nullptr; }
  RecordsFirst(const RecordsFirst &) = delete;
  RecordsFirst &operator=(const RecordsFirst &) = delete;

  bool asked = false;   // the change handed its record over
  bool written = false; // and the record reached the log

private:
  Wini &installer;
};

} // namespace

int Wini::applyEnvironment(Wini &installer, PFileConsole &sink, InstallerUI *ui) {
  bool failed = false;
  int changes = 0;
  StringBuilder record(1024);
  visitActionChildren(installer, "Environment", ui, [&](const XmlTag *child) {
    const char *name = attribute(installer, child->index, "VarName");
    if (!name || !child->text || !child->name)
      return true;
    if (!holds(installer, attribute(installer, child->index, "Condition")))
      return true;
    int kind = environmentKind(child->name);
    if (kind == 0)
      return true;
    char value[kPathBufferSize];
    substitute(installer, child->text, value, sizeof value);
    removeDoubleSeparators(value);
    int flags = (flagAttribute(installer, child->index, "IsPath") ? 1 : 0) |
                (flagAttribute(installer, child->index, "Expandable") ? 2 : 0);
    record.clear();
    // The clean-up removes whole variables: only one that this installation creates is entered.
    bool existed = kind != 4 && systemEnvironmentValueExists(name);
    int logFlags = parseUninstallFlags(attribute(installer, child->index, "Log"));
    bool logged = (logFlags & 1) && kind != 4;
    auto write = [&](const char *text) {
      bool written =
          !logged || (ActionLog::writeComposedRecord(sink, ActionLog::kEnvironment, text) && !sink.HasWriteFailed());
      KillPoints::reached("env-recorded");
      return written;
    };
    RecordsFirst first(installer, write);
    if (installer.applySystemEnvironmentVariable(name, value, kind, &record, ui, flags)) {
      KillPoints::reached("env-changed");
      // A change that handed no record over first (nothing changed) is listed now; one that the
      // log does not list could never be undone: it is undone at once.
      if (!first.asked && !write(record.c_str())) {
        installer.undoSystemEnvironmentVariable(record.c_str(), ui);
        failed = true;
      }
      if ((logFlags & 2) && !existed)
        installer.cleanupLog.addEnvironmentVariable(name);
      ++changes;
    } else {
      if (first.asked && !first.written)
        installer.log->Print("ERROR: Could not write the action log record for ENV: %s", name);
      installer.log->Print("ERROR: Updating ENV: %s=\"%s\"", name, value);
      failed = true;
    }
    return true;
  });
  if (!failed && changes > 0 && !installer.broadcastEnvironmentChange())
    failed = true;
  return failed ? 1 : 0;
}

int Wini::applyIniFiles(Wini &installer, PFileConsole &sink, InstallerUI *ui) {
  bool failed = false;
  visitActionChildren(installer, "IniFiles", ui, [&](const XmlTag *child) {
    int index = child->index;
    const char *fileName = attribute(installer, index, "FileName");
    const char *section = attribute(installer, index, "Section");
    const char *key = attribute(installer, index, "Key");
    if (!fileName || !child->text || !section || !key || !child->name || strcasecmp(child->name, "Add") != 0)
      return true;
    if (!holds(installer, attribute(installer, index, "Condition")))
      return true;
    char value[kPathBufferSize], file[kPathBufferSize], sectionText[512], keyText[512], beforeKey[512];
    substitute(installer, child->text, value, sizeof value);
    removeDoubleSeparators(value);
    substitute(installer, fileName, file, sizeof file);
    removeDoubleSeparators(file);
    substitute(installer, section, sectionText, sizeof sectionText);
    substitute(installer, key, keyText, sizeof keyText);
    substitute(installer, attribute(installer, index, "BeforeKey"), beforeKey, sizeof beforeKey);
    char record[4096] = "";
    bool folderTest = attribute(installer, index, "IsPath") != nullptr;
    // A file that this entry makes goes with the installation, after its entries.
    bool fileWasThere = fileExists(file);
    auto write = [&](const char *text) {
      bool written = ActionLog::writeComposedRecord(sink, ActionLog::kIni, text) && !sink.HasWriteFailed() &&
                     (fileWasThere || (ActionLog::writeFileRecord(sink, false, file) && !sink.HasWriteFailed()));
      KillPoints::reached("ini-recorded");
      return written;
    };
    RecordsFirst first(installer, write);
    if (!installer.applyIniValue(file, sectionText, keyText, value, 1, record, sizeof record, ui, folderTest,
                                 beforeKey)) {
      if (first.asked && !first.written)
        installer.log->Print("ERROR: Could not write the action log record for INI: \"%s\"", file);
      installer.log->Print("ERROR: Updating INI: \"%s\"", file);
      if (!attribute(installer, index, "IgnoreErrors")) {
        failed = true;
        return false;
      }
    }
    KillPoints::reached("ini-changed");
    if (first.asked) {
      if (!first.written)
        failed = true;
      return true;
    }
    // A change that handed no record over first: listed now. One that the log does not list
    // could never be undone: it is undone at once.
    bool listed = ActionLog::writeComposedRecord(sink, ActionLog::kIni, record) && !sink.HasWriteFailed();
    if (!listed)
      installer.undoIniValue(record, ui);
    if (!fileWasThere && fileExists(file) &&
        (!listed || !ActionLog::writeFileRecord(sink, false, file) || sink.HasWriteFailed())) {
      InstallerFileUtils::removeFile(file);
      listed = false;
    }
    if (!listed)
      failed = true;
    return true;
  });
  return failed ? 1 : 0;
}

int Wini::applyModifyFiles(Wini &installer, PFileConsole &sink, InstallerUI *ui) {
  bool failed = false;
  visitActionChildren(installer, "ModifyFiles", ui, [&](const XmlTag *child) {
    int index = child->index;
    const char *path = attribute(installer, index, "Path");
    const char *command = attribute(installer, index, "Command");
    if (!child->name || strcasecmp(child->name, "File") != 0 || !path || !command || !child->text ||
        strcasecmp(command, "AddAfter") != 0)
      return true;
    if (!holds(installer, attribute(installer, index, "Condition")))
      return true;
    char target[512], source[512];
    substitute(installer, path, target, sizeof target);
    removeDoubleSeparators(target);
    substitute(installer, child->text, source, sizeof source);
    removeDoubleSeparators(source);
    // The undo record reaches the log before the file changes; a modification that the log could
    // not list is not made. Without its source nothing changes, and the record tells the failure.
    bool sourceThere = fileExists(source);
    if (sourceThere) {
      std::string planned = std::string("ADDAFTER\t") + target + "\t" + source;
      if (!ActionLog::writeComposedRecord(sink, ActionLog::kModifyFile, planned.c_str()) || sink.HasWriteFailed()) {
        installer.log->Print("ERROR: Could not write the action log record for modifying \"%s\"", target);
        failed = true;
        return true;
      }
      KillPoints::reached("modify-recorded");
    }
    char record[4096] = "";
    if (!installer.modifyTextFile(target, source, 1, record, sizeof record, ui)) {
      installer.log->Print("ERROR: Modifying files: \"%s\"", target);
      failed = true;
    }
    if (!sourceThere && !ActionLog::writeComposedRecord(sink, ActionLog::kModifyFile, record))
      failed = true;
    return true;
  });
  return failed ? 1 : 0;
}

int Wini::createShortcuts(Wini &installer, PFileConsole &sink, InstallerUI *ui) {
  bool failed = false;
  visitActionChildren(installer, "Shortcuts", ui, [&](const XmlTag *child) {
    int index = child->index;
    if (!holds(installer, attribute(installer, index, "Condition")))
      return true;
    const char *typeText = attribute(installer, index, "Type");
    int type = typeText ? shortcutType(typeText) : 0;
    const char *dest = attribute(installer, index, "Dest");
    const char *target = attribute(installer, index, "Target");
    if (type == 0 || !dest || !child->text || (!target && type != 4) || !child->name ||
        strcasecmp(child->name, "Add") != 0)
      return true;
    int flags = listHolds(attribute(installer, index, "Details"), "ElevateUser") ? 1 : 0;

    char folder[kPathBufferSize];
    substitute(installer, dest, folder, sizeof folder - 1);
    strcat(folder, "\\");
    sanitizePath(folder);
    char startPath[kPathBufferSize] = "", iconPath[kPathBufferSize] = "", targetPath[kPathBufferSize] = "",
         arguments[kPathBufferSize] = "";
    const char *start = attribute(installer, index, "StartPath");
    const char *icon = attribute(installer, index, "IconPath");
    const char *argumentText = attribute(installer, index, "Arguments");
    if (start) {
      substitute(installer, start, startPath, sizeof startPath);
      sanitizePath(startPath);
    }
    if (icon) {
      substitute(installer, icon, iconPath, sizeof iconPath);
      sanitizePath(iconPath);
    }
    if (target) {
      substitute(installer, target, targetPath, sizeof targetPath);
      if (type != 3)
        sanitizePath(targetPath);
    }
    if (argumentText)
      substitute(installer, argumentText, arguments, sizeof arguments);

    int created = 0;
    if (InstallerFileUtils::createParentDirectories(folder, &created) != 0) {
      failed = true;
      return false;
    }
    if (created > 0 && !ActionLog::writeDirectoryRecord(sink, created, folder))
      failed = true;

    SharedString fileName;
    installer.expandVariables(child->text, fileName, false);
    std::string link = std::string(folder) + (fileName.c_str() ? fileName.c_str() : "");
    const char *descriptionText = attribute(installer, index, "Description");
    SharedString description;
    if (descriptionText && descriptionText[0])
      installer.expandVariables(descriptionText, description, false);
    else
      description = SharedString("Quirn Group installer shortcut");

    char record[4096] = "";
    auto write = [&](const char *text) {
      bool written = ActionLog::writeComposedRecord(sink, ActionLog::kShortcut, text) && !sink.HasWriteFailed();
      KillPoints::reached("shortcut-recorded");
      return written;
    };
    RecordsFirst first(installer, write);
    if (installer.createShortcut(type, link.c_str(), targetPath, description.c_str(), arguments, startPath,
                                 icon ? iconPath : nullptr, record, sizeof record, flags, ui)) {
      // A link that handed no record over first is listed now.
      if (!first.asked && !write(record))
        failed = true;
    } else {
      installer.log->Print("ERROR: Creating shortcut: \"%s\" to \"%s\" and args\"%s\"", link.c_str(), targetPath,
                           arguments);
      failed = true;
    }
    return true;
  });
  return failed ? 1 : 0;
}

int Wini::applyFirewall(Wini &installer, PFileConsole &sink, InstallerUI *ui) {
  int element = installer.description.FindTag("Firewall", -1);
  const XmlTag *firewallTag = installer.description.tagAt(element);
  if (!firewallTag || firewallTag->parentIndex < 0)
    return 0;
  bool failed = false;
  DynArray<int> children = childrenOf(installer, element);
  for (int c = 0; c < children.count; ++c) {
    const XmlTag *child = installer.description.tagAt(children.items[c]);
    int index = child->index;
    const char *ruleName = child->text;
    if (!ruleName || !child->name || !holds(installer, attribute(installer, index, "Condition")))
      continue;
    char details[kPathBufferSize];
    int result;
    bool recordApplication = false;
    if (strcmp(child->name, "Application") == 0) {
      const char *target = attribute(installer, index, "Target");
      if (!target)
        continue;
      char program[kPathBufferSize];
      substitute(installer, target, program, sizeof program);
      sanitizePath(program);
      result = installer.addFirewallApplication(program, ruleName);
      // An exception that was there already is not this installation's to remove: no record.
      if (result == 3)
        result = 0;
      else if (result == 0)
        recordApplication = true;
      snprintf(details, sizeof details, "Firewall: %s exception for application: %s",
               result == 0 ? "Added" : "FAILED to add", program);
      if (recordApplication) {
        if (!ActionLog::writeRecord(sink, ActionLog::kFirewall, {"APP", program}))
          failed = true;
      } else if (result == 2) {
        installer.log->Print("ERROR: Adding firewall app: %s (%s)", program, ruleName);
        failed = true;
      }
    } else if (strcmp(child->name, "Port") == 0) {
      const char *portText = attribute(installer, index, "Port");
      if (!portText)
        continue;
      FirewallPortRule rule;
      snprintf(rule.name, 511, "%s", ruleName);
      rule.port = static_cast<int>(strtol(portText, nullptr, 10));
      const char *protocolText = attribute(installer, index, "Protocol");
      if (protocolText) {
        for (const std::string &token : listItems(protocolText)) {
          if (token == "TCP")
            rule.protocols |= FirewallPortRule::kTcp;
          else if (token == "UDP")
            rule.protocols |= FirewallPortRule::kUdp;
          else
            installer.log->Print("WARNING: (Firewall): Unrecognized attribute token for protocol specification");
        }
      } else {
        rule.protocols = FirewallPortRule::kTcp | FirewallPortRule::kUdp;
        protocolText = "TCP;UDP";
      }
      result = installer.addFirewallPort(rule);
      snprintf(details, sizeof details, "Firewall: %s port %ld", result == 0 ? "Added" : "FAILED to add",
               static_cast<long>(rule.port));
      // Recorded as far as it was opened, also when it failed half-way; a rule that was
      // there already is not this installation's to remove.
      if (rule.added) {
        const char *opened = rule.added == rule.protocols           ? protocolText
                             : rule.added == FirewallPortRule::kTcp ? "TCP"
                             : rule.added == FirewallPortRule::kUdp ? "UDP"
                                                                    : "TCP;UDP";
        if (!ActionLog::writeRecord(sink, ActionLog::kFirewall,
                                    {"PORT", std::to_string(rule.port).c_str(), opened, rule.name}))
          failed = true;
      }
      if (result == 2) {
        installer.log->Print("ERROR: Adding firewall port: %ld (%s)", static_cast<long>(rule.port), rule.name);
        failed = true;
      }
    } else {
      continue;
    }
    if (result == 1)
      snprintf(details, sizeof details, "%s", "Firewall: Service is NOT switched on and no exceptions can be added!");
    ui->addDetailsText(details, false);
    // The details view keeps the line only where a front end shows it.
    if (result != 0 && installer.detailsLog && hasFrontEnd(ui))
      installer.detailsLog->addLine(details);
  }
  flushDetails(ui);
  return failed ? -1 : 0;
}

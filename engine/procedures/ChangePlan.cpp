/*
 * Turns the description's action tags into lists of change records without making any of the
 * changes. Each planner walks the tags of one kind, drops children that lack what it needs or
 * whose Condition fails, and substitutes variables into fixed buffers that become strings. The
 * PlanMode passed down steers both steps: kInstallation filters by Condition and names undefined
 * references where the record has room for one, while kConfinement lets every Condition pass and
 * marks what did not resolve. planChanges runs the planners for everything but the registry, which
 * is planned one tag at a time; planConfinement adds the registry changes of the whole
 * description.
 */
#include "engine/procedures/ChangePlan.h"

#include "engine/Installer.h"
#include "foundation/Paths.h"
#include "foundation/SharedString.h"
#include "foundation/TextUtils.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Only the answer 1 counts as true; any other result of the evaluation means the condition does
// not hold.
bool holds(Installer &installer, const char *condition) { return installer.evaluateCondition(condition) == 1; }

// A Condition attribute lets its change go; every one does in kConfinement.
bool admits(Installer &installer, PlanMode mode, const char *condition) {
  // The mode is tested first, so kConfinement does not evaluate the condition at all.
  return mode == PlanMode::kConfinement || holds(installer, condition);
}

// Substitutes the text into the buffer; in kConfinement up to the first undefined reference, and
// whether every reference was defined and the result is non-empty and fits. kInstallation
// substitutes through and answers true.
bool substituteInto(Installer &installer, PlanMode mode, const char *text, char *buffer, int size) {
  // The buffer is a valid empty string from here on, so callers can read it even when the text is
  // null.
  buffer[0] = '\0';
  if (mode == PlanMode::kInstallation) {
    if (text)
      installer.substituteVariables(text, buffer, size, false);
    return true;
  }
  // The returned length counts the terminator: 1 is an empty result, and anything above `size` did
  // not fit. With a 512-byte buffer 512 still passes and 513 does not; a null text gives 0 and so
  // fails.
  int needed = text ? installer.substituteVariables(text, buffer, size, true) : 0;
  return needed > 1 && needed <= size;
}

const char *attribute(Installer &installer, int index, const char *name) {
  return installer.getDescription().GetAttribute(index, name);
}

// A present attribute whose value holds as a condition.
bool flagAttribute(Installer &installer, int index, const char *name) {
  // An absent flag is false without asking the evaluator, whereas an absent Condition is handed to
  // it as null.
  const char *value = attribute(installer, index, name);
  return value && holds(installer, value);
}

// The text with the variables substituted into a buffer of `size` bytes; empty for none. Whether it
// resolved goes to `resolved` when one is given.
template <int size>
std::string substituted(Installer &installer, const char *text, bool removeDoubles,
                        PlanMode mode = PlanMode::kInstallation, bool *resolved = nullptr) {
  // The array lives only for this call, and the return copies it into a string. `resolved` reports
  // on the substitution alone, before double separators are removed.
  char buffer[size];
  bool complete = substituteInto(installer, mode, text, buffer, size);
  if (resolved)
    *resolved = complete;
  if (removeDoubles)
    removeDoubleSeparators(buffer);
  return buffer;
}

// Visits the children of every `name` tag whose condition holds, in document order.
template <typename Visit> void visitActionChildren(Installer &installer, PlanMode mode, const char *name, Visit visit) {
  // Each search resumes from the tag found last, and -1 begins it, so several actions of the same
  // name all contribute. Only the action's own condition is tested here; each visitor has to test
  // its child's.
  for (int element = installer.getDescription().FindTag(name, -1); element >= 0;
       element = installer.getDescription().FindTag(name, element)) {
    if (!admits(installer, mode, attribute(installer, element, "Condition")))
      continue;
    DynArray<int> children;
    installer.getDescription().GetChildren(element, children);
    for (int c = 0; c < children.count; ++c)
      visit(element, installer.getDescription().tagAt(children.items[c]));
  }
}

// The position plus one is the kind stored in the plan, so Replace is 1 and Remove is 4.
// environmentKind and environmentKindName both depend on this order and on there being four
// entries.
const char *const kEnvironmentKinds[] = {"Replace", "Append", "Insert", "Remove"};

int environmentKind(const char *name) {
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(name, kEnvironmentKinds[i]) == 0)
      return i + 1;
  return 0;
}

// Numbered by position plus one like the environment kinds, but letter case counts: "URL" gives 3,
// while "url" gives 0 and its shortcut is left out of the plan.
int shortcutType(const char *type) {
  static const char *const types[] = {"Symlink", "File", "URL", "Uninstall"};
  for (int i = 0; i < 4; ++i)
    if (strcmp(type, types[i]) == 0)
      return i + 1;
  return 0;
}

// Whether the ';'-list holds the word, letter case ignored.
bool listHolds(const char *list, const char *word) {
  DynArray<SharedString> items;
  int count = list ? splitString(list, ';', items, 0) : 0;
  for (int i = 0; i < count; ++i)
    if (items.items[i].c_str() && strcasecmp(items.items[i].c_str(), word) == 0)
      return true;
  return false;
}

// A path attribute substituted and made a Windows path.
std::string pathAttribute(Installer &installer, const char *text, bool sanitize,
                          PlanMode mode = PlanMode::kInstallation, bool *resolved = nullptr) {
  char buffer[kPathBufferSize] = "";
  bool complete = substituteInto(installer, mode, text, buffer, sizeof buffer);
  if (resolved)
    *resolved = complete;
  // Callers turn this off for text that is not a path, such as a URL target or a shortcut's
  // arguments.
  if (sanitize)
    sanitizePath(buffer);
  return buffer;
}

std::string expanded(Installer &installer, const char *text) {
  // Expansion goes into a SharedString instead of a fixed buffer, so no length limit is set here.
  // Its text may be null, which a std::string cannot be built from, hence the fallback to an empty
  // one.
  SharedString out;
  installer.expandVariables(text, out, false);
  return out.c_str() ? out.c_str() : "";
}

// An attribute or text expanded into a buffer of `size` bytes, or taken as written.
template <int size>
std::string registryText(Installer &installer, const char *text, bool expand, PlanMode mode = PlanMode::kInstallation,
                         bool *resolved = nullptr) {
  char buffer[size];
  buffer[0] = '\0';
  // Text taken as written has nothing to resolve, so it stays complete; it is only cut to the
  // buffer.
  bool complete = true;
  if (expand)
    complete = substituteInto(installer, mode, text, buffer, size);
  else if (text)
    copyStringBounded(buffer, text, size);
  if (resolved)
    *resolved = complete;
  return buffer;
}

} // namespace

// A kind outside 1 to 4, such as the 0 of an unknown name, gives an empty string rather than null.
const char *environmentKindName(int kind) { return kind >= 1 && kind <= 4 ? kEnvironmentKinds[kind - 1] : ""; }

std::vector<PlannedEnvironmentChange> planEnvironmentChanges(Installer &installer, PlanMode mode) {
  std::vector<PlannedEnvironmentChange> plan;
  visitActionChildren(installer, mode, "Environment", [&](int element, const XmlTag *child) {
    const char *name = attribute(installer, child->index, "VarName");
    // The required parts are tested before the condition, so the condition of an unusable child is
    // not evaluated.
    if (!name || !child->text || !child->name ||
        !admits(installer, mode, attribute(installer, child->index, "Condition")))
      return;
    int kind = environmentKind(child->name);
    if (kind == 0)
      return;
    PlannedEnvironmentChange change;
    change.element = element;
    change.name = name;
    // The variable's name is stored as written; only the value is substituted, and `resolved`
    // speaks for it alone.
    change.value = substituted<kPathBufferSize>(installer, child->text, true, mode, &change.resolved);
    change.kind = kind;
    // The flags are separate bits, so a value that is both IsPath and Expandable gets 3. Unlike
    // Condition, they are evaluated in kConfinement too.
    change.flags = (flagAttribute(installer, child->index, "IsPath") ? 1 : 0) |
                   (flagAttribute(installer, child->index, "Expandable") ? 2 : 0);
    change.logFlags = parseUninstallFlags(attribute(installer, child->index, "Log"));
    plan.push_back(change);
  });
  return plan;
}

std::vector<PlannedIniChange> planIniChanges(Installer &installer, PlanMode mode) {
  std::vector<PlannedIniChange> plan;
  visitActionChildren(installer, mode, "IniFiles", [&](int element, const XmlTag *child) {
    int index = child->index;
    const char *fileName = attribute(installer, index, "FileName");
    const char *section = attribute(installer, index, "Section");
    const char *key = attribute(installer, index, "Key");
    if (!fileName || !child->text || !section || !key || !child->name || strcasecmp(child->name, "Add") != 0 ||
        !admits(installer, mode, attribute(installer, index, "Condition")))
      return;
    PlannedIniChange change;
    change.element = element;
    // The value, section and keys are substituted through in both modes. Only the file name
    // follows `mode`, because `resolved` is about which file changes.
    change.value = substituted<kPathBufferSize>(installer, child->text, true);
    change.file = substituted<kPathBufferSize>(installer, fileName, true, mode, &change.resolved);
    // Substitution in kInstallation reports success even with undefined references, so they have
    // to be asked for separately.
    if (mode == PlanMode::kInstallation)
      change.undefined = installer.undefinedReference(fileName);
    change.section = substituted<512>(installer, section, false);
    change.key = substituted<512>(installer, key, false);
    change.beforeKey = substituted<512>(installer, attribute(installer, index, "BeforeKey"), false);
    // The presence of the attribute sets these two; what it says is not evaluated.
    change.folderTest = attribute(installer, index, "IsPath") != nullptr;
    change.ignoreErrors = attribute(installer, index, "IgnoreErrors") != nullptr;
    plan.push_back(change);
  });
  return plan;
}

std::vector<PlannedTextModification> planTextModifications(Installer &installer, PlanMode mode) {
  std::vector<PlannedTextModification> plan;
  visitActionChildren(installer, mode, "ModifyFiles", [&](int element, const XmlTag *child) {
    int index = child->index;
    const char *path = attribute(installer, index, "Path");
    const char *command = attribute(installer, index, "Command");
    // AddAfter is the only command planned, letter case ignored; a File child with another command
    // yields no change.
    if (!child->name || strcasecmp(child->name, "File") != 0 || !path || !command || !child->text ||
        strcasecmp(command, "AddAfter") != 0 || !admits(installer, mode, attribute(installer, index, "Condition")))
      return;
    PlannedTextModification change;
    change.element = element;
    change.target = substituted<512>(installer, path, true, mode, &change.resolved);
    if (mode == PlanMode::kInstallation)
      change.undefined = installer.undefinedReference(path);
    change.source = substituted<512>(installer, child->text, true);
    plan.push_back(change);
  });
  return plan;
}

std::vector<PlannedShortcut> planShortcuts(Installer &installer, PlanMode mode) {
  std::vector<PlannedShortcut> plan;
  visitActionChildren(installer, mode, "Shortcuts", [&](int element, const XmlTag *child) {
    int index = child->index;
    if (!admits(installer, mode, attribute(installer, index, "Condition")))
      return;
    const char *typeText = attribute(installer, index, "Type");
    int type = typeText ? shortcutType(typeText) : 0;
    const char *dest = attribute(installer, index, "Dest");
    const char *target = attribute(installer, index, "Target");
    // Target may be missing only for an Uninstall shortcut (4), whose planned target then stays
    // empty.
    if (type == 0 || !dest || !child->text || (!target && type != 4) || !child->name ||
        strcasecmp(child->name, "Add") != 0)
      return;
    PlannedShortcut shortcut;
    shortcut.element = element;
    shortcut.type = type;
    shortcut.flags = listHolds(attribute(installer, index, "Details"), "ElevateUser") ? 1 : 0;
    char folder[kPathBufferSize] = "";
    // One byte is held back for the backslash appended next: a Dest that uses all 1559 bytes
    // offered, terminator included, still leaves room for it in the 1560 of the buffer. The
    // separator goes on before sanitizing, and the link's file name is later joined to the folder
    // without another one.
    shortcut.resolved = substituteInto(installer, mode, dest, folder, sizeof folder - 1);
    strcat(folder, "\\");
    sanitizePath(folder);
    shortcut.folder = folder;
    if (const char *start = attribute(installer, index, "StartPath"))
      shortcut.startPath = pathAttribute(installer, start, true);
    if (const char *icon = attribute(installer, index, "IconPath")) {
      shortcut.iconPath = pathAttribute(installer, icon, true);
      shortcut.icon = true;
    }
    // A URL (3) is not a file path, so its target is substituted but not turned into a Windows
    // path.
    if (target)
      shortcut.target = pathAttribute(installer, target, type != 3);
    if (const char *arguments = attribute(installer, index, "Arguments"))
      shortcut.arguments = pathAttribute(installer, arguments, false);
    if (mode == PlanMode::kInstallation) {
      // At most one reference is reported per shortcut: Dest comes first, and Target is asked only
      // when Dest has none and the type is not URL. undefinedIn is filled even when nothing is
      // undefined, so readers must test `undefined` first.
      shortcut.undefined = installer.undefinedReference(dest);
      shortcut.undefinedIn = "Dest";
      if (shortcut.undefined.empty() && target && type != 3) {
        shortcut.undefined = installer.undefinedReference(target);
        shortcut.undefinedIn = "Target";
      }
    }
    shortcut.link = shortcut.folder + expanded(installer, child->text);
    const char *description = attribute(installer, index, "Description");
    shortcut.description =
        description && description[0] ? expanded(installer, description) : "Quirn Group installer shortcut";
    plan.push_back(shortcut);
  });
  return plan;
}

// `unknown` is added to and not reset, so the caller has to start it at 0.
int firewallProtocols(const std::string &list, int &unknown) {
  int protocols = 0;
  size_t start = 0;
  // "TCP;UDP" yields items at 0 and 4 and stops with start at 8, giving 1 | 2 = 3. The comparison
  // is <= so that an empty last item is still seen: "TCP;" gives 1 and one unknown, and an empty
  // list gives 0 and one unknown. Items are compared exactly, so "tcp" or " TCP" is unknown as
  // well.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    std::string item = list.substr(start, end - start);
    if (item == "TCP")
      protocols |= 1;
    else if (item == "UDP")
      protocols |= 2;
    else
      ++unknown;
    start = end + 1;
  }
  return protocols;
}

FirewallPlan planFirewallChanges(Installer &installer, PlanMode mode) {
  FirewallPlan plan;
  int element = installer.getDescription().FindTag("Firewall", -1);
  const XmlTag *firewall = installer.getDescription().tagAt(element);
  if (!firewall || firewall->parentIndex < 0)
    return plan;
  plan.action = true;
  DynArray<int> children;
  installer.getDescription().GetChildren(element, children);
  for (int c = 0; c < children.count; ++c) {
    const XmlTag *child = installer.getDescription().tagAt(children.items[c]);
    int index = child->index;
    if (!child->text || !child->name || !admits(installer, mode, attribute(installer, index, "Condition")))
      continue;
    PlannedFirewallChange change;
    // The name is taken as written; variables in it are not substituted.
    change.name = child->text;
    if (strcmp(child->name, "Application") == 0) {
      const char *target = attribute(installer, index, "Target");
      if (!target)
        continue;
      change.program = pathAttribute(installer, target, true, mode, &change.resolved);
      if (mode == PlanMode::kInstallation)
        change.undefined = installer.undefinedReference(target);
    } else if (strcmp(child->name, "Port") == 0) {
      const char *portText = attribute(installer, index, "Port");
      if (!portText)
        continue;
      change.port = true;
      // A text that does not begin with a number gives port 0.
      change.portNumber = static_cast<int>(strtol(portText, nullptr, 10));
      const char *protocolText = attribute(installer, index, "Protocol");
      // Without the attribute both protocols apply, so `protocols` becomes 3 and no token is
      // unknown.
      change.protocolText = protocolText ? protocolText : "TCP;UDP";
      change.protocols = firewallProtocols(change.protocolText, change.unknownProtocols);
    } else {
      // The half-filled record is discarded here, as it is above when Target or Port is missing.
      continue;
    }
    plan.changes.push_back(change);
  }
  return plan;
}

std::vector<PlannedRegistryChange> planRegistryChanges(Installer &installer, int index, PlanMode mode) {
  std::vector<PlannedRegistryChange> plan;
  const XmlTag *element = installer.getDescription().tagAt(index);
  // Any tag index may be passed in; planConfinement relies on tags of other names giving an empty
  // plan.
  if (!element || !element->name || strcasecmp(element->name, "Registry") != 0)
    return plan;
  DynArray<int> children;
  installer.getDescription().GetChildren(index, children);
  for (int i = 0; i < children.count; ++i) {
    int child = children.items[i];
    const XmlTag *tag = installer.getDescription().tagAt(child);
    const char *place = attribute(installer, child, "Place");
    const char *rawPath = attribute(installer, child, "Path");
    if (!tag || !tag->name || !place || !rawPath || !admits(installer, mode, attribute(installer, child, "Condition")))
      continue;
    // The confinement takes the texts substituted, whatever Expand says now.
    const char *expandAttribute = attribute(installer, child, "Expand");
    bool expand = mode == PlanMode::kConfinement || (expandAttribute && holds(installer, expandAttribute));
    PlannedRegistryChange change;
    change.action = tag->name;
    change.place = place;
    change.path = registryText<kPathBufferSize>(installer, rawPath, expand, mode, &change.pathResolved);
    // Without Expand the path is kept literally, so a reference in it does not count as undefined.
    if (expand && mode == PlanMode::kInstallation)
      change.undefined = installer.undefinedReference(rawPath);
    const char *rawValue = attribute(installer, child, "Value");
    // A missing Value leaves the name empty, and in kConfinement also unresolved, because
    // substituteInto rejects an empty result. valueNamed tells a missing attribute from one whose
    // text came out empty.
    change.valueName = registryText<1024>(installer, rawValue, expand, mode, &change.valueNameResolved);
    change.valueNamed = rawValue != nullptr;
    const char *type = attribute(installer, child, "Type");
    change.typed = type != nullptr;
    change.type = type ? type : "";
    change.dataGiven = tag->text && tag->text[0];
    // The data is expanded without the buffer limits that apply to the path and the value name,
    // and has no resolved flag of its own.
    if (change.dataGiven)
      change.data = expand ? expanded(installer, tag->text) : tag->text;
    change.recorded = holds(installer, attribute(installer, child, "ActionLog"));
    const char *keyCount = attribute(installer, child, "KeyCount");
    // No KeyCount means one level; a KeyCount that does not begin with a number gives 0.
    change.levels = keyCount ? atoi(keyCount) : 1;
    if (const char *logText = attribute(installer, child, "Log")) {
      // `mode` is not passed on, so this display line is substituted through even in kConfinement
      // and does not affect the resolved flags.
      change.shown = registryText<kPathBufferSize>(installer, logText, expand);
      change.showLine = true;
    }
    plan.push_back(change);
  }
  return plan;
}

ChangePlans planChanges(Installer &installer, PlanMode mode) {
  ChangePlans plans;
  plans.environment = planEnvironmentChanges(installer, mode);
  plans.iniFiles = planIniChanges(installer, mode);
  plans.textModifications = planTextModifications(installer, mode);
  plans.shortcuts = planShortcuts(installer, mode);
  plans.firewall = planFirewallChanges(installer, mode);
  return plans;
}

ConfinementPlan planConfinement(Installer &installer) {
  ConfinementPlan plan;
  // Assigns only the inherited part of the plan, leaving `registry` to be filled by the loop
  // below.
  static_cast<ChangePlans &>(plan) = planChanges(installer, PlanMode::kConfinement);
  // Every tag index is tried instead of searching from an action, so Registry tags are found at
  // any depth and their changes come out in index order.
  for (int index = 0; index < installer.getDescription().tagCount(); ++index)
    for (PlannedRegistryChange &change : planRegistryChanges(installer, index, PlanMode::kConfinement))
      plan.registry.push_back(std::move(change));
  return plan;
}

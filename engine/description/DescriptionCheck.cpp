/*
 * Checks an installer description and returns its findings, each an error or a lesser note with a
 * line and column. Decoding, strict parsing, matching of end tags and the root's name come first,
 * and a failure in one of them returns at once, because the later checks need a sound tree. One
 * pass over the tags then judges names, conditions and references, and gathers undefined
 * variables, used aliases and the files of <FN> elements. These are reported or compared with the
 * packed files afterwards, when they are complete. Conditions are evaluated with 0 for each
 * reference, so only their form is judged.
 */
#include "engine/description/DescriptionCheck.h"

#include "engine/description/FileSetDesc.h"
#include "engine/variables/Conditions.h"
#include "engine/variables/InstallerVariables.h"
#include "foundation/ErrorChain.h"
#include "foundation/PStream.h"
#include "foundation/PXML.h"
#include "foundation/TextUtils.h"
#include "foundation/XmlEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Every element name a reader of the description looks up.
// description-elements-begin
const char *const kElements[] = {
    "QuirnGroupInstallation",
    "Desc",
    "ProductDesc",
    "Fullname",
    "Title",
    "MajorVersion",
    "MinorVersion",
    "MinestVersion",
    "LetterVersion",
    "Website",
    "Supportsite",
    "Supportemail",
    "InstallHelpURL",
    "AbortMessages",
    "AbortBusy",
    "AbortInstall",
    "Cancel",
    "LegacyApplication",
    "ExternalLegacyApplication",
    "Installation",
    "Uninstall",
    "InstallLogFile",
    "InstallBackupFile",
    "UninstallXmlFile",
    "UninstallCmd",
    "LegacyInstallLogFile",
    "ManualUninstall",
    "GlobalSettings",
    "UpdateCleanupLog",
    "PreviousInstallationCheck",
    "CreateConfigFile",
    "SplashScreen",
    "Shortcuts",
    "Add",
    "Environment",
    "Replace",
    "Append",
    "Insert",
    "Remove",
    "IniFiles",
    "ModifyFiles",
    "File",
    "Firewall",
    "Application",
    "Port",
    "Registry",
    "AddKey",
    "AddValue",
    "RemoveKey",
    "RemoveValue",
    "AdditionalInstall",
    "PostInstall",
    "RegisterApplication",
    "PreUninstall",
    "OpenDocument",
    "OpenURL",
    "RunProgram",
    "RunProgramEx",
    "CopyFile",
    "RemoveFile",
    "RemoveDir",
    "CreateFile",
    "ChangeOwner",
    "FileName",
    "Pipe",
    "Argument",
    "SystemErrorHandling",
    "UninstallWildcards",
    "DiskSpaceInfo",
    "Track",
    "InstallerControlVariables",
    "PreviousInstallation",
    "LegacyInstallation",
    "ShouldUninstall",
    "CustomizeSettings",
    "ProgressDetails",
    "InstallError",
    "UninstallError",
    "DlgCondition",
    "ExternalLegacyInstallation",
    "InstallationsCount",
    "CleanupLogFile",
    "InstallerExcludeVariables",
    "FileSet",
    "FN",
    "Dialogs",
    "UninstallDialogs",
    "ExitConfirmation",
    "Text",
    "Image",
    "HLine",
    "RichEditText",
    "Progress",
    "List",
    "TaskLB",
    "Border",
    "SlideShow",
    "HtmlEditText",
    "PlainEditText",
    "Field",
    "Button",
    "Trigger",
    "TaskList",
    "SubDialogs",
    "TerminateApp",
    "TerminateSequence",
    "TestApp",
    "DefValues",
    "Value",
    "ColourTheme",
    "CustomGroup",
    "DialogBackground",
    "DialogForeground",
    "ListBackground",
    "InputBoxBackground",
    "InputBoxText",
    "LinkButtons",
    "ButtonsBackground",
    "ButtonsText",
    "ActiveButtonsBackground",
    "ActiveButtonsText",
    "ActiveText",
    "InactiveText",
    "HighlightedText",
    "ProgressBarForeground",
    "ProgressBarBackground",
    "FieldForeground",
    "FieldBackground",
    "InvalidFieldForeground",
    "InvalidFieldBackground",
    "StaticElements",
    "DefaultButtonBackground",
    "DefaultButtonText",
    "DefaultActiveButtonBackground",
    "DefaultActiveButtonText",
    "CheckBoxTextOff",
    "CheckBoxTextOn",
    "CheckBoxPadOff",
    "CheckBoxPadOn",
    "CheckBoxPadHovered",
    "CheckBoxCheckMark",
    "UIConfiguration",
    "DialogsStyle",
    "DialogButtonsVersion",
    "LinkButtonsVersion",
    "CheckBoxVersion",
    "ProgressBarVersion",
    "RadioButtonVersion",
    "DirectoryFieldVersion",
    "CommandLineOverrides",
    "Static",
    "Filter",
    "Arg",
    "Body",
    "InstallationBinary",
    "UninstallOverrides",
    "Variable",
    "InstallationCleanup",
    "Cleanup",
    "Dir",
    "EnvironmentVar",
    "UnregisterApplication",
};
// description-elements-end

// Every attribute name a reader of the description looks up.
// description-attributes-begin
const char *const kAttributes[] = {
    "Name",
    "Desc",
    "Condition",
    "Dest",
    "Alias",
    "BackupExisting",
    "Executable",
    "ExpandVarsInFile",
    "OkIfMissing",
    "StripExeExt",
    "Log",
    "Special",
    "AutoCondition",
    "InstallerAlias",
    "Retain",
    "w",
    "h",
    "x",
    "y",
    "HAlign",
    "VAlign",
    "BkgColour",
    "FgColour",
    "FontSize",
    "FontWeight",
    "Details",
    "Type",
    "Label",
    "Content",
    "Description",
    "Enable",
    "ValidationVariable",
    "Tooltip",
    "Style",
    "AlignPositionX",
    "LabelColour",
    "InputBkgColour",
    "InputFgColour",
    "ButtonBkgColour",
    "ButtonFgColour",
    "InvalidBkgColour",
    "InvalidFgColour",
    "Action",
    "DialogShift",
    "Disableable",
    "LinkStyle",
    "Default",
    "ActiveBkgColour",
    "ActiveFgColour",
    "EnableCondition",
    "CurrentLabel",
    "FinishLabel",
    "UnreachedLabel",
    "ShowCondition",
    "EvaluateOn",
    "Value",
    "Variable",
    "UpdateList",
    "Opacity",
    "Skip",
    "width",
    "height",
    "minimumTime",
    "DataType",
    "UseOld",
    "Recalculate",
    "Flags",
    "Text",
    "RegPlace",
    "RegKey",
    "PreferredKey",
    "MatchKey",
    "MatchValue",
    "MatchValueName",
    "AppName",
    "Directory",
    "ArgName",
    "ArgAlias",
    "ExcludeFrom",
    "VarName",
    "IsPath",
    "Expandable",
    "FileName",
    "Section",
    "Key",
    "BeforeKey",
    "IgnoreErrors",
    "Path",
    "Command",
    "Target",
    "StartPath",
    "IconPath",
    "Arguments",
    "Port",
    "Protocol",
    "Place",
    "Expand",
    "ActionLog",
    "KeyCount",
    "Wait",
    "AsRoot",
    "Asynchronous",
    "ProgressUpdate",
    "ErrorOutput",
    "WorkDir",
    "FileMod",
    "ResultVariable",
    "Service",
    "Publisher",
    "DeleteDirs",
    "ShortName",
    "ExitCode",
    "Values",
    "List",
    "AppList",
    "From",
};
// description-attributes-end

// Parents whose children take names of the author's: pages, tasks and excluded variables.
const char *const kNamingParents[] = {"Dialogs", "UninstallDialogs", "TaskList", "SubDialogs",
                                      "InstallerExcludeVariables"};

// Attributes and settings whose text is a condition.
bool isConditionAttribute(const char *name) {
  // Case is ignored here, so "condition" counts as well. A match turns an unclosed reference into
  // an error and sends the value through the condition evaluator.
  static const char *const names[] = {"Condition", "ShowCondition", "EnableCondition", "AutoCondition", "Skip"};
  for (const char *n : names)
    if (strcasecmp(n, name) == 0)
      return true;
  return false;
}
// Compared with case, unlike the attribute names above. The name alone makes an unclosed reference
// an error, but the text is evaluated as a condition only below <GlobalSettings>.
bool isConditionSetting(const char *name) {
  return strcmp(name, "PreviousInstallationCheck") == 0 || strcmp(name, "UpdateCleanupLog") == 0 ||
         strcmp(name, "CreateConfigFile") == 0;
}

// Decides by the character after a '[' whether it opens a reference: "[NAME]", "[$HOME]" and
// "[?NAME]" do, "[ x]" and "[-1]" are plain text. The four scanners below that look for references
// share this test and must agree on it. At the end of a text the character is the terminating
// null, which opens nothing.
bool referenceStart(char c) {
  return c == '$' || c == '/' || c == '?' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// The first reference that starts with '[' and is never closed, or empty.
std::string unclosedReference(const char *text) {
  for (const char *p = text; *p; ++p) {
    if (p[0] != '[' || !referenceStart(p[1]))
      continue;
    const char *close = strchr(p + 1, ']');
    // At most 40 bytes are quoted, so that a long text does not fill the message.
    if (!close)
      return std::string(p, std::min<size_t>(strlen(p), 40));
    // The scan goes on behind the closing bracket, so a second '[' within a reference is not
    // looked at: "[A[B]" counts as closed.
    p = close;
  }
  return std::string();
}

// The first reference that starts with '[' and is closed, or empty.
std::string firstReference(const char *text) {
  for (const char *p = text ? text : ""; *p; ++p) {
    if (p[0] != '[' || !referenceStart(p[1]))
      continue;
    if (const char *close = strchr(p + 1, ']'))
      return std::string(p, static_cast<size_t>(close - p + 1));
    // strchr searched the whole rest of the text, so no later reference can be closed either.
    break;
  }
  return std::string();
}

// Every reference becomes the framed value "0": the check is of the condition's form, whatever
// the variables will hold.
int substituteZero(void *, const char *text, char *buffer, int size) {
  // Counts the length the full result needs, even while the buffer is null or too small, and hands
  // the count through frameConditionValue for each reference. The return value includes the
  // terminator: "abc" gives 4 whatever the size of the buffer.
  long long position = 0;
  for (const char *p = text; *p;) {
    if (p[0] == '[' && referenceStart(p[1])) {
      const char *close = strchr(p + 1, ']');
      position = frameConditionValue("0", buffer, size, position);
      // An unclosed reference takes the rest of the text with it. The checks below do not get here
      // with one, as they report it instead of evaluating.
      p = close ? close + 1 : p + strlen(p);
      continue;
    }
    // The last byte of the buffer is kept for the terminator; characters that do not fit are
    // counted but not written.
    if (buffer && position < size - 1)
      buffer[position] = *p;
    ++position;
    ++p;
  }
  // A result that was cut short is still terminated, in the last byte of the buffer.
  if (buffer && size > 0)
    buffer[position < size - 1 ? position : size - 1] = '\0';
  return static_cast<int>(position + 1);
}

// Gathers the findings about one text and turns byte offsets into places in it. Only the pointer
// to the text is kept, so the text must outlive the object. Findings stand in the order of the
// calls until checkDescription sorts them.
class Checker {
public:
  Checker(const char *text, size_t length) : text(text), length(length) {}

  void at(bool error, int offset, const std::string &message) {
    DescriptionFinding finding;
    finding.error = error;
    place(offset, &finding.line, &finding.column);
    finding.text = message;
    findings.push_back(finding);
  }

  // Line and column of a byte offset of the text; a byte-order mark is no column.
  void place(int offset, int *line, int *column) const {
    // An offset of -1 means that a finding has no place; line and column are then 0, which the
    // final sort puts last. An offset equal to the length is valid and names the end of the text.
    if (offset < 0 || static_cast<size_t>(offset) > length) {
      *line = *column = 0;
      return;
    }
    int l = 1, c = 1;
    size_t start = length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    for (size_t i = start; i < static_cast<size_t>(offset); ++i) {
      // Columns count characters, not bytes: a UTF-8 continuation byte (10xxxxxx) does not advance
      // the column. In a first line that begins with a two-byte letter and then '<', the '<' has
      // offset 2 and column 2.
      unsigned char b = static_cast<unsigned char>(text[i]);
      if (b == '\n') {
        ++l;
        c = 1;
      } else if ((b & 0xC0) != 0x80) {
        ++c;
      }
    }
    *line = l;
    *column = c;
  }

  std::vector<DescriptionFinding> findings;

private:
  const char *text;
  size_t length;
};

// The first end tag that does not name the element it ends, in a text the parser accepted: the
// parser compares an end tag only with an element that holds no other, so "</FileSett>" after
// an <FN> ends a <FileSet>. Its offset, or -1; `ended` and `open` get the two names.
int mismatchedEndTag(const char *text, size_t length, std::string *ended, std::string *open) {
  // Names of the elements still open, the innermost last. In "<a><b/></c>" the stack holds only
  // "a" when "</c>" is reached, so `ended` is "c", `open` is "a" and the result is 7.
  std::vector<std::string> stack;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != '<')
      continue;
    // A comment is skipped as a whole, because tags inside it are not part of the tree.
    if (strncmp(text + i, "<!--", 4) == 0) {
      const char *end = strstr(text + i + 4, "-->");
      if (!end)
        return -1;
      // Leaves i on the '>' of "-->", and the loop's own step moves past it.
      i = static_cast<size_t>(end - text) + 2;
      continue;
    }
    if (text[i + 1] == '?' || text[i + 1] == '!') {
      const char *end = strchr(text + i, '>');
      if (!end)
        return -1;
      i = static_cast<size_t>(end - text);
      continue;
    }
    size_t at = i;
    bool closing = text[i + 1] == '/';
    size_t nameStart = i + (closing ? 2 : 1);
    size_t j = nameStart;
    while (j < length && !strchr(" \t\r\n/>", text[j]))
      ++j;
    std::string name(text + nameStart, j - nameStart);
    // The open quotation mark, or 0 outside a value. Without it the '>' in a="x>y" would end the
    // tag too early; the other kind of mark inside a value is plain text.
    char quote = 0;
    while (j < length && (quote || text[j] != '>')) {
      if (quote ? text[j] == quote : (text[j] == '"' || text[j] == '\''))
        quote = quote ? 0 : text[j];
      ++j;
    }
    // The scan stopped on '>', so a '/' just before it marks an element that is complete in
    // itself. It gets no end tag and must not go on the stack.
    bool empty = j > 0 && text[j - 1] == '/';
    i = j;
    if (closing) {
      if (stack.empty())
        return -1;
      if (stack.back() != name) {
        *ended = name;
        *open = stack.back();
        return static_cast<int>(at);
      }
      stack.pop_back();
    } else if (!empty) {
      stack.push_back(name);
    }
  }
  return -1;
}

// The byte offset an error's text names ("... at byte N"), or -1.
int namedOffset(const std::string &message) {
  // The message can hold the text of a whole error chain, so the last mention counts. The 8 is the
  // length of "at byte ", and atoi stops behind the digits: "... at byte 120" gives 120.
  size_t at = message.rfind("at byte ");
  if (at == std::string::npos)
    return -1;
  return atoi(message.c_str() + at + 8);
}

bool inList(const std::vector<const char *> &list, const char *name, bool ignoreCase) {
  for (const char *n : list)
    if (ignoreCase ? strcasecmp(n, name) == 0 : strcmp(n, name) == 0)
      return true;
  return false;
}

// Alias=, ArgAlias=, InstallerAlias=: an attribute that names a packed entry.
bool containsAlias(const char *name) {
  // A bare "Alias" passes too. The length is tested first, because name + n - 5 would point before
  // the start of a shorter name.
  size_t n = strlen(name);
  return n >= 5 && strcasecmp(name + n - 5, "Alias") == 0;
}

// A null tag or a tag without a name gives an empty string, so callers can compare names without
// testing for null first.
std::string nameOf(const XmlTag *tag) { return tag && tag->name ? tag->name : ""; }

// Used on both sides wherever variable names are compared, which makes them equal without regard
// to case. The cast matters: toupper is undefined for negative char values.
std::string upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// Null and blank texts both give an empty string; blanks inside the text stay, so "  a b " gives
// "a b".
std::string trimmed(const char *text) {
  std::string out = text ? text : "";
  size_t start = out.find_first_not_of(" \t\r\n");
  if (start == std::string::npos)
    return std::string();
  return out.substr(start, out.find_last_not_of(" \t\r\n") - start + 1);
}

// The variables the description itself defines (names in upper case): its default values, the
// fields and validation variables of its pages, the triggers, the control variables, the results
// of its programs and the assignments of its buttons.
std::set<std::string> definedVariables(const PXML &document) {
  // A set, so a variable that is defined in several places counts once. Lookups must raise their
  // name to upper case first.
  std::set<std::string> names;
  // The installer reads the first <DefValues> only.
  int defaults = document.FindTag("DefValues", -1);
  for (int i = 0; i < document.tagCount(); ++i) {
    const XmlTag *tag = document.tagAt(i);
    const XmlTag *parent = document.tagAt(tag->parentIndex);
    std::string name = nameOf(tag);
    if (name == "Value" && defaults >= 0 && tag->parentIndex == defaults && document.GetAttribute(i, "Name"))
      names.insert(upper(document.GetAttribute(i, "Name")));
    if (name == "Field" && tag->text)
      names.insert(upper(trimmed(tag->text)));
    if (parent && nameOf(parent) == "InstallerControlVariables" && tag->text)
      names.insert(upper(trimmed(tag->text)));
    for (const char *attribute : {"Variable", "ValidationVariable", "ResultVariable"})
      if (const char *value = document.GetAttribute(i, attribute))
        names.insert(upper(trimmed(value)));
    // An Action= item "[NAME]='value'" sets NAME.
    DynArray<SharedString> items;
    splitString(document.GetAttribute(i, "Action"), ';', items, 0);
    for (int k = 0; k < items.count; ++k) {
      std::string item = trimmed(items.items[k].c_str());
      size_t close = item.find(']');
      // The quotation mark behind the bracket tells an assignment from other items. In
      // "[DIR]='/opt'" the bracket closes at 4, so three characters from position 1 give DIR;
      // "[DIR]" alone defines nothing.
      if (item.size() > 2 && item[0] == '[' && close != std::string::npos &&
          item.find('\'', close) != std::string::npos)
        names.insert(upper(item.substr(1, close - 1)));
    }
  }
  return names;
}

// Whether a text of the element is substituted: a registry action's only with Expand, and a
// default value's text only when its DataType reads it with references ("expandvar"; "value"
// and "checkfile" take $NAME, "text" none). Conditions always are.
bool substitutesReferences(const PXML &document, int index, const char *attribute) {
  // A null attribute asks about the element's text. Conditions are tested first, so that a
  // Condition= on a registry action counts even without Expand.
  if (attribute && isConditionAttribute(attribute))
    return true;
  const XmlTag *tag = document.tagAt(index);
  const XmlTag *parent = document.tagAt(tag->parentIndex);
  std::string name = nameOf(tag);
  if (parent && nameOf(parent) == "Registry") {
    // An empty Expand= and "0" both leave the references as they are; any other value turns
    // substitution on.
    const char *expand = document.GetAttribute(index, "Expand");
    return expand && *expand && strcmp(expand, "0") != 0;
  }
  if (name == "Value" && parent && nameOf(parent) == "DefValues") {
    const char *dataType = document.GetAttribute(index, "DataType");
    // Text= and Default= are judged by DataType just like the element's text; the other attributes
    // of a default value count as substituted. Only the first 9 characters of DataType are
    // compared, so a longer value that starts with "expandvar" is accepted too.
    bool text = !attribute || strcasecmp(attribute, "Text") == 0 || strcasecmp(attribute, "Default") == 0;
    return !text || (dataType && strncasecmp(dataType, "expandvar", 9) == 0);
  }
  if (name == "FN" && !attribute)
    return false;
  // Names and aliases are taken literally, as is the file name of an <FN> above. Whatever is left
  // counts as substituted.
  return !attribute || !(containsAlias(attribute) || strcasecmp(attribute, "Name") == 0);
}

// The edit distance of two names, without regard to case; 4 stands for 4 or more.
size_t distance(const std::string &a, const std::string &b) {
  // One row of the usual edit distance table: after step i, row[j] is the distance between the
  // first i characters of a and the first j of b. It starts with the cost of building b from
  // nothing.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The cell is about to be overwritten, but the next column needs its old value as the
      // diagonal. "INSTALDIR" and "INSTALLDIR" end with a distance of 1, for one inserted letter.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (toupper(a[i - 1]) == toupper(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  // The caller accepts at most 2, so larger distances need not be told apart.
  return std::min<size_t>(row[b.size()], 4);
}

// The names of the text's references to variables that neither the description nor the
// installer defines, in their order. Environment variables ([$NAME]), tests ([?NAME]), paths
// ([XML/...], [SHELL/...], an embedded installation's [APP/NAME]) and names that begin with a
// digit are left out.
std::vector<std::string> undefinedReferences(const char *text, const std::set<std::string> &defined) {
  std::vector<std::string> found;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (p[0] != '[' || !referenceStart(p[1]))
      continue;
    const char *close = strchr(p + 1, ']');
    if (!close)
      break;
    std::string reference(p + 1, static_cast<size_t>(close - p - 1));
    // Moves on before the tests below, so that the `continue` cannot look into the same reference
    // again.
    p = close;
    // A part behind ':' does not belong to the name: "[NAME:x]" refers to NAME. Without a colon,
    // find gives npos and the whole reference is taken.
    std::string name = reference.substr(0, reference.find(':'));
    if (name.empty() || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') ||
        name.find_first_of("/\\") != std::string::npos || isPredefinedVariableName(name.c_str()) ||
        defined.count(upper(name)))
      continue;
    // Kept as written, for the message, and repeated for each reference, because noteUndefined
    // counts them.
    found.push_back(name);
  }
  return found;
}

// A variable that nothing defines: its first reference, where it stands, and how many more.
struct UndefinedVariable {
  std::string name; // as first written
  std::string where;
  int offset = -1;
  // References after the first: a variable used three times has 2 here.
  int more = 0;
};

// The finding of an undefined variable, with the defined name it is likely meant for.
std::string undefinedFinding(const UndefinedVariable &variable, const std::set<std::string> &defined) {
  std::string closest;
  // A candidate must be nearer than this limit. A longer name allows a distance of up to 2. A name
  // of fewer than 4 characters would need 0, which an undefined name cannot have, so it gets no
  // suggestion; nearly any short name would be close to it. Of equally close candidates the first
  // in the set's order is kept.
  size_t best = variable.name.size() < 4 ? 1 : 3;
  for (const std::string &candidate : defined)
    if (size_t d = distance(variable.name, candidate); d < best) {
      best = d;
      closest = candidate;
    }
  return "the reference \"[" + variable.name + "]\" in " + variable.where + " names a variable that nothing defines" +
         (variable.more > 0 ? " (" + std::to_string(variable.more) +
                                  (variable.more == 1 ? " more reference" : " more references") + " to it)"
                            : std::string()) +
         ": it stays as written unless the command line or an answer file sets it" +
         (closest.empty() ? std::string("; <DefValues> declares one that is given so")
                          : " (did you mean [" + closest + "]?)");
}

} // namespace

const std::vector<const char *> &descriptionElements() {
  // Built at the first call and then shared, so callers may keep the reference for as long as the
  // program runs.
  static const std::vector<const char *> list(std::begin(kElements), std::end(kElements));
  return list;
}
const std::vector<const char *> &descriptionAttributes() {
  static const std::vector<const char *> list(std::begin(kAttributes), std::end(kAttributes));
  return list;
}
// Element names must match in case, attribute names need not: "<fileset>" is reported as unknown,
// while "dest=" passes. Null is no name in either test.
bool isDescriptionElement(const char *name) { return name && inList(descriptionElements(), name, false); }
bool isDescriptionAttribute(const char *name) { return name && inList(descriptionAttributes(), name, true); }

// The UTF-8 text serves for places and end tags, while the parser reads the bytes as they were
// given. With a null `packed` the comparison with the packed files is left out and the rest runs
// as usual.
std::vector<DescriptionFinding> checkDescription(const char *data, size_t size, const std::vector<PackedFile> *packed) {
  std::string converted;
  const char *text = nullptr;
  size_t length = 0;
  ErrorRef encoding = xmlTextAsUtf8(data, size, true, converted, &text, &length);
  if (encoding) {
    std::string message = errorChainToString(encoding).c_str();
    // There is no converted text after this failure, so the place is looked up in the raw bytes.
    Checker checker(data, size);
    checker.at(true, namedOffset(message), "the XML cannot be read: " + message);
    return checker.findings;
  }
  Checker checker(text, length);
  PXML document;
  // The installer reads the description out of its payload with every strict check on.
  PBufStream stream;
  (void)stream.SetBuffer(const_cast<char *>(data), static_cast<int>(size));
  (void)stream.Open();
  ErrorRef parsed = document.ParseStreamStrict(&stream, kXmlStrictAll);
  if (parsed) {
    std::string message = errorChainToString(parsed).c_str();
    int offset = namedOffset(message);
    // When the message names no byte, the last tag that was read before the failure gives the
    // nearest place known.
    if (offset < 0 && document.tagCount() > 0)
      offset = document.tagAt(document.tagCount() - 1)->offset;
    checker.at(true, offset, "the XML is not well-formed: " + message);
    return checker.findings;
  }
  std::string ended, open;
  int mismatch = mismatchedEndTag(text, length, &ended, &open);
  if (mismatch >= 0) {
    checker.at(true, mismatch,
               "the XML is not well-formed: the end tag </" + ended + "> does not match the open element <" + open +
                   ">");
    return checker.findings;
  }
  const XmlTag *root = document.tagAt(0);
  if (!root || !root->name) {
    checker.at(true, 0, "the description has no root element");
    return checker.findings;
  }
  if (strcmp(root->name, "QuirnGroupInstallation") != 0) {
    checker.at(true, root->offset, "the root element is <" + nameOf(root) + ">, not <QuirnGroupInstallation>");
    return checker.findings;
  }

  // The RunFiles elements that a button's "Run:NAME" or a <ManualUninstall> names have names of
  // the author's.
  std::set<std::string> runNames;
  // Gathered before the main pass, because an element can stand ahead of the button that names it
  // and would then be reported as unknown.
  for (int i = 0; i < document.tagCount(); ++i) {
    const XmlTag *tag = document.tagAt(i);
    if (tag->name && strcmp(tag->name, "ManualUninstall") == 0 && tag->text)
      runNames.insert(tag->text);
    const char *action = document.GetAttribute(i, "Action");
    // One Action= can start several programs, so the search goes on behind each "Run:". The name
    // ends at ';' or at the end of the text: "Run:Setup ;x" gives "Setup", once the trailing blank
    // is cut.
    for (const char *p = action; p && (p = strstr(p, "Run:")) != nullptr; p += 4) {
      const char *end = strchr(p + 4, ';');
      std::string name(p + 4, end ? static_cast<size_t>(end - p - 4) : strlen(p + 4));
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
      runNames.insert(name);
    }
  }

  // Complete before any reference is looked at, since a variable may be defined further down than
  // its first use.
  std::set<std::string> defined = definedVariables(document);
  std::vector<UndefinedVariable> undefinedVariables;
  // Keeps one entry for each variable, with the spelling and place of its first reference. "[Foo]"
  // followed by "[FOO]" gives one entry named Foo with `more` at 1. The search is linear, over the
  // undefined names only.
  auto noteUndefined = [&undefinedVariables](const std::string &variable, const std::string &where, int offset) {
    for (UndefinedVariable &known : undefinedVariables)
      if (upper(known.name) == upper(variable)) {
        ++known.more;
        return;
      }
    undefinedVariables.push_back({variable, where, offset, 0});
  };
  // Names of packed entries that something in the description refers to: alias attributes, splash
  // images, CreateFile texts and the files of <FN> elements. An entry that is missing here at the
  // end is reported as never installed.
  std::set<std::string> used;
  std::vector<std::pair<std::string, int>> named; // FN aliases and their tags
  for (int i = 0; i < document.tagCount(); ++i) {
    const XmlTag *tag = document.tagAt(i);
    const XmlTag *parent = document.tagAt(tag->parentIndex);
    std::string name = nameOf(tag);
    // A name that a "Run:" or <ManualUninstall> mentions is accepted anywhere in the document, a
    // name below one of the naming parents only there.
    bool authorsName = runNames.count(name) > 0;
    for (const char *p : kNamingParents)
      if (parent && nameOf(parent) == p)
        authorsName = true;
    if (!authorsName && !isDescriptionElement(name.c_str()))
      checker.at(false, tag->offset, "unknown element <" + name + "> (the installer reads no element of that name)");
    for (int a = 0; tag->attributes && a < tag->attributes->count(); ++a) {
      const XmlAttribute &attribute = tag->attributes->items[a];
      const char *value = attribute.value ? attribute.value : "";
      if (!isDescriptionAttribute(attribute.name))
        checker.at(false, tag->offset,
                   std::string("unknown attribute ") + attribute.name + "= on <" + name +
                       "> (the installer reads no attribute of that name)");
      // A value with an unclosed reference is neither evaluated as a condition nor searched for
      // undefined variables, so one slip does not bring further findings with it. In a condition
      // it is an error, elsewhere a lesser note.
      std::string open = unclosedReference(value);
      if (!open.empty())
        checker.at(isConditionAttribute(attribute.name), tag->offset,
                   std::string("the reference \"") + open + "\" in " + attribute.name + "= of <" + name +
                       "> is never closed with ']'");
      else if (isConditionAttribute(attribute.name) && *value) {
        char *buffer = nullptr;
        int bufferSize = 0;
        const char *problem = nullptr;
        // Only a negative result is a finding: with 0 in place of every reference, whether the
        // condition holds says nothing. The buffer comes back through the pointer and is freed
        // here; `problem` can stay null, and the message then goes without a reason.
        int result = evaluateConditionText(value, substituteZero, nullptr, &buffer, &bufferSize, &problem);
        free(buffer);
        if (result < 0)
          checker.at(true, tag->offset,
                     std::string("the condition \"") + value + "\" in " + attribute.name + "= of <" + name +
                         "> does not parse" + (problem ? std::string(" (") + problem + ")" : std::string()));
      }
      // Noted for every element, not just <FN>, so an entry that is used only through ArgAlias= or
      // InstallerAlias= is not reported as idle.
      if (containsAlias(attribute.name))
        used.insert(value);
      if (open.empty() && substitutesReferences(document, i, attribute.name))
        for (const std::string &undefined : undefinedReferences(value, defined))
          noteUndefined(undefined, std::string(attribute.name) + "= of <" + name + ">", tag->offset);
    }
    // The text goes through the same steps as an attribute value; the null attribute tells
    // substitutesReferences that the text is meant.
    if (tag->text && unclosedReference(tag->text).empty() && substitutesReferences(document, i, nullptr))
      for (const std::string &undefined : undefinedReferences(tag->text, defined))
        noteUndefined(undefined, "the text of <" + name + ">", tag->offset);
    if (tag->text) {
      std::string open = unclosedReference(tag->text);
      if (!open.empty())
        checker.at(isConditionSetting(name.c_str()), tag->offset,
                   "the reference \"" + open + "\" in the text of <" + name + "> is never closed with ']'");
      else if (isConditionSetting(name.c_str()) && parent && nameOf(parent) == "GlobalSettings" && *tag->text) {
        char *buffer = nullptr;
        int bufferSize = 0;
        const char *problem = nullptr;
        // Evaluated as for the attributes above: the value is ignored and only a failure to parse
        // counts.
        int result = evaluateConditionText(tag->text, substituteZero, nullptr, &buffer, &bufferSize, &problem);
        free(buffer);
        if (result < 0)
          checker.at(true, tag->offset,
                     std::string("the condition \"") + tag->text + "\" of <" + name + "> does not parse" +
                         (problem ? std::string(" (") + problem + ")" : std::string()));
      }
    }
    // A registry action replaces references only with Expand: without it "[INSTALLDIR]" is
    // written as it stands.
    if (parent && nameOf(parent) == "Registry" && !document.GetAttribute(i, "Expand") &&
        (name == "AddValue" || name == "AddKey" || name == "RemoveValue" || name == "RemoveKey")) {
      // Searched in this order, and the first reference found ends the search, so an action gets
      // one such finding at most. Missing attributes are null, which firstReference takes as
      // empty.
      const std::pair<const char *, const char *> places[] = {{"the text", tag->text},
                                                              {"Path=", document.GetAttribute(i, "Path")},
                                                              {"Value=", document.GetAttribute(i, "Value")}};
      for (const auto &place : places)
        if (std::string reference = firstReference(place.second); !reference.empty()) {
          checker.at(false, tag->offset,
                     "the reference \"" + reference + "\" in " + place.first + " of <" + name +
                         "> is written as it stands: without Expand=\"1\" a registry action replaces no reference");
          break;
        }
    }
    // A choice lists its options in Content=; without one a console run could never answer it.
    if (name == "Field" &&
        strcasecmp(document.GetAttribute(i, "Type") ? document.GetAttribute(i, "Type") : "", "RadioButtons") == 0) {
      const char *content = document.GetAttribute(i, "Content");
      // A Content= made only of separators and blanks is as good as none: for "; ;" strspn covers
      // all 3 characters, for "A;B" it stops at 0.
      if (!content || strspn(content, "; \t") == strlen(content))
        checker.at(true, tag->offset,
                   "the RadioButtons field of " + std::string(tag->text ? tag->text : "no variable") +
                       " offers no choice: Content= lists the choices, separated by ';' (Description= describes "
                       "them)");
    }
    // A splash image and a RunFiles CreateFile name packed entries by their text.
    if ((name == "SplashScreen" || name == "CreateFile") && tag->text)
      used.insert(tag->text);
    if (name == "Fullname" && parent && nameOf(parent) == "ProductDesc") {
      const XmlTag *grand = document.tagAt(parent->parentIndex);
      // The parent index 0 ties <Desc> to the root, so only the product's own <Fullname> is judged
      // and not one deeper in the document.
      if (grand && nameOf(grand) == "Desc" && grand->parentIndex == 0) {
        if (!tag->text || !*tag->text)
          checker.at(true, tag->offset, "the product name (<Fullname>) is empty");
        else if (strchr(tag->text, '\\'))
          checker.at(true, tag->offset,
                     std::string("the product name \"") + tag->text +
                         "\" (<Fullname>) holds a backslash, which the name of its Uninstall key cannot hold");
      }
    }
    // The first three cases leave the loop early, since such a file is not installed: it must not
    // be demanded from the packed files, nor may its file name mark an entry as used. A missing
    // Dest= is an error too, but the file is still followed up.
    if (name == "FN") {
      if (!parent || nameOf(parent) != "FileSet") {
        checker.at(false, tag->offset, "an <FN> outside a <FileSet> is not installed");
        continue;
      }
      if (!document.GetAttribute(parent->index, "Name")) {
        checker.at(false, tag->offset, "the <FileSet> of this <FN> has no Name=: its files are not installed");
        continue;
      }
      if (!tag->text || !*tag->text) {
        checker.at(false, tag->offset, "an <FN> without a file name is not installed");
        continue;
      }
      if (!document.GetAttribute(i, "Dest"))
        checker.at(true, tag->offset,
                   std::string("<FN>") + tag->text + "</FN> has no Dest=: the installer has no folder to put it in");
      std::string alias;
      // An Alias= of its own wins, even over a file name that would give another alias. Otherwise
      // deriveAlias makes one from the file name; the array has one byte more than the longest
      // alias, for the terminator. The result is compared with the aliases of the packed files.
      if (const char *own = document.GetAttribute(i, "Alias")) {
        alias = own;
      } else {
        char derived[kFileAliasLength + 1];
        deriveAlias(tag->text, derived, sizeof derived);
        alias = derived;
      }
      used.insert(alias);
      // Remembered with the tag's index, so that a missing file can be reported at its <FN> later.
      named.push_back({alias, i});
    }
  }

  // Reported only now, because the number of further references is known only after the whole
  // pass.
  for (const UndefinedVariable &variable : undefinedVariables)
    checker.at(false, variable.offset, undefinedFinding(variable, defined));

  // The pages of a run end on a Finish page; a run that walks past the last page fails.
  for (int i = 1; i < document.tagCount(); ++i) {
    const XmlTag *pages = document.tagAt(i);
    // Only page lists directly below the root count, and each of them needs a Finish page of its
    // own.
    if (pages->parentIndex != 0 || (nameOf(pages) != "Dialogs" && nameOf(pages) != "UninstallDialogs"))
      continue;
    bool any = false, finish = false;
    for (int j = i + 1; j < document.tagCount() && !finish; ++j) {
      const XmlTag *page = document.tagAt(j);
      const XmlTag *parent = document.tagAt(page->parentIndex);
      // Children and grandchildren of the list are looked at, so Special= may stand on a page or
      // on an element directly inside it.
      bool inPages = page->parentIndex == i || (parent && parent->parentIndex == i);
      if (!inPages)
        continue;
      any = true;
      DynArray<SharedString> flags;
      // Special= can hold several flags separated by ';', and one that equals Finish without
      // regard to case is enough.
      splitString(document.GetAttribute(j, "Special"), ';', flags, 0);
      for (int f = 0; f < flags.count; ++f)
        finish = finish || (flags.items[f].c_str() && _stricmp(flags.items[f].c_str(), "Finish") == 0);
    }
    // A list without any page is not reported, as there is no last page to walk past.
    if (any && !finish)
      checker.at(true, pages->offset,
                 "<" + nameOf(pages) + "> has no Finish page (Special=\"Finish\"): every run would walk past its " +
                     "last page and end as failed");
  }

  // Compares both ways: each gathered <FN> needs a packed entry, and each packed entry needs
  // something that names it. In between, the rounds follow chains of duplicates. If B (a duplicate
  // of C) is listed before A (a duplicate of B) and only A is used, the first round marks B and
  // the second marks C. As many rounds as there are entries cover the longest chain.
  if (packed) {
    std::set<std::string> aliases;
    for (const PackedFile &file : *packed)
      aliases.insert(file.alias);
    for (const auto &entry : named) {
      if (aliases.count(entry.first))
        continue;
      const XmlTag *tag = document.tagAt(entry.second);
      // The presence of the attribute is enough, whatever its value. It turns the error into a
      // lesser note.
      bool optional = document.GetAttribute(entry.second, "OkIfMissing") != nullptr;
      checker.at(!optional, tag->offset,
                 "<FN> names the file \"" + entry.first + "\", which is not packed" +
                     (optional ? " (OkIfMissing: it is left out)" : " (the installation would fail)"));
    }
    // A duplicate that is used keeps the entry it shares in use.
    for (size_t round = 0; round < packed->size(); ++round)
      for (const PackedFile &file : *packed)
        if (!file.duplicateOf.empty() && used.count(file.alias))
          used.insert(file.duplicateOf);
    // A packed entry has no place in the description, hence the offset -1.
    for (const PackedFile &file : *packed)
      if (!used.count(file.alias))
        checker.at(false, -1,
                   "the packed file \"" + file.alias + "\" is named by no <FN> (nor any alias): it is never installed");
  }
  std::stable_sort(checker.findings.begin(), checker.findings.end(),
                   [](const DescriptionFinding &a, const DescriptionFinding &b) {
                     return (a.line == 0 ? 1 << 30 : a.line) < (b.line == 0 ? 1 << 30 : b.line);
                   });
  return checker.findings;
}

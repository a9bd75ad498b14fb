// References to variables: the bracket syntax [NAME], the dollar syntax $NAME, the predefined
// values, the substring modifiers and the recalculation of computed variables.
#include "engine/variables/InstallerVariables.h"

#include "engine/variables/Conditions.h"
#include "engine/variables/VariablesContext.h"
#include "foundation/CommandLineValues.h"
#include "foundation/Numbers.h"
#include "foundation/PConsole.h"
#include "foundation/PXML.h"
#include "foundation/Paths.h"
#include "foundation/ProcessEnvironment.h"
#include "foundation/ProcessPaths.h"
#include "foundation/ProxySettings.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/WinApi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One value with its NUL: the same 1560 bytes that a log line's value is cut to, so a stored value
// of that length passes through a bracket reference uncut.
constexpr int kReferenceBufferSize = 1560;
constexpr int kReferenceTextSize = 1024;
// Serves both as the longest name and as the longest value of the dollar syntax, NUL included, and
// as the limit of a recalculated value.
constexpr int kExpressionValueSize = 1024;

// Compares the prefix without regard to case and needs a slash or backslash right after it, so
// "xml\a" matches XML while "XML" and "XMLX/a" do not. Reading name[n] stays inside the string
// because n characters have just matched. Callers skip the prefix plus that one separator.
bool startsWithPrefix(const char *name, const char *prefix) {
  size_t n = strlen(prefix);
  return _strnicmp(name, prefix, n) == 0 && (name[n] == '/' || name[n] == '\\');
}

// A null buffer or a size of 0 writes nothing, which lets callers ask whether a name is answered
// without taking the value. A null text becomes the empty text.
void writeText(char *buffer, int size, const char *text) {
  if (buffer && size > 0)
    copyStringBounded(buffer, text ? text : "", size);
}

// Decides whether a '[' opens a reference at all: in "[]", "[ x]" or "[-1]" the bracket is
// ordinary text. '$' leads to the environment and '?' to a test. The scanners here must share this
// check, or they would disagree on what a reference is.
bool isReferenceStart(char c) {
  return c == '$' || c == '/' || c == '?' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// '$' belongs to a name, so "$$PATH" yields the name "$PATH", which resolves to the environment
// variable PATH, and "$A$B" is the single name "A$B". Since ':', '/' and '?' end a name, the
// dollar syntax has no modifiers, tests or paths.
bool isDollarNameCharacter(char c) {
  return c == '$' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The names an expression refers to: $NAME tokens, or [NAME] references without modifiers.
std::vector<std::string> referencedNames(const InstallerVariable &variable) {
  std::vector<std::string> names;
  const char *text = variable.expression;
  bool brackets = (variable.flags & InstallerVariable::kBracketExpression) != 0;
  for (const char *p = text; *p; ++p) {
    if (brackets) {
      if (*p != '[' || !isReferenceStart(p[1]))
        continue;
      // Without a closing bracket the rest of the text is the reference, as in
      // substituteReferences.
      const char *end = strchr(p + 1, ']');
      size_t length = end ? static_cast<size_t>(end - p - 1) : strlen(p + 1);
      std::string reference(p + 1, length);
      // Modifiers and the test mark are removed, since a substring or a test of a variable depends
      // on it just as its plain value does: "[?NAME]" and "[NAME:0:3]" both give NAME.
      size_t colon = reference.find(':');
      if (colon != std::string::npos)
        reference.resize(colon);
      if (!reference.empty() && reference[0] == '?')
        reference.erase(0, 1);
      names.push_back(reference);
      if (!end)
        break;
      p = end;
    } else {
      if (*p != '$')
        continue;
      const char *start = p + 1;
      const char *end = start;
      while (isDollarNameCharacter(*end))
        ++end;
      names.emplace_back(start, static_cast<size_t>(end - start));
      // The loop's own increment then lands on the first character after the name. A lone '$' adds
      // an empty name and moves on by one.
      p = end - 1;
    }
  }
  return names;
}

bool refersTo(const std::vector<std::string> &names, const char *variableName) {
  for (const std::string &name : names)
    if (_stricmp(name.c_str(), variableName) == 0)
      return true;
  return false;
}

// The names the installer answers itself; INSTALLER_STATE compares with its letter case.
const char *const kPredefinedNames[] = {
    "GUI_INSTALL", "INSTALLER_DIR",    "INSTALLER_FILE_NAME", "INSTALLER_BINARY_NAME", "TEMP_DIR",
    "WX_PORT",     "OPERATING_SYSTEM", "OS_HTTP_PROXY",       "OS_HTTPS_PROXY",        "INSTALLER_STATE"};

} // namespace

bool isPredefinedVariableName(const char *name) {
  if (!name)
    return false;
  // The prefix alone decides here: a name such as XML/a counts as predefined even when the
  // description has no such path, and getPredefinedVariable then returns -1 for it.
  if (startsWithPrefix(name, "XML") || startsWithPrefix(name, "SHELL"))
    return true;
  for (const char *predefined : kPredefinedNames)
    if (strcmp(predefined, "INSTALLER_STATE") == 0 ? strcmp(name, predefined) == 0 : _stricmp(name, predefined) == 0)
      return true;
  return false;
}

// Returns -2 when the name is answered and -1 otherwise. The check at the top means that a name
// added to the comparisons below is reached only if isPredefinedVariableName knows it too.
int InstallerVariables::getPredefinedVariable(const char *variableName, char *buffer, int size) {
  if (!isPredefinedVariableName(variableName))
    return -1;
  // With no buffer the caller only asks whether the name exists, so several branches skip the
  // lookup. For TEMP_DIR such a probe reports -2 without trying, while a real read can still fail
  // with -1.
  bool wanted = buffer && size > 0;
  if (_stricmp(variableName, "GUI_INSTALL") == 0) {
    writeText(buffer, size, context.isGraphicalRun() ? "1" : "0");
    return -2;
  }
  if (_stricmp(variableName, "INSTALLER_DIR") == 0) {
    if (wanted) {
      char directory[kPathBufferSize] = "";
      getProcessImageDir(directory, sizeof directory);
      writeText(buffer, size, directory);
    }
    return -2;
  }
  if (_stricmp(variableName, "INSTALLER_FILE_NAME") == 0) {
    if (wanted) {
      char path[kPathBufferSize] = "";
      getProcessImagePath(path, sizeof path, 0);
      writeText(buffer, size, getFileName(path).c_str());
    }
    return -2;
  }
  if (_stricmp(variableName, "INSTALLER_BINARY_NAME") == 0) {
    if (wanted)
      writeText(buffer, size, getFileName(context.installerBinaryPath()).c_str());
    return -2;
  }
  if (_stricmp(variableName, "TEMP_DIR") == 0) {
    if (!wanted)
      return -2;
    if (InstallerFileUtils::getTempPath(buffer, size) != 0) {
      buffer[0] = '\0';
      context.messageLog()->Print("WARNING: Failed to obtain temp directory for variable usage!");
      return -1;
    }
    return -2;
  }
  if (_stricmp(variableName, "WX_PORT") == 0 || _stricmp(variableName, "OPERATING_SYSTEM") == 0) {
    writeText(buffer, size, "win");
    return -2;
  }
  bool http = _stricmp(variableName, "OS_HTTP_PROXY") == 0;
  if (http || _stricmp(variableName, "OS_HTTPS_PROXY") == 0) {
    if (!wanted)
      return -2;
    // The buffer is emptied first because a failed query or a disabled proxy still counts as
    // answered: the value is then empty and the result -2, with a warning only for the failure.
    buffer[0] = '\0';
    ErrorRef error;
    ProxySettings settings;
    getSystemProxySettings(error, settings, false);
    if (error) {
      context.messageLog()->Print("WARNING: Failed to obtain system proxy settings: ErrorCode(%d): %s",
                                  getErrorCode(error, 0), errorChainToString(error).c_str());
    } else if (settings.enabled) {
      writeText(buffer, size, http ? settings.httpProxy.c_str() : settings.httpsProxy.c_str());
    }
    return -2;
  }
  if (startsWithPrefix(variableName, "XML")) {
    // Skips "XML/". A path that is not found is undefined, but a tag without text is defined and
    // empty.
    int index = context.descriptionDocument().FindNextPath(variableName + 4, -1, nullptr);
    if (index < 0)
      return -1;
    const XmlTag *tag = context.descriptionDocument().tagAt(index);
    writeText(buffer, size, tag && tag->text ? tag->text : "");
    return -2;
  }
  if (startsWithPrefix(variableName, "SHELL")) {
    // Skips "SHELL/"; the rest names the folder for the context to look up. This happens even
    // without a buffer, so a probe also finds out whether the folder can be obtained.
    const char *id = variableName + 6;
    ErrorRef error;
    SharedString path;
    context.systemFolder(error, id, path);
    if (error) {
      SharedString text = errorChainToString(error);
      context.messageLog()->Print("WARNING: Could not obtain system directory %s : %s", id,
                                  text.c_str() ? text.c_str() : "<Unknown>");
      return -1;
    }
    writeText(buffer, size, path.c_str());
    return -2;
  }
  if (strcmp(variableName, "INSTALLER_STATE") == 0) {
    if (wanted)
      snprintf(buffer, static_cast<size_t>(size), "%d", context.installerState());
    return -2;
  }
  return -1;
}

// The part before the first ':' picks the source, tried in this order: a '?' test, the '$'
// environment, the predefined names, an embedded installation when the name has a '/', and last
// this object's own list. The part after it then cuts the value in place, inside the caller's
// buffer. With no buffer the reference is only checked and modifiers are ignored.
int InstallerVariables::resolveVariableReference(const char *reference, char *buffer, int size) {
  if (!reference)
    return -1;
  StringPair parts = splitAtFirst(reference, ':');
  const char *variableName = parts.first.c_str();
  const char *modifiers = parts.second.c_str();
  if (!variableName || !*variableName)
    return -1;
  bool wanted = buffer && size > 0;
  // A test gives "1" or "0" and returns before the modifiers are looked at. It is answered even
  // for an unknown name, so "[?NAME]" does not count as undefined.
  if (variableName[0] == '?') {
    const char *tested = variableName + 1;
    if (!*tested)
      return -1;
    if (wanted) {
      bool exists;
      if (tested[0] == '$') {
        SharedString value;
        // An environment variable that is set but empty tests as "0", in line with an own variable
        // whose value is empty.
        exists = getEnvironmentVariableUtf8(tested + 1, value) && value.c_str() && *value.c_str();
      } else if (getPredefinedVariable(tested, nullptr, 0) == -2) {
        exists = true;
      } else {
        int index = findVariableIndex(tested);
        exists = index >= 0 && entries.items[index].value[0] != '\0';
      }
      writeText(buffer, size, exists ? "1" : "0");
    }
    return -2;
  }
  int result;
  if (variableName[0] == '$') {
    SharedString value;
    if (!getEnvironmentVariableUtf8(variableName + 1, value)) {
      writeText(buffer, size, "");
      context.messageLog()->Print("WARNING: Environment variable \"%s\" is not defined!", variableName + 1);
      return -1;
    }
    writeText(buffer, size, value.c_str());
    result = -2;
  } else {
    result = getPredefinedVariable(variableName, buffer, size);
    if (result == -1) {
      InstallerVariables *owner = nullptr;
      if (strchr(variableName, '/') && findVariable(variableName, buffer, size, &owner) != -1) {
        // The index would belong to the other installation's list, so callers get -3 and cannot
        // mistake it for an index into entries.
        result = -3;
      } else {
        result = findVariableIndex(variableName);
        if (result < 0)
          return -1;
        writeText(buffer, size, entries.items[result].value);
      }
    }
  }
  if (!wanted || !modifiers || !*modifiers)
    return result;

  int length = 0;
  while (length < size && buffer[length])
    ++length;
  // The modifiers read start:length. With the value "C:\Program Files", the modifiers "3:7" give
  // start 3 and end 10, which leaves "Program". An empty start means 0 and an empty length means
  // up to the end.
  StringPair range = splitAtFirst(modifiers, ':');
  const char *startText = range.first.c_str();
  const char *lengthText = range.second.c_str();
  int start = 0;
  if (startText && *startText) {
    int32_t number = 0;
    if (startText[0] == '#') {
      // "#text" starts just after the first occurrence of the text: "#=" on "name=value" gives
      // start 5 and leaves "value". When the text does not occur, the start is 0. The marker
      // cannot hold a ':' because the split happened there.
      const char *found = strstr(buffer, startText + 1);
      start = found ? static_cast<int>(found - buffer) + static_cast<int>(strlen(startText + 1)) : 0;
    } else if (parseInt32(&number, startText)) {
      // A negative start counts from the end of the value.
      start = number < 0 ? (length + number > 0 ? length + number : 0) : (number < length ? number : length);
    } else {
      context.messageLog()->Print("WARNING: Invalid modifier used for substring of a variable: [%s]", reference);
    }
  }
  if (start > length)
    start = length;
  int end = length;
  if (lengthText && *lengthText) {
    int32_t number = 0;
    if (lengthText[0] == '#') {
      // The end marker is searched from the start position and is itself left out: "#=:#;" on
      // "a=b;c" gives start 2 and end 3, so "b".
      const char *found = strstr(buffer + start, lengthText + 1);
      end = found ? static_cast<int>(found - buffer) : length;
    } else if (parseInt32(&number, lengthText)) {
      // Added in 64 bits so that a huge length cannot overflow; it is then cut to the value's
      // length. A negative length puts the end before the start, which gives the empty value
      // below.
      int64_t wantedEnd = static_cast<int64_t>(start) + number;
      end = wantedEnd < length ? static_cast<int>(wantedEnd) : length;
    } else {
      context.messageLog()->Print("WARNING: Invalid modifier used for length of a substring of variable: [%s]",
                                  reference);
    }
  }
  if (end <= start) {
    buffer[0] = '\0';
  } else {
    // Source and destination overlap in the same buffer, so this has to be memmove.
    memmove(buffer, buffer + start, static_cast<size_t>(end - start));
    buffer[end - start] = '\0';
  }
  return result;
}

int InstallerVariables::substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) {
  return substituteReferences(text, buffer, size, stopOnUndefined, false);
}

int InstallerVariables::substituteReferences(const char *text, char *buffer, int size, bool stopOnUndefined,
                                             bool framed) {
  // Without a buffer the same walk only measures, which expandVariables uses for its first pass.
  bool hasBuffer = buffer && size > 0;
  if (hasBuffer)
    buffer[0] = '\0';
  if (!text || !*text)
    return 0;
  int64_t position = 0;
  // The position advances by the full count even when nothing more fits, so the result is the size
  // the whole text needs. For "AB[X]" with X = "123" and a size of 4, the buffer gets "AB1" and
  // the function returns 6.
  auto emit = [&](const char *piece, int64_t count) {
    if (hasBuffer && position < size - 1) {
      int64_t room = size - 1 - position;
      memcpy(buffer + position, piece, static_cast<size_t>(count < room ? count : room));
    }
    position += count;
  };
  for (const char *p = text; *p;) {
    if (p[0] != '[' || !isReferenceStart(p[1])) {
      emit(p, 1);
      ++p;
      continue;
    }
    const char *start = p + 1;
    const char *close = strchr(start, ']');
    size_t referenceLength = close ? static_cast<size_t>(close - start) : strlen(start);
    char reference[kReferenceTextSize];
    size_t kept = referenceLength < sizeof reference - 1 ? referenceLength : sizeof reference - 1;
    memcpy(reference, start, kept);
    reference[kept] = '\0';
    if (referenceLength > kReferenceTextSize)
      context.messageLog()->Print("WARNING: Variable [%s] is too long in the expression \"%s\"", reference, text);
    char value[kReferenceBufferSize] = "";
    int result = resolveVariableReference(reference, value, sizeof value);
    if (result == -1) {
      // An undefined reference goes back into the text in its brackets, so the output shows which
      // name was missing.
      snprintf(value, sizeof value, "[%s]", reference);
      context.messageLog()->Print("WARNING: Variable [%s] is not initialized in the expression: \"%s\"", reference,
                                  text);
      if (stopOnUndefined) {
        if (hasBuffer)
          buffer[0] = '\0';
        // 0 cannot be confused with a finished text, whose size counts at least the NUL; only a
        // null or empty input also returns 0.
        return 0;
      }
    }
    // The framing function takes the place of emit and returns the new position, so it has to
    // count in the same way when there is no buffer. The bracketed text of an undefined reference
    // is framed too.
    if (framed)
      position = frameConditionValue(value, hasBuffer ? buffer : nullptr, size, position);
    else
      emit(value, static_cast<int64_t>(strlen(value)));
    p = close ? close + 1 : start + referenceLength;
  }
  // When the text was cut, the position lies beyond the buffer, so the NUL goes into the last byte
  // instead.
  if (hasBuffer)
    buffer[position < size - 1 ? position : size - 1] = '\0';
  return static_cast<int>(position + 1);
}

std::string InstallerVariables::undefinedReference(const char *text) {
  for (const char *p = text ? text : ""; *p; ++p) {
    if (p[0] != '[' || !isReferenceStart(p[1]))
      continue;
    const char *close = strchr(p + 1, ']');
    std::string reference(p + 1, close ? static_cast<size_t>(close - p - 1) : strlen(p + 1));
    // A reference too long for the substitution buffer would be cut there and could name another
    // variable, so it is reported as unanswered without a lookup. The null buffer makes the lookup
    // a mere check.
    if (reference.size() >= kReferenceTextSize || resolveVariableReference(reference.c_str(), nullptr, 0) == -1)
      return "[" + reference + "]";
    if (!close)
      break;
    p = close;
  }
  return std::string();
}

bool InstallerVariables::substituteArguments(const char *text, bool throughCmd, std::string &line, std::string &refused,
                                             std::string *shown) {
  // Two composers receive the same pieces in the same order and differ only where a secret value
  // stands, so the logged line keeps the shape of the real one.
  CommandLineComposer composer(throughCmd);
  // The line for the log: the values of passwords masked before they are escaped.
  CommandLineComposer masked(throughCmd);
  refused.clear();
  auto both = [&](const char *piece, size_t length) {
    composer.text(piece, length);
    masked.text(piece, length);
  };
  for (const char *p = text ? text : ""; *p;) {
    const char *open = p;
    // Collects the plain text up to the next reference and passes it on as one piece; a '[' that
    // opens no reference is part of it.
    while (*open && (open[0] != '[' || !isReferenceStart(open[1])))
      ++open;
    both(p, static_cast<size_t>(open - p));
    if (!*open)
      break;
    const char *start = open + 1;
    const char *close = strchr(start, ']');
    size_t referenceLength = close ? static_cast<size_t>(close - start) : strlen(start);
    std::string reference(start, referenceLength < kReferenceTextSize - 1 ? referenceLength : kReferenceTextSize - 1);
    p = close ? close + 1 : start + referenceLength;
    char value[kReferenceBufferSize] = "";
    int result = resolveVariableReference(reference.c_str(), value, sizeof value);
    // The modifiers are dropped before the secret check, so a part of a password, as in
    // "[NAME:0:2]", is masked like the whole. An empty value is not masked.
    std::string name = reference.substr(0, reference.find(':'));
    bool secret = value[0] && isPasswordVariable(name.c_str());
    if (result == -1) {
      // An unknown reference stays the description's text, as substituteVariables leaves it.
      context.messageLog()->Print("WARNING: Variable [%s] is not initialized in the expression: \"%s\"",
                                  reference.c_str(), text);
      std::string written = "[" + reference + "]";
      both(written.data(), written.size());
    } else if (result >= 0 && entries.items[result].own) {
      // Only an index of 0 or more refers to this object's entries, so values from the
      // environment, predefined names and embedded installations go through value() as data even
      // when the description wrote the reference.
      composer.text(value, strlen(value));
      if (secret)
        masked.text("********", 8);
      else
        masked.text(value, strlen(value));
    } else if (!composer.value(value) || !masked.value(secret ? "********" : value)) {
      // One refused value abandons the whole line: `line` is emptied and `shown` is left as it
      // was. The reference is named instead of the value, which might be secret.
      refused = "[" + reference + "]";
      line.clear();
      return false;
    }
  }
  line = composer.line();
  if (shown)
    *shown = masked.line();
  return true;
}

// Works in two passes: the first measures, the second writes into exactly that many bytes, so
// nothing is cut as long as the values stay the same in between. For an empty text, or an
// undefined reference with stopOnUndefined, it returns 0 and leaves `out` untouched.
int InstallerVariables::expandVariables(const char *text, SharedString &out, bool stopOnUndefined) {
  int needed = substituteVariables(text, nullptr, 0, stopOnUndefined);
  if (needed < 1)
    return 0;
  out.reserve(needed, false);
  if (!out.data())
    return 0;
  return substituteVariables(text, out.data(), needed, stopOnUndefined);
}

// All or nothing, unlike the bracket syntax: an undefined name or a lack of room fails the whole
// expression. The buffer gets its NUL only on success, so a caller must not read it after false.
bool InstallerVariables::expandVariableExpression(const char *expression, char *buffer, int size) {
  if (!expression || !buffer || size <= 0)
    return false;
  int position = 0;
  auto put = [&](const char *piece, int count) {
    // The extra 1 keeps room for the NUL: with a size of 4, three characters fit and a fourth
    // fails.
    if (position + count + 1 > size)
      return false;
    memcpy(buffer + position, piece, static_cast<size_t>(count));
    position += count;
    return true;
  };
  for (const char *p = expression; *p;) {
    if (*p != '$') {
      if (!put(p, 1))
        return false;
      ++p;
      continue;
    }
    const char *start = p + 1;
    const char *end = start;
    while (isDollarNameCharacter(*end))
      ++end;
    int length = static_cast<int>(end - start);
    // A name that does not fit the reference buffer fails rather than naming another variable.
    if (length == 0 || length > kExpressionValueSize - 1)
      return false;
    char variableName[kExpressionValueSize];
    memcpy(variableName, start, static_cast<size_t>(length));
    variableName[length] = '\0';
    char value[kExpressionValueSize] = "";
    if (resolveVariableReference(variableName, value, sizeof value) == -1)
      return false;
    if (!put(value, static_cast<int>(strlen(value))))
      return false;
    p = end;
  }
  buffer[position] = '\0';
  return true;
}

bool InstallerVariables::computeVariableValue(const InstallerVariable &variable, char *buffer, int size) {
  // The returned size includes the NUL, so a value fits exactly when it is at most `size`.
  // Undefined references do not fail here, they stay as "[NAME]"; an empty expression returns 0
  // and so succeeds with the empty value.
  if (variable.flags & InstallerVariable::kBracketExpression)
    return substituteVariables(variable.expression, buffer, size, false) <= size;
  return expandVariableExpression(variable.expression, buffer, size);
}

void InstallerVariables::recalculateVariables(int index) {
  // While defaults are read the set of variables is still incomplete, so computing now could use
  // values that are about to change.
  if (readingDefaults)
    return;
  std::vector<int> computed;
  // Collected from the last variable to the first, so among variables that do not depend on each
  // other the later one is computed first. The variable at `index` is left out and keeps its
  // value.
  for (int i = entries.count - 1; i >= 0; --i)
    if (i != index && (entries.items[i].flags & InstallerVariable::kRecalculate))
      computed.push_back(i);
  if (computed.empty())
    return;
  // Stable topological order: each round takes the first variable (in collection order) whose
  // computed dependencies are already placed; a cycle takes the first remaining one.
  size_t n = computed.size();
  std::vector<std::vector<std::string>> references(n);
  for (size_t a = 0; a < n; ++a)
    references[a] = referencedNames(entries.items[computed[a]]);
  std::vector<std::vector<bool>> dependsOn(n, std::vector<bool>(n, false));
  // Only references between the collected variables matter; a reference to itself is ignored, or
  // such a variable would never become ready.
  for (size_t a = 0; a < n; ++a)
    for (size_t b = 0; b < n; ++b)
      dependsOn[a][b] = a != b && refersTo(references[a], entries.items[computed[b]].name);
  std::vector<bool> placed(n, false);
  std::vector<int> order;
  while (order.size() < n) {
    // n stands for "none chosen yet". If A is "$B" and B is "$C" with C not computed, the first
    // round passes over A, since B is not placed, and takes B; the second takes A.
    size_t chosen = n;
    for (size_t a = 0; a < n && chosen == n; ++a) {
      if (placed[a])
        continue;
      bool ready = true;
      for (size_t b = 0; b < n && ready; ++b)
        ready = placed[b] || !dependsOn[a][b];
      if (ready)
        chosen = a;
    }
    // Reached only when each remaining variable waits for another one. Placing one anyway makes
    // sure the loop ends; that variable is computed from the old value of its partner.
    if (chosen == n)
      for (size_t a = 0; a < n && chosen == n; ++a)
        if (!placed[a])
          chosen = a;
    placed[chosen] = true;
    order.push_back(computed[chosen]);
  }
  // A failed expansion keeps the previous value.
  for (int i : order) {
    char value[kExpressionValueSize];
    if (computeVariableValue(entries.items[i], value, sizeof value)) {
      // Stored at once, before the next variable is computed, because the later ones in the order
      // read it from here.
      copyStringBounded(entries.items[i].value, value, sizeof entries.items[i].value);
      // A computed value may contain text from other sources, so it no longer counts as the
      // description's own and substituteArguments will pass it as data.
      entries.items[i].own = false;
    }
  }
}

namespace {

// Every value goes in framed: the evaluator reads it as data, never as operators or brackets.
int substituteForCondition(void *context, const char *text, char *buffer, int size) {
  // The context is the InstallerVariables that evaluateCondition passes as `this`. Undefined
  // references do not stop the evaluation.
  return static_cast<InstallerVariables *>(context)->substituteReferences(text, buffer, size, false, true);
}

} // namespace

int InstallerVariables::evaluateCondition(const char *condition) {
  const char *problem = nullptr;
  // The buffer and its size are handed over by address, so the evaluator can enlarge them and the
  // larger buffer remains for later conditions.
  int result =
      evaluateConditionText(condition, substituteForCondition, this, &conditionBuffer, &conditionBufferSize, &problem);
  // A result of -1 can come without a reason, hence the two messages; the caller still gets the
  // -1.
  if (result == -1 && problem)
    context.messageLog()->Print("WARNING: Encountered errors in condition (%s): \"%s\"", problem, condition);
  else if (result == -1)
    context.messageLog()->Print("WARNING: Encountered errors in condition: \"%s\"", condition);
  return result;
}

/*
 * Takes an Installer from a payload, or from the action log of an earlier installation, to the
 * point where its first page can be shown. Parsing fills the tag tree in description, from the
 * payload's install.xml or from the file named on the log's first line, and the readers then look
 * up their elements in that tree. An installation is parsed as soon as it is opened, while an
 * uninstallation only opens its log at first and is parsed when initFromDescription runs. That
 * function then fixes the order of the start: product, file sets, dialogs, control variables,
 * search for earlier installations, default values, recovery of an interrupted run. Parsing
 * reports through ErrorRef chains, whereas the later steps return nonzero and keep their reason in
 * descriptionProblem. Descriptions of other installed applications go into a separate cache and do
 * not touch description.
 */
#include "engine/Installer.h"

#include "engine/InstallerUI.h"
#include "engine/procedures/ActionLogTrust.h"
#include "foundation/CommandLineOptionList.h"
#include "foundation/FileTrust.h"
#include "foundation/KillPoints.h"
#include "foundation/Numbers.h"
#include "foundation/PStream.h"
#include "foundation/Paths.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/TextUtils.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "foundation/XmlDocumentCache.h"

#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Shortens the text in place, which a line from a file needs before it can serve as a path:
// "a.xml\r\n" loses two characters and becomes "a.xml". Blanks inside the text stay, and a text of
// nothing but white space ends up empty because the loop stops at n == 0.
void cutTrailingWhiteSpace(char *text) {
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
    text[--n] = '\0';
}

// Whether the Uninstall entry's command, which carries the product name as
// -uninstallApp="NAME" (escaped), gives the uninstaller that name back as it is.
bool nameSurvivesCommandLine(const char *name) {
  DynArray<SharedString> arguments;
  if (strpbrk(name, "\"\\")) {
    // CommandLineToArgvW parses the first word by the rules for a program name, so a program name
    // has to stand in front for the option to be parsed as an ordinary argument.
    std::string line = "uninstall.exe -uninstallApp=\"" + escapedForQuotes(name) + "\"";
    int count = 0;
    UniqueLocalMemory<wchar_t *> words(CommandLineToArgvW(wideString(line.c_str()).c_str(), &count));
    // Exactly two words are expected, the program name and the option. Any other count means that
    // the quoting did not hold the name together.
    if (!words || count != 2)
      return false;
    WideNarrowString argument(words.get()[1]);
    arguments.append(SharedString(argument.narrow() ? argument.narrow() : ""));
  } else {
    // Between double quotes every character but a double quote or a backslash is taken as it
    // is: the name comes back without the parser (and shell32, which a quiet run need not load).
    arguments.append(SharedString(("-uninstallApp=" + std::string(name)).c_str()));
  }
  CommandLineOptionList options;
  // The name has to pass the option parser too, as one single option. The comparison at the end is
  // exact, so a change of case or a lost blank counts as a failure.
  if (options.parse(arguments) != 0 || options.count() != 1)
    return false;
  const CommandLineOption *option = options.item(0);
  return option && option->isNamed("uninstallApp") && option->value() && strcmp(option->value(), name) == 0;
}

// Refuses a description that is not the installation's own document, and an installation's
// product name that cannot be the name of its own key below Uninstall.
ErrorRef refuseForeignDescription(const PXML &description, bool installation) {
  // Tag 0 is the root element. It is tested for installations and uninstallations alike, before
  // anything looks for a path below it.
  const XmlTag *root = description.tagAt(0);
  if (!root || !root->name)
    return makeError("Installer::unpackAndParseXML", -1,
                     "The installation description is not an XML document: it has no root element");
  if (strcmp(root->name, "QuirnGroupInstallation") != 0)
    return makeError("Installer::unpackAndParseXML", -1,
                     "The installation description is not this installer's: its root element is <%s>, not "
                     "<QuirnGroupInstallation>",
                     root->name);
  // The name rules apply only where an Uninstall entry is about to be made. An uninstallation
  // stops here, so a product already installed is not kept from removal by its name.
  if (!installation)
    return ErrorRef();
  int index = description.FindPath(-1, "QuirnGroupInstallation/Desc/ProductDesc/Fullname");
  const XmlTag *name = description.tagAt(index);
  // This test has to stay ahead of the next two, which hand name->text to strchr and strcmp and so
  // need a text that is not null. If there is no tag at all, the three tests are skipped and the
  // description is accepted.
  if (name && (!name->text || !*name->text))
    return makeError("Installer::unpackAndParseXML", -1,
                     "The product name (<Fullname>) in the installation description is empty");
  // In a registry path the backslash separates levels, so "A\B" would mean a key B below a key A.
  if (name && strchr(name->text, '\\'))
    return makeError("Installer::unpackAndParseXML", -1,
                     "The product name \"%s\" (<Fullname>) holds a backslash, which the name of its Uninstall key "
                     "cannot hold",
                     name->text);
  if (name && !nameSurvivesCommandLine(name->text))
    return makeError("Installer::unpackAndParseXML", -1,
                     "The product name \"%s\" (<Fullname>) cannot be passed whole in the command of its Uninstall "
                     "entry",
                     name->text);
  return ErrorRef();
}

} // namespace

// The meaning of path depends on kInitUninstall: with the flag it is the action log to read,
// without it the payload, which starts at offset. With the flag set, payloadPath and payloadOffset
// keep their values, and success means only that the log is open, since the description has not
// been read yet.
void Installer::init(ErrorRef &error, const char *path, int64_t offset, uint8_t flags) {
  setInitFlags(flags);
  if (!(flags & kInitUninstall)) {
    copyStringBounded(payloadPath, path ? path : "", sizeof payloadPath);
    payloadOffset = offset;
  }
  // Has to come before either branch: unpackAndParseXML chooses its source by whether a log is
  // held, so one left from an earlier call would lead an installation to the wrong description.
  closeActionLog();
  if (flags & kInitUninstall) {
    adoptActionLog(UniqueFile(fopenUtf8(path ? path : "", "rb")));
    if (!hasOwnActionLog()) {
      int code = errno;
      SharedString text = formatErrnoError(code);
      error = makeError("Installer::init", -1, "Failed to open the uninstallation log file: %s (error: %s)",
                        path ? path : "", text.c_str() ? text.c_str() : "");
    }
    return;
  }
  ErrorRef cause;
  payload.init(cause, payloadPath, payloadOffset, (flags & kInitLoadFiles) ? 3 : 2);
  if (cause) {
    error = wrapError(cause, "Installer::init", -1, "Failed to initialize decompression.");
    return;
  }
  unpackAndParseXML(error);
}

// Fills description from one of two sources and leaves it either complete and accepted or empty.
// With a log of its own, the installer reads the path on the log's first line and parses that
// file; otherwise it decompresses install.xml from the payload.
void Installer::unpackAndParseXML(ErrorRef &error) {
  // A second call costs nothing and leaves error as it was. In an installation init has parsed
  // already, so the call from initFromDescription returns here.
  if (description.tagCount() > 0)
    return;
  char *text = nullptr;
  int64_t size = 0;
  int strictness;
  if (hasOwnActionLog()) {
    log->Print("Reading installation file name from action log");
    // The path stands on the first line, so the log is rewound in case something has already read
    // from it.
    if (fseek(ownActionLog(), 0, SEEK_SET) != 0) {
      int code = errno;
      error = makeError("Installer::unpackAndParseXML", code, "Failed to seek 0 offset from action file: %s",
                        formatErrnoError(code).c_str());
      return;
    }
    char fileName[kPathBufferSize];
    // fgets keeps the line end and returns null for an empty log. The line end is cut off below,
    // as it would otherwise become part of the path.
    if (!fgets(fileName, sizeof fileName, ownActionLog())) {
      int code = errno;
      error = makeError("Installer::unpackAndParseXML", code, "Could not obtain XML file name from action log: %s",
                        formatErrnoError(code).c_str());
      return;
    }
    cutTrailingWhiteSpace(fileName);
    log->Print("Reading installation file");
    // The description decides what the elevated uninstaller runs: only one that no ordinary
    // user can change is read, and it stays pinned while it is read.
    PinnedFile pin;
    // From here to the end of the branch each step runs only while error is still empty, so the
    // first failure is the one reported and the cleanup at the end is reached in each case.
    error = pin.pin(fileName, "installation description");
    // A log that names itself is no description; what is parsed is what the pin checked, strictly.
    HANDLE logFile = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(ownActionLog())));
    // The comparison is made on the two open handles, not on the text of their paths.
    if (!error && sameFile(logFile, pin.get()))
      error = makeError("Installer::unpackAndParseXML", -1,
                        "The action log names itself as its installation description (%s)", fileName);
    std::string content;
    if (!error)
      error = pin.read(content, static_cast<size_t>(1) << 31);
    // The limit itself is refused: 2147483647 bytes is the largest size accepted, 2147483648 is
    // too big.
    if (!error && content.size() >= (static_cast<size_t>(1) << 31))
      error = makeError("Installer::unpackAndParseXML", -1, "Installation file too big for parsing.");
    if (!error) {
      log->Print("Parsing installation file");
      error = parseLogDescription(description, content, fileName);
    }
    if (!error)
      error = refuseForeignDescription(description, false);
    if (error) {
      for (int i = 0; i < description.tags.count; ++i)
        description.tags[i].release();
      description.tags.clear();
    }
    return;
  } else {
    log->Print("Decompressing installation file");
    AliasData data;
    error = decompressAlias("install.xml", data, nullptr);
    if (error)
      return;
    // The buffer changes owner here. data gives up its pointer and size, so that only this
    // function releases the memory, and both ways out below call free.
    text = reinterpret_cast<char *>(data.data);
    size = data.size;
    data.data = nullptr;
    data.size = 0;
    strictness = 127;
  }
  log->Print("Parsing installation file");
  // SetBuffer takes the size as an int, whose largest value is 2147483647. A larger size would not
  // survive the cast, so it has to be stopped before.
  if (size >= (static_cast<int64_t>(1) << 31)) {
    error = makeError("Installer::unpackAndParseXML", -1, "Installation file too big for parsing. (size: %lld)",
                      static_cast<long long>(size));
    free(text);
    return;
  }
  PBufStream stream;
  (void)stream.SetBuffer(text, static_cast<int>(size)); // a memory stream takes any buffer
  (void)stream.Open();                                  // a memory stream always opens
  ErrorRef cause = description.ParseStreamStrict(&stream, strictness);
  if (cause)
    error = wrapError(cause, "Installer::unpackAndParseXML", -1, "Failed parsing the installation file!");
  else
    error = refuseForeignDescription(description, !ownActionLog());
  if (error) {
    // A later call parses again and fails again, rather than taking the refused document.
    for (int i = 0; i < description.tags.count; ++i)
      description.tags[i].release();
    description.tags.clear();
  }
  (void)stream.Close(); // a memory stream always closes
  // Comes after Close because the stream was handed this very pointer.
  free(text);
}

void Installer::loadPayloadTables(ErrorRef &error) { payload.init(error, nullptr, -1, 5); }

// Returns -1 only if <ProductDesc> itself is missing, which initFromDescription treats as fatal. A
// missing child, such as Website, is no failure.
int Installer::readProductDescription() {
  int index = description.FindTag("ProductDesc", -1);
  if (index < 0)
    return -1;
  static const char *const children[] = {"Fullname",      "MajorVersion", "MinorVersion", "MinestVersion",
                                         "LetterVersion", "Website",      "Supportsite",  "Supportemail"};
  for (const char *child : children)
    description.FindChild(index, child, -1);
  return 0;
}

// The whole element is optional, and so is each child: what is missing leaves its slot of
// uiConfiguration unchanged. Slot 0 holds the dialog style and slots 1 to 6 hold the versions in
// the order of the names below, so CheckBoxVersion, at index 2, goes to slot 3.
int Installer::readUIConfiguration() {
  int index = description.FindTag("UIConfiguration", -1);
  if (index < 0)
    return 0;
  int style = description.FindChild(index, "DialogsStyle", -1);
  if (style >= 0) {
    const XmlTag *tag = description.tagAt(style);
    // Only the exact text "Frameless" gives 1. An empty element or another spelling, such as
    // "frameless", gives 0.
    uiConfiguration[0] = tag->text && strcmp(tag->text, "Frameless") == 0 ? 1 : 0;
  }
  static const char *const versions[] = {"DialogButtonsVersion", "LinkButtonsVersion", "CheckBoxVersion",
                                         "ProgressBarVersion",   "RadioButtonVersion", "DirectoryFieldVersion"};
  // The bound has to match the number of names in versions, and uiConfiguration needs one slot
  // more than that for the style.
  for (int i = 0; i < 6; ++i) {
    int child = description.FindChild(index, versions[i], -1);
    if (child < 0)
      continue;
    const XmlTag *tag = description.tagAt(child);
    int32_t value = 0;
    if (!parseInt32(&value, tag->text)) {
      log->Print("WARNING: Failed parsing value of %s (integer expected, got: %s)", versions[i],
                 tag->text ? tag->text : "");
      // An unreadable version counts as 0 and overwrites the slot, unlike a missing one.
      value = 0;
    }
    uiConfiguration[i + 1] = value;
  }
  return 0;
}

// An unset setting, one without text and an empty setting name all give a SharedString without
// text. Callers therefore test c_str() for null as well as for an empty string, as
// initFromDescription does.
SharedString Installer::getGlobalSetting(const char *settingName) {
  if (!settingName || !*settingName)
    return SharedString();
  char local[256];
  StringBuilder path;
  path.attachBuffer(local, sizeof local, 0);
  path.append("QuirnGroupInstallation/Installation/GlobalSettings/");
  path.append(settingName);
  int index = description.FindPath(-1, path.c_str());
  const XmlTag *tag = index >= 0 ? description.tagAt(index) : nullptr;
  if (!tag || !tag->text)
    return SharedString();
  return SharedString(tag->text);
}

// The splash screen is decoration: a missing image or bad dimensions are logged as a warning and
// the start goes on without it.
void Installer::readSplashScreen(InstallerUI *ui) {
  int index = description.FindPath(-1, "QuirnGroupInstallation/Installation/SplashScreen");
  if (index < 0 || !ui->isGraphical())
    return;
  const XmlTag *tag = description.tagAt(index);
  const char *alias = tag->text ? tag->text : "";
  AliasData image;
  ErrorRef error = decompressAlias(alias, image, nullptr);
  if (error || image.size <= 0) {
    log->Print("WARNING: SplashScreen specified but splash image data was not found or is empty: alias=%s, size=%lld",
               alias, static_cast<long long>(image.size));
    return;
  }
  const char *w = description.GetAttribute(index, "width");
  const char *h = description.GetAttribute(index, "height");
  // atoi gives 0 for text that does not begin with a number, so one test below covers missing,
  // non-numeric, zero and negative dimensions. Trailing text is ignored: "640px" counts as 640.
  int width = w ? atoi(w) : 0;
  int height = h ? atoi(h) : 0;
  if (width < 1 || height < 1) {
    log->Print("WARNING: SplashScreen dimensions are invalid or not specified.");
    return;
  }
  ui->showSplashScreen(image, width, height, splashScreenMinimumTime(description.GetAttribute(index, "minimumTime")));
}

// Without the attribute, or with one that is not purely digits, the default applies; a number
// above the ceiling is lowered to the ceiling.
long Installer::splashScreenMinimumTime(const char *text) {
  if (!text)
    return kSplashScreenMinimum;
  long value = 0;
  const char *c = text;
  // Once value is above the ceiling it stops growing, though the remaining digits are still walked
  // over. It can thus reach at most ten times the ceiling plus 9, and a text of any length cannot
  // overflow it.
  for (; *c >= '0' && *c <= '9'; ++c)
    value = value > kSplashScreenMinimumCeiling ? value : value * 10 + (*c - '0');
  // The first test catches a text without a leading digit, such as "", "-5" or " 5"; the second
  // catches anything after the digits, as in "3s".
  if (c == text || *c) {
    log->Print("WARNING: SplashScreen minimumTime \"%s\" is no whole number of milliseconds; the splash screen "
               "stays up at least %ld ms.",
               text, kSplashScreenMinimum);
    return kSplashScreenMinimum;
  }
  if (value > kSplashScreenMinimumCeiling) {
    log->Print("WARNING: SplashScreen minimumTime \"%s\" is above %ld ms; the splash screen stays up at least %ld ms.",
               text, kSplashScreenMinimumCeiling, kSplashScreenMinimumCeiling);
    return kSplashScreenMinimumCeiling;
  }
  // The default is no lower bound: "0" gives 0.
  return value;
}

// Looks up one path in the description of an installed application. If no action log path is known
// for that application, it returns with an empty result and no error, so a caller has to tell that
// case from a value that was found.
void Installer::getAppXMLData(ErrorRef &error, const char *applicationName, const char *path, SharedString &result) {
  result.release();
  if (!documentCache.cache) {
    documentCache.cache = new XmlDocumentCache();
    documentCache.count = new int(1);
  }
  // A document that is already cached under this name is used directly, without opening the log or
  // the description again.
  PXML *document = documentCache.cache->find(applicationName);
  if (!document) {
    char logPath[kPathBufferSize] = "";
    if (!getApplicationActionLogPath(applicationName, logPath, sizeof logPath) || !logPath[0])
      return;
    // The application's own log and description, which no ordinary user could have changed: each
    // stays pinned while it is read.
    PinnedFile logPin;
    ErrorRef cause = pinActionLog(logPin, logPath, applicationName);
    std::string first;
    // The read is tried only if the pin succeeded. Its result is an error, so a true value here
    // means failure.
    if (cause || logPin.read(first, kPathBufferSize)) {
      error = cause ? wrapError(cause, "Installer::getAppXMLData", -1, "Failed opening %s for reading", logPath)
                    : makeError("Installer::getAppXMLData", -1, "Could not read the installation log file");
      return;
    }
    char xmlPath[kPathBufferSize];
    // Only the first line counts. If there is no line break, find returns npos and substr takes
    // the whole text. A "\r" before the break is still there and is removed by the next call.
    copyStringBounded(xmlPath, first.substr(0, first.find('\n')).c_str(), sizeof xmlPath);
    cutTrailingWhiteSpace(xmlPath);
    PinnedFile descriptionPin;
    cause = descriptionPin.pin(xmlPath, "installation description");
    // load is given the path, not the pin, so descriptionPin has to stay in scope until load has
    // returned.
    if (!cause)
      cause = documentCache.cache->load(applicationName, xmlPath);
    if (cause) {
      int code = getErrorCode(cause, 0);
      error = wrapError(cause, "Installer::getAppXMLData", code, "Failed parsing installation XML file");
      return;
    }
    document = documentCache.cache->find(applicationName);
  }
  // A null document ends up as index -1, so it shares the error below with a path that is not
  // found.
  int index = document ? document->FindPath(-1, path) : -1;
  if (index < 0) {
    error = makeError("Installer::getAppXMLData", -1,
                      "Could not find the requested data in the installation XML file (%s)", path ? path : "");
    return;
  }
  const XmlTag *tag = document->tagAt(index);
  // An element without text is a success with an empty result, not an error.
  result.assign(tag->text ? tag->text : "");
}

// Returns -1 so that a step can log its reason, keep it and fail in a single return statement.
// descriptionFailure picks the reason up later.
int Installer::failDescription(const char *reason) {
  descriptionProblem = reason ? reason : "";
  log->Print("ERROR: %s", descriptionProblem.c_str());
  return -1;
}

// With a stored reason the result is a chain of two, the general message around the particular
// one; without it, the message stands alone. Both texts go through "%s", so a percent sign in them
// is not read as a format.
ErrorRef Installer::descriptionFailure(const char *where, int code, const char *message) {
  if (descriptionProblem.empty())
    return makeError(where, code, "%s", message);
  ErrorRef cause = makeError("Installer::initFromDescription", code, "%s", descriptionProblem.c_str());
  return wrapError(cause, where, code, "%s", message);
}

// Returns 0 once the first page can be shown. The order matters: the description has to be parsed
// before the readers use it, and the findings about earlier installations are stored in control
// variables whose names are read first.
int Installer::initFromDescription(InstallerUI *ui) {
  setGraphicalRun(ui->isGraphical());
  bool uninstallation = isUninstallation();
  ErrorRef error;
  unpackAndParseXML(error);
  if (error) {
    log->Print("ERROR: Failed parsing the XML installation file: %s", errorChainToString(error).c_str());
    return getErrorCode(error, 0);
  }
  if (uninstallation) {
    log->Print("Reading previous installation variables");
    int result = readActionLogVariables();
    if (result != 0)
      return result;
  }
  log->Print("Getting product description");
  if (readProductDescription() == -1) {
    const XmlTag *root = description.tagAt(0);
    std::string reason = "The installation description has no <ProductDesc> element";
    if (root && root->name && strcmp(root->name, "QuirnGroupInstallation") != 0)
      reason += std::string(" (its root element is <") + root->name + ">, not <QuirnGroupInstallation>)";
    return failDescription((reason + ".").c_str());
  }
  log->Print("Getting information about the disk space evaluation");
  int diskSpace = description.FindTag("DiskSpaceInfo", -1);
  if (diskSpace >= 0) {
    // Each search starts after the track found last, with -1 for the first, and a negative index
    // ends the loop.
    for (int track = description.FindChild(diskSpace, "Track", -1); track >= 0;
         track = description.FindChild(diskSpace, "Track", track)) {
      const XmlTag *tag = description.tagAt(track);
      diskSpaceEvaluator.trackVariable(tag->text);
    }
  }
  log->Print("Getting file sets");
  if (readFileSets() != 0)
    return failDescription("The file sets of the installation description cannot be read.");
  if (graphicalUI) {
    log->Print("Getting GUI colour theme info");
    readColourTheme();
  }
  if (readUIConfiguration() != 0) {
    return failDescription("The <UIConfiguration> of the installation description cannot be read.");
  }
  log->Print("Getting UI dialogs");
  if (readDialogs(runMode()) != 0) {
    return failDescription(uninstallation ? "The installation description has no usable <UninstallDialogs> element."
                                          : "The installation description has no usable <Dialogs> element.");
  }
  // The readers above can succeed and still leave a text here, so it needs a test of its own
  // before the dialogs are used.
  if (!records.unknownFieldKind().empty())
    return failDescription(records.unknownFieldKind().c_str());
  log->Print("Getting control variables names");
  // Comes before the search for earlier installations, which passes its findings to
  // setControlVariable. Missing names give only a warning.
  if (readControlVariables() != 0)
    log->Print("WARNING: There are no control variable names provided in the installation xml!");
  readExcludedVariables();
  if (graphicalUI) {
    log->Print("Initializing GUI colour theme");
    if (customColours) {
      // What the theme leaves unset comes from the pages' own colours.
      const ColourPair first = records.dialogs().count > 0 ? records.dialogs().items[0].colours : ColourPair();
      colourTheme.completeWithFallbacks(first.background, first.foreground);
      for (int i = 0; i < records.dialogs().count; ++i)
        applyColourTheme(records.dialogs().items[i]);
      applyColourTheme(records.exitDialog());
    } else {
      // Without a theme, the first page that sets either colour decides. If page 0 sets none and
      // page 1 sets a background, the theme is completed from page 1, and the changed
      // customColours ends the loop before page 2. The pages themselves are not recoloured here.
      for (int i = 0; i < records.dialogs().count && !customColours; ++i)
        if (static_cast<unsigned>(records.dialogs().items[i].colours.background) != kUnsetColour ||
            static_cast<unsigned>(records.dialogs().items[i].colours.foreground) != kUnsetColour) {
          customColours = true;
          // The owner-drawn controls of such pages take the theme's colours: derived from it.
          colourTheme.completeWithFallbacks(records.dialogs().items[i].colours.background,
                                            records.dialogs().items[i].colours.foreground);
        }
    }
  }

  SharedString check = getGlobalSetting("PreviousInstallationCheck");
  // The search is on by default: a missing or empty setting allows it, and otherwise the condition
  // has to evaluate to 1 or more. Zero and negative results switch it off, along with the second
  // part after the default values.
  bool detectPrevious = !check.c_str() || !*check.c_str() || evaluateCondition(check.c_str()) >= 1;
  if (detectPrevious) {
    int count = countMakerInstallations();
    log->Print("QuirnGroup installations found: %d", count);
    char number[16];
    snprintf(number, sizeof number, "%d", count);
    setControlVariable(kControlInstallationsCount, number);
    if (count > 0 && variables.controlVariableName(kControlCleanupLogFile)[0]) {
      SharedString cleanupPath = getCleanupLogPath();
      if (cleanupPath.c_str() && fileExists(cleanupPath.c_str()))
        setControlVariable(kControlCleanupLogFile, cleanupPath.c_str());
    }
    log->Print("Checking for previous and legacy installations for this product");
    checkLegacyApplications(ui, uninstallation);
    if (previousFindings.state != 0 || previousFindings.legacyApplications > 0)
      setControlVariable(kControlShouldUninstall, "1");
    if (previousFindings.state != 0) {
      log->Print("Initializing previous install's variable values from log");
      // A failure here is only logged, and the start goes on without those values.
      if (ErrorRef error = readPreviousInstallationVariables(nullptr))
        log->Print("%s", error.get()->message);
    }
  }
  log->Print("Initializing default values");
  if (loadConfigurationFile(ui) != 0) {
    // A quiet run shows no message of the answer file's: the failure carries it (logged where
    // the file was read).
    if (!variables.answerFileProblem().empty()) {
      descriptionProblem = variables.answerFileProblem();
      return -1;
    }
    return failDescription("The default values cannot be read (this may indicate a wrong configuration file format).");
  }
  if (detectPrevious) {
    findPreviousInstallationLogs(uninstallation);
    if (previousFindings.legacyApplications > 0 || previousFindings.legacyLogs > 0)
      setControlVariable(kControlLegacyInstallation, "1");
    if (previousFindings.state != 0) {
      char digit[4];
      // The remainder leaves a single digit, so a state of 12 would be stored as "2". The buffer
      // has room for a sign, the digit and the terminator.
      snprintf(digit, sizeof digit, "%d", previousFindings.state % 10);
      setControlVariable(kControlPreviousInstallation, digit);
      setControlVariable(kControlShouldUninstall, "1");
    }
    findExternalLegacyInstallations();
  }
  // What a killed run left is undone (a killed uninstallation finished) before the first page,
  // whatever the user does next.
  KillPoints::reached("startup");
  // A failed recovery is logged but does not stop the start: the function still returns 0.
  if (revertPendingRun(noFrontEnd()) != 0)
    log->Print(uninstallation ? "ERROR: The interrupted uninstallation could not be finished at start-up"
                              : "ERROR: The interrupted installation could not be reverted at start-up");
  KillPoints::reached("first-page");
  return 0;
}

/*
 * Drives an Installer with no machine behind it through descriptions given as XML text, and checks
 * what it answers, what it logs and which calls its front end receives. The usual path is parse(),
 * which fills the description, then initFromDescription(), which reads it into records, variables
 * and UI settings, then runFrontEnd(), which starts the dialog loop. RecordingLog and RecordingUI
 * sit at the two outputs, so order and wording can be compared exactly. The splash screen test
 * differs: it loads a payload file and changes one attribute in memory. Other tests cover the base
 * interface's defaults, the uninstall flag parser and the details log.
 */
#include "engine/Installer.h"

#include "console/ConsoleUI.h"
#include "engine/InstallerUI.h"
#include "engine/procedures/DetailsLog.h"
#include "engine/procedures/FullInitialization.h"
#include "foundation/Paths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An installer without a machine behind it that reports a chosen number of maker installations.
class TestInstaller : public enginetest::MachinelessInstaller {
public:
  int countMakerInstallations() override { return makerInstallations; }
  // Set this before initFromDescription(), which logs the number and stores it in the variable
  // that the description names for it.
  int makerInstallations = 0;
};

using RecordingLog = enginetest::RecordingLog;

// Records the details view and the start of the console dialog loop.
class RecordingUI : public ConsoleUI {
public:
  RecordingUI() : ConsoleUI(false, 0, 1) {}
  // Turns one call into one string: a null text is kept as "<null>" and a flush adds " +flush", so
  // a closing call with no text and a flush is recorded as "<null> +flush".
  int addDetailsText(const char *text, bool flush) override {
    calls.push_back(std::string(text ? text : "<null>") + (flush ? " +flush" : ""));
    return 0;
  }
  // Counted apart from the texts, so that positions in the list of calls depend on the added texts
  // alone.
  int updateUI() override {
    ++updates;
    return 0;
  }
  // Returns at once instead of running dialogs, with the result the test chose.
  int startUI() override {
    ++started;
    return startResult;
  }
  std::vector<std::string> calls;
  int updates = 0;
  int started = 0;
  // What startUI() answers: 0 lets runFrontEnd() succeed, while a value such as 3 comes back from
  // it as the error.
  int startResult = 0;
};

// Fills the description straight from text, without a payload file. A failed ASSERT_FALSE leaves
// this helper but not the calling test, which then goes on with whatever description the installer
// holds.
void parse(Installer &installer, const char *xml) {
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml, -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

// Carries two MajorVersion values, 7 under Desc/ProductDesc and 1 under the outer ProductDesc, so
// that a getter reading the wrong element is noticed. The value "2x" and the control variables
// that are not named here produce the warnings that InitFromDescriptionReadsInOrder expects.
const char *kSample = R"(<QuirnGroupInstallation>
  <Desc><ProductDesc>
    <Fullname>Sample Product</Fullname>
    <MajorVersion>7</MajorVersion>
    <Website>https://example.invalid</Website>
    <AbortMessages><AbortBusy>busy text</AbortBusy><AbortInstall>install text</AbortInstall><Cancel>cancel text</Cancel></AbortMessages>
  </ProductDesc></Desc>
  <ProductDesc><MajorVersion>1</MajorVersion><MinorVersion>2</MinorVersion><MinestVersion>3</MinestVersion></ProductDesc>
  <Installation>
    <Uninstall><InstallLogFile>C:\logs\sample.log</InstallLogFile></Uninstall>
    <GlobalSettings><CreateConfigFile>1</CreateConfigFile></GlobalSettings>
  </Installation>
  <DiskSpaceInfo><Track>INSTALLDIR</Track><Track>DATADIR</Track></DiskSpaceInfo>
  <UIConfiguration><DialogsStyle>Frameless</DialogsStyle><CheckBoxVersion>1</CheckBoxVersion><ProgressBarVersion>2x</ProgressBarVersion></UIConfiguration>
  <InstallerControlVariables><ShouldUninstall>SHOULD_UNINSTALL</ShouldUninstall><InstallationsCount>COUNT</InstallationsCount></InstallerControlVariables>
  <Dialogs><Welcome w="640" h="480"><Button x="1" y="1">Go</Button></Welcome><Finish/></Dialogs><ExitConfirmation/>
  <DefValues/>
</QuirnGroupInstallation>)";

} // namespace

// Pins the state before any description is read; later tests rely on some of it, such as the
// height of 520 that a dialog without its own height also gets.
TEST(Installer, FreshInstallerHasDefaults) {
  TestInstaller installer;
  EXPECT_EQ(installer.getCurrentDialog(), -1);
  EXPECT_EQ(installer.getCurrentSubDialog(), -1);
  EXPECT_EQ(installer.getState(), 0);
  EXPECT_EQ(installer.isExitConfirmed(), 0);
  EXPECT_EQ(installer.isFinished(), 0);
  EXPECT_EQ(installer.hasErrors(), 0);
  EXPECT_FALSE(installer.isUninstallation());
  EXPECT_EQ(installer.getExitConfirmationDialog(), nullptr);
  EXPECT_EQ(installer.getInitFlags(), Installer::kInitBackup);
  EXPECT_EQ(installer.getRecords().exitDialog().width, 760);
  EXPECT_EQ(installer.getRecords().exitDialog().height, 520);
  // Each theme colour starts as the unset marker, not as 0, which would be a real colour (black).
  for (int colour : installer.getColourTheme().colours)
    EXPECT_EQ(static_cast<unsigned>(colour), kUnsetColour);
  ASSERT_NE(installer.getDetailsLog(), nullptr);
  EXPECT_EQ(installer.getDetailsLog()->count(), 0);
  EXPECT_EQ(installer.getRecords().fileSets().count, 0);
  // A lower bound on the room reserved in advance: a larger reservation passes, and the count
  // above stays 0 because reserved room is not content.
  EXPECT_GE(installer.getRecords().fileSets().capacity, 64);
  EXPECT_GE(installer.getRecords().files().capacity, 256);
  EXPECT_EQ(installer.getRecords().dialogs().step, 16);
  EXPECT_EQ(installer.getDiskSpaceEvaluator()->owner, &installer);
  // Variables work without a description: [READY] is replaced by its value inside the quotes, so
  // the condition compares '1' with '1' and gives 1.
  ASSERT_EQ(installer.setVariable("READY", "1"), 0);
  EXPECT_EQ(installer.evaluateCondition("'[READY]' == '1'"), 1);
}

// The base class answers each question itself, so a derived class may override just what it
// supports. Callers must expect -1, a null pointer or an unset colour from it.
TEST(InstallExchangeInfo, BaseGettersAnswerTheirDefaults) {
  InstallExchangeInfo base;
  // Filled beforehand to show that a base getter reports -1 without touching the caller's buffer.
  // Installer behaves differently: its getSupportEmail() empties the buffer when the element is
  // missing.
  char buffer[8] = "keep";
  using Getter = int (InstallExchangeInfo::*)(char *, int);
  // The getters share one signature, so one loop over member pointers checks them alike. A new
  // text getter in the interface has to be added here by hand.
  Getter getters[] = {&InstallExchangeInfo::getFullname,       &InstallExchangeInfo::getTitle,
                      &InstallExchangeInfo::getMajorVersion,   &InstallExchangeInfo::getFullVersion,
                      &InstallExchangeInfo::getWebsite,        &InstallExchangeInfo::getSupportEmail,
                      &InstallExchangeInfo::getInstallLogFile, &InstallExchangeInfo::getInstallBackupFile,
                      &InstallExchangeInfo::getUninstallCmd,   &InstallExchangeInfo::getUninstallXmlFile,
                      &InstallExchangeInfo::getTempFileName,   &InstallExchangeInfo::getInstallHelpURL};
  for (Getter getter : getters) {
    EXPECT_EQ((base.*getter)(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "keep");
  }
  // The indexes are out of range on purpose, 5, 99 and -3 among them: the answer is a null pointer
  // whatever the index.
  EXPECT_EQ(base.getDialog(5, -1), nullptr);
  EXPECT_EQ(base.getDialogElement(0, 99, -1), nullptr);
  EXPECT_EQ(base.getDialogButton(-3, 0, 0), nullptr);
  EXPECT_EQ(base.getDialogField(0, 0, 0), nullptr);
  EXPECT_EQ(base.getTask(0, 0), nullptr);
  EXPECT_EQ(base.getDialogCount(), 0);
  EXPECT_EQ(base.getCurrentDialog(), -1);
  EXPECT_EQ(base.getCurrentSubDialog(), -1);
  EXPECT_EQ(base.checkDialogCondition(noFrontEnd()), 2);
  EXPECT_EQ(base.getThemeColour(3), kUnsetColour);
  ColourPair colours = base.getDialogColours(0, -1);
  EXPECT_EQ(static_cast<unsigned>(colours.background), kUnsetColour);
  EXPECT_EQ(static_cast<unsigned>(colours.foreground), kUnsetColour);
  // The base has no state to report or set, hence -1; a real Installer starts at 0.
  EXPECT_EQ(base.getState(), -1);
  EXPECT_EQ(base.setState(1), -1);
  EXPECT_EQ(base.getUIConfiguration(), nullptr);
  // Both outputs start with other values ("x" and 7), so the null message and the 0 below prove
  // that the call wrote them.
  SharedString message("x");
  int skip = 7;
  base.getAbortMessage(message, 1, &skip);
  EXPECT_TRUE(message.isNull());
  EXPECT_EQ(skip, 0);
  AliasData data;
  ErrorRef error = base.GetAliasData("install.xml", data);
  EXPECT_STREQ(errorChainToString(error).c_str(), "[InstallExchangeInfo::GetAliasData] Not implemented");
  EXPECT_EQ(getErrorCode(error, 0), -1);
  RecordingUI ui;
  // The qualified name switches virtual dispatch off, so InstallerUI's own answer is checked even
  // though the object is a ConsoleUI.
  EXPECT_STREQ(static_cast<InstallerUI &>(ui).InstallerUI::getUIName(), "Unknown");
}

TEST(Installer, ProductAccessors) {
  TestInstaller installer;
  parse(installer, kSample);
  // Ten bytes for a name of ten letters: the result is cut to "ABCDEFGH", eight letters and the
  // terminator, so one byte stays unused. The cut is not reported, as the call still returns 0.
  char small[10];
  TestInstaller named;
  parse(named, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>ABCDEFGHIJ</Fullname></ProductDesc></Desc>"
               "</QuirnGroupInstallation>");
  EXPECT_EQ(named.getFullname(small, sizeof small), 0);
  EXPECT_STREQ(small, "ABCDEFGH");

  char buffer[200];
  // The full version is joined from the outer ProductDesc (1, 2 and 3), while getMajorVersion()
  // below reads 7 from Desc/ProductDesc. The two need not agree.
  EXPECT_EQ(installer.getFullVersion(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "1.2.3");
  EXPECT_EQ(installer.getTitle(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Sample Product - ver. 1.2.3");
  EXPECT_EQ(installer.getMajorVersion(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "7");
  // A missing element gives -1 and an empty buffer, so text from the previous call cannot be
  // mistaken for an address.
  EXPECT_EQ(installer.getSupportEmail(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(installer.getFullname(nullptr, 10), -1);
  EXPECT_EQ(installer.getInstallLogFile(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "C:\\logs\\sample.log");
  EXPECT_EQ(installer.getUninstallCmd(buffer, sizeof buffer), -1);

  // Version elements only under Desc/ProductDesc: no full version, the title is the bare name.
  TestInstaller descOnly;
  parse(descOnly, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Bare</Fullname><MajorVersion>1</MajorVersion>"
                  "<MinorVersion>2</MinorVersion></ProductDesc></Desc></QuirnGroupInstallation>");
  EXPECT_EQ(descOnly.getFullVersion(buffer, sizeof buffer), -1);
  EXPECT_EQ(descOnly.getTitle(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Bare");

  TestInstaller empty;
  parse(empty, "<QuirnGroupInstallation/>");
  // The failure is reported with -1, yet the buffer gets a text that can be shown.
  EXPECT_EQ(empty.getTitle(buffer, sizeof buffer), -1);
  EXPECT_STREQ(buffer, "Unknown title");

  // Kinds 5 and 1 have texts of their own in the sample; 3 and 0 both end at the Cancel text.
  struct Row {
    int kind;
    const char *message;
  } rows[] = {{5, "busy text"}, {1, "install text"}, {3, "cancel text"}, {0, "cancel text"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.kind);
    SharedString message;
    int skip = 9;
    installer.getAbortMessage(message, row.kind, &skip);
    EXPECT_STREQ(message.c_str(), row.message);
    EXPECT_EQ(skip, 0);
  }
  SharedString none;
  int skip = 4;
  // Without any AbortMessages the message is null rather than empty, and skip is still written.
  empty.getAbortMessage(none, 1, &skip);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(skip, 0);
}

TEST(Installer, InstallerDirFallsBackToExecutableDir) {
  TestInstaller installer;
  char buffer[kPathBufferSize];
  // Null is rejected with 1 in both directions, by the setter as a path and by the getter as a
  // buffer.
  EXPECT_EQ(installer.setInstallerDir(nullptr), 1);
  EXPECT_EQ(installer.getInstallerDir(nullptr, 10), 1);
  EXPECT_EQ(installer.setInstallerDir("C:\\Target\\"), 0);
  EXPECT_EQ(installer.getInstallerDir(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "C:\\Target\\");
  // An empty path is accepted but counts as not set, so the getter falls back to the folder of the
  // executable. That result also ends in a backslash, and callers can append a file name directly.
  installer.setInstallerDir("");
  EXPECT_EQ(installer.getInstallerDir(buffer, sizeof buffer), 0);
  std::string directory = buffer;
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '\\');
}

TEST(Installer, InitFromDescriptionWithoutProductDescFails) {
  TestInstaller installer;
  RecordingLog log;
  installer.setLogConsole(&log, 1);
  parse(installer, "<QuirnGroupInstallation><Installation/></QuirnGroupInstallation>");
  RecordingUI ui;
  // The missing ProductDesc stops the reading at its first step: the log holds that step and the
  // error, and nothing from the later steps.
  EXPECT_EQ(installer.initFromDescription(&ui), -1);
  std::vector<std::string> expected = {"Getting product description",
                                       "ERROR: The installation description has no <ProductDesc> element."};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(ui.started, 0);
}

TEST(Installer, InitFromDescriptionReadsInOrder) {
  TestInstaller installer;
  // This number has to appear twice: in the log line about found installations and as the value of
  // the variable COUNT.
  installer.makerInstallations = 2;
  RecordingLog log;
  installer.setLogConsole(&log, 1);
  parse(installer, kSample);
  RecordingUI ui;
  EXPECT_EQ(installer.initFromDescription(&ui), 0);
  EXPECT_EQ(ui.started, 0) << "reading the description starts no front end";
  EXPECT_EQ(runFrontEnd(&installer, &ui), 0);
  // The whole log is compared, so moving a step or adding a line breaks the test. The warnings do
  // not stop the run: initFromDescription() has returned 0 despite "2x" and the six control
  // variables without a name. The last line comes from runFrontEnd().
  std::vector<std::string> expected = {
      "Getting product description",
      "Getting information about the disk space evaluation",
      "Getting file sets",
      "WARNING: Failed parsing value of ProgressBarVersion (integer expected, got: 2x)",
      "Getting UI dialogs",
      "Getting control variables names",
      "WARNING: Missing control variable specifier in the installation template. (tag PreviousInstallation)",
      "WARNING: Missing control variable specifier in the installation template. (tag CustomizeSettings)",
      "WARNING: Missing control variable specifier in the installation template. (tag ProgressDetails)",
      "WARNING: Missing control variable specifier in the installation template. (tag InstallError)",
      "WARNING: Missing control variable specifier in the installation template. (tag UninstallError)",
      "WARNING: Missing control variable specifier in the installation template. (tag DlgCondition)",
      "QuirnGroup installations found: 2",
      "Checking for previous and legacy installations for this product",
      "Initializing default values",
      "Starting installation Console UI",
  };
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(ui.started, 1);
  EXPECT_EQ(installer.getDiskSpaceEvaluator()->trackedCount(), 2);
  int *ui7 = installer.getUIConfiguration();
  // Element 0 is 1 because DialogsStyle is exactly "Frameless".
  EXPECT_EQ(ui7[0], 1);
  EXPECT_EQ(ui7[3], 1);
  EXPECT_EQ(ui7[4], 0);
  // Welcome and Finish count; ExitConfirmation stands outside Dialogs and is reached through its
  // own getter.
  ASSERT_EQ(installer.getRecords().dialogs().count, 2);
  EXPECT_STREQ(installer.getRecords().dialogs().items[0].name, "Welcome");
  EXPECT_EQ(installer.getRecords().dialogs().items[0].width, 640);
  // Finish gives no size, so it takes the default height of 520.
  EXPECT_EQ(installer.getRecords().dialogs().items[1].height, 520);
  EXPECT_NE(installer.getExitConfirmationDialog(), nullptr);
  // The description maps InstallationsCount to the name COUNT, and the value is stored as text.
  int count = installer.findVariableIndex("COUNT");
  ASSERT_GE(count, 0);
  EXPECT_STREQ(installer.getVariables().at(count).value, "2");
}

TEST(Installer, ConsoleStartFailureIsReturned) {
  TestInstaller installer;
  RecordingLog log;
  installer.setLogConsole(&log, 1);
  parse(installer, kSample);
  RecordingUI ui;
  // The failure belongs to the front end, so reading the description still succeeds; runFrontEnd()
  // hands the 3 back and puts it at the end of the log line.
  ui.startResult = 3;
  ASSERT_EQ(installer.initFromDescription(&ui), 0);
  EXPECT_EQ(runFrontEnd(&installer, &ui), 3);
  EXPECT_EQ(log.lines().back(), "ERROR: There were errors during the installation UI startup 3");
}

TEST(Installer, UIConfigurationFramelessIsCaseSensitive) {
  TestInstaller installer;
  parse(installer, "<QuirnGroupInstallation><UIConfiguration><DialogsStyle>frameless</DialogsStyle>"
                   "<RadioButtonVersion>x1</RadioButtonVersion></UIConfiguration></QuirnGroupInstallation>");
  // A leftover value that the reading has to overwrite: "x1" is no integer, and the element must
  // end as 0, not stay 9.
  installer.getUIConfiguration()[5] = 9;
  EXPECT_EQ(installer.readUIConfiguration(), 0);
  EXPECT_EQ(installer.getUIConfiguration()[0], 0);
  EXPECT_EQ(installer.getUIConfiguration()[5], 0);
}

TEST(Installer, GlobalSettingText) {
  TestInstaller installer;
  parse(installer, kSample);
  EXPECT_STREQ(installer.getGlobalSetting("CreateConfigFile").c_str(), "1");
  // A setting that is absent, an empty name and a null name all give a null string, which callers
  // can tell from a setting with text.
  EXPECT_TRUE(installer.getGlobalSetting("UpdateCleanupLog").isNull());
  EXPECT_TRUE(installer.getGlobalSetting("").isNull());
  EXPECT_TRUE(installer.getGlobalSetting(nullptr).isNull());
}

// Uninstall is 1 and Cleanup is 2, joined as bits, so "Uninstall;Cleanup" gives 3. Null or empty
// text means 1. None wins over its neighbours on both sides and gives 0, letter case does not
// matter for "cleanup", and unknown or empty parts are passed over, so "Other;;Cleanup" is 2.
TEST(Installer, ParseUninstallFlags) {
  struct Row {
    const char *text;
    int flags;
  } rows[] = {{nullptr, 1},
              {"", 1},
              {"Uninstall", 1},
              {"cleanup", 2},
              {"Uninstall;Cleanup", 3},
              {"Uninstall;None;Cleanup", 0},
              {"Other;;Cleanup", 2}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text ? row.text : "<null>");
    EXPECT_EQ(parseUninstallFlags(row.text), row.flags);
  }
}

// A graphical front end that keeps the splash screen's least time it is given.
class SplashRecordingUI : public enginetest::SilentUI {
public:
  int isGraphical() override { return 1; }
  void showSplashScreen(const AliasData &, int, int, long minimumTime) override { shownFor = minimumTime; }
  // Stays -1 when the splash screen is not shown; no row expects that value, so a missing call
  // fails the test.
  long shownFor = -1;
};

// The description's least splash time reaches the front end; a missing one is a second, one
// above the ceiling is cut to it and one that is no whole number warns and keeps the second.
TEST(Installer, SplashScreenMinimumTimeFromTheDescription) {
  // The edges are 10000, which passes silently, and 10001, which is cut to 10000 with a warning.
  // The number of twenty digits does not fit 64 bits and is still treated as too large, not as
  // malformed. Malformed values keep the default.
  struct Row {
    const char *name;
    const char *attribute;
    const char *value; // null: not set
    long shownFor;
    const char *warning; // start of the logged warning, "" for none
  } rows[] = {
      {"not set", "minimumTime", nullptr, kSplashScreenMinimum, ""},
      {"set", "minimumTime", "2500", 2500, ""},
      {"none at all", "minimumTime", "0", 0, ""},
      {"the ceiling itself", "minimumTime", "10000", kSplashScreenMinimumCeiling, ""},
      {"name in other letters", "MINIMUMTIME", "300", 300, ""},
      {"above the ceiling", "minimumTime", "10001", kSplashScreenMinimumCeiling,
       "WARNING: SplashScreen minimumTime \"10001\" is above 10000 ms"},
      {"too long for a number", "minimumTime", "99999999999999999999", kSplashScreenMinimumCeiling,
       "WARNING: SplashScreen minimumTime \"99999999999999999999\" is above"},
      {"empty", "minimumTime", "", kSplashScreenMinimum,
       "WARNING: SplashScreen minimumTime \"\" is no whole number of milliseconds"},
      {"negative", "minimumTime", "-5", kSplashScreenMinimum,
       "WARNING: SplashScreen minimumTime \"-5\" is no whole number of milliseconds"},
      {"with a unit", "minimumTime", "2s", kSplashScreenMinimum,
       "WARNING: SplashScreen minimumTime \"2s\" is no whole number of milliseconds"},
      {"a fraction", "minimumTime", "1.5", kSplashScreenMinimum,
       "WARNING: SplashScreen minimumTime \"1.5\" is no whole number"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    TestInstaller installer;
    RecordingLog log;
    installer.setLogConsole(&log, 1);
    ErrorRef error;
    // Loads a description that has a SplashScreen element; the attribute is set afterwards in
    // memory, so one payload serves all rows.
    installer.init(error, payloadtest::payloadPath("gui.bin").c_str(), 0, 0);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    int splash = installer.getDescription().FindPath(-1, "QuirnGroupInstallation/Installation/SplashScreen");
    ASSERT_GE(splash, 0);
    if (row.value)
      installer.getDescriptionForUpdate().SetAttribute(splash, row.attribute, row.value);
    SplashRecordingUI ui;
    installer.readSplashScreen(&ui);
    EXPECT_EQ(ui.shownFor, row.shownFor) << log.text;
    bool warned = false;
    for (const std::string &line : log.lines())
      warned = warned || line.find("SplashScreen minimumTime") != std::string::npos;
    // Checks both directions: a row with a warning text must log one, and a row without must log
    // none about minimumTime.
    EXPECT_EQ(warned, *row.warning != '\0') << log.text;
    if (*row.warning) {
      EXPECT_NE(log.text.find(row.warning), std::string::npos) << log.text;
    }
  }
}

TEST(DetailsLog, CutsLongLinesAndFlushesEvery32) {
  DetailsLog list;
  list.addLine(nullptr);
  EXPECT_EQ(list.count(), 0);
  // A line of 2000 characters is kept with its first 1559; the rest is dropped.
  list.addLine(std::string(2000, 'x').c_str());
  EXPECT_EQ(std::string(list.line(0)).size(), 1559u);

  // The first line and then each 32nd after it is flushed: 32 lines flush at index 0, and a 33rd
  // adds index 32.
  struct Row {
    int lines;
    std::vector<int> flushedAt; // indexes into the calls, heading excluded
  } rows[] = {{32, {0}}, {33, {0, 32}}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.lines);
    DetailsLog lines;
    for (int i = 0; i < row.lines; ++i)
      lines.addLine(("line " + std::to_string(i)).c_str());
    RecordingUI ui;
    lines.showInUI(&ui, "Heading:");
    // The heading, the lines themselves and a closing call without text, which flushes what is
    // left.
    ASSERT_EQ(ui.calls.size(), static_cast<size_t>(row.lines + 2));
    EXPECT_EQ(ui.calls.front(), "Heading:");
    EXPECT_EQ(ui.calls.back(), "<null> +flush");
    std::vector<int> flushed;
    // The + 1 steps over the heading, so the indexes collected count lines from 0.
    for (int i = 0; i < row.lines; ++i)
      if (ui.calls[static_cast<size_t>(i) + 1].find(" +flush") != std::string::npos)
        flushed.push_back(i);
    EXPECT_EQ(flushed, row.flushedAt);
    // One update for each line and one more for the whole list.
    EXPECT_EQ(ui.updates, row.lines + 1);
  }
  DetailsLog quiet;
  // An empty log shown without a front end simply has to return.
  quiet.showInUI(noFrontEnd(), "ignored");
}

// The log handed over stays the caller's: the installer writes to it but must not delete it when
// it is destroyed. Here it lives on the stack, so its lines are read again after the inner scope
// ends.
TEST(Installer, DetailsLogHandOverIsNotDeleted) {
  DetailsLog shared;
  shared.addLine("kept");
  {
    TestInstaller temporary;
    temporary.setDetailsLog(&shared);
    temporary.addDetailsLine("from child");
  }
  EXPECT_EQ(shared.count(), 2);
  EXPECT_STREQ(shared.line(1), "from child");
}

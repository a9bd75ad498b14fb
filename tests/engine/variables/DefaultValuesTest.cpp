/*
 * Reads <DefValues> sections into installer variables and checks the values, recorded defaults and
 * log lines that result. Each test prepares a DefaultsInstaller, parses a description into it with
 * dialogtest::parse and then calls readDefaultValues. Whatever a value is read from, such as
 * registry keys, files, environment variables, command line options or earlier variables, has to
 * be in place before that call. The installer reads the real registry through Wini, while the log
 * path of the other application comes from a field that the test sets.
 */
#include "engine/Installer.h"

#include "foundation/CommandLineOptionList.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/VariableTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// Test installer that sends registry reads to the Windows layer and answers the log lookup for a
// single application, "Other App". Its value and defaultOf helpers let the tests compare results
// as plain strings.
class DefaultsInstaller : public dialogtest::TestInstaller {
public:
  // The registry sources as the Windows layer reads them.
  int readRegistryValue(const char *rootName, const char *keyPath, const char *valueName, char *buffer, int size,
                        const char *preferredKey) override {
    return platform.readRegistryValue(rootName, keyPath, valueName, buffer, size, preferredKey);
  }
  void readRegistryMatch(ErrorRef &error, SharedString &out, const char *rootName, const char *keyPath,
                         const char *matchKey, const char *valueName, const char *matchValueName,
                         const char *matchValue) override {
    platform.readRegistryMatch(error, out, rootName, keyPath, matchKey, valueName, matchValueName, matchValue);
  }
  bool getApplicationActionLogPath(const char *applicationName, char *buffer, int size) override {
    // The null check must come first, because a std::string cannot be built from a null pointer.
    if (!applicationName || otherLog.empty() || std::string(applicationName) != "Other App")
      return false;
    copyStringBounded(buffer, otherLog.c_str(), size);
    return true;
  }
  std::string value(const char *variableName) const {
    int index = findVariableIndex(variableName);
    return index >= 0 ? getVariables().at(index).value : "<none>";
  }
  std::string defaultOf(const char *variableName) const {
    int index = findVariableIndex(variableName);
    return index >= 0 ? getVariables().at(index).defaultValue : "<none>";
  }
  // Path of the log reported for "Other App"; while it is empty, the lookup fails for every
  // application.
  std::string otherLog;
  Wini platform{0, 0, 0};
};

// HKCU\Software\QuirnTests\DefaultValues with two product subkeys.
class RegistryFixture {
public:
  // Deletes the tree first, so keys left by an interrupted run cannot satisfy a lookup. Product-7
  // is there for the MatchKey rows and Vendor\Setup for the wildcard row.
  RegistryFixture() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuirnTests\\DefaultValues");
    set(L"Software\\QuirnTests\\DefaultValues", L"Home", L"C:\\Home");
    set(L"Software\\QuirnTests\\DefaultValues\\Product-7", L"Location", L"C:\\Seven");
    set(L"Software\\QuirnTests\\DefaultValues\\Vendor\\Setup", L"Dir", L"C:\\Vendor");
  }
  // Runs even when a failed ASSERT leaves the test early, so the keys do not outlive the test.
  ~RegistryFixture() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuirnTests\\DefaultValues"); }

private:
  // A separate void function is needed because ASSERT_EQ returns from its function on failure,
  // which a constructor does not allow.
  static void set(const wchar_t *path, const wchar_t *name, const wchar_t *value) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: C:\Home has 7 characters, so (7 + 1) * 2 =
    // 16.
    RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  }
};

// Reads one description that covers the data types together, since later values build on earlier
// ones. Sources that hold nothing fall back to the Default attribute where one is given.
TEST(DefaultValues, EverySourceGivesItsValue) {
  RegistryFixture registry;
  ScratchFolder folder;
  std::string otherLog = folder.file("other.log");
  std::string otherDescription = folder.file("other.xml");
  ASSERT_TRUE(writeWholeFile(otherDescription, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Other App"
                                               "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>"));
  // The log's first line is the path of the application's description. The VAR line holds the name
  // and value, separated by tabs, that OTHER_VAR looks up.
  ASSERT_TRUE(writeWholeFile(otherLog, otherDescription + "\r\nb\r\nNUMVARS\t1\r\nVAR\tTARGET\tD:\\Other\r\n"));
  std::string existing = folder.file("present.txt");
  ASSERT_TRUE(writeWholeFile(existing, "x"));
  SetEnvironmentVariableW(L"QUIRN_DEFAULTS_ENV", L"from env");
  SetEnvironmentVariableW(L"QUIRN_DEFAULTS_KEEP", L"kept");
  CommandLineOptionList options;
  // Option names match in any case and the last one wins, so MODE becomes "last" and not "first".
  options.add("mode", "first");
  options.add("other", "x");
  options.add("MODE", "last");
  // An option without a value yields "1", as the FLAGGED row expects.
  options.add("flag", nullptr);

  DefaultsInstaller installer;
  installer.otherLog = otherLog;
  installer.registered.insert("Registered App");
  installer.running.insert("tool.exe");
  installer.setCommandLineOptions(&options);
  // Set before reading because the checkfile values refer to $FOLDER.
  installer.setVariable("FOLDER", folder.path().c_str());
  VariableTestLog log;
  installer.setLogConsole(&log, 1);
  // Order matters: DERIVED needs BASE to be stored already. $BASEx is taken as one longer,
  // undefined name and gives an empty value, not the base path plus "x". The pattern "Product"
  // does not match the key Product-7, so MatchKey has to cover the whole key name. For cmdlinearg
  // the element text is the fallback, and the variable's own name is the option name when ArgName
  // is absent.
  std::string xml = R"(<QuirnGroupInstallation><DefValues>
    <Value Name="BASE" DataType="value">C:\Base</Value>
    <Value Name="DERIVED" DataType="Value">$BASE\sub</Value>
    <Value Name="LONGER" DataType="value">$BASEx</Value>
    <Value Name="EXPANDED" DataType="expandvar">[BASE]-[DERIVED]</Value>
    <Value Name="EXPAND_DEFAULT" DataType="expandvar" Default="fallback">[NO_SUCH]</Value>
    <Value Name="REG" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="Software\QuirnTests\DefaultValues">Home</Value>
    <Value Name="REG_MISSING" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="Software\QuirnTests\DefaultValues" Default="none">Nope</Value>
    <Value Name="REG_WILD" DataType="registry" RegPlace="HKEY_CURRENT_USER" RegKey="Software/QuirnTests/DefaultValues/*/Setup">Dir</Value>
    <Value Name="REG_MATCH" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\QuirnTests\DefaultValues" MatchKey="Product-\d+">Location</Value>
    <Value Name="REG_NOMATCH" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\QuirnTests\DefaultValues" MatchKey="Product" Default="dflt">Location</Value>
    <Value Name="REG_BADREGEX" DataType="registry_match" RegPlace="HKEY_CURRENT_USER" RegKey="Software\QuirnTests\DefaultValues" MatchKey="Product-(">Location</Value>
    <Value Name="OTHER_VAR" DataType="installvar" AppName="Other App">TARGET</Value>
    <Value Name="OTHER_MISSING" DataType="installvar" AppName="Unknown App" Default="d">TARGET</Value>
    <Value Name="APP" DataType="install_app">Registered App</Value>
    <Value Name="NO_APP" DataType="install_app" Default="no">Missing App</Value>
    <Value Name="RUNNING" DataType="checkproc">tool.exe</Value>
    <Value Name="STOPPED" DataType="checkproc">idle.exe</Value>
    <Value Name="MODE" DataType="cmdlinearg">none</Value>
    <Value Name="FLAGGED" DataType="cmdlinearg" ArgName="flag"/>
    <Value Name="ABSENT" DataType="cmdlinearg" ArgName="absent">given</Value>
    <Value Name="FILE" DataType="checkfile">$FOLDER\present.txt</Value>
    <Value Name="DIR" DataType="checkfile">$FOLDER</Value>
    <Value Name="NOFILE" DataType="checkfile" Default="gone">$FOLDER\absent.txt</Value>
    <Value Name="ENV" DataType="envvar">QUIRN_DEFAULTS_ENV</Value>
    <Value Name="NOENV" DataType="envvar" Default="unset">QUIRN_DEFAULTS_NONE</Value>
    <Value Name="$QUIRN_DEFAULTS_KEEP" DataType="value">$QUIRN_DEFAULTS_KEEP</Value>
    <Value Name="SKIPPED" DataType="value" Condition="0">x</Value>
    <Value Name="TEMP" DataType="value" Flags="Temporary;verbatim">t</Value>
    <Value DataType="value">nameless</Value>
    <Value Name="UNTYPED">x</Value>
    <Value/>
    <Other/>
    <Trigger Variable="TRIGGERED" Value="[BASE]!"/>
    <Trigger Type="Sideways" Variable="X"/>
    <Trigger Type="VarChange" Variable="Y"/>
    </DefValues></QuirnGroupInstallation>)";
  dialogtest::parse(installer, xml);
  ASSERT_EQ(installer.readDefaultValues(installer.getDescription()), 0);
  // The reading state must be switched off again once the call returns.
  EXPECT_FALSE(installer.getVariables().isReadingDefaults());

  // The value is a std::string because some expectations, such as the scratch folder's path, are
  // known only at run time.
  struct Row {
    const char *name;
    const char *variable;
    std::string value;
  } rows[] = {
      {"value", "BASE", "C:\\Base"},
      {"value, DataType in another case", "DERIVED", "C:\\Base\\sub"},
      {"longer undefined name", "LONGER", ""},
      {"expandvar", "EXPANDED", "C:\\Base-C:\\Base\\sub"},
      {"expandvar falls back", "EXPAND_DEFAULT", "fallback"},
      {"registry", "REG", "C:\\Home"},
      {"registry default", "REG_MISSING", "none"},
      {"registry wildcard", "REG_WILD", "C:\\Vendor"},
      {"registry_match", "REG_MATCH", "C:\\Seven"},
      {"registry_match without match", "REG_NOMATCH", "dflt"},
      {"registry_match invalid expression stores nothing", "REG_BADREGEX", "<none>"},
      {"installvar", "OTHER_VAR", "D:\\Other"},
      {"installvar default", "OTHER_MISSING", "d"},
      {"install_app", "APP", "1"},
      {"install_app default", "NO_APP", "no"},
      {"checkproc running", "RUNNING", "1"},
      {"checkproc stopped", "STOPPED", "0"},
      {"cmdlinearg last occurrence", "MODE", "last"},
      {"cmdlinearg without value", "FLAGGED", "1"},
      {"cmdlinearg absent", "ABSENT", "given"},
      {"checkfile file", "FILE", existing},
      {"checkfile directory", "DIR", folder.path()},
      {"checkfile missing", "NOFILE", "gone"},
      {"envvar", "ENV", "from env"},
      {"envvar default", "NOENV", "unset"},
      {"condition false", "SKIPPED", "<none>"},
      {"trigger", "TRIGGERED", "C:\\Base!"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(installer.value(row.variable), row.value);
  }
  // The recorded default is the expanded text, not the $BASE form from the description.
  EXPECT_EQ(installer.defaultOf("DERIVED"), "C:\\Base\\sub");
  // When the Default attribute supplies the value, it is recorded as the default too.
  EXPECT_EQ(installer.defaultOf("NOFILE"), "gone");
  int temp = installer.findVariableIndex("TEMP");
  ASSERT_GE(temp, 0);
  // Flag names are separated by semicolons and match in any case, so "Temporary;verbatim" sets
  // both bits.
  EXPECT_EQ(installer.getVariables().at(temp).flags, InstallerVariable::kVerbatim | InstallerVariable::kTemporary);
  // The unexpanded source text is kept beside the expanded value.
  EXPECT_STREQ(installer.getVariables().at(installer.findVariableIndex("DERIVED")).expression, "$BASE\\sub");

  // A '$' name is the environment; the first pass leaves it alone.
  wchar_t kept[32] = L"";
  // The call returns 0 for a variable that does not exist, so a positive length shows it is still
  // set.
  EXPECT_GT(GetEnvironmentVariableW(L"QUIRN_DEFAULTS_KEEP", kept, 32), 0u);
  EXPECT_STREQ(kept, L"kept");

  std::vector<std::string> lines = log.lines();
  // Compares whole lines, so a changed word or index in a message fails the check.
  auto has = [&lines](const std::string &line) {
    for (const std::string &l : lines)
      if (l == line)
        return true;
    return false;
  };
  // Indexes count from zero over the Value elements, including those skipped by their condition:
  // BASE is 0, SKIPPED 26, TEMP 27 and the nameless one 28. Adding a Value above these shifts the
  // numbers expected here.
  EXPECT_TRUE(has("WARNING: A variable in <DefValues> is missing \"Name\" attribute! (Value index: 28)"));
  EXPECT_TRUE(
      has("WARNING: A variable in <DefValues> is missing \"Type\" attribute! (Value index: 29 with name: UNTYPED)"));
  EXPECT_TRUE(has("WARNING: A variable in <DefValues> is missing \"Type\" and \"Name\" attribute! (Value index: 30)"));
  EXPECT_TRUE(has("WARNING: Unrecognized tag type \"Other\" in <DefValues> tag!"));
  EXPECT_TRUE(has("WARNING: Unrecognized trigger type in DefValues: Sideways"));
  // Comes from the VarChange trigger, which names a variable but has no Value attribute.
  EXPECT_TRUE(has("ERROR: Insufficient trigger attributes in DefValues!"));
  bool regexLogged = false;
  // Only the start of the line is compared, since the explanation after the last colon is not
  // fixed here. Calling rfind with position 0 tests for a prefix.
  for (const std::string &l : lines)
    regexLogged |= l.rfind("ERROR: Failed reading registry for registry_match value: "
                           "[WinRegistryOperations::getWinRegStrMatch] Invalid regular expression (Product-(): ",
                           0) == 0;
  EXPECT_TRUE(regexLogged);
  // A null value removes the variable, so later tests in the same process do not see it.
  SetEnvironmentVariableW(L"QUIRN_DEFAULTS_ENV", nullptr);
  SetEnvironmentVariableW(L"QUIRN_DEFAULTS_KEEP", nullptr);
}

// Another application's installed values come only from its own log and description, which no
// ordinary user could have changed; otherwise the default holds and the log says why.
TEST(DefaultValues, OtherApplicationsValuesComeOnlyFromItsOwnTrustedLogAndDescription) {
  struct Row {
    const char *name;
    const char *product; // the Fullname of the description that the log names
    bool logUnprotected;
    bool descriptionUnprotected;
    const char *targetDir; // installvar: the log's TARGET
    const char *fullname;  // install_xml_data: the description's Fullname
    const char *reason;    // logged for both when the default holds; null when read
  } rows[] = {
      {"the application's own log", "Other App", false, false, "D:\\Other", "Other App", nullptr},
      {"a log naming another product", "Victim", false, false, "d", "d",
       "names another product (Victim, not Other App)"},
      {"a log that ordinary users can change", "Other App", true, false, "d", "d", "can be changed by ordinary users"},
      {"a description that ordinary users can change", "Other App", false, true, "d", "d",
       "can be changed by ordinary users"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string description = folder.file("other.xml");
    // The product name is the only part of the description that varies. With "Victim" the log
    // still belongs to "Other App" by path, but its description names a different product.
    ASSERT_TRUE(writeWholeFile(description, std::string("<QuirnGroupInstallation><Desc><ProductDesc><Fullname>") +
                                                row.product +
                                                "</Fullname></ProductDesc></Desc></QuirnGroupInstallation>"));
    DefaultsInstaller installer;
    installer.otherLog = folder.file("other.log");
    ASSERT_TRUE(writeWholeFile(installer.otherLog, description + "\r\nb\r\nNUMVARS\t1\r\nVAR\tTARGET\tD:\\Other\r\n"));
    testsupport::UnprotectedFile logRefused(row.logUnprotected ? installer.otherLog : std::string("<none>"));
    testsupport::UnprotectedFile descriptionRefused(row.descriptionUnprotected ? description : std::string("<none>"));
    VariableTestLog log;
    installer.setLogConsole(&log, 1);
    dialogtest::parse(installer, R"(<QuirnGroupInstallation><DefValues>
      <Value Name="TARGET_DIR" DataType="installvar" AppName="Other App" Default="d">TARGET</Value>
      <Value Name="FULLNAME" DataType="install_xml_data" AppName="Other App" Default="d">QuirnGroupInstallation/Desc/ProductDesc/Fullname</Value>
      </DefValues></QuirnGroupInstallation>)");
    ASSERT_EQ(installer.readDefaultValues(installer.getDescription()), 0);
    EXPECT_EQ(installer.value("TARGET_DIR"), row.targetDir);
    EXPECT_EQ(installer.value("FULLNAME"), row.fullname);
    // Both stay empty unless a matching line turns up, which lets the checks below tell "nothing
    // logged" from "logged with a reason".
    std::string refusedValue, refusedData;
    for (const std::string &line : log.lines()) {
      // The two data types report a refusal differently: installvar logs an ERROR that names the
      // variable, install_xml_data a WARNING about the application XML.
      if (line.rfind("ERROR: The value of TARGET_DIR is not read from the installation log of \"Other App\": ", 0) == 0)
        refusedValue = line;
      if (line.rfind("WARNING: Failed extracting data from application XML: ", 0) == 0)
        refusedData = line;
    }
    if (row.reason) {
      // Searching an empty string gives npos, so this also fails when no refusal was logged at
      // all.
      EXPECT_NE(refusedValue.find(row.reason), std::string::npos) << refusedValue;
      EXPECT_NE(refusedData.find(row.reason), std::string::npos) << refusedData;
    } else {
      // A successful read must log neither refusal.
      EXPECT_EQ(refusedValue, "");
      EXPECT_EQ(refusedData, "");
    }
  }
}

// With UseOld="1" a value set earlier survives only if it is not empty: DIR keeps D:\Previous,
// while EMPTY is filled from the description. FRESH did not exist before and is simply created.
TEST(DefaultValues, UseOldKeepsAnExistingValue) {
  DefaultsInstaller installer;
  installer.setVariable("DIR", "D:\\Previous");
  installer.setVariable("EMPTY", "");
  dialogtest::parse(installer, R"(<QuirnGroupInstallation><DefValues>
    <Value Name="DIR" DataType="value" UseOld="1">C:\New</Value>
    <Value Name="EMPTY" DataType="value" UseOld="1">filled</Value>
    <Value Name="FRESH" DataType="value" UseOld="1">new</Value>
    </DefValues></QuirnGroupInstallation>)");
  ASSERT_EQ(installer.readDefaultValues(installer.getDescription()), 0);
  EXPECT_EQ(installer.value("DIR"), "D:\\Previous");
  // The recorded default still follows the description, even though the value itself was kept.
  EXPECT_EQ(installer.defaultOf("DIR"), "C:\\New");
  EXPECT_EQ(installer.value("EMPTY"), "filled");
  EXPECT_EQ(installer.value("FRESH"), "new");
}

// A missing <DefValues> element gives -1, in contrast to the 0 of a completed read.
TEST(DefaultValues, DocumentWithoutDefValuesGivesMinusOne) {
  DefaultsInstaller installer;
  dialogtest::parse(installer, "<QuirnGroupInstallation/>");
  EXPECT_EQ(installer.readDefaultValues(installer.getDescription()), -1);
  // The early return must not leave the reading state switched on.
  EXPECT_FALSE(installer.getVariables().isReadingDefaults());
}

} // namespace

/*
 * Drives the uninstall entries of products through Wini: writing, finding, counting and removing
 * them, and starting the program an entry names. Tests set up and read entries with direct
 * registry calls, so that Wini's results are checked from outside. Every test but the one on the
 * 32-bit view starts with a MappedMachineRoot, which must exist before the first entry and outlive
 * UninstallEntries, because the clean-up goes through the same root. Runs with flags 2 wait for
 * the uninstaller's exit code. Runs with flags 0 wait for two named events that are shared across
 * the machine, so the tests that create them hold a MachineLock.
 */
#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/MappedMachineRoot.h"
#include "windows/WinRegistryOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using enginetest::RecordingLog;
using testsupport::ScratchFolder;

// The parent of the entries of all installed programs, so whatever writes or deletes must name a
// key below it.
const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// HKEY_LOCAL_MACHINE as the Windows layer sees it: the test's own key while a MappedMachineRoot
// lives, else the machine's.
HKEY machineRoot() { return WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE); }

std::wstring wide(const std::string &text) {
  // A null result of the conversion becomes an empty string, since std::wstring must not be built
  // from null.
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

std::string narrow(const wchar_t *text) {
  WideNarrowString converted(text);
  return converted.narrow() ? converted.narrow() : "";
}

// A product name no other test or run uses.
std::string uniqueName(const char *test) {
  // The process ID keeps test processes that run at the same time apart.
  return std::string("QuirnTests Wini ") + test + " " + std::to_string(GetCurrentProcessId());
}

// Uninstall entries of the test, under machineRoot() in the chosen view, deleted at the end.
class UninstallEntries {
public:
  // The results are ignored, as the code under test may have deleted a key already. Names go in
  // ascending order, and a key that still has a subkey is not deleted, so a test with nested keys
  // must remove the inner one itself before this runs.
  ~UninstallEntries() {
    for (const auto &entry : made_)
      RegDeleteKeyExW(machineRoot(), (std::wstring(kUninstall) + L"\\" + wide(entry.first)).c_str(), entry.second, 0);
  }
  // Remembers a key that the code under test makes.
  void track(const std::string &name, REGSAM view = KEY_WOW64_64KEY) { made_[name] = view; }
  // Creates the key in the given view and writes all values as text with the one given type.
  void add(const std::string &name, const std::map<std::string, std::string> &values, REGSAM view = KEY_WOW64_64KEY,
           DWORD type = REG_SZ) {
    // Tracked before it is created, so the key is also deleted when a later step fails.
    track(name, view);
    UniqueKey key;
    // A failure here ends this helper but not the test that called it.
    ASSERT_EQ(RegCreateKeyExW(machineRoot(), (std::wstring(kUninstall) + L"\\" + wide(name)).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS | view, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    for (const auto &value : values) {
      std::wstring data = wide(value.second);
      // The size is in bytes and includes the terminating null.
      RegSetValueExW(key.get(), wide(value.first).c_str(), 0, type, reinterpret_cast<const BYTE *>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
  }

private:
  // Key name to registry view. The view is kept because the deletion has to name the one the key
  // was created in.
  std::map<std::string, REGSAM> made_;
};

// Every value of an Uninstall key as name -> text; a REG_DWORD reads "dword N", a value of another
// type "<type N>".
std::map<std::string, std::string> readEntry(const std::string &name, bool *found) {
  std::map<std::string, std::string> values;
  UniqueKey key;
  *found = RegOpenKeyExW(machineRoot(), (std::wstring(kUninstall) + L"\\" + wide(name)).c_str(), 0,
                         KEY_READ | KEY_WOW64_64KEY, key.put()) == ERROR_SUCCESS;
  if (!*found)
    return values;
  // The loop ends at the first index that gives no value, which is normally the end of the list. A
  // value too large for the buffers would end it as well.
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[256];
    // The call overwrites this length and the byte count with the sizes it found, so both are set
    // anew on each turn; otherwise a short name would leave too little room for the next one.
    DWORD nameLength = 256;
    // Zeroed on each turn, with one character held back from the size, so text stored without a
    // terminator still ends in a null and nothing of a longer earlier value remains.
    wchar_t data[2048] = {};
    DWORD bytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(data), &bytes) !=
        ERROR_SUCCESS)
      break;
    if (type == REG_DWORD && bytes == sizeof(DWORD)) {
      DWORD number = 0;
      // Copied instead of read through a cast pointer, because a wchar_t array may not be accessed
      // as a DWORD.
      memcpy(&number, data, sizeof number);
      values[narrow(valueName)] = "dword " + std::to_string(number);
    } else {
      values[narrow(valueName)] = type == REG_SZ ? narrow(data) : "<type " + std::to_string(type) + ">";
    }
  }
  return values;
}

// Builds the XML with two ProductDesc elements: the one inside Desc holds the name and the extras,
// the one below the root holds the version numbers. Texts go in unescaped, so callers can pass
// whole elements.
std::string description(const std::string &fullName, const std::string &productExtras,
                        const std::string &versions = "<MajorVersion>2</MajorVersion><MinorVersion>5</MinorVersion>"
                                                      "<MinestVersion>1</MinestVersion>",
                        const std::string &uninstall = "<UninstallCmd>C:\\Program Files\\Prod\\installer.exe"
                                                       "</UninstallCmd><InstallLogFile>[LOG_DIR]\\install.log"
                                                       "</InstallLogFile>") {
  // An empty name leaves the element out altogether. A test that needs an element with nothing in
  // it passes that through productExtras instead.
  std::string name = fullName.empty() ? "" : "<Fullname>" + fullName + "</Fullname>";
  return "<QuirnGroupInstallation><Desc><ProductDesc>" + name + productExtras + "</ProductDesc></Desc><ProductDesc>" +
         versions + "</ProductDesc><Installation><Uninstall>" + uninstall +
         "</Uninstall></Installation></QuirnGroupInstallation>";
}

// A Wini over a parsed description, with its log recorded.
struct Product {
  // The log is attached before parsing, so messages from the parser are recorded too. LOG_DIR
  // gives the default log file "[LOG_DIR]\install.log" the path "C:\Program
  // Files\Prod\install.log".
  explicit Product(const std::string &xml) {
    wini.setLogConsole(&log, 1);
    wini.setVariable("LOG_DIR", "C:\\Program Files\\Prod");
    dialogtest::parse(wini, xml);
  }
  Wini wini{0, 0, 0};
  RecordingLog log;
};

TEST(UninstallEntry, RegisterWritesEveryValueAndUnregisterRemovesIt) {
  installtest::MappedMachineRoot machine;
  std::string name = uniqueName("Register");
  UninstallEntries entries;
  entries.track(name);
  Product product(description(name, "<Website>https://example.invalid/prod</Website>"));
  // Taken as a baseline, so the checks below hold whatever number is there at the start.
  int makersBefore = product.wini.countMakerInstallations();

  ErrorRef error;
  product.wini.registerApplication(error);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  bool found = false;
  std::map<std::string, std::string> values = readEntry(name, &found);
  ASSERT_TRUE(found);
  std::string program = "\"C:\\Program Files\\Prod\\installer.exe\"";
  // The whole map is compared, so an extra value counts as a failure just like a missing one. The
  // command in the description is unquoted and has blanks; it must come out in quotes, or the
  // program's path could not be told from its arguments.
  EXPECT_EQ(values, (std::map<std::string, std::string>{
                        {"DisplayIcon", program},
                        {"DisplayName", name},
                        {"DisplayVersion", "2.5.1"},
                        {"HelpLink", "https://example.invalid/prod"},
                        {"NoModify", "dword 1"},
                        {"NoRepair", "dword 1"},
                        {"Publisher", "Quirn Software Ltd"},
                        {"UninstallString", program + " -uninstall=\"C:\\Program Files\\Prod\\install.log\" " +
                                                "-uninstallApp=\"" + name + "\""},
                    }));

  EXPECT_TRUE(product.wini.isApplicationRegistered(name.c_str(), 0));
  EXPECT_TRUE(product.wini.isApplicationRegistered(nullptr, 0)) << "a null name is this product";
  EXPECT_EQ(product.wini.countMakerInstallations(), makersBefore + 1);
  char logPath[kPathBufferSize] = "";
  // The path is read back out of the -uninstall option of the UninstallString written above.
  EXPECT_TRUE(product.wini.getApplicationActionLogPath(name.c_str(), logPath, sizeof logPath));
  EXPECT_STREQ(logPath, "C:\\Program Files\\Prod\\install.log");
  DynArray<SharedString> list;
  EXPECT_EQ(product.wini.countUninstallEntries(list, name.c_str(), "Quirn Software Ltd", 0), 1);
  // The list must match the returned count before its first element is touched.
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list[0].c_str(), name.c_str());

  EXPECT_TRUE(product.wini.unregisterApplication(name.c_str()));
  // Read directly from the registry, so the removal is not judged by Wini's own lookup alone.
  readEntry(name, &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(product.wini.isApplicationRegistered(name.c_str(), 0));
  EXPECT_FALSE(product.wini.isApplicationRegistered(nullptr, 0));
  EXPECT_EQ(product.wini.countMakerInstallations(), makersBefore);
  EXPECT_FALSE(product.wini.unregisterApplication(name.c_str())) << "nothing left to delete";
  EXPECT_FALSE(product.wini.unregisterApplication(nullptr));
}

TEST(UninstallEntry, RegisteringAgainOverwritesAndAMissingWebsiteWritesNoHelpLink) {
  installtest::MappedMachineRoot machine;
  std::string name = uniqueName("Overwrite");
  UninstallEntries entries;
  entries.track(name);
  {
    // The inner scope ends this Product before the second one is made, so the second registration
    // meets the first through the registry and not through state kept in the object.
    Product product(description(name, ""));
    ErrorRef error;
    product.wini.registerApplication(error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
  }
  bool found = false;
  std::map<std::string, std::string> values = readEntry(name, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(values.count("HelpLink"), 0u);
  // The full entry has eight values; without the web site it has seven.
  EXPECT_EQ(values.size(), 7u);
  {
    // This description has no MinestVersion, so the version must read "3.0" with no trailing dot
    // or third number.
    Product product(description(name, "<Website>https://example.invalid</Website>",
                                "<MajorVersion>3</MajorVersion><MinorVersion>0</MinorVersion>"));
    ErrorRef error;
    product.wini.registerApplication(error);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
  }
  values = readEntry(name, &found);
  EXPECT_EQ(values["DisplayVersion"], "3.0");
  EXPECT_EQ(values["HelpLink"], "https://example.invalid");
}

TEST(UninstallEntry, MissingDescriptionTextsFailBeforeAnyKeyIsWritten) {
  installtest::MappedMachineRoot machine;
  struct Row {
    const char *name;
    std::string xml;
    int code;
    const char *message;
    std::vector<std::string> log;
  };
  std::string name = uniqueName("Missing");
  // Holds the major number alone. The later rows add a minor number, so they get past the version
  // and stop at the command line instead.
  const std::string noVersion = "<MajorVersion>2</MajorVersion>";
  Row rows[] = {
      {"no minor version",
       description(name, "", noVersion),
       -1,
       "[Wini::registerApplication] Could not obtain full application version (missing information?)",
       {}},
      {"no uninstall command",
       description(name, "", noVersion + "<MinorVersion>1</MinorVersion>",
                   "<InstallLogFile>C:\\x.log</InstallLogFile>"),
       -1,
       "[Wini::registerApplication] Could not obtain uninstall command line",
       {"ERROR: Could not obtain uninstall cmd! (check <UninstallCmd> tag)"}},
      {"no action log",
       description(name, "", noVersion + "<MinorVersion>1</MinorVersion>", "<UninstallCmd>C:\\u.exe</UninstallCmd>"),
       -1,
       "[Wini::registerApplication] Could not obtain uninstall command line",
       {"ERROR: Could not obtain insatll log file location! (check <InstallLogFile> tag)"}},
      {"no full name",
       description("", "", noVersion + "<MinorVersion>1</MinorVersion>"),
       -1,
       "[Wini::registerApplication] Could not obtain uninstall command line",
       {"ERROR: Could not obtain application name!"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    UninstallEntries entries;
    entries.track(name);
    Product product(row.xml);
    ErrorRef error;
    product.wini.registerApplication(error);
    EXPECT_EQ(getErrorCode(error), row.code);
    EXPECT_STREQ(errorChainToString(error).c_str(), row.message);
    // Compared in full, so the first row also proves that a missing version is reported through
    // the error and not in the log.
    EXPECT_EQ(product.log.lines(), row.log);
    bool found = true;
    readEntry(name, &found);
    // Not even an empty key may remain, since it would show that writing began before all texts
    // were known.
    EXPECT_FALSE(found);
  }
}

TEST(UninstallEntry, EmptyOrNestedNamesNeverReachTheSharedUninstallKey) {
  installtest::MappedMachineRoot machine;
  // Values that a write onto the shared key itself would leave there.
  auto sharedValues = [] {
    // Lists which of four typical entry values sit on the shared key itself. A key that cannot be
    // opened counts as having none.
    UniqueKey key;
    std::vector<std::string> names;
    if (RegOpenKeyExW(machineRoot(), kUninstall, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS)
      return names;
    for (const wchar_t *name : {L"DisplayName", L"UninstallString", L"Publisher", L"NoModify"})
      if (RegQueryValueExW(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        names.push_back(narrow(name));
    return names;
  };
  // If such values were there already, the checks after each registration would prove nothing.
  ASSERT_TRUE(sharedValues().empty()) << "the Uninstall key holds values before the test";
  std::string outer = uniqueName("Nested");
  // The inner key first: a key with a subkey is not deleted.
  auto removeBoth = [&] {
    for (const std::string &key : {outer + "\\Inner", outer})
      RegDeleteKeyExW(machineRoot(), (std::wstring(kUninstall) + L"\\" + wide(key)).c_str(), KEY_WOW64_64KEY, 0);
  };
  struct Row {
    const char *name;
    std::string fullName;
  } rows[] = {
      {"empty name", "<Fullname></Fullname>"},
      {"name below another key", "<Fullname>" + outer + "\\Inner</Fullname>"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The name element goes in as an extra, because an empty first argument would drop it and test
    // a missing name instead of an empty one.
    Product product(description("", row.fullName));
    ErrorRef error;
    product.wini.registerApplication(error);
    EXPECT_EQ(getErrorCode(error), ERROR_INVALID_NAME) << errorChainToString(error).c_str();
    EXPECT_TRUE(sharedValues().empty());
    bool found = true;
    // Looking for the outer key is enough: creating "Outer\Inner" in the registry also creates a
    // missing "Outer".
    readEntry(outer, &found);
    EXPECT_FALSE(found);
    // Runs whatever the checks found, so the next row starts without keys from this one.
    removeBoth();
  }

  // Removing: the shared key and another product's key stay.
  UninstallEntries entries;
  entries.add(outer, {{"Publisher", "QuirnTests Nested"}});
  // The nested key really exists here, so the refusal below cannot be explained by a missing key.
  entries.add(outer + "\\Inner", {{"Publisher", "QuirnTests Nested"}});
  Product product(description(outer, ""));
  EXPECT_FALSE(product.wini.unregisterApplication(""));
  EXPECT_FALSE(product.wini.unregisterApplication((outer + "\\Inner").c_str()));
  bool found = false;
  readEntry(outer + "\\Inner", &found);
  EXPECT_TRUE(found);
  UniqueKey shared;
  // An empty name added to the Uninstall path would address the shared key itself, so that key
  // must still open.
  EXPECT_EQ(RegOpenKeyExW(machineRoot(), kUninstall, 0, KEY_READ | KEY_WOW64_64KEY, shared.put()), ERROR_SUCCESS);
  EXPECT_EQ(
      product.log.lines(),
      (std::vector<std::string>{"ERROR: Refused to remove the Uninstall entry \"\": it must be one key below Uninstall",
                                "ERROR: Refused to remove the Uninstall entry \"" + outer +
                                    "\\Inner\": it must be one key below Uninstall"}));
  // The inner key has to go first, which the destructor of entries would not do. It then finds
  // both keys gone, which it ignores.
  removeBoth();
}

TEST(UninstallEntry, ActionLogPathIsTheQuotedUninstallOption) {
  installtest::MappedMachineRoot machine;
  std::string name = uniqueName("LogPath");
  // A path counts when it follows -uninstall= in quotes. It ends at the closing quote or, without
  // one, at the end of the text. In the first row it must therefore stop before -uninstallApp.
  struct Row {
    const char *name;
    std::string command;
    DWORD type;
    bool result;
    const char *path;
  } rows[] = {
      {"quoted option", "\"C:\\u.exe\" -uninstall=\"D:\\logs\\a.log\" -uninstallApp=\"A\"", REG_SZ, true,
       "D:\\logs\\a.log"},
      {"no closing quote", "\"C:\\u.exe\" -uninstall=\"D:\\logs\\b.log", REG_SZ, true, "D:\\logs\\b.log"},
      {"no option", "\"C:\\u.exe\" -uninstall=D:\\c.log", REG_SZ, false, "untouched"},
      {"expandable string is not accepted", "\"C:\\u.exe\" -uninstall=\"D:\\d.log\"", REG_EXPAND_SZ, false,
       "untouched"},
  };
  Wini wini(0, 0, 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    UninstallEntries entries;
    entries.add(name, {{"UninstallString", row.command}}, KEY_WOW64_64KEY, row.type);
    // Filled beforehand, so a failed call that still writes to the buffer is noticed.
    char buffer[64] = "untouched";
    EXPECT_EQ(wini.getApplicationActionLogPath(name.c_str(), buffer, sizeof buffer), row.result);
    EXPECT_STREQ(buffer, row.path);
  }
  // Room for five characters and the terminator: "D:\logs\e.log" is cut to "D:\lo", and the call
  // still returns true.
  char small[6] = "";
  {
    UninstallEntries entries;
    entries.add(name, {{"UninstallString", "x -uninstall=\"D:\\logs\\e.log\""}});
    EXPECT_TRUE(wini.getApplicationActionLogPath(name.c_str(), small, sizeof small));
    EXPECT_STREQ(small, "D:\\lo");
  }
  char untouched[8] = "same";
  // A missing entry and a null name both return false and leave the buffer alone.
  EXPECT_FALSE(wini.getApplicationActionLogPath(uniqueName("Absent").c_str(), untouched, sizeof untouched));
  EXPECT_FALSE(wini.getApplicationActionLogPath(nullptr, untouched, sizeof untouched));
  EXPECT_STREQ(untouched, "same");
}

TEST(UninstallEntry, CountsEntriesOfExactlyThePublisherWhoseNameHoldsThePattern) {
  installtest::MappedMachineRoot machine;
  std::string publisher = "QuirnTests Publisher " + std::to_string(GetCurrentProcessId());
  std::string base = uniqueName("Count");
  UninstallEntries entries;
  entries.add(base + " Tool A", {{"Publisher", publisher}});
  entries.add(base + " Tool B", {{"Publisher", publisher}});
  entries.add(base + " Other", {{"Publisher", publisher}});
  // Differs from the publisher in letter case alone, and the next entry merely begins with it.
  // Both names hold "Tool", so if either showed up in the results, the publisher would not have
  // been compared exactly.
  entries.add(base + " Tool C", {{"Publisher", "quirntests publisher " + std::to_string(GetCurrentProcessId())}});
  entries.add(base + " Tool D", {{"Publisher", publisher + " Inc"}});
  Wini wini(0, 0, 0);
  struct Row {
    const char *name;
    const char *pattern;
    std::vector<std::string> names;
  } rows[] = {
      {"pattern anywhere in the name", "Tool", {base + " Tool A", base + " Tool B"}},
      {"case-sensitive pattern", "tool", {}},
      {"no pattern", nullptr, {base + " Other", base + " Tool A", base + " Tool B"}},
      {"empty pattern", "", {base + " Other", base + " Tool A", base + " Tool B"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    DynArray<SharedString> list;
    // Put in beforehand to show that the call appends. The names found therefore start at index 1,
    // while the returned count leaves this one out.
    list.append(SharedString("kept"));
    int count = wini.countUninstallEntries(list, row.pattern, publisher.c_str(), 0);
    std::vector<std::string> names;
    for (int i = 1; i < list.count; ++i)
      names.push_back(list[i].c_str());
    // The order in which the registry lists keys is not relied on; the expected names are written
    // in sorted order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(count, static_cast<int>(row.names.size()));
    EXPECT_EQ(names, row.names);
    EXPECT_STREQ(list[0].c_str(), "kept") << "the list is appended to";
  }
  DynArray<SharedString> list;
  // A null publisher matches nothing, although a null pattern matches every name.
  EXPECT_EQ(wini.countUninstallEntries(list, "Tool", nullptr, 0), 0);
  EXPECT_EQ(list.count, 0);
}

TEST(UninstallEntry, TheThirtyTwoBitViewFindsOnlyItsOwnEntries) {
  // The 32-bit view is the machine's own: the test uses the real HKEY_LOCAL_MACHINE.
  std::string name = uniqueName("View32");
  UninstallEntries entries;
  entries.add(name, {{"Publisher", "QuirnTests 32"}, {"UninstallString", "\"C:\\x86\\u.exe\""}}, KEY_WOW64_32KEY);
  UniqueKey probe;
  // The entry was made in the 32-bit view. If it opens through the 64-bit one as well, both views
  // are the same store and the checks below could not tell them apart.
  bool sharedView = RegOpenKeyExW(machineRoot(), (std::wstring(kUninstall) + L"\\" + wide(name)).c_str(), 0,
                                  KEY_READ | KEY_WOW64_64KEY, probe.put()) == ERROR_SUCCESS;
  probe.reset();
  if (sharedView)
    GTEST_SKIP() << "this Wine prefix does not keep a separate 32-bit registry view";
  Wini wini(0, 0, 0);
  // The last argument picks the view here and in the calls below: 1 for the 32-bit one, 0 for the
  // 64-bit one.
  EXPECT_TRUE(wini.isApplicationRegistered(name.c_str(), 1));
  EXPECT_FALSE(wini.isApplicationRegistered(name.c_str(), 0));
  DynArray<SharedString> list;
  EXPECT_EQ(wini.countUninstallEntries(list, name.c_str(), "QuirnTests 32", 1), 1);
  EXPECT_EQ(wini.countUninstallEntries(list, name.c_str(), "QuirnTests 32", 0), 0);
  char command[64] = "";
  EXPECT_TRUE(readUninstallString(name.c_str(), command, sizeof command, 1));
  EXPECT_STREQ(command, "\"C:\\x86\\u.exe\"");
  // The command buffer was filled by the call before, so the result is what counts here, not the
  // text.
  EXPECT_FALSE(readUninstallString(name.c_str(), command, sizeof command, 0));
}

TEST(UninstallEntry, UninstallerOfAnUnknownApplicationIsNotRun) {
  installtest::MappedMachineRoot machine;
  Wini wini(0, 0, 0);
  RecordingLog log;
  wini.setLogConsole(&log, 1);
  std::string name = uniqueName("Unknown");
  // Covers both ways of running: 0 waits for the events, 2 for the exit code. Both must stop at
  // the missing entry.
  for (int flags : {0, 2}) {
    SCOPED_TRACE(flags);
    // The log is compared as exactly one line, so the line of the previous turn has to go first.
    log.text.clear();
    EXPECT_FALSE(wini.runApplicationUninstaller(name.c_str(), flags, noFrontEnd(), nullptr));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ERROR: Could not obtain uninstall string for uninstalling application: \"" +
                                       name + "\""});
  }
}

// Waits up to a minute for a file that another process writes.
std::string awaitFile(const std::string &path) {
  // 1200 turns of 50 ms make the minute. An empty read means the file is missing or not written
  // yet; if it stays so, the caller gets an empty string.
  for (int i = 0; i < 1200; ++i) {
    std::string content = testsupport::readWholeFile(path);
    if (!content.empty())
      return content;
    Sleep(50);
  }
  return std::string();
}

TEST(UninstallEntry, WaitedUninstallerRunMustEndWithExitCodeZero) {
  installtest::MappedMachineRoot machine;
  ScratchFolder folder;
  std::string name = uniqueName("Waited");
  std::string child = testsupport::childProgramPath();
  struct Row {
    const char *name;
    std::string exitOption;
    bool result;
  } rows[] = {{"exit code 0", "--exit=0", true}, {"exit code 3", "--exit=3", false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // "--exit=" has seven characters, so the files are args-0.txt and args-3.txt. With a file for
    // each row, the output of the first cannot pass for that of the second.
    std::string argsFile = folder.file(std::string("args-") + row.exitOption.substr(7) + ".txt");
    UninstallEntries entries;
    entries.add(name, {{"UninstallString", "\"" + child + "\" --args-to=\"" + argsFile + "\" " + row.exitOption}});
    Wini wini(0, 0, 0);
    // Flags 2 wait for the process to end, so the file can be read straight afterwards without
    // awaitFile.
    EXPECT_EQ(wini.runApplicationUninstaller(name.c_str(), 2, noFrontEnd(), "--extra=1"), row.result);
    std::string arguments = testsupport::readWholeFile(argsFile);
    // The child writes one argument to a line, so the line breaks on both sides make this a match
    // of whole arguments in order, with the extra one last. In the second row it also shows that
    // the program ran and that false came from its exit code.
    EXPECT_NE(arguments.find("\n--args-to=" + argsFile + "\n" + row.exitOption + "\n--extra=1\n"), std::string::npos)
        << arguments;
  }
}

TEST(UninstallEntry, DirectUninstallerStartWaitsForTheStartAndEndEvents) {
  installtest::MappedMachineRoot machine;
  // The events are machine-wide: no uninstaller of another test may signal them meanwhile.
  sampleproduct::MachineLock lock;
  ScratchFolder folder;
  std::string name = uniqueName("Direct");
  std::string argsFile = folder.file("args.txt");
  UninstallEntries entries;
  entries.add(name,
              {{"UninstallString", "\"" + testsupport::childProgramPath() + "\" --args-to=\"" + argsFile + "\""}});
  // Made first, so the installer opens these instead of making its own.
  UniqueHandle started(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerStart"));
  // Both events reset themselves when a wait succeeds and start unsignalled; the checks at the end
  // depend on that.
  UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerEnd"));
  ASSERT_TRUE(started && ended);

  Wini wini(0, 0, 0);
  // Stays -1 while the call is running; 1 and 0 stand for its true and false.
  std::atomic<int> result{-1};
  // The call blocks until the events are set, so it needs its own thread. Up to the join the test
  // uses EXPECT and no ASSERT: leaving the function with the thread still joinable would end the
  // whole process.
  std::thread caller(
      [&] { result = wini.runApplicationUninstaller(name.c_str(), 0, noFrontEnd(), "--ignored") ? 1 : 0; });
  // Once the file has content, the child is known to run, and the call can be waiting for nothing
  // but the events.
  std::string arguments = awaitFile(argsFile);
  EXPECT_NE(arguments.find("\n--args-to=" + argsFile + "\n-gui=0\n"), std::string::npos)
      << "without the graphical front end the uninstaller gets -gui=0; extra arguments are not used: " << arguments;
  EXPECT_EQ(result.load(), -1) << "the call waits for the start event";
  SetEvent(started.get());
  SetEvent(ended.get());
  // Must come before the last checks, as the signals are surely consumed only when the call has
  // returned.
  caller.join();
  EXPECT_EQ(result.load(), 1);
  // A wait of zero only looks at the state. A timeout means that a wait inside the call has
  // already reset the event.
  EXPECT_EQ(WaitForSingleObject(started.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the start signal was consumed";
  EXPECT_EQ(WaitForSingleObject(ended.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the end signal was consumed";
}

TEST(UninstallEntry, GraphicalRunStartsTheUninstallerWithoutGuiOption) {
  installtest::MappedMachineRoot machine;
  // The events are machine-wide: no uninstaller of another test may signal them meanwhile.
  sampleproduct::MachineLock lock;
  ScratchFolder folder;
  std::string name = uniqueName("DirectGui");
  std::string argsFile = folder.file("args.txt");
  UninstallEntries entries;
  entries.add(name,
              {{"UninstallString", "\"" + testsupport::childProgramPath() + "\" --args-to=\"" + argsFile + "\""}});
  UniqueHandle started(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerStart"));
  UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerEnd"));
  ASSERT_TRUE(started && ended);
  // Signalled before the call, so no second thread is needed: an event of this kind stays set
  // until a wait takes it.
  SetEvent(started.get());
  SetEvent(ended.get());
  // The second argument 1 makes this a graphical run; the other tests pass 0 there and get -gui=0.
  Wini wini(0, 1, 0);
  EXPECT_TRUE(wini.runApplicationUninstaller(name.c_str(), 0, noFrontEnd(), nullptr));
  // The call returned on the events set above and not on the end of the child, so the file may not
  // be written yet.
  std::string arguments = awaitFile(argsFile);
  EXPECT_NE(arguments.find("\n--args-to=" + argsFile + "\n"), std::string::npos) << arguments;
  EXPECT_EQ(arguments.find("-gui=0"), std::string::npos) << arguments;
}

TEST(UninstallEntry, ValuesWithALineBreakAreRefusedAndNothingIsWritten) {
  installtest::MappedMachineRoot machine;
  struct Row {
    const char *name;
    std::string website;
    std::string logFolder;
    const char *value;
  } rows[] = {
      {"line feed in a path variable", "", "C:\\Prod\nX", "UninstallString"},
      {"forged option after a line break", "", "C:\\Prod\r\n-uninstallApp=\"Other\"", "UninstallString"},
      {"tab in a path variable", "", "C:\\Prod\tX", "UninstallString"},
      {"line feed in the web site", "<Website>https://example.invalid/a\nb</Website>", "C:\\Prod", "HelpLink"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = uniqueName("LineBreak");
    UninstallEntries entries;
    entries.track(name);
    Product product(description(name, row.website));
    // Replaces the folder that Product set. The description is already parsed by then, but the
    // variable is put into the log path only at registration, so the new text still reaches the
    // UninstallString.
    product.wini.setVariable("LOG_DIR", row.logFolder.c_str());
    ErrorRef error;
    product.wini.registerApplication(error);
    // The error names the value that was refused, which shows the right text was rejected in each
    // row.
    EXPECT_EQ(std::string(errorChainToString(error).c_str()),
              std::string("[Wini::registerApplication] Refused the uninstall registry value (") + row.value +
                  "): it holds a line break or another control character");
    bool found = true;
    readEntry(name, &found);
    // In the web site row the UninstallString itself is fine, so a missing key shows that all
    // texts are checked before the first write.
    EXPECT_FALSE(found) << "no value of the entry is written";
  }
}

TEST(UninstallEntry, UninstallStringIsSplitIntoAnExistingProgramAndItsArguments) {
  installtest::MappedMachineRoot machine;
  ScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryW(wide(folder.file("with blank")).c_str(), nullptr));
  std::string spaced = folder.file("with blank\\u.exe");
  // A copy of the child program in a folder with a blank, so an unquoted command can be split in
  // the wrong place: at the first blank the program would be "...\with".
  ASSERT_TRUE(CopyFileW(wide(testsupport::childProgramPath()).c_str(), wide(spaced).c_str(), FALSE));
  std::string argsFile = folder.file("args.txt");
  std::string cmdMarker = folder.file("cmd.txt");
  // A program named relative to the current folder is never started, even when it is there.
  wchar_t saved[MAX_PATH] = L"";
  // Kept so that the folder can be put back at the end, since the current folder belongs to the
  // whole process and later tests would inherit it.
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(wide(folder.path()).c_str());
  struct Row {
    const char *name;
    std::string command;
    bool started;
    std::string written; // the file the started program writes, with what it holds
    std::string content;
  } rows[] = {
      {"quoted program", "\"" + spaced + "\" --args-to=\"" + argsFile + "\" /S", true, argsFile,
       "\n--args-to=" + argsFile + "\n/S\n--extra\n"},
      {"unquoted program in a folder with a blank", spaced + " --args-to=\"" + argsFile + "\" /S", true, argsFile,
       "\n--args-to=" + argsFile + "\n/S\n--extra\n"},
      {"bare name of the system folder", "cmd.exe /c echo ran> \"" + cmdMarker + "\"", true, cmdMarker, "ran"},
      {"relative program", "with blank\\u.exe --args-to=\"" + argsFile + "\"", false, argsFile, ""},
      {"quoted missing program", "\"" + folder.file("missing.exe") + "\" /S", false, "", ""},
      {"unquoted missing program", folder.file("missing.exe") + " /S", false, "", ""},
      {"quote without its end", "\"" + spaced + " --args-to=\"" + argsFile, false, argsFile, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Both files are removed before each row, so output of an earlier program cannot count for
    // this one.
    DeleteFileW(wide(argsFile).c_str());
    DeleteFileW(wide(cmdMarker).c_str());
    std::string name = uniqueName("Split");
    UninstallEntries entries;
    entries.add(name, {{"UninstallString", row.command}});
    Wini wini(0, 0, 0);
    RecordingLog log;
    wini.setLogConsole(&log, 1);
    // Flags 2 wait for the program to end, so its file is complete when it is read below.
    EXPECT_EQ(wini.runApplicationUninstaller(name.c_str(), 2, noFrontEnd(), "--extra"), row.started) << log.text;
    if (!row.written.empty()) {
      std::string content = testsupport::readWholeFile(row.written);
      EXPECT_NE(content.find(row.content), std::string::npos) << content;
      // The expected text of such rows is "", which is found in any content, so the check above
      // proves nothing for them. This one shows that no program wrote the file.
      if (!row.started) {
        EXPECT_EQ(content, "");
      }
    }
    if (!row.started) {
      // The message repeats the complete command, so the log shows how the entry read.
      EXPECT_TRUE(log.has("ERROR: The uninstall string of \"" + name + "\" names no existing program: " + row.command))
          << log.text;
    }
  }
  // Windows does not delete a folder that is a process's current one, so the test steps out before
  // the scratch folder goes out of scope.
  SetCurrentDirectoryW(saved);
}

TEST(UninstallEntry, DirectUninstallerThatDoesNotSignalInTimeFails) {
  installtest::MappedMachineRoot machine;
  // The events are machine-wide: no uninstaller of another test may signal them meanwhile.
  sampleproduct::MachineLock lock;
  struct Row {
    const char *name;
    bool startSignalled;
    const char *message;
  } rows[] = {
      {"no start signal", false, "start"},
      {"a start but no end signal", true, "end"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string name = uniqueName("Silent");
    UninstallEntries entries;
    // The child exits with 0 at once and signals nothing. With flags 0 that exit code does not
    // count as success.
    entries.add(name, {{"UninstallString", "\"" + testsupport::childProgramPath() + "\" --exit=0"}});
    UniqueHandle started(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerStart"));
    UniqueHandle ended(CreateEventW(nullptr, FALSE, FALSE, L"KeshUninstallerEnd"));
    ASSERT_TRUE(started.valid() && ended.valid());
    // Creating an event under a name that exists opens the existing one with the state it has, so
    // a signal left from earlier must be cleared.
    ResetEvent(started.get());
    ResetEvent(ended.get());
    // With the start given, the call gets past its first wait and runs out of time in the second,
    // so the message names "end" instead of "start".
    if (row.startSignalled)
      SetEvent(started.get());
    Wini wini(0, 0, 0);
    RecordingLog log;
    wini.setLogConsole(&log, 1);
    // Both waits are shortened to 200 ms, the number in the expected message, so the test does not
    // sit through the usual waits.
    wini.uninstallerStartWait = 200;
    wini.uninstallerEndWait = 200;
    EXPECT_FALSE(wini.runApplicationUninstaller(name.c_str(), 0, noFrontEnd(), nullptr));
    EXPECT_TRUE(
        log.has("ERROR: The uninstaller of \"" + name + "\" did not signal its " + row.message + " within 200 ms"))
        << log.text;
  }
}

} // namespace

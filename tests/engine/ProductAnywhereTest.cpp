// A product written from scratch, installed by the real installer wherever its user puts it (a
// folder typed at the console, given on the command line or in an answer file, with and without
// UseOld, at any depth of new folders), and removed by the command of its Uninstall entry as the
// Apps list runs it: the machine is as before and the command says how the removal ended.
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/SampleProductSupport.h"
#include "tests/support/PauseEvents.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using sampleproduct::narrow;
using sampleproduct::wide;
using testsupport::folderContents;
using testsupport::ProcessResult;
using testsupport::ScratchFolder;

const char kProduct[] = "Kestrel Notes";

std::wstring entryKey(const std::string &product) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(product);
}

std::string setupOf(const char *variant) {
  return testsupport::windowsPath(std::string(QUIRN_PAYLOADS_DIR "/") + variant + "-setup.exe");
}

std::string entryValue(const std::string &product, const wchar_t *name) {
  wchar_t data[4096] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey(product).c_str(), name, RRF_RT_REG_SZ, nullptr, data, &bytes) !=
      ERROR_SUCCESS)
    return std::string();
  return narrow(data);
}

bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

enum class Given { Typed, CommandLine, AnswerFile };

// One machine for one test: a scratch folder outside the profiles that holds the default folder
// (never used), the folders the user chooses and the shortcut folder; a registry key of its own.
class ProductAnywhere {
public:
  ProductAnywhere() {
    key = "Software\\QuirnTests\\Anywhere\\" + std::to_string(GetCurrentProcessId());
    environment = {"KESTREL_DEFAULT_DIR=" + root.file("default\\Kestrel Notes"), "KESTREL_LINKS=" + links(),
                   "KESTREL_KEY=" + key, "TMP=" + temp.path(), "TEMP=" + temp.path()};
    clean();
  }
  ~ProductAnywhere() { clean(); }

  std::string links() const { return root.file("links"); }
  std::string folder(const std::string &relative) const { return root.file(relative); }

  // Everything the product touches: the scratch folder's tree, its value and the entries.
  std::map<std::string, std::string> machine(const std::vector<std::string> &products = {kProduct}) const {
    std::map<std::string, std::string> state;
    for (const auto &file : folderContents(root.path()))
      state["file " + file.first] = file.second;
    wchar_t data[1024] = L"";
    DWORD bytes = sizeof data - sizeof(wchar_t);
    state["value Folder"] = RegGetValueW(HKEY_CURRENT_USER, wide(key).c_str(), L"Folder", RRF_RT_REG_SZ, nullptr, data,
                                         &bytes) == ERROR_SUCCESS
                                ? narrow(data)
                                : "<none>";
    for (const std::string &product : products)
      state["entry " + product] = sampleproduct::keyExists(entryKey(product).c_str()) ? "there" : "<none>";
    return state;
  }

  ProcessResult install(const char *variant, Given given, const std::string &folder) {
    std::vector<std::string> arguments = {"-debug=1"};
    std::string input;
    switch (given) {
    case Given::Typed:
      arguments.push_back("-gui=0");
      input = folder + "\r\n\r\n\r\n\r\n\r\n\r\n";
      break;
    case Given::CommandLine:
      arguments.push_back("-auto");
      arguments.push_back("-VARIABLE_INSTALLDIR=" + folder);
      break;
    case Given::AnswerFile: {
      std::string answers = temp.file("answers.xml");
      testsupport::writeWholeFile(answers, "<?xml version=\"1.0\"?>\n<DefValues><Value Name=\"INSTALLDIR\" "
                                           "DataType=\"value\">" +
                                               folder + "</Value></DefValues>\n");
      arguments.push_back("-configFile=" + answers);
      break;
    }
    }
    std::string line = "\"" + setupOf(variant) + "\"";
    for (const std::string &argument : arguments)
      line += " \"" + argument + "\"";
    ProcessResult result = testsupport::runCommandLine(line, input, environment);
    lastLog = testsupport::readDebugLogs(temp.path());
    clearLogs();
    return result;
  }

  // The Uninstall entry's command as the Apps list runs it, with `options` behind it and `input`
  // as its console's input; the run ends when the command and its copy have ended.
  ProcessResult uninstall(const std::string &options, const std::string &input = "",
                          const std::string &product = kProduct) {
    std::string command = entryValue(product, L"UninstallString");
    if (command.empty()) {
      ProcessResult none;
      return none;
    }
    ProcessResult result = testsupport::runCommandLine(command + options + " -debug=1", input, environment);
    lastLog = testsupport::readDebugLogs(temp.path());
    clearLogs();
    return result;
  }

  ScratchFolder root{ScratchFolder::Place::OutsideProfile};
  ScratchFolder temp;
  std::string key;
  std::vector<std::string> environment;
  std::string lastLog;

private:
  void clean() {
    for (const char *product : {kProduct, "Kestrel 12\" Notes", "Kestrel Notes Studio"})
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, entryKey(product).c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  }
  void clearLogs() {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW(wide(temp.file("installer_debug*.log")).c_str(), &data));
    if (!find)
      return;
    do
      DeleteFileW(wide(temp.file(narrow(data.cFileName))).c_str());
    while (FindNextFileW(find.get(), &data));
  }
};

struct Where {
  const char *name;
  Given given;
  bool useOld;
  const char *folder;   // below the scratch folder
  const char *existing; // a folder of the user's that is there before, with a file; may be null
};

class ChosenFolder : public ::testing::TestWithParam<Where> {};

// Installed into the folder, the product's files, shortcut, value and entry are there; the
// entry's command removes all of it, the folders the run made too, and returns 0.
TEST_P(ChosenFolder, UninstallsCompletelyAndTheCommandReturnsZero) {
  const Where &where = GetParam();
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  if (where.existing) {
    ASSERT_TRUE(CreateDirectoryW(wide(machine.folder(where.existing)).c_str(), nullptr));
    ASSERT_TRUE(testsupport::writeWholeFile(machine.folder(where.existing) + "\\vendor.txt", "the user's own"));
  }
  const std::map<std::string, std::string> before = machine.machine();
  const std::string folder = machine.folder(where.folder);

  ProcessResult setup = machine.install(where.useOld ? "anywhere-useold" : "anywhere", where.given, folder);
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err << machine.lastLog;
  EXPECT_EQ(testsupport::readWholeFile(folder + "\\data\\notes.txt"), "first note\r\n") << machine.lastLog;
  EXPECT_TRUE(exists(folder + "\\KestrelUninstall.exe"));
  EXPECT_TRUE(exists(machine.links() + "\\Kestrel readme.lnk"));
  EXPECT_EQ(machine.machine()["value Folder"], folder);
  ASSERT_EQ(entryValue(kProduct, L"UninstallString"), "\"" + folder + "\\KestrelUninstall.exe\" -uninstall=\"" +
                                                          folder + "\\uninstall.log\" -uninstallApp=\"" + kProduct +
                                                          "\"");

  ProcessResult removal = where.given == Given::Typed ? machine.uninstall(" -gui=0", "yes\r\n\r\n\r\n\r\n\r\n")
                                                      : machine.uninstall(" -auto");
  EXPECT_EQ(removal.exitCode, 0) << removal.out << removal.err << machine.lastLog;
  EXPECT_EQ(machine.lastLog.find("ERROR: "), std::string::npos) << machine.lastLog;
  EXPECT_EQ(machine.machine(), before) << removal.out << machine.lastLog;
  if (where.given == Given::Typed) {
    // The pages and their question come in the caller's console, in order, answered there.
    size_t welcome = removal.out.find("Remove Kestrel Notes from " + folder + "?");
    size_t question = removal.out.find("Really remove it");
    size_t finish = removal.out.find("Kestrel Notes is removed.");
    EXPECT_NE(welcome, std::string::npos) << removal.out;
    EXPECT_NE(question, std::string::npos) << removal.out;
    EXPECT_NE(finish, std::string::npos) << removal.out;
    EXPECT_LT(welcome, question) << removal.out;
    EXPECT_LT(question, finish) << removal.out;
    EXPECT_EQ(removal.out.find("END OF INPUT"), std::string::npos) << removal.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ChosenFolder,
    ::testing::Values(Where{"TypedOneNewLevel", Given::Typed, false, "Notes", nullptr},
                      Where{"TypedThreeNewLevelsUseOld", Given::Typed, true, "A\\B\\Notes", nullptr},
                      Where{"TypedUnderAnExistingVendor", Given::Typed, false, "Vendor\\Notes", "Vendor"},
                      Where{"CommandLineTwoNewLevels", Given::CommandLine, false, "Kestrel\\Notes", nullptr},
                      Where{"CommandLineOneNewLevelUseOld", Given::CommandLine, true, "Notes", nullptr},
                      Where{"CommandLineUnderAnExistingVendor", Given::CommandLine, false, "Vendor\\Notes", "Vendor"},
                      Where{"AnswerFileThreeNewLevels", Given::AnswerFile, false, "A\\B\\Notes", nullptr},
                      Where{"AnswerFileTwoNewLevelsUseOld", Given::AnswerFile, true, "Kestrel\\Notes", nullptr},
                      Where{"AnswerFileUnderAnExistingVendorUseOld", Given::AnswerFile, true, "Vendor\\Notes",
                            "Vendor"}),
    [](const ::testing::TestParamInfo<Where> &info) { return std::string(info.param.name); });

// A file held open during the removal: the command returns non-zero and the entry stays; run again
// once the file is free, it completes and returns 0.
TEST(ProductAnywhereRuns, HeldFileFailsTheCommandAndTheEntryRunsAgainOnceItIsFree) {
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  const std::map<std::string, std::string> before = machine.machine();
  const std::string folder = machine.folder("Tools\\Kestrel");
  ProcessResult setup = machine.install("anywhere", Given::CommandLine, folder);
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err << machine.lastLog;
  {
    UniqueFileHandle held(CreateFileW(wide(folder + "\\data\\notes.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << GetLastError();
    ProcessResult failed = machine.uninstall(" -auto");
    EXPECT_EQ(failed.exitCode, 1603) << failed.out << failed.err << machine.lastLog;
    EXPECT_TRUE(sampleproduct::keyExists(entryKey(kProduct).c_str())) << "the failed removal keeps its entry";
    EXPECT_TRUE(exists(folder + "\\KestrelUninstall.exe")) << "the entry's command stays";
    EXPECT_TRUE(exists(folder + "\\uninstall.log"));
  }
  ProcessResult again = machine.uninstall(" -auto");
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err << machine.lastLog;
  EXPECT_EQ(machine.machine(), before) << machine.lastLog;
}

// A double quote in the product name: the entry's command carries it escaped, the uninstaller's
// product check gets the name whole, and the removal is complete.
TEST(ProductAnywhereRuns, QuoteInTheProductNameIsCarriedByTheEntrysCommand) {
  const std::string product = "Kestrel 12\" Notes";
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  const std::map<std::string, std::string> before = machine.machine({product});
  const std::string folder = machine.folder("Display\\Tool");
  ProcessResult setup = machine.install("anywhere-quoted", Given::CommandLine, folder);
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err << machine.lastLog;
  EXPECT_EQ(entryValue(product, L"UninstallString"), "\"" + folder + "\\KestrelUninstall.exe\" -uninstall=\"" + folder +
                                                         "\\uninstall.log\" -uninstallApp=\"Kestrel 12\\\" Notes\"");
  ProcessResult removal = machine.uninstall(" -auto", "", product);
  EXPECT_EQ(removal.exitCode, 0) << removal.out << removal.err << machine.lastLog;
  EXPECT_EQ(machine.machine({product}), before) << machine.lastLog;
}

// A name that the entry's command cannot give back whole (in double quotes, which the option
// reader takes off) is refused before anything changes.
TEST(ProductAnywhereRuns, NameTheEntrysCommandCannotCarryIsRefusedBeforeAnyChange) {
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  const std::map<std::string, std::string> before = machine.machine({"\"Kestrel Notes\""});
  ProcessResult setup = machine.install("anywhere-enclosed", Given::CommandLine, machine.folder("Enclosed"));
  EXPECT_NE(setup.exitCode, 0) << setup.out << setup.err;
  EXPECT_NE((setup.out + setup.err)
                .find("The product name \"\"Kestrel Notes\"\" (<Fullname>) cannot be passed whole "
                      "in the command of its Uninstall entry"),
            std::string::npos)
      << setup.out << setup.err;
  EXPECT_EQ(machine.machine({"\"Kestrel Notes\""}), before);
}

// Another product installed into the folder of an installed one finds that product's log where
// its own goes: it leaves the log to that product, says so and changes nothing; the installed
// product's entry still removes it completely.
TEST(ProductAnywhereRuns, RenamedProductLeavesTheInstalledProductsLogToIt) {
  const std::vector<std::string> products = {kProduct, "Kestrel Notes Studio"};
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  const std::map<std::string, std::string> before = machine.machine(products);
  const std::string folder = machine.folder("Shared\\Kestrel");
  ProcessResult first = machine.install("anywhere", Given::CommandLine, folder);
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err << machine.lastLog;
  const std::map<std::string, std::string> installed = machine.machine(products);

  ProcessResult second = machine.install("anywhere-renamed", Given::CommandLine, folder);
  EXPECT_NE(second.exitCode, 0) << second.out << second.err << machine.lastLog;
  EXPECT_NE((second.out + second.err).find("names another product (Kestrel Notes, not Kestrel Notes Studio)"),
            std::string::npos)
      << second.out << second.err;
  EXPECT_EQ(machine.machine(products), installed) << machine.lastLog;

  ProcessResult removal = machine.uninstall(" -auto");
  EXPECT_EQ(removal.exitCode, 0) << removal.out << removal.err << machine.lastLog;
  EXPECT_EQ(machine.machine(products), before) << machine.lastLog;
}

// A file of the user's where the product puts its shortcut is saved first and put back by the
// uninstallation, byte for byte.
TEST(ProductAnywhereRuns, UsersFileAtTheShortcutsPathComesBack) {
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  ASSERT_TRUE(CreateDirectoryW(wide(machine.links()).c_str(), nullptr));
  const std::string link = machine.links() + "\\Kestrel readme.lnk";
  ASSERT_TRUE(testsupport::writeWholeFile(link, "the user's own file, not a link"));
  const std::map<std::string, std::string> before = machine.machine();
  const std::string folder = machine.folder("Notes");
  ProcessResult setup = machine.install("anywhere", Given::CommandLine, folder);
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err << machine.lastLog;
  EXPECT_NE(testsupport::readWholeFile(link), "the user's own file, not a link") << "the link is made";
  EXPECT_NE(testsupport::readWholeFile(folder + "\\uninstall.log").find("SHORTCUT\tOVER\t" + link + "\r\n"),
            std::string::npos);
  ProcessResult removal = machine.uninstall(" -auto");
  EXPECT_EQ(removal.exitCode, 0) << removal.out << removal.err << machine.lastLog;
  EXPECT_EQ(testsupport::readWholeFile(link), "the user's own file, not a link");
  EXPECT_EQ(machine.machine(), before) << machine.lastLog;
}

// The private folders of the uninstaller's copies in the system's temporary folder.
std::vector<std::string> privateFolders() {
  wchar_t windows[MAX_PATH] = L"";
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  std::string temp = narrow(windows) + "\\Temp";
  std::vector<std::string> found;
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(wide(temp + "\\keshuninst_*").c_str(), &data));
  if (!find)
    return found;
  do
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      found.push_back(temp + "\\" + narrow(data.cFileName));
  while (FindNextFileW(find.get(), &data));
  return found;
}

// A run of the product's uninstaller whose copy `tamper` changes while the first process stands
// after writing it.
void swappedCopyIsRefused(const std::function<bool(const std::string &)> &tamper);

// The uninstaller's copy is checked after it is written: a copy replaced before its start (Wine
// keeps no access lists, so the test can write into the protected folder as an attacker could
// not on Windows), by another program or by one byte of its own size, is refused, nothing is
// changed and the entry stays; the next run removes all.
TEST(ProductAnywhereRuns, SwappedCopyOfTheUninstallerIsNotStarted) {
  const struct {
    const char *name;
    std::function<bool(const std::string &)> tamper;
  } rows[] = {
      {"another program",
       [](const std::string &copy) {
         return CopyFileW(wide(testsupport::windowsPath(QUIRN_TEST_CHILD_EXE)).c_str(), wide(copy).c_str(), FALSE) !=
                FALSE;
       }},
      {"one byte changed",
       [](const std::string &copy) {
         // Opened only once the copy is written: an empty one is still the first process's.
         WIN32_FILE_ATTRIBUTE_DATA standing;
         if (!GetFileAttributesExW(wide(copy).c_str(), GetFileExInfoStandard, &standing) ||
             (standing.nFileSizeHigh == 0 && standing.nFileSizeLow < 2))
           return false;
         UniqueFileHandle file(CreateFileW(wide(copy).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
         LARGE_INTEGER size = {}, middle = {};
         if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < 2)
           return false;
         middle.QuadPart = size.QuadPart / 2;
         char byte = 0;
         DWORD done = 0;
         if (!SetFilePointerEx(file.get(), middle, nullptr, FILE_BEGIN) ||
             !ReadFile(file.get(), &byte, 1, &done, nullptr) || done != 1)
           return false;
         byte = static_cast<char>(byte ^ 0x5a);
         return SetFilePointerEx(file.get(), middle, nullptr, FILE_BEGIN) &&
                WriteFile(file.get(), &byte, 1, &done, nullptr) && done == 1;
       }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    swappedCopyIsRefused(row.tamper);
  }
}

void swappedCopyIsRefused(const std::function<bool(const std::string &)> &tamper) {
  sampleproduct::MachineLock lock;
  ProductAnywhere machine;
  const std::map<std::string, std::string> before = machine.machine();
  const std::string folder = machine.folder("Swapped\\Kestrel");
  // The tests' build, which stands at the named point.
  ProcessResult setup = machine.install("anywhere-points", Given::CommandLine, folder);
  ASSERT_EQ(setup.exitCode, 0) << setup.out << setup.err << machine.lastLog;
  const std::map<std::string, std::string> installed = machine.machine();
  const std::string log = testsupport::readWholeFile(folder + "\\uninstall.log");

  // While the first process stands after its copy, the copy of this run (its folder holds this
  // log's copy) gets another program's bytes.
  testsupport::PauseEvents pause;
  machine.environment.push_back("QUIRN_PAUSE_AT=uninstaller-copied:90000");
  machine.environment.push_back("QUIRN_PAUSE_EVENT=" + pause.name);
  ProcessResult refused;
  std::thread removal([&] { refused = machine.uninstall(" -auto"); });
  bool reached = pause.waitUntilReached();
  bool wasSwapped = false;
  for (const std::string &candidate : reached ? privateFolders() : std::vector<std::string>()) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle logs(FindFirstFileW(wide(candidate + "\\keshuninst_*.log").c_str(), &data));
    if (!logs || testsupport::readWholeFile(candidate + "\\" + narrow(data.cFileName)) != log)
      continue;
    UniqueFindHandle programs(FindFirstFileW(wide(candidate + "\\keshuninst_*.dll").c_str(), &data));
    wasSwapped = programs && tamper(candidate + "\\" + narrow(data.cFileName));
    break;
  }
  pause.letGo();
  removal.join();
  machine.environment.pop_back();
  machine.environment.pop_back();
  ASSERT_TRUE(reached) << "the first process did not stand after its copy" << refused.out << refused.err;
  EXPECT_TRUE(wasSwapped) << "the copy was not found, or not changed, while the first process stood after it";
  EXPECT_EQ(refused.exitCode, -4) << refused.out << refused.err << machine.lastLog;
  EXPECT_NE((refused.out + refused.err).find("is not this program"), std::string::npos) << refused.out << refused.err;
  EXPECT_EQ(machine.machine(), installed);

  ProcessResult again = machine.uninstall(" -auto");
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err << machine.lastLog;
  EXPECT_EQ(machine.machine(), before) << machine.lastLog;
}

} // namespace

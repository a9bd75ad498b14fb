#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/TextEncoding.h"
#include "foundation/ThreadManager.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/ActionTestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using enginetest::RecordingLog;

std::string tempFolder() {
  wchar_t folder[520];
  EXPECT_NE(GetTempPathW(520, folder), 0u);
  WideNarrowString text(folder);
  return text.narrow() ? text.narrow() : "";
}

bool exists(const std::string &path) {
  WideNarrowString text(path.c_str());
  return GetFileAttributesW(text.wide()) != INVALID_FILE_ATTRIBUTES;
}

// The hexadecimal counter of a name "<temp>ksi<hex>.TMP" (Wine writes the extension in lower
// case); -1 when the name has another form.
long counterOf(const std::string &name, const std::string &folder) {
  if (name.compare(0, folder.size(), folder) != 0 || name.compare(folder.size(), 3, "ksi") != 0 ||
      name.size() < folder.size() + 8 || _stricmp(name.c_str() + name.size() - 4, ".TMP") != 0)
    return -1;
  std::string hex = name.substr(folder.size() + 3, name.size() - folder.size() - 7);
  char *end = nullptr;
  long value = strtol(hex.c_str(), &end, 16);
  return hex.empty() || *end ? -1 : value;
}

TEST(Wini, TempFileNamesAreNewNamesInTheTempFolderAndCreateNothing) {
  Wini wini(0, 0, 0);
  Wini other(0, 0, 0);
  std::string folder = tempFolder();
  std::set<std::string> names;
  for (int i = 0; i < 40; ++i) {
    char name[600] = "";
    ASSERT_EQ((i % 2 ? other : wini).getTempFileName(name, sizeof name), 0);
    EXPECT_GT(counterOf(name, folder), 0) << name;
    EXPECT_FALSE(exists(name)) << name;
    EXPECT_TRUE(names.insert(name).second) << "named twice: " << name;
  }
}

// Run by the test below in a second and third process: prints three temporary names and keeps
// a file under the first, as a leftover of that run.
TEST(Wini, DISABLED_PrintTempFileNames) {
  Wini wini(0, 0, 0);
  for (int i = 0; i < 3; ++i) {
    char name[600] = "";
    ASSERT_EQ(wini.getTempFileName(name, sizeof name), 0);
    if (i == 0) {
      WideNarrowString wide(name);
      UniqueFileHandle file(CreateFileW(wide.wide(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
      ASSERT_TRUE(file.valid());
    }
    printf("TEMPNAME %s\n", name);
  }
}

TEST(Wini, InstallersSideBySideNeverShareATemporaryName) {
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  WideNarrowString program(self);
  std::vector<std::string> all;
  for (int run = 0; run < 2; ++run) {
    testsupport::ProcessResult result = testsupport::runProcess(
        program.narrow(), {"--gtest_filter=Wini.DISABLED_PrintTempFileNames", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(result.started);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    size_t at = 0;
    int found = 0;
    while ((at = result.out.find("TEMPNAME ", at)) != std::string::npos) {
      size_t end = result.out.find_first_of("\r\n", at);
      all.push_back(result.out.substr(at + 9, end - at - 9));
      at = end;
      ++found;
    }
    ASSERT_EQ(found, 3) << result.out;
  }
  for (const std::string &name : all)
    if (exists(name))
      DeleteFileW(WideNarrowString(name.c_str()).wide());
  std::set<std::string> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), all.size()) << "two runs were given the same temporary name";
}

// The temporary folder of this process for the scope.
class TemporaryFolder {
public:
  explicit TemporaryFolder(const std::string &folder) {
    for (const wchar_t *name : {L"TMP", L"TEMP"}) {
      wchar_t value[1024] = L"";
      DWORD length = GetEnvironmentVariableW(name, value, 1024);
      saved_.push_back(length > 0 && length < 1024 ? std::wstring(value) : std::wstring());
      SetEnvironmentVariableW(name, WideNarrowString(folder.c_str()).wide());
    }
  }
  ~TemporaryFolder() {
    SetEnvironmentVariableW(L"TMP", saved_[0].empty() ? nullptr : saved_[0].c_str());
    SetEnvironmentVariableW(L"TEMP", saved_[1].empty() ? nullptr : saved_[1].c_str());
  }

private:
  std::vector<std::wstring> saved_;
};

// Links planted by a user at the temporary names the installer will use, before it picks them
// and after: their targets stay as they are.
TEST(Wini, LinksPlantedAtPredictedTemporaryNamesAreNeverWrittenThrough) {
  testsupport::ScratchFolder user;
  testsupport::ScratchFolder outside(testsupport::ScratchFolder::Place::OutsideProfile);
  std::string target = outside.file("target.txt");
  ASSERT_TRUE(testsupport::writeWholeFile(target, "target"));
  std::string source = outside.file("source.txt");
  ASSERT_TRUE(testsupport::writeWholeFile(source, "FILE\t0\tC:\\x\r\n"));
  TemporaryFolder temp(user.path());
  // A hard link: Wine makes those (its CreateSymbolicLink reports success and makes nothing).
  auto plant = [&](const std::string &link) {
    return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) && exists(link);
  };
  // The first names of this process, as the installer makes them: its id and a counter from 1.
  std::set<std::string> planted;
  const unsigned processPart = (GetCurrentProcessId() >> 2) & 0xfff;
  for (unsigned counter = 1; counter <= 64; ++counter) {
    unsigned unique = ((processPart ^ (counter >> 4)) & 0xfff) | (counter & 0xf) << 12;
    wchar_t name[MAX_PATH + 1];
    ASSERT_NE(
        GetTempFileNameW(WideNarrowString((user.path() + "\\").c_str()).wide(), L"ksinstall", unique & 0xffff, name),
        0u);
    std::string text = WideNarrowString(name).narrow();
    ASSERT_TRUE(plant(text)) << text << ": " << GetLastError();
    planted.insert(text);
  }
  Wini wini(0, 0, 0);
  char name[600] = "";
  ASSERT_EQ(wini.getTempFileName(name, sizeof name), 0);
  EXPECT_EQ(planted.count(name), 0u) << "a name with a link at it is passed over: " << name;
  EXPECT_TRUE(wini.copyFile(source.c_str(), name));
  EXPECT_EQ(testsupport::readWholeFile(name), testsupport::readWholeFile(source));

  // Planted after the name was given: the copies and the backup's files are made new or not at all.
  char copy[600] = "", backup[600] = "", dirs[600] = "", freeBackup[600] = "", freeDirs[600] = "";
  for (char *slot : {copy, backup, dirs, freeBackup, freeDirs})
    ASSERT_EQ(wini.getTempFileName(slot, 600), 0);
  ASSERT_TRUE(plant(copy) && plant(backup) && plant(dirs));
  EXPECT_TRUE(wini.copyFile(source.c_str(), copy)) << "the link is replaced by the copy";
  EXPECT_EQ(testsupport::readWholeFile(copy), testsupport::readWholeFile(source));
  EXPECT_FALSE(wini.backupInstalledFiles(noFrontEnd(), backup, freeDirs, source.c_str()));
  EXPECT_FALSE(wini.backupInstalledFiles(noFrontEnd(), freeBackup, dirs, source.c_str()));
  EXPECT_EQ(testsupport::readWholeFile(target), "target");
}

TEST(Wini, TempFileNameIsCutToTheBuffer) {
  Wini wini(0, 0, 0);
  char small[6];
  memset(small, 'x', sizeof small);
  ASSERT_EQ(wini.getTempFileName(small, sizeof small), 0);
  EXPECT_EQ(strlen(small), 5u);
  EXPECT_EQ(std::string(small), tempFolder().substr(0, 5));
}

TEST(Wini, ConfigFilePathIsKeptCutAndCopiedBounded) {
  Wini wini(0, 0, 0);
  char buffer[1600];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(wini.getConfigFilePath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "") << "a run without configFile has no answer file";

  wini.setConfigFilePath("C:\\answers\\config.xml");
  EXPECT_TRUE(wini.getConfigFilePath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\answers\\config.xml");
  wini.setConfigFilePath(nullptr);
  EXPECT_TRUE(wini.getConfigFilePath(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\answers\\config.xml") << "a null path changes nothing";

  char small[8];
  EXPECT_TRUE(wini.getConfigFilePath(small, sizeof small));
  EXPECT_STREQ(small, "C:\\answ");
  char untouched[4] = "abc";
  EXPECT_TRUE(wini.getConfigFilePath(untouched, 0));
  EXPECT_STREQ(untouched, "abc");

  std::string longPath(2000, 'p');
  wini.setConfigFilePath(longPath.c_str());
  EXPECT_TRUE(wini.getConfigFilePath(buffer, sizeof buffer));
  EXPECT_EQ(strlen(buffer), 1559u);
}

TEST(Wini, HelpUrlNeedsAnAddressTheShellCanOpen) {
  {
    Wini wini(0, 0, 0);
    RecordingLog log;
    wini.setLogConsole(&log, 1);
    dialogtest::parse(wini, "<QuirnGroupInstallation><Desc><ProductDesc/></Desc></QuirnGroupInstallation>");
    EXPECT_EQ(wini.openHelpUrl(noFrontEnd()), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: No help url is specified in the installation!"});
  }
  {
    Wini wini(0, 0, 0);
    RecordingLog log;
    wini.setLogConsole(&log, 1);
    dialogtest::parse(wini, "<QuirnGroupInstallation><Desc><ProductDesc><InstallHelpURL>"
                            "C:\\no such folder here\\help-page.html</InstallHelpURL></ProductDesc></Desc>"
                            "</QuirnGroupInstallation>");
    EXPECT_EQ(wini.openHelpUrl(noFrontEnd()), 0) << "a file outside the installation is not opened";
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"WARNING: Refused to open \"C:\\no such folder here\\help-page.html\": "
                                       "a file outside the installation's folders"});
  }
}

TEST(Wini, DestructorStopsTheWorkersOfAsynchronousRuns) {
  // The workers' own threads are watched: Wine starts service threads of its own at any time.
  std::vector<UniqueHandle> workers;
  {
    Wini wini(0, 0, 0);
    EXPECT_EQ(wini.threadManager, nullptr);
    ErrorRef error;
    wini.runProgram(error, testsupport::childProgramPath().c_str(), "--exit=0", 8, nullptr, noFrontEnd(), 10, nullptr,
                    nullptr);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    ASSERT_NE(wini.threadManager, nullptr);
    ASSERT_GT(wini.threadManager->workerCount(), 0) << "the worker stays for later runs";
    for (int32_t i = 0; i < wini.threadManager->workerCount(); ++i) {
      UniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, wini.threadManager->workerThreadId(i)));
      ASSERT_TRUE(thread.valid()) << "worker " << i;
      EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT) << "worker " << i << " waits for work";
      workers.push_back(std::move(thread));
    }
  }
  for (const UniqueHandle &thread : workers)
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0) << "a worker outlived its installer";
}

} // namespace

namespace {

// A drive letter that names no drive here; 0 when every letter is taken.
char absentDrive() {
  DWORD drives = GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter)
    if (!(drives & (1u << (letter - 'A'))))
      return letter;
  return 0;
}

} // namespace

// A folder typed on a page is refused with its reason when it cannot be installed into (a file at
// its name or at a parent's, a drive that is not there), and admitted when it is there or can be
// made below a folder that is; nothing is made by asking.
TEST(Wini, FolderRefusalNamesWhyAFolderCannotBeInstalledInto) {
  testsupport::ScratchFolder scratch;
  ASSERT_TRUE(testsupport::writeWholeFile(scratch.file("notes.txt"), "a file of the user's"));
  const char drive = absentDrive();
  const struct Row {
    const char *name;
    std::string path;
    const char *reason; // a part of the refusal; null when the folder is admitted
  } rows[] = {
      {"an existing folder", scratch.path(), nullptr},
      {"a new folder two levels below it", scratch.file("new\\deeper"), nullptr},
      {"a file's name", scratch.file("notes.txt"), "is in the way"},
      {"below a file", scratch.file("notes.txt\\app"), "is in the way"},
      {"a drive that is not there", drive ? std::string(1, drive) + ":\\Apps\\Product" : std::string(), "the drive "},
  };
  Wini wini(0, 0, 0);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    if (row.path.empty())
      continue; // every drive letter is taken here
    const std::string why = wini.folderRefusal(row.path.c_str());
    if (!row.reason) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(row.reason), std::string::npos) << why;
    if (std::string(row.reason) == "is in the way") {
      EXPECT_NE(why.find(scratch.file("notes.txt")), std::string::npos) << "the file is named: " << why;
    }
  }
  EXPECT_FALSE(exists(scratch.file("new"))) << "asking makes nothing";
}

// The variables of a run reach the Windows layer's own queries, not the engine's empty ones.
TEST(Wini, VariablesReadTheShellFoldersAndTheRegistryOfWindows) {
  actiontest::TestRegistryKey key("WiniVariables");
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, actiontest::TestRegistryKey::wide(key.path).c_str(), L"Home", REG_SZ,
                            L"C:\\Wini Home", sizeof L"C:\\Wini Home"),
            ERROR_SUCCESS);
  wchar_t shell[MAX_PATH] = L"";
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell), S_OK);
  WideNarrowString appData(shell);
  Wini wini(0, 0, 0);
  dialogtest::parse(wini, "<QuirnGroupInstallation><DefValues><Value Name=\"HOME\" DataType=\"registry\" "
                          "RegPlace=\"HKEY_CURRENT_USER\" RegKey=\"" +
                              key.path + "\">Home</Value></DefValues></QuirnGroupInstallation>");
  ASSERT_EQ(wini.readDefaultValues(wini.getDescription()), 0);
  char buffer[kPathBufferSize] = "";
  ASSERT_GT(wini.substituteVariables("[HOME]|[SHELL/APPDATA]", buffer, sizeof buffer, true), 0);
  EXPECT_EQ(std::string(buffer), std::string("C:\\Wini Home|") + appData.narrow());
}

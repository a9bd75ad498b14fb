#include "windows/Wini.h"

#include "foundation/TextEncoding.h"
#include "foundation/ThreadManager.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ProcessRunner.h"


#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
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
    EXPECT_EQ(wini.openHelpUrl(nullptr), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: No help url is specified in the installation!"});
  }
  {
    Wini wini(0, 0, 0);
    RecordingLog log;
    wini.setLogConsole(&log, 1);
    dialogtest::parse(wini, "<QuirnGroupInstallation><Desc><ProductDesc><InstallHelpURL>"
                            "C:\\no such folder here\\help-page.html</InstallHelpURL></ProductDesc></Desc>"
                            "</QuirnGroupInstallation>");
    EXPECT_EQ(wini.openHelpUrl(nullptr), 0) << "the shell cannot open a missing file";
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(Wini, DestructorStopsTheWorkersOfAsynchronousRuns) {
  // The workers' own threads are watched: Wine starts service threads of its own at any time.
  std::vector<UniqueHandle> workers;
  {
    Wini wini(0, 0, 0);
    EXPECT_EQ(wini.threadManager, nullptr);
    ErrorRef error;
    wini.runProgram(error, testsupport::childProgramPath().c_str(), "--exit=0", 8, nullptr, nullptr, 10, nullptr,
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

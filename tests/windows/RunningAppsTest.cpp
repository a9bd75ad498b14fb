/*
 * Starts real copies of a small child program in scratch folders and checks how a Wini finds and
 * ends them in the live process list. A test that starts a copy tells the Wini through a parsed
 * description which folders belong to the installation, waits until the scan reports the copy, and
 * only then asserts what isAppRunning and terminateApp return. That order matters, because a scan
 * made too early would report nothing and let the negative checks pass for the wrong reason. The
 * process handles kept by Sleepers show whether a process has ended without relying on the scan
 * under test.
 */
#include "windows/Wini.h"

#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/ScratchFolder.h"
#include "windows/ReplayConfinement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using enginetest::RecordingLog;
using testsupport::ScratchFolder;

// Building a std::wstring from a null pointer is undefined, so a null conversion result becomes an
// empty string.
std::wstring wide(const std::string &text) {
  WideNarrowString converted(text.c_str());
  return converted.wide() ? converted.wide() : L"";
}

// Copies of test_child.exe under a name of this test alone, each started to sleep; every copy
// still running at the end is ended.
class Sleepers {
public:
  // The process id keeps two simultaneous runs of the tests from finding each other's copies, and
  // the test's own word separates the tests of one run: "found" in process 4120 gives
  // wini_found_4120.exe.
  explicit Sleepers(const char *test)
      : name("wini_" + std::string(test) + "_" + std::to_string(GetCurrentProcessId()) + ".exe") {}
  // TerminateProcess only begins the end of a process, and Windows keeps the program file locked
  // until it is gone, hence the wait. The tests declare their ScratchFolder objects before the
  // Sleepers, so the folders are destroyed after this has run. For a copy that has already ended,
  // the first call fails without effect and the wait returns at once.
  ~Sleepers() {
    for (UniqueHandle &process : processes) {
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 5000);
    }
  }
  // Copies the program into the folder and starts it; the process handle.
  HANDLE start(const std::string &folder) {
    std::string path = folder + "\\" + name;
    CopyFileW(wide(testsupport::childProgramPath()).c_str(), wide(path).c_str(), FALSE);
    // With no separate application name, CreateProcessW takes the program from this line, and the
    // quotes keep a folder with spaces in one piece.
    std::wstring line = L"\"" + wide(path) + L"\" --sleep=120000";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      ADD_FAILURE() << "could not start " << path;
      return nullptr;
    }
    UniqueHandle thread(info.hThread); // only the process handle is kept
    // The vector owns the handle from here on. The returned value is only borrowed: a test may
    // wait on it while the Sleepers object lives but must not close it.
    processes.emplace_back(info.hProcess);
    return info.hProcess;
  }
  const std::string name;
  std::vector<UniqueHandle> processes;
};

// The new process is listed once its loader has set up its modules; waits up to a minute.
bool becomesVisible(Wini &wini, const std::string &name) {
  // 1200 tries with 50 ms between them make up the minute. The copy's folder must already be in
  // the description, since a program outside the installation is not counted and the loop would
  // run to its end.
  for (int i = 0; i < 1200; ++i) {
    if (wini.isAppRunning(name.c_str(), nullptr))
      return true;
    Sleep(50);
  }
  return false;
}

// The process ended within a minute with exit code 0, as TerminateProcess ends it (the
// sleeper itself would end only after two minutes).
bool endedByTerminate(HANDLE process) {
  // The start value is not 0, so a code that was never written cannot pass for success. The wait
  // has to come first, because a process that still runs reports the code STILL_ACTIVE.
  DWORD code = 7;
  return WaitForSingleObject(process, 60000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code) && code == 0;
}

// The folders of the installation, as destinations of the description.
void installInto(Wini &wini, std::initializer_list<std::string> folders) {
  // Each folder becomes one Files element. The paths go into the attribute as they are, so they
  // must not hold characters that XML reserves, such as an ampersand or a quote.
  std::string xml = "<QuirnGroupInstallation>";
  for (const std::string &folder : folders)
    xml += "<Files Dest=\"" + folder + "\"/>";
  dialogtest::parse(wini, xml + "</QuirnGroupInstallation>");
}

// A timeout of 0 asks for the state without waiting. A failed wait is not WAIT_TIMEOUT and so
// counts as not running.
bool stillRunning(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

std::string upperCase(std::string text) {
  // toupper is undefined for negative values, which a plain char can have for non-ASCII bytes, so
  // the character passes through unsigned char first.
  for (char &c : text)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(RunningApps, RunningProgramIsFoundByNameInAnyCaseAndByItsFolder) {
  ScratchFolder home, elsewhere;
  Sleepers sleepers("found");
  ASSERT_TRUE(sleepers.start(home.path()));
  Wini wini(0, 0, 0);
  // Both folders belong to the installation, so the 0 expected for the second one comes from the
  // searched folder alone and not from the rule about foreign programs.
  installInto(wini, {home.path(), elsewhere.path()});
  RecordingLog log;
  wini.setLogConsole(&log, 1);
  ASSERT_TRUE(becomesVisible(wini, sleepers.name));

  EXPECT_EQ(wini.isAppRunning(upperCase(sleepers.name).c_str(), nullptr), 1) << "the name is compared without case";
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), home.path().c_str()), 1);
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), upperCase(home.path() + "/").c_str()), 1)
      << "the folder is cleaned and compared in lower case";
  // Checked before the search in the wrong folder: matches log nothing, so the comparison further
  // down proves that the one mismatch wrote exactly one line.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), elsewhere.path().c_str()), 0);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"App \"" + sleepers.name + "\" running in separate dir: \"" +
                                     home.file(sleepers.name) + "\" - searched: \"" + elsewhere.path() + "\""});
  // The file name must match as a whole; a longer name that merely ends in the running one does
  // not count.
  EXPECT_EQ(wini.isAppRunning(("x" + sleepers.name).c_str(), nullptr), 0);
  EXPECT_EQ(wini.isAppRunning(nullptr, nullptr), 0);
}

TEST(RunningApps, TerminateEndsTheProgramOnlyInTheSearchedFolder) {
  ScratchFolder home, elsewhere;
  Sleepers sleepers("terminate");
  HANDLE process = sleepers.start(home.path());
  ASSERT_TRUE(process);
  Wini wini(0, 0, 0);
  installInto(wini, {home.path(), elsewhere.path()});
  RecordingLog log;
  wini.setLogConsole(&log, 1);
  ASSERT_TRUE(becomesVisible(wini, sleepers.name));

  // The wrong folder is tried first, while there is still a process that could be ended by
  // mistake.
  EXPECT_FALSE(wini.terminateApp(sleepers.name.c_str(), false, elsewhere.path().c_str()));
  EXPECT_TRUE(stillRunning(process));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(wini.terminateApp(upperCase(sleepers.name).c_str(), false, home.path().c_str()));
  EXPECT_TRUE(endedByTerminate(process));
  // The scans come after the wait on the handle, so they cannot catch a process that is still on
  // its way out.
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), nullptr), 0);
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), home.path().c_str()), 0);
  EXPECT_FALSE(wini.terminateApp(sleepers.name.c_str(), false, nullptr)) << "nothing left to end";
}

TEST(RunningApps, OneCallEndsOneOfTwoCopies) {
  ScratchFolder first, second;
  Sleepers sleepers("copies");
  HANDLE a = sleepers.start(first.path());
  HANDLE b = sleepers.start(second.path());
  ASSERT_TRUE(a && b);
  Wini wini(0, 0, 0);
  installInto(wini, {first.path(), second.path()});
  ASSERT_TRUE(becomesVisible(wini, sleepers.name));
  // becomesVisible returns as soon as one copy is listed. Both must be listed before the first
  // call, or the later checks on the remaining copy could fail by timing alone.
  for (int i = 0; i < 1200 && !(wini.isAppRunning(sleepers.name.c_str(), first.path().c_str()) &&
                                wini.isAppRunning(sleepers.name.c_str(), second.path().c_str()));
       ++i)
    Sleep(50);

  ASSERT_TRUE(wini.terminateApp(sleepers.name.c_str(), false, nullptr));
  HANDLE handles[] = {a, b};
  // Which copy goes first is not fixed, so the test takes it from the wait: with FALSE it returns
  // for the first handle to be signalled, WAIT_OBJECT_0 for a and one more for b.
  DWORD which = WaitForMultipleObjects(2, handles, FALSE, 60000);
  ASSERT_TRUE(which == WAIT_OBJECT_0 || which == WAIT_OBJECT_0 + 1);
  HANDLE other = which == WAIT_OBJECT_0 ? b : a;
  EXPECT_TRUE(stillRunning(other)) << "only one process is ended per call";
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), nullptr), 1);

  ASSERT_TRUE(wini.terminateApp(sleepers.name.c_str(), false, nullptr));
  EXPECT_TRUE(endedByTerminate(other));
  EXPECT_FALSE(wini.terminateApp(sleepers.name.c_str(), false, nullptr));
}

TEST(RunningApps, StopRequestRunsFirstAndTheProcessIsEndedAnyway) {
  ScratchFolder home;
  Sleepers sleepers("stop");
  HANDLE process = sleepers.start(home.path());
  ASSERT_TRUE(process);
  Wini wini(0, 0, 0);
  installInto(wini, {home.path()});
  ASSERT_TRUE(becomesVisible(wini, sleepers.name));
  // The copy ignores "-stop" and ends at once, so the running one must still be terminated.
  EXPECT_TRUE(wini.terminateApp(sleepers.name.c_str(), true, home.path().c_str()));
  EXPECT_TRUE(endedByTerminate(process));
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), nullptr), 0) << "the -stop run has ended too";
}

TEST(RunningApps, ScanLeavesTheThreadWithoutImpersonation) {
  Wini wini(0, 0, 0);
  UniqueHandle token;
  // A thread that does not impersonate has no token of its own, and the call fails with
  // ERROR_NO_TOKEN. Establishing this before the scans lets the same check afterwards speak about
  // the scans alone.
  ASSERT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.put()));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
  wini.isAppRunning("no-such-program-here.exe", nullptr);
  wini.terminateApp("no-such-program-here.exe", false, nullptr);
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, token.put()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
}

// The checkproc default-value source asks the real process list.
TEST(RunningApps, CheckprocDefaultValueSeesTheRunningProgram) {
  ScratchFolder home, elsewhere;
  Sleepers sleepers("checkproc");
  ASSERT_TRUE(sleepers.start(home.path()));
  Wini wini(0, 0, 0);
  // The Directory attributes below refer to these two variables, so they are set before the
  // default values are read.
  wini.setVariable("HOME", home.path().c_str());
  wini.setVariable("ELSEWHERE", elsewhere.path().c_str());
  dialogtest::parse(wini, "<QuirnGroupInstallation><Files Dest=\"" + home.path() + "\"/><Files Dest=\"" +
                              elsewhere.path() +
                              "\"/><DefValues>"
                              "<Value Name=\"RUNNING\" DataType=\"checkproc\">" +
                              upperCase(sleepers.name) +
                              "</Value>"
                              "<Value Name=\"IN_HOME\" DataType=\"checkproc\" Directory=\"[HOME]\">" +
                              sleepers.name +
                              "</Value>"
                              "<Value Name=\"IN_ELSEWHERE\" DataType=\"checkproc\" Directory=\"[ELSEWHERE]\">" +
                              sleepers.name +
                              "</Value>"
                              "<Value Name=\"STOPPED\" DataType=\"checkproc\">x" +
                              sleepers.name + "</Value></DefValues></QuirnGroupInstallation>");
  // Reading the default values does not wait for a program to appear, so the copy must be listed
  // beforehand or RUNNING and IN_HOME could come out as 0.
  ASSERT_TRUE(becomesVisible(wini, sleepers.name));
  ASSERT_EQ(wini.readDefaultValues(wini.getDescription()), 0);
  auto value = [&](const char *name) {
    // The initial text keeps a call that writes nothing from looking like the answer 0.
    char buffer[16] = "<none>";
    wini.resolveVariableReference(name, buffer, sizeof buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(value("RUNNING"), "1");
  EXPECT_EQ(value("IN_HOME"), "1");
  EXPECT_EQ(value("IN_ELSEWHERE"), "0");
  EXPECT_EQ(value("STOPPED"), "0");
}

TEST(RunningApps, ProgramsOutsideTheInstallationAreNeitherCountedNorEnded) {
  ScratchFolder product, other;
  Sleepers sleepers("outside");
  HANDLE process = sleepers.start(other.path());
  ASSERT_TRUE(process);
  // This second Wini counts the other folder as installed and serves to prove that the process is
  // listed. The zeros expected from wini below then come from its own folders and not from a slow
  // start.
  Wini scanner(0, 0, 0);
  installInto(scanner, {other.path()});
  ASSERT_TRUE(becomesVisible(scanner, sleepers.name));

  Wini wini(0, 0, 0);
  RecordingLog log;
  wini.setLogConsole(&log, 1);
  installInto(wini, {product.path()});
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), nullptr), 0);
  EXPECT_EQ(wini.isAppRunning(sleepers.name.c_str(), other.path().c_str()), 0)
      << "a searched folder outside the installation does not widen it";
  EXPECT_FALSE(wini.terminateApp(sleepers.name.c_str(), true, nullptr));
  EXPECT_FALSE(wini.terminateApp(sleepers.name.c_str(), false, other.path().c_str()));
  EXPECT_TRUE(stillRunning(process));
  EXPECT_TRUE(log.has("App \"" + sleepers.name +
                      "\" left running: its program lies outside the installation's folders (\"" +
                      other.file(sleepers.name) + "\")"))
      << log.text;
  // No description was parsed here, so there is no folder that a program could belong to.
  Wini nothing(0, 0, 0);
  EXPECT_FALSE(nothing.terminateApp(sleepers.name.c_str(), false, nullptr)) << "no installation, nothing to end";
  EXPECT_TRUE(stillRunning(process));
}

// Wine gives every process the caller's session, so the session rule is checked on its own.
TEST(RunningApps, OnlyTheCallersSessionAndTheInstallationsProgramsMayBeEnded) {
  ScratchFolder product;
  ReplayConfinement installation;
  installation.addFolder(product.path());
  std::string inside = product.file("app.exe");
  // A null refusal means that the process may be ended. The row with two unknown sessions shows
  // that equal numbers are not enough, since -1 on both sides is still refused. In the last row a
  // product folder C:\T\p gives C:\T\px\app.exe, which shares the leading text but lies in a
  // different folder.
  struct Row {
    const char *name;
    unsigned long caller;
    unsigned long process;
    std::string image;
    const char *refusal;
  } rows[] = {
      {"own session, installed program", 1, 1, inside, nullptr},
      {"another session", 1, 0, inside, "it runs in another session"},
      {"an unknown session", static_cast<unsigned long>(-1), static_cast<unsigned long>(-1), inside,
       "it runs in another session"},
      {"a program of another folder", 1, 1, "C:\\Other\\app.exe",
       "its program lies outside the installation's folders"},
      {"a folder that only begins like it", 1, 1, product.path() + "x\\app.exe",
       "its program lies outside the installation's folders"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const char *why = runningProcessRefusal(row.caller, row.process, row.image.c_str(), installation);
    // A std::string cannot be built from null, so both sides turn it into the same marker text
    // before they are compared.
    EXPECT_EQ(why ? std::string(why) : std::string("<null>"), row.refusal ? row.refusal : "<null>");
  }
}

} // namespace

// The uninstallation that fails (a held file of the product's, a held original that it restores)
// says at the default debug level which file and the system's reason; a read-only original comes
// back read-only.
#include "foundation/ErrorChain.h"
#include "tests/engine/OneRunProductSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

using namespace onerunproduct;

// A file of the product's held open without delete sharing during the uninstallation, and the
// system's code whose text names the reason.
struct Failure {
  const char *name;
  const char *file; // relative to the product's folder
  unsigned long code;
};

void PrintTo(const Failure &row, std::ostream *out) { *out << row.name; }

const Failure kFailures[] = {
    {"HeldFile", "bin\\notes.txt", ERROR_SHARING_VIOLATION},
    // A held original cannot be replaced: the system refuses the move over it.
    {"HeldReplacedFile", "readme.txt", ERROR_ACCESS_DENIED},
};

class FailedUninstallation : public OneRunProduct, public ::testing::WithParamInterface<Failure> {
protected:
  // The uninstallation as the entry's command hands it over: its program and its action log
  // copied into a folder that ordinary users cannot change, the copy run on the log's copy; with
  // what it prints.
  testsupport::ProcessResult uninstallFromACopy(const ScratchFolder &temp) {
    ScratchFolder copies{ScratchFolder::Place::OutsideProfile};
    const std::string program = copies.file("uninstaller.exe");
    const std::string log = copies.file("uninstall.log");
    CopyFileW(wide(app + "\\QuirnOneRunUninstall.exe").c_str(), wide(program).c_str(), FALSE);
    CopyFileW(wide(app + "\\uninstall.log").c_str(), wide(log).c_str(), FALSE);
    return testsupport::runProcess(program,
                                   {"-uninstall=" + log, std::string("-uninstallApp=") + kProduct, "-child", "-auto"},
                                   {"TMP=" + temp.path(), "TEMP=" + temp.path()});
  }
};

// At the default debug level the console names the file and the system's reason in words; the
// entry stays, and run again once the cause is gone the uninstallation completes.
TEST_P(FailedUninstallation, SaysWhichFileAndWhyAndRunsAgainOnceTheCauseIsGone) {
  const Failure &row = GetParam();
  ASSERT_EQ(installUnheld(), 0) << lastLog;
  const std::string path = app + "\\" + row.file;
  testsupport::ProcessResult run;
  {
    UniqueFileHandle held(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held) << GetLastError();
    ScratchFolder temp;
    run = uninstallFromACopy(temp);
  }
  const std::string output = run.out + run.err;
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 1603) << output;
  SharedString reason = systemErrorText(row.code, "", true);
  EXPECT_NE(output.find(path + ": " + reason.c_str()), std::string::npos)
      << "expected " << path << ": " << reason.c_str() << "\n"
      << output;
  EXPECT_NE(output.find("The uninstallation failed:"), std::string::npos) << output;
  EXPECT_NE(machine()["entry"], "<none>") << "the failed uninstallation keeps its entry";
  ScratchFolder again;
  auto second = uninstallFromACopy(again);
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_EQ(machine(), before);
}

INSTANTIATE_TEST_SUITE_P(ByCause, FailedUninstallation, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure> &info) { return std::string(info.param.name); });

// A read-only original that the product replaced comes back with its bytes and its attributes.
TEST_F(OneRunProduct, ReadOnlyOriginalComesBackReadOnly) {
  const std::string readme = app + "\\readme.txt";
  ASSERT_TRUE(SetFileAttributesW(wide(readme).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ScratchFolder temp;
  auto run = runToItsEnd(Kind::kInstaller, temp);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err << testsupport::readDebugLogs(temp.path());
  EXPECT_EQ(testsupport::readWholeFile(readme), kReadme);
  ASSERT_TRUE(uninstallUnheld());
  DWORD attributes = GetFileAttributesW(wide(readme).c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  SetFileAttributesW(wide(readme).c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(machine(), before);
}

} // namespace

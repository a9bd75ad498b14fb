/*
 * Exercises the disk space bookkeeping of an installer without touching real installation data:
 * files are registered against a destination variable, variable changes add or remove their sizes,
 * and a final evaluation turns the totals into lines of required and free bytes. A scripted
 * installer supplies condition results and variable values, and the evaluator under test is the
 * one that installer owns. Variables have to be tracked and a file set added before files are
 * registered, which the fixture does on construction. The evaluation tests query real disks, so
 * they compare free space with a tolerance.
 */
#include "engine/files/DiskSpaceEvaluator.h"

#include "engine/Installer.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// An owner whose conditions are "[NAME]" (true while NAME is "1"), "1", "0" or empty, and whose
// expansion of "[NAME]" is the value of NAME (empty when undefined).
class SpaceInstaller : public enginetest::MachinelessInstaller {
public:
  int evaluateCondition(const char *condition) override {
    // Counted before any early return, so constant and empty conditions count too and a test can
    // tell whether the evaluator asked at all.
    ++conditionCalls;
    if (!condition || !*condition || strcmp(condition, "1") == 0)
      return 1;
    if (strcmp(condition, "0") == 0)
      return 0;
    std::string text(condition);
    // The size check keeps "[]" out. For "[DOCS]" the substring from 1 of length 4 gives DOCS, and
    // an undefined name reads as an empty value, so the condition is false.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
      return values[text.substr(1, text.size() - 2)] == "1" ? 1 : 0;
    // Text in no known form, such as DOCS without brackets, yields -1, which is neither true nor
    // false.
    return -1;
  }
  // Only a text that is one whole reference expands. Plain text, or a reference with a tail such
  // as "[INSTALLDIR]\bin", gives an empty string and length 0 rather than being copied through.
  int expandVariables(const char *text, SharedString &out, bool) override {
    std::string reference(text ? text : "");
    std::string value;
    if (reference.size() > 2 && reference.front() == '[' && reference.back() == ']')
      value = values[reference.substr(1, reference.size() - 2)];
    out.assign(value.c_str());
    return static_cast<int>(value.size());
  }
  std::map<std::string, std::string> values;
  int conditionCalls = 0;
};

FileSetDesc makeSet(const char *condition) {
  FileSetDesc set;
  // Zeroing leaves every field but the condition at zero. This works only while FileSetDesc stays
  // plain data, since memset would overwrite the state of a member with a constructor.
  memset(&set, 0, sizeof set);
  copyStringBounded(set.condition, condition, sizeof set.condition);
  return set;
}

FileDesc makeFile(const char *destination, int size, const char *condition) {
  FileDesc file;
  file.destination = destination;
  file.condition = condition;
  file.size = size;
  return file;
}

// The evaluator of an installer with tracked INSTALLDIR and DATADIR and one file set.
struct Fixture {
  // The installer member is constructed before this body runs, so evaluator() is usable here. The
  // set added is the one the tests address as file set 0. The check is an EXPECT because the
  // ASSERT macros return from the function, which a constructor does not allow.
  explicit Fixture(const char *setCondition = "") {
    evaluator().trackVariable("INSTALLDIR");
    evaluator().trackVariable("DATADIR");
    ErrorRef error;
    evaluator().addDestination(error, makeSet(setCondition));
    EXPECT_FALSE(error);
  }
  DiskSpaceEvaluator &evaluator() { return *installer.getDiskSpaceEvaluator(); }
  void report(const char *name, const char *value) {
    // The value is stored before the evaluator is told, because the evaluator calls back into
    // evaluateCondition, which reads this map. In the other order a change of DOCS to "1" would
    // still be judged by the old value.
    installer.values[name] = value;
    ErrorRef error;
    evaluator().updateVariable(error, name, value);
    EXPECT_FALSE(error);
  }
  SpaceInstaller installer;
};

DynArray<SharedString> namesOf(std::initializer_list<const char *> names) {
  DynArray<SharedString> list;
  for (const char *name : names)
    list.append(SharedString(name));
  return list;
}

} // namespace

TEST(DiskSpaceEvaluator, RegistersFilesOnTrackedDestinations) {
  struct Row {
    const char *name;
    const char *destination;
    int result;
    const char *variable;
  } rows[] = {
      {"reference then sub-folder", "[INSTALLDIR]\\bin", 0, "INSTALLDIR"},
      {"reference after a leading sub-folder", "sub\\[DATADIR]\\x", 0, "DATADIR"},
      {"no reference", "C:\\fixed\\bin", -1, nullptr},
      {"reference not closed", "[INSTALLDIR\\bin", -1, nullptr},
      {"untracked variable", "[OTHERDIR]\\bin", -1, nullptr},
      {"tracked name in other case", "[installdir]", -1, nullptr},
      {"empty destination", "", -1, nullptr},
  };
  // Each row gets its own fixture, so the entry count is 0 or 1 and the entry to inspect is at
  // index 0.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture;
    EXPECT_EQ(fixture.evaluator().addRequiredSpace(makeFile(row.destination, 10, "[DOCS]"), 0), row.result);
    // An ASSERT, since the checks below read items[0], which exists only if the file was
    // registered.
    ASSERT_EQ(fixture.evaluator().entries.count, row.variable ? 1 : 0);
    if (row.variable) {
      const DiskSpaceEntry &entry = fixture.evaluator().entries.items[0];
      EXPECT_EQ(entry.variable, row.variable);
      EXPECT_EQ(entry.destination, row.destination);
      EXPECT_EQ(entry.size, 10);
      EXPECT_EQ(entry.fileSetIndex, 0);
      // DOCS has no value yet, so the file's condition is false and its size is held back.
      EXPECT_EQ(entry.counted, 0);
      // Registering the file also makes the name in its condition tracked, although the fixture
      // never tracked DOCS.
      EXPECT_TRUE(fixture.evaluator().isTracked("DOCS"));
    }
  }
}

// Files whose conditions name no variable are never reached by a variable change, so they are
// decided when they are registered: an unconditional file must count.
TEST(DiskSpaceEvaluator, UnconditionalFilesCountInTheRequiredSpace) {
  struct Row {
    const char *name;
    const char *setCondition;
    const char *fileCondition;
    int64_t required;
  } rows[] = {
      {"no conditions", "", "", 1000},
      {"constant true condition", "", "1", 1000},
      {"constant false file condition", "", "0", 0},
      {"constant false set condition", "0", "", 0},
  };
  // The file counts only if both the set's and the file's condition hold: "0" on either side keeps
  // the 1000 bytes out.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture(row.setCondition);
    ASSERT_EQ(fixture.evaluator().addRequiredSpace(makeFile("[INSTALLDIR]\\bin", 1000, row.fileCondition), 0), 0);
    EXPECT_EQ(fixture.evaluator().requiredBytes("INSTALLDIR"), row.required);
    EXPECT_EQ(fixture.evaluator().entries.items[0].counted, row.required > 0 ? 1 : 0);
  }
}

TEST(DiskSpaceEvaluator, ConditionChangesAddAndRemoveTheSizeOnce) {
  Fixture fixture;
  DiskSpaceEvaluator &evaluator = fixture.evaluator();
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[INSTALLDIR]\\doc", 300, "[DOCS]"), 0), 0);
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[INSTALLDIR]", 50, ""), 0), 0);
  // Only the unconditional 50 bytes count so far; the 300 wait for DOCS.
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 50);

  fixture.report("DOCS", "1");
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 350);
  // Taken after the first change, so the comparison below covers just the repeated report.
  int calls = fixture.installer.conditionCalls;
  fixture.report("DOCS", "1");
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 350);
  EXPECT_EQ(fixture.installer.conditionCalls, calls); // the same value is not evaluated again
  fixture.report("DOCS", "0");
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 50);
  // A repeated "0" must not subtract the 300 bytes a second time, which would leave -250.
  fixture.report("DOCS", "0");
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 50);
  fixture.report("DOCS", "1");
  EXPECT_EQ(evaluator.requiredBytes("INSTALLDIR"), 350);
  EXPECT_EQ(evaluator.requiredBytes("DATADIR"), 0);
  // DOCS is known only through a condition and is no destination, so it gives -1, whereas DATADIR
  // is a destination without files and gives 0.
  EXPECT_EQ(evaluator.requiredBytes("DOCS"), -1);
}

TEST(DiskSpaceEvaluator, FileSetConditionTogglesEachFileOnce) {
  Fixture fixture("[EXTRAS]");
  DiskSpaceEvaluator &evaluator = fixture.evaluator();
  // A name referenced twice lists the entry twice; it must still count once.
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[DATADIR]\\a", 100, "[EXTRAS]"), 0), 0);
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[DATADIR]\\b", 20, ""), 0), 0);
  const DiskSpaceDependency *extras = evaluator.dependencies.lookup("EXTRAS");
  ASSERT_NE(extras, nullptr);
  // The first file depends on EXTRAS through its set and through its own condition, giving index 0
  // twice; the second depends on it through the set alone, giving index 1.
  ASSERT_EQ(extras->entryIndexes.count, 3);
  EXPECT_EQ(extras->entryIndexes.items[0], 0);
  EXPECT_EQ(extras->entryIndexes.items[1], 0);
  EXPECT_EQ(extras->entryIndexes.items[2], 1);
  EXPECT_EQ(evaluator.requiredBytes("DATADIR"), 0);
  fixture.report("EXTRAS", "1");
  // 100 + 20. Counting the doubled entry twice would give 220.
  EXPECT_EQ(evaluator.requiredBytes("DATADIR"), 120);
  fixture.report("EXTRAS", "0");
  EXPECT_EQ(evaluator.requiredBytes("DATADIR"), 0);
  fixture.report("EXTRAS", "1");
  EXPECT_EQ(evaluator.requiredBytes("DATADIR"), 120);
}

TEST(DiskSpaceEvaluator, TrackedVariableStoresNormalisedDirectory) {
  Fixture fixture;
  // Covers forward slashes, a doubled separator, a ".." that cancels the x before it, and a
  // trailing separator, all in one path.
  fixture.report("INSTALLDIR", "C:/Program Files//Quirn/x/../App/");
  const TrackedDestination *tracked = fixture.evaluator().trackedVariables.lookup("INSTALLDIR");
  ASSERT_NE(tracked, nullptr);
  EXPECT_STREQ(tracked->directory.c_str(), "C:\\Program Files\\Quirn\\App");
  // Tracking a name again must neither reset its stored directory nor add to the count of two.
  fixture.evaluator().trackVariable("INSTALLDIR");
  EXPECT_STREQ(fixture.evaluator().trackedVariables.lookup("INSTALLDIR")->directory.c_str(),
               "C:\\Program Files\\Quirn\\App");
  EXPECT_EQ(fixture.evaluator().trackedCount(), 2);
  EXPECT_FALSE(fixture.evaluator().isTracked("DOCS"));
  EXPECT_FALSE(fixture.evaluator().isTracked(nullptr));
}

namespace {

uint64_t systemFreeBytes(const std::string &directory) {
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_UTF8, 0, directory.c_str(), -1, wide, MAX_PATH);
  ULARGE_INTEGER total;
  // The last argument receives all free bytes of the disk, not the share available to the calling
  // user. A failed query, for instance for a drive that does not exist, gives 0.
  if (!GetDiskFreeSpaceExW(wide, nullptr, nullptr, &total))
    return 0;
  return total.QuadPart;
}

// Other programs write to the same disks while the test runs.
const double kFreeSpaceSlack = 512.0 * 1024 * 1024;

} // namespace

TEST(DiskSpaceEvaluator, SubFoldersOfOneFolderGiveOneLine) {
  testsupport::ScratchFolder folder;
  // One destination exists and the other does not, yet both lie under the scratch folder.
  CreateDirectoryA(folder.file("app").c_str(), nullptr);
  Fixture fixture;
  DiskSpaceEvaluator &evaluator = fixture.evaluator();
  evaluator.trackVariable("OTHERDRIVE");
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[INSTALLDIR]\\bin", 4000, ""), 0), 0);
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[DATADIR]", 600, ""), 0), 0);
  ASSERT_EQ(evaluator.addRequiredSpace(makeFile("[OTHERDRIVE]", 70, ""), 0), 0);
  fixture.report("INSTALLDIR", folder.file("app").c_str());
  fixture.report("DATADIR", folder.file("data\\not-yet").c_str()); // created later by the installation
  fixture.report("OTHERDRIVE", "Z:\\");

  uint64_t before = systemFreeBytes(folder.path());
  ErrorRef error;
  DynArray<DiskSpaceRequirement> result;
  evaluator.evaluateDiskSpace(error, namesOf({"INSTALLDIR", "DATADIR", "OTHERDRIVE"}), result);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(result.count, 2);
  EXPECT_STREQ(result.items[0].directory.c_str(), folder.path().c_str());
  // 4000 + 600: the two destinations merge into one line named after their common folder.
  EXPECT_EQ(result.items[0].required, 4600);
  EXPECT_NEAR(static_cast<double>(result.items[0].free), static_cast<double>(before), kFreeSpaceSlack);
  // On a disk with less free space than the slack, a result of 0 would pass the check above, so it
  // is excluded separately.
  EXPECT_GT(result.items[0].free, 0);
  EXPECT_EQ(result.items[1].required, 70);
  EXPECT_STREQ(result.items[1].directory.c_str(), "Z:");
  // The expected value comes from the same helper, so it is 0 where Z: cannot be queried.
  EXPECT_NEAR(static_cast<double>(result.items[1].free), static_cast<double>(systemFreeBytes("Z:\\")), kFreeSpaceSlack);
}

TEST(DiskSpaceEvaluator, DirectoryComesFromTheExpansionWhenNotReported) {
  testsupport::ScratchFolder folder;
  Fixture fixture;
  ASSERT_EQ(fixture.evaluator().addRequiredSpace(makeFile("[INSTALLDIR]", 5, ""), 0), 0);
  // Written straight into the map instead of through report(), so the evaluator is not told and
  // must expand the variable itself.
  fixture.installer.values["INSTALLDIR"] = folder.path() + "\\sub\\";
  ErrorRef error;
  DynArray<DiskSpaceRequirement> result;
  fixture.evaluator().evaluateDiskSpace(error, namesOf({"INSTALLDIR"}), result);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(result.count, 1);
  // The trailing separator is dropped, and the line names the sub folder although the test never
  // creates it.
  EXPECT_EQ(result.items[0].directory.c_str(), folder.path() + "\\sub");
  EXPECT_EQ(result.items[0].required, 5);
  // The tracked directory itself stays unset.
  EXPECT_STREQ(fixture.evaluator().trackedVariables.lookup("INSTALLDIR")->directory.c_str(), nullptr);
}

TEST(DiskSpaceEvaluator, NothingRequiredGivesNoLines) {
  testsupport::ScratchFolder folder;
  Fixture fixture;
  ASSERT_EQ(fixture.evaluator().addRequiredSpace(makeFile("[INSTALLDIR]", 5, "0"), 0), 0);
  fixture.report("INSTALLDIR", folder.path().c_str());
  fixture.report("DATADIR", folder.path().c_str());
  ErrorRef error;
  DynArray<DiskSpaceRequirement> result;
  // A leftover line shows that the evaluation empties the list it is given.
  result.append(DiskSpaceRequirement());
  fixture.evaluator().evaluateDiskSpace(error, namesOf({"INSTALLDIR", "DATADIR"}), result);
  EXPECT_FALSE(error);
  EXPECT_EQ(result.count, 0);
}

TEST(DiskSpaceEvaluator, EvaluationFailures) {
  // A null reportedDirectory means no report is made, so INSTALLDIR also expands to nothing. The
  // last row presumes that no part of its path exists on the machine.
  struct Row {
    const char *name;
    const char *reportedDirectory;
    const char *requested;
    const char *text;
  } rows[] = {
      {"untracked name", nullptr, "DOCS",
       "[DiskSpaceEvaluator::evaluateDiskSpace] The destination variable \"DOCS\" is not from the tracked variables"},
      {"empty directory", nullptr, "INSTALLDIR",
       "[DiskSpaceEvaluator::evaluateDiskSpace] Could not get free disk space from an empty directory with variable "
       "name \"INSTALLDIR\""},
      {"no existing part", "Q:\\missing\\dir", "INSTALLDIR",
       "[DiskSpaceEvaluator::evaluateDiskSpace] Could not get free disk space from invalid directory name "
       "\"Q:\\missing\\dir\""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture;
    // Gives INSTALLDIR five required bytes, since a destination that needs nothing gives no line.
    ASSERT_EQ(fixture.evaluator().addRequiredSpace(makeFile("[INSTALLDIR]", 5, ""), 0), 0);
    if (row.reportedDirectory)
      fixture.report("INSTALLDIR", row.reportedDirectory);
    ErrorRef error;
    DynArray<DiskSpaceRequirement> result;
    fixture.evaluator().evaluateDiskSpace(error, namesOf({row.requested}), result);
    EXPECT_EQ(getErrorCode(error), -1);
    EXPECT_STREQ(errorChainToString(error).c_str(), row.text);
    EXPECT_EQ(result.count, 0);
  }
}

#include "engine/files/FilePlan.h"

#include "engine/Installer.h"
#include "foundation/Paths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The destination folder the plan's files go to; no test makes it.
const char kFolder[] = "C:\\Quirn Plan Test Never Made";

// An installer over the packed file-set payload with its files read and INSTALLDIR set.
void openPayload(Installer &installer) {
  ErrorRef error;
  installer.init(error, payloadtest::payloadPath("filesets.bin").c_str(), 0, Installer::kInitLoadFiles);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(installer.readFileSets(), 0);
  installer.setVariable("INSTALLDIR", kFolder);
}

struct PlannedRow {
  const char *alias;
  const char *directory; // after the folder
  const char *path;      // after the folder
  bool backup;
  int recordMask;
  bool okIfMissing;
};

std::string inFolder(const char *rest) { return std::string(kFolder) + rest; }

void expectPlanned(const PlannedFile &file, const PlannedRow &row) {
  EXPECT_EQ(file.alias, row.alias);
  EXPECT_TRUE(file.resolved);
  EXPECT_EQ(file.directory, inFolder(row.directory));
  EXPECT_EQ(file.path, inFolder(row.path));
  EXPECT_EQ(file.backup, row.backup);
  EXPECT_EQ(file.recordMask, row.recordMask);
  EXPECT_EQ(file.okIfMissing, row.okIfMissing);
}

} // namespace

TEST(FilePlan, PlansTheFilesOfTheSetsWhoseConditionsHold) {
  enginetest::MachinelessInstaller installer;
  openPayload(installer);
  FilePlan plan = planFileOperations(installer);

  // The "Optional" set's condition is "0": its file is not planned.
  const PlannedRow kRows[] = {
      {"missing", "\\", "\\missing.txt", true, 1, true},
      {"AppIcon", "/res\\", "/res\\app.ico", false, 0, false},
      {"bintool.exe", "\\bin\\", "\\bin\\tool.exe", false, 3, false},
      {"readme", "\\", "\\readme.txt", false, 1, false},
  };
  EXPECT_EQ(plan.total, installer.getRecords().files().count);
  ASSERT_EQ(plan.files.size(), sizeof kRows / sizeof kRows[0]);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    SCOPED_TRACE(kRows[i].alias);
    EXPECT_EQ(plan.files[i].index, static_cast<int>(i));
    expectPlanned(plan.files[i], kRows[i]);
  }
  // Planning decides on paper: not even the destination folder is made.
  EXPECT_FALSE(fileExists(kFolder));
}

// An installation into a network share goes to the share: the UNC name keeps its two leading
// backslashes through the variable and the plan.
TEST(FilePlan, UncFolderKeepsItsLeadingBackslashes) {
  enginetest::MachinelessInstaller installer;
  openPayload(installer);
  installer.setVariable("INSTALLDIR", "\\\\server\\share\\\\Quirn");
  FilePlan plan = planFileOperations(installer);
  ASSERT_FALSE(plan.files.empty());
  for (const PlannedFile &file : plan.files) {
    SCOPED_TRACE(file.alias);
    EXPECT_TRUE(file.resolved);
    EXPECT_EQ(file.directory.rfind("\\\\server\\share\\Quirn", 0), 0u) << file.directory;
    EXPECT_EQ(file.path.rfind("\\\\server\\share\\Quirn", 0), 0u) << file.path;
  }
}

// A folder whose name ends in a quote, ";" or "=" (a product named "Tools 'Beta'") gets its
// files one separator below it, as any other folder.
TEST(FilePlan, FolderNameEndingInAQuoteKeepsOneSeparatorBeforeTheFiles) {
  for (const char *folder : {"C:\\Quirn\\Tools 'Beta'", "C:\\Quirn\\Say \"so\"", "C:\\Quirn\\a;", "C:\\Quirn\\x ="}) {
    SCOPED_TRACE(folder);
    enginetest::MachinelessInstaller installer;
    openPayload(installer);
    installer.setVariable("INSTALLDIR", folder);
    FilePlan plan = planFileOperations(installer);
    ASSERT_FALSE(plan.files.empty());
    for (const PlannedFile &file : plan.files) {
      SCOPED_TRACE(file.alias);
      EXPECT_TRUE(file.resolved);
      EXPECT_EQ(file.path.find("\\\\"), std::string::npos) << file.path;
      EXPECT_EQ(file.path.rfind(std::string(folder) + (file.alias == "AppIcon" ? "/" : "\\"), 0), 0u) << file.path;
    }
  }
}

struct PlanCase {
  const char *name;
  std::function<void(Installer &)> change;
  int planned;           // the number of planned files
  const char *alias;     // the file the change concerns
  bool present;          // whether it is planned
  bool resolved;         // whether it has a destination
  const char *described; // its destination as written
};

const PlanCase kCases[] = {
    {"a file whose own condition fails is left out",
     [](Installer &installer) { installer.getRecords().files().items[0].condition = "0"; }, 3, "missing", false, false,
     ""},
    {"a set whose condition holds brings its file",
     [](Installer &installer) { strcpy(installer.getRecords().fileSets().items[1].condition, "1"); }, 5, "readme", true,
     true, "[INSTALLDIR]"},
    {"an unresolved reference leaves the file without a destination",
     [](Installer &installer) { installer.getRecords().files().items[1].destination = "[NOT_DEFINED_ANYWHERE]\\res"; },
     4, "AppIcon", true, false, "[NOT_DEFINED_ANYWHERE]\\res"},
    {"a TAB in the destination would split its record",
     [](Installer &installer) { installer.getRecords().files().items[2].destination = "[INSTALLDIR]\\a\tb"; }, 4,
     "bintool.exe", true, false, "[INSTALLDIR]\\a\tb"},
    {"a file without destination is left out",
     [](Installer &installer) { installer.getRecords().files().items[2].destination.clear(); }, 3, "bintool.exe", false,
     false, ""},
};

void PrintTo(const PlanCase &test, std::ostream *out) { *out << test.name; }

class FilePlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(FilePlanCases, DecidesWhatIsPlanned) {
  const PlanCase &test = GetParam();
  enginetest::MachinelessInstaller installer;
  openPayload(installer);
  test.change(installer);
  FilePlan plan = planFileOperations(installer);
  ASSERT_EQ(static_cast<int>(plan.files.size()), test.planned);
  const PlannedFile *file = nullptr;
  for (const PlannedFile &planned : plan.files)
    if (planned.alias == test.alias)
      file = &planned;
  ASSERT_EQ(file != nullptr, test.present);
  if (!file)
    return;
  EXPECT_EQ(file->resolved, test.resolved);
  EXPECT_EQ(file->described, test.described);
  if (!test.resolved)
    EXPECT_TRUE(file->path.empty());
  else
    EXPECT_EQ(file->path.rfind(kFolder, 0), 0u) << file->path;
}

INSTANTIATE_TEST_SUITE_P(Cases, FilePlanCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase> &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

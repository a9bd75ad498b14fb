/*
 * Checks how file sets and their files are read from an installer description into records, and
 * how an alias then leads to a destination path or to the bytes in the payload. Most tests open
 * the same packed payload through one helper, which parses the description and indexes the files.
 * Two of them then read the sets, once as an installation with sizes and disk space and once as an
 * uninstallation, and compare the records by position with one shared table. The others cover the
 * text rules for names and aliases, and the last parses a literal description to test the order of
 * the lists.
 */
#include "engine/description/FileSetDesc.h"

#include "engine/Installer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using FileSetInstaller = enginetest::MachinelessInstaller;
using LineLog = enginetest::RecordingLog;

// An installer over the packed file-set payload, its description parsed and files indexed.
void openPayload(Installer &installer) {
  ErrorRef error;
  installer.init(error, payloadtest::payloadPath("filesets.bin").c_str(), 0, Installer::kInitLoadFiles);
  // ASSERT_FALSE needs a void function and leaves only this helper when it fails. The calling test
  // then goes on to its own checks.
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
}

// The expected state of one file record. The name only labels the case in failure output, and
// fileName is the value that is compared with the record's own name.
struct FileRow {
  const char *name;
  int fileSetIndex;
  const char *alias;
  const char *fileName;
  const char *destination;
  int size;
  int expandVarsInFile, executable, okIfMissing, stripExeExt, backupExisting, logMask;
};

// The rows stand in the order of the records, not of the description: set 0 before set 1, and
// inside a set the last file first. The tests compare row i with record i, so a row in another
// place fails. A logMask of 0 comes from None, 3 from both log words, and the other rows have 1.
const FileRow kFiles[] = {
    {"flags present without values", 0, "missing", "missing.txt", "[INSTALLDIR]", 0, 1, 0, 1, 0, 1, 1},
    {"explicit alias, None in the log", 0, "AppIcon", "app.ico", "[INSTALLDIR]/res/", 10, 0, 0, 0, 0, 0, 0},
    {"derived alias, both log words", 0, "bintool.exe", "tool.exe", "[INSTALLDIR]\\bin", 25, 0, 1, 0, 0, 0, 3},
    {"first file comes last", 0, "readme", "readme.txt", "[INSTALLDIR]", 19, 0, 0, 0, 0, 0, 1},
    {"StripExeExt without Executable", 1, "readme", "optional.txt", "[INSTALLDIR]", 19, 0, 0, 0, 0, 0, 1},
};

} // namespace

TEST(FileSets, ReadsSetsAndFilesFromThePayload) {
  FileSetInstaller installer;
  LineLog log;
  installer.setLogConsole(&log, 1);
  openPayload(installer);
  // The variable is tracked before the sets are read, and the byte total at the end is asked for
  // under this same name.
  installer.getDiskSpaceEvaluator()->trackVariable("INSTALLDIR");
  // Drops whatever opening the payload has logged, because the check below compares the whole log
  // and must see only the lines of readFileSets.
  log.text.clear();
  ASSERT_EQ(installer.readFileSets(), 0);

  ASSERT_EQ(installer.getRecords().fileSets().count, 2);
  EXPECT_STREQ(installer.getRecords().fileSets().items[0].name, "Main");
  EXPECT_STREQ(installer.getRecords().fileSets().items[0].description, "Main files");
  EXPECT_STREQ(installer.getRecords().fileSets().items[0].condition, "");
  EXPECT_STREQ(installer.getRecords().fileSets().items[1].name, "Optional");
  EXPECT_STREQ(installer.getRecords().fileSets().items[1].condition, "0");

  // The count must be fatal here: the loop runs up to the number of records and indexes kFiles
  // with it, so a surplus record would read past the table.
  ASSERT_EQ(installer.getRecords().files().count, static_cast<int>(sizeof kFiles / sizeof kFiles[0]));
  for (int i = 0; i < installer.getRecords().files().count; ++i) {
    const FileRow &row = kFiles[i];
    const FileDesc &file = installer.getRecords().files().items[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(file.fileSetIndex, row.fileSetIndex);
    EXPECT_EQ(file.alias, row.alias);
    EXPECT_EQ(file.name, row.fileName);
    EXPECT_EQ(file.destination, row.destination);
    EXPECT_EQ(file.size, row.size);
    EXPECT_EQ(file.expandVarsInFile, row.expandVarsInFile);
    EXPECT_EQ(file.executable, row.executable);
    EXPECT_EQ(file.okIfMissing, row.okIfMissing);
    EXPECT_EQ(file.stripExeExt, row.stripExeExt);
    EXPECT_EQ(file.backupExisting, row.backupExisting);
    EXPECT_EQ(file.logMask, row.logMask);
    EXPECT_EQ(file.condition, "");
  }
  // The file whose alias is not in the payload keeps size 0 and logs this one line, although it is
  // marked as allowed to be missing. The read as a whole has still returned 0.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"ERROR: Could not find info for file: [DecompressManager::getFileInfo] "
                                     "Could not find alias for file info (missing)!"});
  // Every file of the unconditional set counts; the set whose condition is false does not.
  EXPECT_EQ(installer.getDiskSpaceEvaluator()->requiredBytes("INSTALLDIR"), 10 + 25 + 19);
  // Both sets leave an entry here, also Optional, whose condition is 0. Only its bytes are left
  // out: with its 19 the total above would be 73 instead of 54.
  EXPECT_EQ(installer.getDiskSpaceEvaluator()->fileSetConditions.count, 2);
}

TEST(FileSets, UninstallationReadsTheSameFilesWithoutSizes) {
  FileSetInstaller installer;
  LineLog log;
  installer.setLogConsole(&log, 1);
  openPayload(installer);
  log.text.clear();
  // The run mode is given to the records directly, while installer.readFileSets() takes none. The
  // list of files must come out the same in both modes.
  ASSERT_EQ(installer.getRecordsForUpdate().readFileSets(RunMode::kUninstallation), 0);
  ASSERT_EQ(installer.getRecords().files().count, static_cast<int>(sizeof kFiles / sizeof kFiles[0]));
  for (int i = 0; i < installer.getRecords().files().count; ++i) {
    SCOPED_TRACE(kFiles[i].name);
    EXPECT_EQ(installer.getRecords().files().items[i].alias, kFiles[i].alias);
    // Zero holds for each row, also for those that have 10, 25 or 19 bytes in the table.
    EXPECT_EQ(installer.getRecords().files().items[i].size, 0);
  }
  // The alias that is missing from the payload gives an error line during installation. Here it
  // stays silent, as no size is looked up for it.
  EXPECT_TRUE(log.lines().empty());
}

// The file name is the text after the last separator, but a separator at the very end does not
// count: "docs/html/" is split at its first slash and gives "html/". The alias is the whole text
// without its slashes, backslashes and colons, so the folder names stay in it.
TEST(FileSets, NamePartAndDerivedAlias) {
  struct Row {
    const char *name;
    const char *content;
    const char *fileName;
    const char *alias;
  } rows[] = {
      {"plain name", "readme.txt", "readme.txt", "readme.txt"},
      {"forward slashes", "bin/x64/tool.exe", "tool.exe", "binx64tool.exe"},
      {"backslash and colon", "C:\\data\\a.dat", "a.dat", "Cdataa.dat"},
      {"separator in the last position", "docs/html/", "html/", "docshtml"},
      {"mixed separators", "a\\b/c", "c", "abc"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(fileNamePart(row.content), row.fileName);
    char alias[260];
    deriveAlias(row.content, alias, sizeof alias);
    EXPECT_STREQ(alias, row.alias);
  }
  // Four bytes hold three characters and the terminator. "a/bcdef" becomes "abcdef" without its
  // slash and is cut to "abc".
  char small[4];
  deriveAlias("a/bcdef", small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

// The sets are not read first, so the alias is found without a call of readFileSets. Only the
// variable has to be set before the path can be expanded.
TEST(FileSets, AliasDestinationExpandsAndJoins) {
  FileSetInstaller installer;
  openPayload(installer);
  ASSERT_GE(installer.setVariable("INSTALLDIR", "C:\\Program Files\\Quirn"), 0);
  char buffer[300] = "";
  // The result is -1 for an alias that is found as well as for the misses below. A hit therefore
  // shows only in the buffer.
  EXPECT_EQ(installer.getAliasDestination("AppIcon", buffer, sizeof buffer), -1);
  // The destination "[INSTALLDIR]/res/" and the name "app.ico" are joined with a single separator,
  // and the forward slashes become backslashes.
  EXPECT_STREQ(buffer, "C:\\Program Files\\Quirn\\res\\app.ico");

  // Eight bytes leave room for seven characters of the path and the terminator, so a long path is
  // cut and not refused.
  char cut[8] = "";
  installer.getAliasDestination("AppIcon", cut, sizeof cut);
  EXPECT_STREQ(cut, "C:\\Prog");

  struct Row {
    const char *name;
    const char *alias;
  } untouched[] = {
      {"alias only by derivation", "bintool.exe"},
      {"alias compares case-sensitively", "appicon"},
      {"unknown alias", "nothing"},
      {"null alias", nullptr},
  };
  for (const Row &row : untouched) {
    SCOPED_TRACE(row.name);
    // The buffer starts with a known text, so that even a lone terminator written on a miss would
    // show.
    char keep[32] = "keep";
    EXPECT_EQ(installer.getAliasDestination(row.alias, keep, sizeof keep), -1);
    EXPECT_STREQ(keep, "keep");
  }
  // A null buffer with a size and a real buffer of size 0 are both accepted and left alone, even
  // for an alias that exists.
  EXPECT_EQ(installer.getAliasDestination("AppIcon", nullptr, 10), -1);
  char none[4] = "abc";
  EXPECT_EQ(installer.getAliasDestination("AppIcon", none, 0), -1);
  EXPECT_STREQ(none, "abc");
}

TEST(FileSets, AliasDataAndDigest) {
  FileSetInstaller installer;
  openPayload(installer);
  AliasData data;
  ErrorRef error = installer.GetAliasData("readme", data);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(data.size, 19);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(data.data), 19), "File sets readme.\r\n");
  // The size counts the 19 bytes of the file only. One zero byte follows them, so the data can
  // also be read as a C string.
  EXPECT_EQ(data.data[19], '\0');

  InMemoryPayloadEntry entry;
  ErrorRef infoError;
  installer.getPayload().getFileInfo(infoError, &entry, "bintool.exe");
  ASSERT_FALSE(infoError);
  uint8_t digest[16] = {};
  AliasData tool;
  error = installer.decompressAlias("bintool.exe", tool, digest);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(tool.size, 25);
  // The digest filled in while decompressing must equal the one stored in the payload's index,
  // which was fetched separately through getFileInfo.
  EXPECT_EQ(memcmp(digest, entry.entry.md5, 16), 0);

  // Both failures leave the output empty and the digest as it was. They differ in the sign of the
  // code: an unknown alias gives -7, an empty one the positive 2.
  struct Row {
    const char *name;
    const char *alias;
    int code;
    const char *text;
  } failures[] = {
      {"missing alias", "missing", -7,
       "[DecompressManager::decompressFile] Could not find requested alias in compressed binary (missing)!"},
      {"empty alias", "", 2, "[DecompressManager::decompressFile] Empty alias for decompressing file!"},
  };
  for (const Row &row : failures) {
    SCOPED_TRACE(row.name);
    AliasData out;
    uint8_t untouched[16] = {7};
    ErrorRef failed = installer.decompressAlias(row.alias, out, untouched);
    EXPECT_EQ(getErrorCode(failed), row.code);
    EXPECT_STREQ(errorChainToString(failed).c_str(), row.text);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0);
    EXPECT_EQ(untouched[0], 7);
  }
}

// The file list is each named set's FN children, the sets in document order and each set's files
// from its last FN to its first; FNs of unnamed sets, deeper FNs and empty FNs are left out.
TEST(FileSets, SeveralSetsListTheirFilesInReverseDocumentOrder) {
  FileSetInstaller installer;
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(R"(<QuirnGroupInstallation>
  <FileSet Name="First"><FN Dest="D">a1</FN><FN Dest="D">a2</FN><Group><FN Dest="D">deep</FN></Group><FN Dest="D">a3</FN></FileSet>
  <FileSet Desc="no name"><FN Dest="D">unnamed</FN></FileSet>
  <Other><FileSet Name="Nested"><FN Dest="D">n1</FN><FileSet Name="Inner"><FN Dest="D">i1</FN></FileSet><FN Dest="D">n2</FN></FileSet></Other>
  <FileSet Name="Empty"/>
  <FileSet Name="Last"><FN Dest="D">z1</FN><FN Dest="D"></FN><FN Dest="D">z2</FN></FileSet>
</QuirnGroupInstallation>)",
                                                                       -1, 127);
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  // No payload is opened in this test, so the sets are read in the mode that needs no sizes from
  // one.
  ASSERT_EQ(installer.getRecordsForUpdate().readFileSets(RunMode::kUninstallation), 0);

  std::vector<std::string> sets;
  for (int i = 0; i < installer.getRecords().fileSets().count; ++i)
    sets.push_back(installer.getRecords().fileSets().items[i].name);
  // A set counts at any depth, also inside another element or another set. Empty is listed
  // although it has no files, and the set without a name is not.
  EXPECT_EQ(sets, (std::vector<std::string>{"First", "Nested", "Inner", "Empty", "Last"}));
  std::vector<std::string> listed;
  // fileSetIndex is a position in the list of sets, so each file can be printed with the name of
  // its owner.
  for (int i = 0; i < installer.getRecords().files().count; ++i)
    listed.push_back(
        std::string(
            installer.getRecords().fileSets().items[installer.getRecords().files().items[i].fileSetIndex].name) +
        ":" + installer.getRecords().files().items[i].name);
  // Nested keeps only its own n2 and n1. The file i1 belongs to Inner, which follows as a set of
  // its own.
  EXPECT_EQ(listed, (std::vector<std::string>{"First:a3", "First:a2", "First:a1", "Nested:n2", "Nested:n1", "Inner:i1",
                                              "Last:z2", "Last:z1"}));
}

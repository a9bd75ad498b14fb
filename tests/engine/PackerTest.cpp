// The packer checks the description before it writes anything: each fault of the table is
// refused, or warned of with its line, and a refused run leaves no output file.
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using testsupport::runProcess;
using testsupport::ScratchFolder;

namespace {

std::string packerPath() { return testsupport::windowsPath(QUIRN_PACKER_EXE); }

const char kProduct[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<QuirnGroupInstallation>\n"
                        "  <Desc><ProductDesc><Fullname>Packed Tool</Fullname></ProductDesc></Desc>\n"
                        "  <FileSet Name=\"Program\" Condition=\"[WANTED] == 1\">\n"
                        "    <FN Dest=\"[INSTALLDIR]\" Alias=\"tool.exe\">tool.exe</FN>\n"
                        "    <FN Dest=\"[INSTALLDIR]\\doc\">readme.txt</FN>\n"
                        "  </FileSet>\n"
                        "  <DefValues><Value Name=\"INSTALLDIR\" DataType=\"text\">C:\\Tool</Value>"
                        "<Value Name=\"WANTED\" DataType=\"value\">1</Value></DefValues>\n"
                        "</QuirnGroupInstallation>\n";

// True for a folder as well as a file; a failed query of any kind counts as absent.
bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct PackerRow {
  const char *name;
  const char *from; // replaced in the description by `to`; null keeps it
  const char *to;
  bool spareFile;   // one more file that nothing names
  bool listWithBom; // the files come from a list with a UTF-8 mark
  // Not derivable from the wording of `says`: the misspelt attribute is reported as a warning and
  // its run is refused all the same.
  bool refused;     // refused without --strict (a warning otherwise)
  // Null means a silent run: standard error stays empty and --strict succeeds too. Otherwise the
  // text follows the description's path directly, so it begins with a colon.
  const char *says; // what standard error says, its place included
};

// A replacement applies to every match, which decides what a row tests: "FileSet" changes both the
// start and the end tag and leaves the XML well-formed, while "</FileSet>" changes the end tag
// alone and breaks it.
const PackerRow kRows[] = {
    {"misspelt element", "FileSet", "FileSett", false, false, false, ":4:3: warning: unknown element <FileSett>"},
    {"misspelt attribute", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN Dset=\"[INSTALLDIR]\\doc\"", false, false, true,
     ":6:5: warning: unknown attribute Dset= on <FN>"},
    {"broken XML", "</FileSet>", "</FileSett>", false, false, true,
     ":7:3: error: the XML is not well-formed: the end tag </FileSett> does not match the open element <FileSet>"},
    {"missing file", "Alias=\"tool.exe\"", "Alias=\"tools.exe\"", false, false, true,
     ":5:5: error: <FN> names the file \"tools.exe\", which is not packed"},
    {"unused file", nullptr, nullptr, true, false, false,
     ": warning: the packed file \"spare.dll\" is named by no <FN>"},
    {"bad condition", "[WANTED] == 1", "[WANTED] ==", false, false, true,
     ":4:3: error: the condition \"[WANTED] ==\" in Condition= of <FileSet> does not parse"},
    {"misspelt variable", "<FN Dest=\"[INSTALLDIR]\\doc\"", "<FN Dest=\"[INSTALDIR]\\doc\"", false, false, false,
     ":6:5: warning: the reference \"[INSTALDIR]\" in Dest= of <FN> names a variable that nothing defines"},
    {"file list with a UTF-8 mark", nullptr, nullptr, false, true, false, nullptr},
};

class PackerChecks : public testing::TestWithParam<PackerRow> {};

} // namespace

// Packs each row's description twice from the same inputs, without and with --strict, and compares
// messages, exit code and files left behind.
TEST_P(PackerChecks, RefuseOrWarnBeforeAnythingIsWritten) {
  const PackerRow &row = GetParam();
  ScratchFolder folder;
  std::string text = kProduct;
  // The search resumes behind the inserted text, since "FileSett" contains "FileSet" and would
  // otherwise be found again without end. A null `from` starts at npos, so the loop never runs and
  // `to` is not read.
  for (size_t at = row.from ? text.find(row.from) : std::string::npos; at != std::string::npos;
       at = text.find(row.from, at + strlen(row.to)))
    text.replace(at, strlen(row.from), row.to);
  std::string description = folder.file("install.xml");
  ASSERT_TRUE(testsupport::writeWholeFile(description, text));
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("tool.exe"), "MZ tool"));
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("readme.txt"), "read me"));
  // Written for every row but handed to the packer only when spareFile is set, so its mere
  // presence in the folder must not cause a warning.
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("spare.dll"), "spare"));
  std::vector<std::string> files;
  if (row.listWithBom) {
    // The mark stands directly before the first alias, so a reader that kept it would not get the
    // name "tool.exe". The \xBF escape ends at the "t" because that is no hex digit; an alias
    // starting with a digit or a to f would need a split literal.
    ASSERT_TRUE(testsupport::writeWholeFile(folder.file("files.txt"),
                                            "\xEF\xBB\xBFtool.exe=" + folder.file("tool.exe") +
                                                "\r\nreadme.txt=" + folder.file("readme.txt") + "\r\n"));
    files = {"--file-list", folder.file("files.txt")};
  } else {
    files = {"--file", "tool.exe=" + folder.file("tool.exe"), "--file", "readme.txt=" + folder.file("readme.txt")};
  }
  if (row.spareFile)
    files.insert(files.end(), {"--file", "spare.dll=" + folder.file("spare.dll")});

  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict" : "without --strict");
    // Each mode has its own output name, so a file written by the plain run cannot pass for one of
    // the strict run.
    std::string out = folder.file(strict ? "strict.bin" : "plain.bin");
    std::vector<std::string> arguments = {"--out", out, "--description", description};
    arguments.insert(arguments.end(), files.begin(), files.end());
    if (strict)
      arguments.push_back("--strict");
    auto result = runProcess(packerPath(), arguments);
    ASSERT_TRUE(result.started);
    if (row.says) {
      // With --strict a warning is said as the error it has become.
      std::string says = description + row.says;
      // The 11 replaced characters are the length of ": warning: ". Thus "install.xml:4:3:
      // warning: unknown" is expected as "install.xml:4:3: error: unknown"; rows that already say
      // error have no match and stay as they are.
      size_t warning = says.find(": warning: ");
      if (strict && warning != std::string::npos)
        says.replace(warning, 11, ": error: ");
      EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    // Under --strict every row with a message is refused. The misspelt element exits with 0 and
    // then 1, the missing file with 1 both times, and the list with the mark with 0 both times.
    bool refused = row.refused || (strict && row.says);
    EXPECT_EQ(result.exitCode, refused ? 1 : 0) << result.err;
    EXPECT_EQ(exists(out), !refused);
    // Checked after success as well as refusal: neither may leave this file beside the output.
    EXPECT_FALSE(exists(out + ".packing"));
    if (refused) {
      EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PackerChecks, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<PackerRow> &info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "misspelt element" becomes "misspelt_element". Names must still
                           // differ after this. The cast keeps a negative char away from isalnum,
                           // which is undefined for it.
                           std::string name;
                           for (const char *c = info.param.name; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A refused run leaves an output of an earlier run as it was.
TEST(Packer, ARefusedRunKeepsAnEarlierOutput) {
  ScratchFolder folder;
  std::string out = folder.file("setup.bin");
  ASSERT_TRUE(testsupport::writeWholeFile(out, "earlier"));
  // Neither element is closed, so the description is not well-formed.
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("install.xml"), "<QuirnGroupInstallation><Desc>"));
  auto result = runProcess(packerPath(), {"--out", out, "--description", folder.file("install.xml")});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 1);
  // Compares the contents, as an output emptied or rewritten by the refused run would still exist.
  EXPECT_EQ(testsupport::readWholeFile(out), "earlier");
}

// A tree for a file set that the description lacks, or whose alias is packed already, is refused.
TEST(Packer, ATreeNeedsItsFileSetAndAliasesOfItsOwn) {
  ScratchFolder folder;
  std::string text = kProduct;
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("install.xml"), text));
  CreateDirectoryA(folder.file("tree").c_str(), nullptr);
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("tree\\readme.txt"), "read me"));
  ASSERT_TRUE(testsupport::writeWholeFile(folder.file("tool.exe"), "MZ tool"));
  // `tree` has the form set:destination=folder. The first case misnames the set "Program" as
  // "Programs"; the second packs tool.exe's bytes under the alias readme.txt, which the tree
  // supplies too, so the clash is one of aliases and not of source files.
  struct Case {
    std::string tree;
    std::vector<std::string> more;
    const char *says;
  } cases[] = {
      {"Programs:[INSTALLDIR]=" + folder.file("tree"), {}, "which the description has no <FileSet Name=...> of"},
      {"Program:[INSTALLDIR]=" + folder.file("tree"),
       {"--file", "readme.txt=" + folder.file("tool.exe")},
       "is packed twice"},
  };
  for (const Case &c : cases) {
    std::string out = folder.file("setup.bin");
    // tool.exe is passed each time because the description's first FN names it, and a named file
    // that is not packed is an error of its own.
    std::vector<std::string> arguments = {"--out",  out,    "--description", folder.file("install.xml"),
                                          "--tree", c.tree, "--file",        "tool.exe=" + folder.file("tool.exe")};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    auto result = runProcess(packerPath(), arguments);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_FALSE(exists(out));
  }
  // The tree's readme fills the <FN> the set has for it: the description checks clean.
  std::string out = folder.file("setup.bin");
  // The tree's destination now equals the Dest of the readme's FN, [INSTALLDIR]\doc. With --strict
  // a single warning would refuse the run, so exit code 0 also shows that there was none.
  auto result = runProcess(packerPath(), {"--out", out, "--strict", "--description", folder.file("install.xml"),
                                          "--tree", "Program:[INSTALLDIR]\\doc=" + folder.file("tree"), "--file",
                                          "tool.exe=" + folder.file("tool.exe")});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The refused runs above used the same path and had to leave it absent, so the file comes from
  // this run.
  EXPECT_TRUE(exists(out));
}

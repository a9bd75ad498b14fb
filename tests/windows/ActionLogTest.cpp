/*
 * Writes action logs through the installer and the ActionLog functions, then compares the
 * resulting bytes, lines and fields with fixed expectations. A log here is two path lines, a
 * NUMVARS count, that many VAR lines, and then the records an uninstallation replays. The update
 * tests first put a text both on disk and into the installer with place(), load a description
 * naming the log with describe(), set variables, and call updateActionLogVariables(), which works
 * from the installer's own copy of the text. The later tests call the line reader, the field
 * splitter, the record writers and the head check directly, mostly with tables of rows. Scratch
 * folders keep the files of one test, or of one row, apart from the others.
 */
#include "windows/ActionLog.h"
#include "windows/RecordKinds.h"

#include "engine/Installer.h"
#include "foundation/FileFaults.h"
#include "foundation/Paths.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/MachinelessWini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using enginetest::RecordingLog;
using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;
using wintest::MachinelessWini;

// An installer whose action log is the given file; a Password field edits SECRET.
void describe(Installer &installer, const std::string &logPath) {
  // An empty logPath leaves the InstallLogFile element out altogether, which is how a test gets a
  // description that names no log.
  std::string xml = "<QuirnGroupInstallation><Installation><Uninstall>";
  if (!logPath.empty())
    xml += "<InstallLogFile>" + logPath + "</InstallLogFile>";
  xml += "</Uninstall></Installation><Dialogs><Login w=\"10\" h=\"10\"><Field Type=\"Password\">SECRET</Field>"
         "</Login></Dialogs></QuirnGroupInstallation>";
  // The order matters: readDialogs works on the parsed description, and SECRET counts as a
  // password variable once its field has been read. The last assertion confirms that, since
  // without it the tests for hidden values would prove nothing.
  ErrorRef error = installer.getDescriptionForUpdate().ParseTextStrict(xml.c_str(), -1, 127);
  // A failing ASSERT returns from this helper alone; the calling test is marked as failed but runs
  // on.
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  ASSERT_EQ(installer.readDialogs(RunMode::kInstallation), 0);
  ASSERT_TRUE(installer.isPasswordVariable("SECRET"));
}

// The log as the run placed it at `path`: the file and the text the run keeps of it.
void place(Wini &installer, const std::string &path, const std::string &text) {
  // The text is stored twice because the update rewrites its own copy and not what it finds on
  // disk. A test that wants the two to differ changes the file after this call.
  ASSERT_TRUE(writeWholeFile(path, text));
  installer.placedActionLog = text;
  installer.actionLogPlaced = true;
}

// The names of the files in the folder, sorted.
std::vector<std::string> filesIn(const ScratchFolder &folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  // The handle closes itself on each return. A search that finds nothing, or fails, gives an empty
  // list.
  UniqueFindHandle find(FindFirstFileA(folder.file("*").c_str(), &data));
  if (!find)
    return names;
  // The first find call has already filled data, so the entry is handled before the next one is
  // fetched. The directory check also drops "." and "..".
  do
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names.push_back(data.cFileName);
  while (FindNextFileA(find.get(), &data));
  // The order of enumeration depends on the file system, so sorting makes comparison with a fixed
  // list possible.
  std::sort(names.begin(), names.end());
  return names;
}

// A negative result becomes "<undefined>", which keeps a variable that does not exist apart from
// one whose value is empty.
std::string value(Installer &installer, const char *name) {
  char buffer[kPathBufferSize] = "";
  if (installer.resolveVariableReference(name, buffer, sizeof buffer) < 0)
    return "<undefined>";
  return buffer;
}

// Eleven variables are set and four reach the block: EXCLUDED, the temporary SCRATCH, the password
// field's SECRET and the four names that look like secrets stay out. The count line has to match
// the lines that follow, because a reader relies on it to find the end of the block.
TEST(ActionLog, VariableBlockHoldsTheExportedVariablesInOrder) {
  MachinelessWini installer;
  describe(installer, "");
  installer.setVariable("INSTALLDIR", "C:\\Program Files\\Product");
  installer.setVariable("EMPTY", "");
  installer.setVariable("EXCLUDED", "x");
  // The name is given in lower case and still excludes EXCLUDED, so the match ignores case. Mode 1
  // keeps a variable out of the block, while mode 2, used for ANSWER_ONLY below, leaves it in.
  installer.excludeVariable("excluded", 1);
  installer.setVariable("ANSWER_ONLY", "kept");
  installer.excludeVariable("ANSWER_ONLY", 2);
  installer.setVariableByPath("SCRATCH", "t", nullptr, InstallerVariable::kTemporary, nullptr);
  installer.setVariable("SECRET", "hunter2");
  // Named as secrets: left out like the Password field's variable.
  installer.setVariable("DB_PASSWORD", "hunter3");
  installer.setVariable("svc_passwd", "hunter4");
  installer.setVariable("ClientSecretValue", "hunter5");
  installer.setVariable("AUTH_TOKEN", "hunter6");
  // A value with line breaks could otherwise start a FILE record of its own. The TAB, the CR and
  // the LF each turn into one blank, so "b", CR, LF, "FILE" is written as "b", two blanks, "FILE",
  // all on the VAR line.
  installer.setVariable("TYPED", "a\tb\r\nFILE\tCREATE\tC:\\Windows\\win.ini");
  RecordingLog sink;
  EXPECT_EQ(installer.writeActionLogVariables(sink), 0);
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{"NUMVARS\t4", "VAR\tINSTALLDIR\tC:\\Program Files\\Product", "VAR\tEMPTY\t",
                                      "VAR\tANSWER_ONLY\tkept", "VAR\tTYPED\ta b  FILE CREATE C:\\Windows\\win.ini"}));
  for (const char *secret : {"hunter2", "hunter3", "hunter4", "hunter5", "hunter6"})
    EXPECT_EQ(sink.text.find(secret), std::string::npos) << secret << ": a secret stays out of the log";

  // Without any variables the count line is still written, with 0, so a log always has a block
  // that a later update can find.
  MachinelessWini none;
  RecordingLog empty;
  EXPECT_EQ(none.writeActionLogVariables(empty), 0);
  EXPECT_EQ(empty.lines(), (std::vector<std::string>{"NUMVARS\t0"}));
}

// What the installation writes, the uninstaller's reader takes back.
TEST(ActionLog, WrittenBlockReadsBack) {
  ScratchFolder folder;
  std::string path = folder.file("install.log");
  MachinelessWini writer;
  describe(writer, path);
  writer.setVariable("INSTALLDIR", "D:\\Apps\\Product");
  writer.setVariable("LANGUAGE", "en");
  writer.setVariable("EMPTY", "");
  writer.setVariable("SECRET", "hunter2");
  writer.setVariable("PADDED", " blanks before and after  ");
  PFileConsole sink;
  ASSERT_FALSE(sink.Open(path.c_str(), 0));
  // With no prefix flags a printed line holds just its text, which the byte comparison below
  // depends on.
  sink.prefixFlags = 0;
  // These two lines stand for the head that precedes the block; the reader has to get past them to
  // reach NUMVARS.
  sink.Print("%s", "C:\\desc.xml");
  sink.Print("%s", "C:\\backup.bak");
  writer.writeActionLogVariables(sink);
  ActionLog::writeDirectoryRecord(sink, 2, "D:\\Apps\\Product\\");
  ActionLog::writeFileRecord(sink, false, "D:\\Apps\\Product\\VARIANT.txt");
  ActionLog::writeFileRecord(sink, true, "D:\\Apps\\Product\\over.txt");
  (void)sink.Close(); // always no error
  // SECRET is set but not counted: INSTALLDIR, LANGUAGE, EMPTY and PADDED make the 4. The
  // comparison is by bytes so that the CR LF ends and the blanks around PADDED's value are checked
  // too.
  EXPECT_EQ(readWholeFile(path), "C:\\desc.xml\r\nC:\\backup.bak\r\nNUMVARS\t4\r\n"
                                 "VAR\tINSTALLDIR\tD:\\Apps\\Product\r\nVAR\tLANGUAGE\ten\r\nVAR\tEMPTY\t\r\n"
                                 "VAR\tPADDED\t blanks before and after  \r\n"
                                 "DIR\t2\tD:\\Apps\\Product\\\r\nFILE\tCREATE\tD:\\Apps\\Product\\VARIANT.txt\r\n"
                                 "FILE\tOVER\tD:\\Apps\\Product\\over.txt\r\n");

  MachinelessWini reader;
  // Both variables start with other values, so the checks below show that the log overrides them.
  // EMPTY matters most: a VAR line without a value has to clear the old text and not be skipped.
  reader.setVariable("LANGUAGE", "de");
  reader.setVariable("EMPTY", "was set");
  // Binary mode hands the CR LF pairs to the reader as they are in the file, with no translation
  // by the C runtime.
  FILE *file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ErrorRef error = reader.readLogVariables(file);
  EXPECT_FALSE(error) << errorChainToString(error).c_str();
  fclose(file);
  EXPECT_EQ(value(reader, "INSTALLDIR"), "D:\\Apps\\Product");
  EXPECT_EQ(value(reader, "LANGUAGE"), "en");
  EXPECT_EQ(value(reader, "EMPTY"), "");
  EXPECT_EQ(value(reader, "SECRET"), "<undefined>");
  EXPECT_EQ(value(reader, "PADDED"), " blanks before and after  ") << "a value comes back byte for byte";
  char one[64] = "";
  // The static lookup takes one variable straight from the file, without an installer object, and
  // has to agree with the full read, blanks included.
  EXPECT_TRUE(Installer::readLogVariable(path.c_str(), "LANGUAGE", one, sizeof one));
  EXPECT_STREQ(one, "en");
  EXPECT_TRUE(Installer::readLogVariable(path.c_str(), "PADDED", one, sizeof one));
  EXPECT_STREQ(one, " blanks before and after  ");
}

// The rows compare the whole file, so a byte changed outside the block fails too. The old block
// may be longer or shorter than the new one: in the second row NUMVARS 2 with X and Y becomes
// NUMVARS 1 with A alone. In the first row the later DIR and FILE lines contain "VAR" inside a
// path and must not be taken for variable lines.
TEST(ActionLog, UpdateRewritesOnlyTheVariableBlock) {
  const std::string head = "C:\\desc.xml\r\nC:\\backup.bak\r\n";
  // The line has over 3000 bytes. If its tail were left behind when the old block is dropped, it
  // would turn up as a line of its own before the FILE record.
  const std::string longLine = "VAR\tLONG\t" + std::string(3000, 'x') + "\r\n";
  struct Row {
    const char *name;
    std::string before;
    bool exportA;
    std::string after;
  } rows[] = {
      {"records after the block survive, a path with VAR in it included",
       head + "NUMVARS\t1\r\nVAR\tOLD\told\r\nDIR\t1\tC:\\VAR\\\r\nFILE\tCREATE\tC:\\VAR\\f.txt\r\n", true,
       head + "NUMVARS\t1\r\nVAR\tA\tnew\r\nDIR\t1\tC:\\VAR\\\r\nFILE\tCREATE\tC:\\VAR\\f.txt\r\n"},
      {"log that ends after its block", head + "NUMVARS\t2\r\nVAR\tX\t1\r\nVAR\tY\t2\r\n", true,
       head + "NUMVARS\t1\r\nVAR\tA\tnew\r\n"},
      {"nothing exported", head + "NUMVARS\t1\r\nVAR\tX\t1\r\nREGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Q\r\n", false,
       head + "NUMVARS\t0\r\nREGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Q\r\n"},
      {"old variable line longer than a read bound", head + "NUMVARS\t1\r\n" + longLine + "FILE\tCREATE\tC:\\f\r\n",
       true, head + "NUMVARS\t1\r\nVAR\tA\tnew\r\nFILE\tCREATE\tC:\\f\r\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("install.log");
    MachinelessWini installer;
    place(installer, path, row.before);
    describe(installer, path);
    installer.setVariable("A", "new");
    // Excluding the one variable leaves nothing to export, so the new block is the line NUMVARS 0
    // and the old VAR line disappears.
    if (!row.exportA)
      installer.excludeVariable("A", 1);
    ErrorRef error = installer.updateActionLogVariables();
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(readWholeFile(path), row.after);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"install.log"}) << "no working file is left";
  }
}

// Each row has to fail with its own message before anything is written. The file at `path` exists
// in all of them, even where the description names another log or none, so one comparison covers
// every case. The folder check also shows that missing.log was not created.
TEST(ActionLog, UpdateFailuresLeaveTheLogAsItWas) {
  ScratchFolder folder;
  std::string path = folder.file("install.log");
  std::string missing = folder.file("missing.log");
  const std::string noBlock = "C:\\desc.xml\r\nC:\\backup.bak\r\nFILE\tCREATE\tC:\\f\r\n";
  ASSERT_TRUE(writeWholeFile(path, noBlock));
  struct Row {
    const char *name;
    std::string logPath;
    bool placed;
    std::string message;
  } rows[] = {
      {"no variable block", path, true, "ERROR: No variables in action file"},
      {"a log this run did not place", missing, false,
       "ERROR: The action log (" + missing + ") was not placed by this run; its variables are not updated"},
      {"a log at the name that this run did not place", path, false,
       "ERROR: The action log (" + path + ") was not placed by this run; its variables are not updated"},
      {"no log file in the description", "", true, "ERROR: Obtaining install actionlog filename"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    MachinelessWini installer;
    // The text and the flag are set directly instead of through place(), because the rows need the
    // flag to vary while the text stays the same.
    installer.placedActionLog = noBlock;
    installer.actionLogPlaced = row.placed;
    describe(installer, row.logPath);
    installer.setVariable("A", "1");
    ErrorRef error = installer.updateActionLogVariables();
    // A null error is turned into "<no error>", so an update that wrongly succeeds fails this
    // check with a readable text and the pointer is not followed.
    EXPECT_EQ(error ? std::string(error.get()->message) : "<no error>", row.message);
    EXPECT_EQ(readWholeFile(path), noBlock);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"install.log"}) << "no working file is left";
  }
}

// A link planted at the fixed name of a working file leaves its target alone, and a move that
// fails keeps the old log whole.
TEST(ActionLog, UpdateWritesANewFileAndReplacesTheLogInOneStep) {
  ScratchFolder folder;
  ScratchFolder outside;
  std::string path = folder.file("install.log");
  const std::string before = "d\r\nb\r\nNUMVARS\t0\r\nFILE\tCREATE\tC:\\f\r\n";
  std::string target = outside.file("victim.txt");
  ASSERT_TRUE(writeWholeFile(target, "victim"));
  // A hard link shares its content with the target, so opening templog.log for writing would
  // change victim.txt. Both scratch folders have to be on one volume for the link to be made.
  ASSERT_TRUE(CreateHardLinkA(folder.file("templog.log").c_str(), target.c_str(), nullptr)) << GetLastError();
  for (bool failMove : {false, true}) {
    SCOPED_TRACE(failMove ? "the move fails" : "the move succeeds");
    MachinelessWini installer;
    // The second round writes the starting text again, since the first one left the updated log at
    // this path.
    place(installer, path, before);
    describe(installer, path);
    installer.setVariable("A", "new");
    // Only the rename is made to fail; creating and writing the new file still work, so the
    // failure comes at the last step, when the new text is complete.
    FileFaults::Hook failingMoves = [](FileFaults::Operation operation, const char *) {
      return operation == FileFaults::Operation::Rename ? FileFaults::Fault::RenameFailure : FileFaults::Fault::None;
    };
    // The hook applies beyond this installer, so the previous one is put back right after the
    // update, before the checks and the next round.
    FileFaults::Hook previous = FileFaults::arm(failMove ? failingMoves : nullptr);
    ErrorRef error = installer.updateActionLogVariables();
    FileFaults::arm(previous);
    EXPECT_EQ(static_cast<bool>(error), failMove) << errorChainToString(error).c_str();
    EXPECT_EQ(readWholeFile(path),
              failMove ? before : "d\r\nb\r\nNUMVARS\t1\r\nVAR\tA\tnew\r\nFILE\tCREATE\tC:\\f\r\n");
    EXPECT_EQ(readWholeFile(target), "victim");
    // The planted templog.log is still there because the update did not use that name. Any other
    // name in the list would be a working file left behind, also after the failed move.
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"install.log", "templog.log"}));
  }
}

// A file put at the log's name after the run placed it (a user's swap while PostInstall ran) is
// never read: the update writes the run's own log with the new variables over it.
TEST(ActionLog, UpdateNeverTakesASwappedLogAsTheRunsOwn) {
  ScratchFolder folder;
  std::string path = folder.file("install.log");
  MachinelessWini installer;
  place(installer, path, "d\r\nb\r\nNUMVARS\t0\r\nFILE\tCREATE\tC:\\f\r\n");
  // The swapped text has a valid head and block of its own, so an update that read it would
  // succeed as well. Only the FILE line in the result tells which text was used: C:\f from the
  // run's log or C:\victim.txt from the swapped one.
  ASSERT_TRUE(writeWholeFile(path, "C:\\swapped.log\r\nb\r\nNUMVARS\t0\r\nFILE\tCREATE\tC:\\victim.txt\r\n"));
  describe(installer, path);
  installer.setVariable("A", "new");
  ErrorRef error = installer.updateActionLogVariables();
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(readWholeFile(path), "d\r\nb\r\nNUMVARS\t1\r\nVAR\tA\tnew\r\nFILE\tCREATE\tC:\\f\r\n");
  EXPECT_EQ(installer.placedActionLog, readWholeFile(path)) << "a second update starts from the new text";
}

// A name and value that together pass 2048 bytes still end in their own line.
TEST(ActionLog, UpdateKeepsLongVariableLinesWhole) {
  ScratchFolder folder;
  std::string path = folder.file("install.log");
  MachinelessWini installer;
  place(installer, path, "d\r\nb\r\nNUMVARS\t0\r\nFILE\tCREATE\tC:\\after.txt\r\n");
  describe(installer, path);
  // The value has 1503 characters, so with the 900 of the name, "VAR" and two TABs the line comes
  // to 2408 bytes before its CR LF. The record after it shows whether the line end was kept:
  // without it, FILE would run on from the value.
  std::string name(900, 'N');
  std::string longValue = "C:\\" + std::string(1500, 'v');
  installer.setVariable(name.c_str(), longValue.c_str());
  ErrorRef error = installer.updateActionLogVariables();
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(readWholeFile(path),
            "d\r\nb\r\nNUMVARS\t1\r\nVAR\t" + name + "\t" + longValue + "\r\nFILE\tCREATE\tC:\\after.txt\r\n");
  char back[kPathBufferSize] = "";
  EXPECT_TRUE(Installer::readLogVariable(path.c_str(), name.c_str(), back, sizeof back));
  EXPECT_EQ(back, longValue);
}

// Field 0 is the kind, and a run of TABs separates just once: in the second row CREATE is field 1
// although three TABs stand before it. An empty field in the middle of a record can therefore not
// be told from a missing one.
TEST(ActionLog, RecordFields) {
  struct Row {
    const char *line;
    int index;
    const char *field; // null: absent
  } rows[] = {
      {"DIR\t2\tC:\\App\\", 2, "C:\\App\\"},
      {"FILE\t\t\tCREATE\t\tC:\\a b.txt", 1, "CREATE"},
      {"FILE\t\t\tCREATE\t\tC:\\a b.txt", 2, "C:\\a b.txt"},
      {"FILE\tCREATE", 2, nullptr},
      {"NONE", 0, "NONE"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.line) + " #" + std::to_string(row.index));
    // The buffer starts with a known text to show that an absent field returns false and leaves
    // the caller's buffer as it was.
    char buffer[64] = "unchanged";
    EXPECT_EQ(ActionLog::copyField(row.line, row.index, buffer, sizeof buffer), row.field != nullptr);
    EXPECT_STREQ(buffer, row.field ? row.field : "unchanged");
  }
  EXPECT_TRUE(ActionLog::isRecord("SHORTCUT\tCREATE\tC:\\l.lnk", ActionLog::kShortcut));
  EXPECT_FALSE(ActionLog::isRecord("file\tCREATE\tC:\\f", ActionLog::kFile));
  // A kind is the whole first field: a longer one is another kind, and the lookup finds none.
  EXPECT_FALSE(ActionLog::isRecord("FILEHASH\tC:\\f\t0123", ActionLog::kFile));
  EXPECT_FALSE(ActionLog::isRecord("DIRS\t1\tC:\\App\\", ActionLog::kDirectory));
  // A line that is just the kind, with no TAB behind it, counts as a record of that kind.
  EXPECT_TRUE(ActionLog::isRecord("NUMVARS", ActionLog::kVariableCount));
  EXPECT_EQ(ActionLog::findRecordKind("FILEHASH\tC:\\f\t0123"), nullptr);
  EXPECT_EQ(ActionLog::findRecordKind("MODIFYFILES\tC:\\f"), nullptr);
  ASSERT_NE(ActionLog::findRecordKind("MODIFYFILE\tC:\\f"), nullptr);
  EXPECT_STREQ(ActionLog::findRecordKind("FILE\tCREATE\tC:\\f")->name, ActionLog::kFile);
  // Four bytes hold three characters and the NUL. The field is cut to fit and the call still
  // returns true, so a caller cannot learn from the result that text was lost.
  char small[4];
  EXPECT_TRUE(ActionLog::copyField("FILE\tCREATE\tC:\\long", 2, small, sizeof small));
  EXPECT_STREQ(small, "C:\\");
}

// Every line ActionLog::readLine gives for a file of that content, read with a buffer of `size`.
std::vector<std::string> readLines(const std::string &content, int size) {
  // EXPECT is used here because ASSERT needs a function that returns void; the check for a null
  // file therefore has to leave by hand.
  ScratchFolder folder;
  std::string path = folder.file("lines.log");
  std::vector<std::string> got;
  EXPECT_TRUE(writeWholeFile(path, content));
  FILE *file = fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr);
  if (!file)
    return got;
  std::vector<char> line(static_cast<size_t>(size));
  while (ActionLog::readLine(file, line.data(), size))
    got.push_back(line.data());
  fclose(file);
  return got;
}

// A buffer of 32 bytes takes 31 characters: 12 for FILE, CREATE and their TABs, then 19 of the 100
// x. The other 81 must be discarded, or the next call would return them as a line. The last line
// has no line end and is still delivered.
TEST(ActionLog, ReadLineDropsTheRestOfALongLine) {
  EXPECT_EQ(readLines("FILE\tCREATE\t" + std::string(100, 'x') + "\r\nDIR\t1\tC:\\d\\  \r\nlast", 32),
            (std::vector<std::string>{"FILE\tCREATE\t" + std::string(19, 'x'), "DIR\t1\tC:\\d\\  ", "last"}));
}

// A value that ends in blanks or a TAB comes back whole; only the line end (CR LF or LF) goes.
TEST(ActionLog, LinesKeepTheirTrailingBlanks) {
  const std::string content = "INI\tREPLACE\tC:\\a.ini\tS\tK\told  \r\nENV\tREPLACE\tV\tx\t\nVAR\tN\t \r\n";
  const std::vector<std::string> expected = {"INI\tREPLACE\tC:\\a.ini\tS\tK\told  ", "ENV\tREPLACE\tV\tx\t",
                                             "VAR\tN\t "};
  // With 128 bytes no line is cut, so the reader with a fixed buffer and the one that fills a
  // string have to give the same result.
  EXPECT_EQ(readLines(content, 128), expected);
  ScratchFolder folder;
  std::string path = folder.file("whole.log");
  ASSERT_TRUE(writeWholeFile(path, content));
  FILE *file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<std::string> whole;
  for (std::string line; ActionLog::readWholeLine(file, line);)
    whole.push_back(line);
  fclose(file);
  EXPECT_EQ(whole, expected);
}

TEST(ActionLog, ReadLineEndsAtANulByteAndKeepsTheNextRecord) {
  // The explicit length of 43 is needed because the literal holds a NUL, at which std::string
  // would otherwise stop. The reader drops "hidden" along with its line end, so the next call
  // starts at the second FILE.
  EXPECT_EQ(readLines(std::string("FILE\tCREATE\tC:\\a\0hidden\r\nFILE\tCREATE\tC:\\b\r\n", 43), 64),
            (std::vector<std::string>{"FILE\tCREATE\tC:\\a", "FILE\tCREATE\tC:\\b"}));
}

} // namespace

// A TAB, CR or LF inside a field would make the replay read other fields or a record of its own
// (a forged FILE line): such a record is refused whole and nothing of it is written.
TEST(ActionLog, RecordsWithFieldBreaksAreRefusedAndNothingIsWritten) {
  // writeRecord and the helpers for files and folders get separate fields, so a TAB in one of them
  // is refused. writeComposedRecord gets a text already joined by TABs and cannot tell a separator
  // from a TAB in a value, so it refuses just CR and LF; that is why the ENV row is written.
  struct Row {
    const char *name;
    std::function<bool(PConsole &)> write;
    const char *written; // the line written, null when refused
  } rows[] = {
      {"FILE", [](PConsole &s) { return ActionLog::writeFileRecord(s, false, "C:\\App\\a.txt"); },
       "FILE\tCREATE\tC:\\App\\a.txt"},
      {"FILE with a line break",
       [](PConsole &s) { return ActionLog::writeFileRecord(s, false, "C:\\App\\a.txt\r\nFILE\tCREATE\tC:\\Windows"); },
       nullptr},
      {"FILE OVER with a TAB", [](PConsole &s) { return ActionLog::writeFileRecord(s, true, "C:\\App\\a\tb.txt"); },
       nullptr},
      {"DIR with a LF", [](PConsole &s) { return ActionLog::writeDirectoryRecord(s, 1, "C:\\App\nDIR\t9\tC:\\"); },
       nullptr},
      {"TEMPFILE with a CR", [](PConsole &s) { return ActionLog::writeWorkingFileRecord(s, "C:\\App\\a\r.tmp"); },
       nullptr},
      {"REGVAL with a TAB in the value name",
       [](PConsole &s) {
         // On reading, this name would split into "a" as field 3 and "b" as field 4, and the
         // record would point to another value.
         return ActionLog::writeRecord(s, ActionLog::kRegistryValue, {"HKEY_CURRENT_USER", "Software\\Q", "a\tb"});
       },
       nullptr},
      {"REGKEY with a line break in the path",
       [](PConsole &s) {
         return ActionLog::writeRecord(s, ActionLog::kRegistryKey, {"1", "HKEY_CURRENT_USER", "Software\\Q\r\nREGKEY"});
       },
       nullptr},
      {"FIREWALL",
       [](PConsole &s) {
         return ActionLog::writeRecord(s, ActionLog::kFirewall, {"APP", "C:\\App\\a.exe"});
       },
       "FIREWALL\tAPP\tC:\\App\\a.exe"},
      {"composed ENV whose value holds a TAB",
       [](PConsole &s) { return ActionLog::writeComposedRecord(s, ActionLog::kEnvironment, "ADD\tPATH\tC:\\a\tb"); },
       "ENV\tADD\tPATH\tC:\\a\tb"},
      {"composed INI with a line break",
       [](PConsole &s) { return ActionLog::writeComposedRecord(s, ActionLog::kIni, "C:\\a.ini\tS\tK\r\nFILE\tx"); },
       nullptr},
      {"composed SHORTCUT with a LF",
       [](PConsole &s) { return ActionLog::writeComposedRecord(s, ActionLog::kShortcut, "CREATE\tC:\\l.lnk\n"); },
       nullptr},
      {"composed MODIFYFILE with a CR",
       [](PConsole &s) {
         // A CR without a LF is enough for a refusal, as is a LF without a CR in the SHORTCUT row.
         return ActionLog::writeComposedRecord(s, ActionLog::kModifyFile, "ADDAFTER\tC:\\a.txt\rC:\\Windows\\b");
       },
       nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RecordingLog sink;
    // The result and the sink are both checked: a refusal must return false and also leave no
    // partial line. An accepted record is followed by CR LF.
    EXPECT_EQ(row.write(sink), row.written != nullptr);
    EXPECT_EQ(sink.text, row.written ? std::string(row.written) + "\r\n" : std::string());
  }
}

// The head of a log that a run killed at its start left: it holds no record when it ends inside
// the head or right at it; a record, or bytes that are no head, count as records.
TEST(ActionLog, HoldsNoRecordUpToTheEndOfItsHead) {
  // The rows cut this text at chosen places. Four characters after the start of NUMVARS leaves
  // "NUMV", one before it ends on the CR of the second line, and four off the end leaves the last
  // line as "VAR", TAB, "B".
  const std::string head =
      "C:\\app\\uninstall.xml\r\nC:\\app\\uninstall.bak\r\nNUMVARS\t2\r\nVAR\tA\t1\r\nVAR\tB\t2\r\n";
  // `whole` says whether the text is the complete file. The first 20 characters are a cut head
  // like the others, but with `whole` false the answer is no, since records may follow in the
  // rest.
  struct Row {
    const char *name;
    std::string text;
    bool whole;
    bool recordless;
  } rows[] = {
      {"empty", "", true, true},
      {"cut inside the first line", "C:\\app\\unin", true, true},
      {"cut inside the count line", head.substr(0, head.find("NUMVARS") + 4), true, true},
      {"cut between CR and LF", head.substr(0, head.find("NUMVARS") - 1), true, true},
      {"cut inside a variable line", head.substr(0, head.size() - 4), true, true},
      {"the whole head", head, true, true},
      {"the whole head and a record", head + "FILE\tCREATE\tC:\\app\\a.txt\r\n", true, false},
      {"the whole head and a cut record", head + "FILE\tCRE", true, false},
      {"only the start of a longer file", head.substr(0, 20), false, false},
      {"a record where the count belongs", "a\r\nb\r\nFILE\tCREATE\tC:\\x\r\n", true, false},
      {"a record where a variable belongs", "a\r\nb\r\nNUMVARS\t2\r\nVAR\tA\t1\r\nDIR\t1\tC:\\x\\\r\n", true, false},
      {"a count that is no number", "a\r\nb\r\nNUMVARS\tx\r\n", true, false},
  };
  for (const Row &row : rows)
    EXPECT_EQ(ActionLog::holdsNoRecord(row.text, row.whole), row.recordless) << row.name;
}

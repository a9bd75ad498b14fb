// The table of action-log record kinds and the confinement rule each kind carries: a record is
// replayed only within what the description's own actions changed.
#include "windows/RecordKinds.h"
#include "engine/procedures/ChangePlan.h"
#include "engine/procedures/RunFilesPlan.h"
#include "foundation/FileFaults.h"
#include "foundation/PConsole.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ConfinedProduct.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/JournalTestSupport.h"
#include "tests/windows/UninstallTestSupport.h"
#include "windows/ActionLog.h"
#include "windows/BackupEntries.h"
#include "windows/BackupFile.h"
#include "windows/FilePlacement.h"
#include "windows/FirewallOperations.h"
#include "windows/Journal.h"
#include "windows/ReplayConfinement.h"
#include "windows/SystemEnvironment.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

// Each sample line is looked up with findRecordKind, and the row found is compared with the kind's
// name and its backup rule. The 11 lines must reach 11 different rows, and 11 must equal
// Kind::kCount, so a kind added to the table without a line here fails the test.
TEST(RecordKinds, EveryKindTheLogWritesHasARowAndOnlyFilesAndLinksAreKeptByTheBackup) {
  struct Row {
    const char *line;
    const char *kind;
    bool kept;
  } rows[] = {
      {"DIR\t1\tC:\\App\\", ActionLog::kDirectory, false},
      {"RMDIR\tC:\\App\\cache", ActionLog::kRemovedDirectory, false},
      {"FILE\tCREATE\tC:\\App\\a.txt", ActionLog::kFile, true},
      {"TEMPFILE\tC:\\App\\a.txt.~qi1-1", ActionLog::kWorkingFile, false},
      {"SHORTCUT\tCREATE\tC:\\Links\\a.lnk", ActionLog::kShortcut, true},
      {"MODIFYFILE\tADDAFTER\tC:\\App\\t.txt\tC:\\App\\s.txt", ActionLog::kModifyFile, false},
      {"ENV\tCREATE\tQUIRN", ActionLog::kEnvironment, false},
      {"INI\tCREATE\tC:\\App\\a.ini\tS\tK\tv", ActionLog::kIni, false},
      {"FIREWALL\tPORT\t80\tTCP\tWeb", ActionLog::kFirewall, false},
      {"REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Q", ActionLog::kRegistryKey, false},
      {"REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q\tV", ActionLog::kRegistryValue, false},
  };
  // Holds the addresses of the table's rows rather than names: two lines that led to one row would
  // leave the set smaller than the list of samples.
  std::set<const ActionLog::RecordKind *> seen;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    const ActionLog::RecordKind *kind = ActionLog::findRecordKind(row.line);
    // An assertion and not an expectation, because the checks below read through the pointer.
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->name, row.kind);
    EXPECT_EQ(kind->keptByBackup, row.kept);
    // A kind without a confinement rule would have nothing to decide whether its records may be
    // replayed.
    EXPECT_NE(kind->confine, nullptr);
    seen.insert(kind);
  }
  EXPECT_EQ(seen.size(), std::size(rows)) << "each kind has a row of its own";
  EXPECT_EQ(seen.size(), static_cast<size_t>(ActionLog::Kind::kCount)) << "every kind of the table has a row here";
  // Lines of the log that are no change to undo, and a word no kind has, must give null instead of
  // the nearest row. Callers such as the replay of a whole log below depend on this to skip them.
  for (const char *line : {"NUMVARS\t2", "VAR\tA\t1", "C:\\App\\install.xml", "OTHER\tx"})
    EXPECT_EQ(ActionLog::findRecordKind(line), nullptr) << line;
}

// A line is taken by the kind whose name its first field is: a name that began another's would
// make the table's order decide between them.
TEST(RecordKinds, NoKindsNameIsAPrefixOfAnothers) {
  int count = 0;
  const ActionLog::RecordKind *kinds = ActionLog::recordKinds(count);
  // The loops below index the table up to count, so a table whose length differs from the
  // enumeration stops the test here.
  ASSERT_EQ(count, static_cast<int>(ActionLog::Kind::kCount));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(kinds[i].name);
    // The rows stand in the order of the enumeration, so the value of a Kind is also the index of
    // its row. A kind inserted in only one of the two places shifts the rows behind it and is
    // caught here.
    EXPECT_EQ(static_cast<int>(kinds[i].kind), i);
    EXPECT_STREQ(kinds[i].name, ActionLog::kindName(kinds[i].kind)) << "the row and its typed record name one kind";
    // Both orders of each pair are tried, since being a prefix works one way only; a name is not
    // compared with itself, as it would begin itself.
    for (int j = 0; j < count; ++j)
      if (i != j) {
        // With a start of 0, rfind can match at position 0 alone, which makes it a test for a
        // prefix. "TEMPFILE" holds "FILE" at position 4, yet the search gives npos, so that pair
        // passes.
        EXPECT_NE(std::string(kinds[j].name).rfind(kinds[i].name, 0), 0u)
            << kinds[i].name << " begins " << kinds[j].name;
      }
  }
}

// Each typed record composes the line the stored logs hold, byte for byte, and parses it back.
template <typename Record> std::string composedLine(const Record &record) {
  // The record's compose writes only what follows the kind's name. It returns false for a record
  // that cannot be written as one line, and the marker returned then can be compared like any
  // other text.
  std::string text;
  if (!record.compose(text))
    return "<refused>";
  // The name comes from the record's static kKind, so FileRecord{false, "C:\App\a.txt"} yields
  // "CREATE", a TAB and the path from compose, and "FILE" with its TAB is put in front here.
  return std::string(ActionLog::kindName(Record::kKind)) + "\t" + text;
}

// Composes, parses and composes again, so that two strings are compared and the record types need
// no comparison of their own. A field that parse drops or cuts shows as a different second line. A
// refused record has no line to parse and ends as "<unparsed>".
template <typename Record> std::string roundTrip(const Record &record) {
  std::string line = composedLine(record);
  Record parsed;
  if (line == "<refused>" || !Record::parse(line.c_str(), parsed))
    return "<unparsed>";
  return composedLine(parsed);
}

// The result for one record with its type left behind: records of different types become plain
// strings and a Kind, which lets a single array and a single loop hold them all.
struct TypedRow {
  const char *name;
  ActionLog::Kind kind;
  std::string line;       // as composed
  std::string parsedBack; // composed again from what parse took of the line
  std::string expected;
};

// The record's type is deduced from the argument, and its kKind gives the kind, so a row of the
// table cannot be labelled with a kind other than that of its record.
template <typename Record> TypedRow row(const char *name, const Record &record, const char *expected) {
  return {name, Record::kKind, composedLine(record), roundTrip(record), expected};
}

TEST(RecordKinds, EachTypedRecordComposesItsLineAndParsesItBack) {
  using namespace ActionLog;
  RegistryValueRecord kept;
  kept.root = "HKEY_CURRENT_USER";
  kept.path = "Software\\Q";
  kept.name = "V";
  // The two flags are independent: named says that the line has a field for the name, existed that
  // an old type and old data follow it.
  kept.named = kept.existed = true;
  kept.oldType = 1;
  kept.oldData = "6f6c6400";
  // Neither flag is set here, so the line must end after the key's path, with no empty field
  // behind it.
  RegistryValueRecord unnamed;
  unnamed.root = "HKEY_CURRENT_USER";
  unnamed.path = "Software\\Q";
  // The removal journal's form for a default value it saves: an empty name between its TABs.
  RegistryValueRecord keptDefault = kept;
  // The copy still has named set, so the cleared name is written as an empty field: the path is
  // followed by two TABs and then the type. Without that field the type would stand where a reader
  // expects the name.
  keptDefault.name.clear();
  // The rows also fix which fields may hold a TAB. The last one may, as the added entry and the
  // INI value do, because it runs to the end of the line; a TAB in an earlier field, or a line end
  // in the rows that have one, must refuse the record. The last flag of EnvironmentRecord decides
  // whether an empty value still leaves its TAB: "QUIRN" with false ends at the name, with true it
  // ends in a TAB.
  const TypedRow rows[] = {
      row("modification", ModifyFileRecord{"ADDAFTER", "C:\\App\\t.txt", "C:\\App\\s.txt"},
          "MODIFYFILE\tADDAFTER\tC:\\App\\t.txt\tC:\\App\\s.txt"),
      row("modification without its source", ModifyFileRecord{}, "MODIFYFILE\t"),
      row("folder", DirectoryRecord{2, "C:\\App\\sub\\"}, "DIR\t2\tC:\\App\\sub\\"),
      row("removed folder", RemovedDirectoryRecord{"C:\\App\\cache"}, "RMDIR\tC:\\App\\cache"),
      row("new file", FileRecord{false, "C:\\App\\a.txt"}, "FILE\tCREATE\tC:\\App\\a.txt"),
      row("replaced file", FileRecord{true, "C:\\App\\a.txt"}, "FILE\tOVER\tC:\\App\\a.txt"),
      row("working file", WorkingFileRecord{"C:\\App\\a.txt.~qi1-1"}, "TEMPFILE\tC:\\App\\a.txt.~qi1-1"),
      row("variable made", EnvironmentRecord{"CREATE", "QUIRN", "", false}, "ENV\tCREATE\tQUIRN"),
      row("variable replaced, its old value empty", EnvironmentRecord{"REPLACE=1", "QUIRN", "", true},
          "ENV\tREPLACE=1\tQUIRN\t"),
      row("entry added with a TAB", EnvironmentRecord{"APPEND", "PATH", ";C:\\a\tb", true},
          "ENV\tAPPEND\tPATH\t;C:\\a\tb"),
      row("variable unchanged", EnvironmentRecord{"NONE", "", "", false}, "ENV\tNONE"),
      row("INI key", IniRecord{"REPLACE", "C:\\App\\a.ini", "S", "K", "old\tvalue"},
          "INI\tREPLACE\tC:\\App\\a.ini\tS\tK\told\tvalue"),
      row("INI unchanged", IniRecord{"NONE", "", "", "", ""}, "INI\tNONE"),
      row("link", ShortcutRecord{false, "C:\\Links\\a.lnk"}, "SHORTCUT\tCREATE\tC:\\Links\\a.lnk"),
      row("link over a file", ShortcutRecord{true, "C:\\Links\\a.lnk"}, "SHORTCUT\tOVER\tC:\\Links\\a.lnk"),
      row("firewall program", FirewallRecord::application("C:\\App\\a.exe"), "FIREWALL\tAPP\tC:\\App\\a.exe"),
      row("firewall port", FirewallRecord::port(80, "TCP;UDP", "Web"), "FIREWALL\tPORT\t80\tTCP;UDP\tWeb"),
      row("firewall exception back", FirewallRecord::addBack(FirewallRecord::application("C:\\a.exe")),
          "FIREWALL\tADDBACK\tAPP\tC:\\a.exe"),
      row("registry key", RegistryKeyRecord{1, "HKEY_CURRENT_USER", "Software\\Q"},
          "REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Q"),
      row("registry value that was there", kept, "REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q\tV\t1\t6f6c6400"),
      row("registry default value", unnamed, "REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q"),
      row("registry default value that was there", keptDefault,
          "REGVAL\tHKEY_CURRENT_USER\tSoftware\\Q\t\t1\t6f6c6400"),
      // A field that would split the line: the record is refused whole.
      row("path with a TAB", FileRecord{false, "C:\\App\\a\tb.txt"}, "<refused>"),
      row("link with a line end", ShortcutRecord{false, "C:\\l.lnk\r\nFILE\tCREATE\tC:\\x"}, "<refused>"),
      row("INI value with a line end", IniRecord{"CREATE", "C:\\a.ini", "S", "K", "v\nDIR\t9\tC:\\"}, "<refused>"),
      row("variable name with a TAB", EnvironmentRecord{"CREATE", "A\tB", "", false}, "<refused>"),
      row("firewall rule with a line end", FirewallRecord::port(7, "TCP", "line\nbreak"), "<refused>"),
  };
  // Gathers the kinds met in the rows, so that a new kind without a typed record in this test is
  // noticed at the end.
  std::set<ActionLog::Kind> kinds;
  for (const TypedRow &typed : rows) {
    SCOPED_TRACE(typed.name);
    kinds.insert(typed.kind);
    EXPECT_EQ(typed.line, typed.expected);
    // A refused row has "<refused>" as its line and "<unparsed>" as its way back, so the two would
    // differ by design; only its refusal is checked.
    if (typed.expected != "<refused>") {
      // Compares with the composed line, not with the expected text: a wrong compose is reported
      // above, and this line speaks of parse alone.
      EXPECT_EQ(typed.parsedBack, typed.line);
      EXPECT_NE(ActionLog::findRecordKind(typed.line.c_str()), nullptr) << "the table reads the line";
    }
  }
  EXPECT_EQ(kinds.size(), static_cast<size_t>(ActionLog::Kind::kCount)) << "every kind has its rows here";
}

// A firewall record names its exception, the one an ADDBACK adds back among them, as the replay
// and the confinement read it.
TEST(RecordKinds, FirewallRecordNamesItsException) {
  using ActionLog::FirewallRecord;
  // The expected parts of the exception. A program's exception fills only program, a port's only
  // port, protocols and name, and a row with named false expects each part to be as a new
  // Exception has it.
  struct Row {
    const char *line;
    bool addsBack;
    bool named;
    bool application;
    const char *program;
    int port;
    const char *protocols;
    const char *name;
  } rows[] = {
      {"FIREWALL\tAPP\tC:\\App\\a.exe", false, true, true, "C:\\App\\a.exe", 0, "", ""},
      {"FIREWALL\tPORT\t80\tTCP;UDP\tWeb rule", false, true, false, "", 80, "TCP;UDP", "Web rule"},
      {"FIREWALL\tADDBACK\tAPP\tC:\\a.exe", true, true, true, "C:\\a.exe", 0, "", ""},
      {"FIREWALL\tADDBACK\t\tPORT\t7\tUDP\tEcho", true, true, false, "", 7, "UDP", "Echo"}, // a run of TABs
      {"FIREWALL\tAPP", false, false, false, "", 0, "", ""},
      {"FIREWALL\tPORT\t80\tTCP", false, false, false, "", 0, "", ""},
      {"FIREWALL\tADDBACKAPP\tC:\\a.exe", false, false, false, "", 0, "", ""}, // no separator
      {"FIREWALL\tRULE\tx", false, false, false, "", 0, "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    FirewallRecord record;
    // Parsing must succeed even for the malformed rows, such as "FIREWALL\tAPP" without a program.
    // Whether the record names a usable exception is the answer of exception(), not of parse.
    ASSERT_TRUE(FirewallRecord::parse(row.line, record));
    EXPECT_EQ(record.addsBack(), row.addsBack);
    // Made anew for each row, so no part can be carried over from the row before.
    FirewallRecord::Exception exception;
    // The parts are compared after a false answer as well. "FIREWALL\tPORT\t80\tTCP" lacks its
    // name, and the port must then still be 0: a record read halfway leaves nothing of itself
    // behind.
    ASSERT_EQ(record.exception(exception), row.named);
    EXPECT_EQ(exception.application, row.application);
    EXPECT_EQ(exception.program, row.program);
    EXPECT_EQ(exception.port, row.port);
    EXPECT_EQ(exception.protocols, row.protocols);
    EXPECT_EQ(exception.name, row.name);
  }
}

// An INI record is read in one place, for its undo and its confinement alike: the value is the rest
// of the line, TABs and all, and a field the line lacks is empty.
TEST(RecordKinds, IniRecordIsReadTheSameForItsUndoAndItsConfinement) {
  // Separators are read in two ways, which the rows keep apart. Between the leading fields a run
  // of TABs counts as one, so "INI\t\tCREATESECTION\t\t" has no empty fields. After the key just
  // one TAB is taken, so "K\t\tafter a TAB" gives a value that begins with a TAB.
  struct Row {
    const char *line;
    const char *word, *file, *section, *key, *value;
  } rows[] = {
      {"INI\tREPLACE\tC:\\App\\a.ini\tS\tK\told", "REPLACE", "C:\\App\\a.ini", "S", "K", "old"},
      {"INI\tREPLACE\tC:\\App\\a.ini\tS\tK\t\tafter a TAB", "REPLACE", "C:\\App\\a.ini", "S", "K", "\tafter a TAB"},
      {"INI\tCREATE\tC:\\App\\a.ini\tS\tK\t", "CREATE", "C:\\App\\a.ini", "S", "K", ""},
      {"INI\t\tCREATESECTION\t\tC:\\App\\a.ini\tS\tK\tv", "CREATESECTION", "C:\\App\\a.ini", "S", "K", "v"},
      {"INI\tCREATE\tC:\\App\\a.ini", "CREATE", "C:\\App\\a.ini", "", "", ""},
      {"INI\tNONE", "NONE", "", "", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    ActionLog::IniRecord record;
    // A line that stops early is still a record: with "INI\tNONE" parse succeeds and the four
    // other fields are empty.
    ASSERT_TRUE(ActionLog::IniRecord::parse(row.line, record));
    EXPECT_EQ(record.word, row.word);
    EXPECT_EQ(record.file, row.file);
    EXPECT_EQ(record.section, row.section);
    EXPECT_EQ(record.key, row.key);
    EXPECT_EQ(record.value, row.value);
  }
  ActionLog::IniRecord record;
  // "INIFILE" begins with the letters of "INI" but has no TAB behind them, so the name must be
  // compared as a whole field.
  EXPECT_FALSE(ActionLog::IniRecord::parse("INIFILE\tCREATE\tC:\\App\\a.ini\tS\tK\tv", record)) << "another kind";
}

// The confinement of a product installed in C:\QuirnConfined\App whose actions change an INI file,
// a text file and a registry value outside its folders and three environment variables.
ReplayConfinement confined() {
  ReplayConfinement confinement;
  confinement.addFolder("C:\\QuirnConfined\\App");
  // A folder two levels below Program Files. It lets the DIR rows tell a parent the run may have
  // made, QuirnVendor, from a shared one that must stay out of reach.
  confinement.addFolder("C:\\Program Files\\QuirnVendor\\App");
  confinement.addKey("HKEY_CURRENT_USER", "Software\\QuirnConfined");
  // The registry's counterpart of the folder above: QuirnVendorKeys is a parent the run may have
  // made, Software is shared.
  confinement.addKey("HKEY_CURRENT_USER", "Software\\QuirnVendorKeys\\Product");
  confinement.addFile("C:\\QuirnConfined\\Conf\\app.ini");
  confinement.addFile("C:\\QuirnConfined\\Conf\\hosts.txt");
  // Only the one value is named, not its key. Run belongs to the whole machine, so neither another
  // value in it nor a REGKEY record for the key itself may be admitted.
  confinement.addValue("HKEY_LOCAL_MACHINE", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "QuirnApp");
  confinement.addVariable("QUIRN_HOME", "Replace", "C:\\QuirnConfined\\App");
  // The entry is given bare, while the records hold it with the separator it was joined by:
  // ";C:\QuirnConfined\App\bin" when appended and "C:\QuirnConfined\App\bin;" when added in front.
  // Both must be recognised as this entry.
  confinement.addVariable("Path", "Append", "C:\\QuirnConfined\\App\\bin");
  // Here the description itself has a separator at both ends, and the record with one only at the
  // end must still match it.
  confinement.addVariable("QUIRN_LIST", "Insert", ";C:\\QuirnConfined\\App\\lib;");
  // Stands in for the question to the system, so the results do not depend on the variables of the
  // machine that runs the test. Only QUIRN_HOME exists, whatever its case.
  confinement.variableExists = [](const char *name) { return _stricmp(name, "QUIRN_HOME") == 0; };
  return confinement;
}

TEST(RecordKinds, EachKindIsConfinedToWhatTheDescriptionChanges) {
  // In DIR and REGKEY records the number counts levels upwards from the path.
  // "DIR\t2\tC:\QuirnConfined\App\" covers App and QuirnConfined and is admitted, while 3 would
  // reach the drive. In the same way 2 from Software\QuirnVendorKeys\Product ends at
  // QuirnVendorKeys and 3 at Software. Rows with ".." check that a path is judged by where it
  // leads, not by the folder it begins with.
  struct Row {
    const char *record;
    bool admitted;
  } rows[] = {
      {"FILE\tCREATE\tC:\\QuirnConfined\\App\\a.txt", true},
      {"FILE\tCREATE\tC:\\QuirnConfined\\Other\\a.txt", false},
      {"FILE\tCREATE\tC:\\QuirnConfined\\Conf\\app.ini", true}, // made by the INI action
      {"TEMPFILE\tC:\\QuirnConfined\\App\\a.txt.~qi12-3", true},
      {"TEMPFILE\tC:\\QuirnConfined\\Other\\victim.txt", false},
      {"TEMPFILE\tC:\\QuirnConfined\\App\\..\\Other\\victim.txt", false},
      {"TEMPFILE\tC:\\QuirnConfined\\Conf\\app.ini.~qi12-3", true}, // beside a named file
      {"TEMPFILE\tC:\\QuirnConfined\\Conf\\app.ini.~qi12-3.exe", false},
      {"TEMPFILE\tC:\\QuirnConfined\\Conf\\other.ini.~qi12-3", false},
      // A staging folder inside a folder of the installation, and the working files in it.
      {"DIR\t1\tC:\\QuirnConfined\\App\\data\\.~qi12-3\\", true},
      {"TEMPFILE\tC:\\QuirnConfined\\App\\data\\.~qi12-3\\a.txt.~qi12-4", true},
      {"DIR\t1\tC:\\QuirnConfined\\Other\\.~qi12-3\\", false},
      {"TEMPFILE\tC:\\QuirnConfined\\Other\\.~qi12-3\\a.txt.~qi12-4", false},
      {"TEMPFILE\tC:\\QuirnConfined\\Conf\\.~qi12-3\\app.ini.~qi12-4", false}, // not beside the named file
      {"RMDIR\tC:\\QuirnConfined\\App\\cache", true},
      {"RMDIR\tC:\\QuirnConfined\\Other", false},
      {"RMDIR\tC:\\QuirnConfined\\App\\..\\Other", false},
      {"INI\tREPLACE\tC:\\QuirnConfined\\Conf\\app.ini\tS\tK\told", true},
      {"INI\tCREATE\tC:\\QuirnConfined\\Conf\\other.ini\tS\tK\tv", false},
      {"INI\tCREATESECTION\tC:\\QuirnConfined\\Conf\\app.ini\tS\tK\tv", true},
      {"INI\tCREATESECTION\tC:\\QuirnConfined\\Conf\\other.ini\tS\tK\tv", false},
      {"MODIFYFILE\tADDAFTER\tC:\\QuirnConfined\\Conf\\hosts.txt\tC:\\QuirnConfined\\App\\add.txt", true},
      {"MODIFYFILE\tADDAFTER\tC:\\windows\\system32\\drivers\\etc\\hosts\tC:\\QuirnConfined\\App\\add.txt", false},
      {"REGVAL\tHKEY_CURRENT_USER\tSoftware\\QuirnConfined\tV", true},
      {"REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tQuirnApp", true},
      {"REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOtherApp", false},
      {"REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tQuirnApp\t1\t00", true},
      {"REGKEY\t1\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {"REGKEY\t2\tHKEY_CURRENT_USER\tSoftware\\QuirnVendorKeys\\Product", true},  // the parent the run made
      {"REGKEY\t3\tHKEY_CURRENT_USER\tSoftware\\QuirnVendorKeys\\Product", false}, // up to Software
      {"REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\QuirnVendorKeys", false},          // not the product's key
      {"ENV\tREPLACE\tQUIRN_HOME\tC:\\old", true},
      {"ENV\tREPLACE\tQUIRN_LIST\tC:\\old", false},      // no Replace names it
      {"ENV\tREPLACE\tCOR_PROFILER_PATH\tx.dll", false}, // named by no action
      {"ENV\tCREATE\tQUIRN_HOME", true},
      {"ENV\tCREATE\tPath", false},
      {"ENV\tAPPEND\tPath\t;C:\\QuirnConfined\\App\\bin", true},
      {"ENV\tADD\tPATH\tC:\\QuirnConfined\\App\\bin;", true},
      {"ENV\tADD\tPath\tC:\\windows\\system32", false},
      {"ENV\tAPPEND\tPath\t;C:\\QuirnConfined\\App\\bin;C:\\windows", false},
      {"ENV\tINSERT\tQUIRN_LIST\tC:\\QuirnConfined\\App\\lib;", true},
      {"ENV\tNONE", true},
      {"SHORTCUT\tCREATE\tC:\\QuirnConfined\\App\\App.lnk", true},
      {"SHORTCUT\tOVER\tC:\\Windows\\App.lnk", false},
      {"FIREWALL\tAPP\tC:\\QuirnConfined\\App\\server.exe", true},
      {"FIREWALL\tAPP\tC:\\Windows\\system32\\svchost.exe", false},
      {"FIREWALL\tPORT\t80\tTCP\tWeb", true},
      {"FIREWALL\tADDBACK\tAPP\tC:\\QuirnConfined\\App\\server.exe", false}, // only a journal's replay
      {"DIR\t1\tC:\\QuirnConfined\\App\\", true},
      {"DIR\t2\tC:\\QuirnConfined\\App\\", true},  // the parent the run made for the folder
      {"DIR\t3\tC:\\QuirnConfined\\App\\", false}, // up to the drive
      {"DIR\t2\tC:\\QuirnOther\\App\\", false},    // not the installation's folder
      {"DIR\t2\tC:\\Program Files\\QuirnVendor\\App\\", true},
      {"DIR\t3\tC:\\Program Files\\QuirnVendor\\App\\", false}, // up to Program Files
      {"NUMVARS\t1", true},
  };
  ReplayConfinement confinement = confined();
  std::set<const ActionLog::RecordKind *> admitted, refused;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.record);
    // A null result means that the record is admitted; otherwise it is the reason, which the
    // message shows when the row expected something else.
    const char *why = confinement.refusal(row.record);
    EXPECT_EQ(why == nullptr, row.admitted) << (why ? why : "admitted");
    // "NUMVARS\t1" is of no kind: it is admitted but enters neither set, as there is no rule of a
    // kind it could stand for.
    if (const ActionLog::RecordKind *kind = ActionLog::findRecordKind(row.record))
      (row.admitted ? admitted : refused).insert(kind);
  }
  // A kind's rule is held here: each kind has a row that it admits and one that it refuses.
  int count = 0;
  // The sets hold pointers that findRecordKind returned and are searched with the addresses of
  // these rows. That works because both functions hand out rows of the same table.
  const ActionLog::RecordKind *kinds = ActionLog::recordKinds(count);
  for (int i = 0; i < count; ++i) {
    // Both sides are required for each kind. A rule that admitted everything, or one that refused
    // everything, would otherwise pass with rows of one sort.
    EXPECT_TRUE(admitted.count(&kinds[i])) << "no admitted row of " << kinds[i].name;
    EXPECT_TRUE(refused.count(&kinds[i])) << "no refused row of " << kinds[i].name;
  }
}

// docs/ARCHITECTURE.md has a row for every kind of the table, with its phase and whether the
// backup keeps its file as the table has them.
TEST(RecordKinds, EachKindHasItsRowInTheArchitecture) {
  const std::string doc = readWholeFile(testsupport::windowsPath(QUIRN_SOURCE_DIR "/docs/ARCHITECTURE.md"));
  // An unreadable or empty document is reported once here, not as a lost row for each kind.
  ASSERT_FALSE(doc.empty());
  int count = 0;
  const ActionLog::RecordKind *kinds = ActionLog::recordKinds(count);
  for (int i = 0; i < count; ++i) {
    const ActionLog::RecordKind &kind = kinds[i];
    SCOPED_TRACE(kind.name);
    // The leading newline ties the match to the start of a line, and the backticks close the name,
    // so a mention of the kind in running text is not taken for its row.
    const std::string start = std::string("\n| `") + kind.name + "` | ";
    size_t at = doc.find(start);
    ASSERT_NE(at, std::string::npos) << "no row of the kind";
    // Position at is that of the newline before the row, so the row begins at at + 1. With
    // newlines at 100 and 150 the line is the 49 characters from 101. When no newline follows, the
    // length becomes very large and substr stops at the end of the document.
    std::string line = doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
    std::vector<std::string> columns;
    // Starts behind the first bar and cuts at each " | ". The last cell ends in " |" without a
    // space after it, so it is not collected: a row of five cells gives four columns, with the
    // phase in columns[1].
    for (size_t from = 1, bar; (bar = line.find(" | ", from)) != std::string::npos; from = bar + 3)
      columns.push_back(line.substr(from, bar - from));
    ASSERT_GE(columns.size(), 4u) << line;
    // Phases other than the two named here are documented as "records".
    const char *phase = kind.phase == ActionLog::Phase::kTextModifications ? "text modifications"
                        : kind.phase == ActionLog::Phase::kRemovedFolders  ? "removed folders"
                                                                           : "records";
    // Only the beginning of the cell is compared, so the document may add words after the phase.
    EXPECT_EQ(columns[1].rfind(phase, 0), 0u) << line;
    // Takes what follows the last " | ", which is the cell the loop left out, together with its
    // closing bar.
    EXPECT_EQ(line.substr(line.rfind(" | ") + 3), kind.keptByBackup ? "yes |" : "no |") << line;
  }
}

TEST(RecordKinds, ReplaceThatWouldCreateItsVariableIsRefused) {
  ReplayConfinement confinement = confined();
  // Replaces the stub of confined(), in which QUIRN_HOME exists. The record used below is admitted
  // by the table above, so the variable's absence is the only thing that can refuse it here.
  confinement.variableExists = [](const char *) { return false; };
  const char *why = confinement.refusal("ENV\tREPLACE\tQUIRN_HOME\tC:\\old");
  // The reason is turned into a std::string next, which must not be done with a null pointer.
  ASSERT_NE(why, nullptr);
  // The wording is checked so that a refusal on other grounds, such as a variable no action names,
  // does not pass for this one.
  EXPECT_NE(std::string(why).find("not there"), std::string::npos) << why;
}

// The roots come from the description's actions, with the variables substituted.
TEST(RecordKinds, CollectTakesTheFilesValuesAndVariablesOfTheActions) {
  uninstalltest::RecordingInstaller installer;
  // Each action names something of its own, mostly outside the FileSet's folder, so a record
  // admitted below can be traced to one action. Three of the paths have two backslashes before the
  // file name, while the records have one; the two spellings must be taken for the same file.
  dialogtest::parse(installer,
                    "<QuirnGroupInstallation><FileSet Name=\"P\"><FN Dest=\"C:\\QuirnCollect\\App\">a</FN></FileSet>"
                    "<IniFiles><Add FileName=\"C:\\QuirnCollect\\Conf\\\\app.ini\" Section=\"S\" Key=\"K\">v</Add>"
                    "</IniFiles><ModifyFiles><File Path=\"C:\\QuirnCollect\\Conf\\hosts.txt\" Command=\"AddAfter\">"
                    "C:\\QuirnCollect\\App\\add.txt</File></ModifyFiles>"
                    "<Environment><Append VarName=\"Path\" IsPath=\"1\">C:\\QuirnCollect\\App\\bin</Append>"
                    "<Replace VarName=\"QUIRN_COLLECT\">x</Replace></Environment>"
                    "<Registry><AddValue Place=\"HKEY_LOCAL_MACHINE\" "
                    "Path=\"Software\\Microsoft\\Windows\\CurrentVersion\\Run\" Value=\"QuirnCollect\">x</AddValue>"
                    "</Registry><PostInstall><RemoveFile>C:\\QuirnCollect\\Old\\\\old.txt</RemoveFile>"
                    "<RemoveDir>C:\\QuirnCollect\\Cache</RemoveDir></PostInstall>"
                    "<Firewall><Application Target=\"C:\\QuirnTools\\\\server.exe\">Server</Application></Firewall>"
                    "</QuirnGroupInstallation>");
  ReplayConfinement confinement;
  // Lets the REPLACE record of QUIRN_COLLECT be judged by the description alone. No such variable
  // needs to exist on the machine.
  confinement.variableExists = [](const char *) { return true; };
  confinement.collect(installer);
  // The records differ from the description where real ones may: PATH is written in another case
  // than Path, and its entry has a separator in front. RemoveDir lends its whole tree, so a file
  // two levels below Cache is admitted.
  for (const char *admitted :
       {"INI\tREPLACE\tC:\\QuirnCollect\\Conf\\app.ini\tS\tK\told",
        "MODIFYFILE\tADDAFTER\tC:\\QuirnCollect\\Conf\\hosts.txt\tC:\\QuirnCollect\\App\\add.txt",
        "ENV\tAPPEND\tPATH\t;C:\\QuirnCollect\\App\\bin", "ENV\tREPLACE\tQUIRN_COLLECT\told",
        "REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tQuirnCollect",
        "FILE\tOVER\tC:\\QuirnCollect\\Old\\old.txt", "FILE\tOVER\tC:\\QuirnCollect\\Cache\\a\\b.txt",
        "RMDIR\tC:\\QuirnCollect\\Cache\\a",
        // An exception for a program outside the product's folders that the description names.
        "FIREWALL\tAPP\tC:\\QuirnTools\\server.exe"})
    EXPECT_EQ(confinement.refusal(admitted), nullptr) << admitted;
  // Each refused record lies close to an admitted one: another file in the same folder, another
  // value of the same key, another entry of the same variable. RemoveFile lends its one file only,
  // so removing the folder Old is refused.
  for (const char *refused : {"INI\tREPLACE\tC:\\QuirnCollect\\Conf\\other.ini\tS\tK\told",
                              "ENV\tADD\tPath\tC:\\windows", "ENV\tREPLACE\tQUIRN_OTHER\told",
                              "REGVAL\tHKEY_LOCAL_MACHINE\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tOther",
                              "FILE\tOVER\tC:\\QuirnCollect\\Old\\other.txt", "RMDIR\tC:\\QuirnCollect\\Old",
                              "FIREWALL\tAPP\tC:\\QuirnTools\\other.exe"})
    EXPECT_NE(confinement.refusal(refused), nullptr) << refused;
}

// Each RunFiles kind lends the confinement what its row names, and nothing else: a child of each,
// in a RunFiles element, and a record of what it would change, admitted or refused. A kind without
// a row here fails.
TEST(RecordKinds, EachRunFilesKindLendsTheConfinementWhatItsRowNames) {
  // Kinds that open or run a file, or change its owner, lend nothing, although they name a path: a
  // record that replaces that very file is refused. Kinds that write or remove lend their target.
  // For CopyFile this is Dest with the source's name, Copies\source.txt, and not the source.
  const struct Row {
    const char *kind;
    const char *child;
    const char *record;
    bool admitted;
  } rows[] = {
      {"OpenDocument", "<OpenDocument>C:\\QuirnKinds\\doc.txt</OpenDocument>", "FILE\tOVER\tC:\\QuirnKinds\\doc.txt",
       false},
      {"OpenURL", "<OpenURL>C:\\QuirnKinds\\page.htm</OpenURL>", "FILE\tOVER\tC:\\QuirnKinds\\page.htm", false},
      {"RunProgram", "<RunProgram>C:\\QuirnKinds\\setup.exe</RunProgram>", "FILE\tOVER\tC:\\QuirnKinds\\setup.exe",
       false},
      {"RunProgramEx", "<RunProgramEx><FileName>C:\\QuirnKinds\\setup.exe</FileName></RunProgramEx>",
       "FILE\tOVER\tC:\\QuirnKinds\\setup.exe", false},
      {"CopyFile", "<CopyFile Dest=\"C:\\QuirnKinds\\Copies\">C:\\QuirnKinds\\source.txt</CopyFile>",
       "FILE\tCREATE\tC:\\QuirnKinds\\Copies\\source.txt", true},
      {"Registry",
       "<Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"Software\\QuirnKinds\" Value=\"V\">x</AddValue>"
       "</Registry>",
       "REGVAL\tHKEY_CURRENT_USER\tSoftware\\QuirnKinds\tV", true},
      {"RemoveFile", "<RemoveFile>C:\\QuirnKinds\\\\old.txt</RemoveFile>", "FILE\tOVER\tC:\\QuirnKinds\\old.txt", true},
      {"RemoveDir", "<RemoveDir>C:\\QuirnKinds\\Cache</RemoveDir>", "RMDIR\tC:\\QuirnKinds\\Cache\\a", true},
      {"CreateFile", "<CreateFile Dest=\"C:\\QuirnKinds\\Made\">made.txt</CreateFile>",
       "FILE\tCREATE\tC:\\QuirnKinds\\Made\\made.txt", true},
      {"ChangeOwner", "<ChangeOwner>C:\\QuirnKinds\\owned.txt</ChangeOwner>", "FILE\tOVER\tC:\\QuirnKinds\\owned.txt",
       false},
  };
  // Walks the product's own list of kinds, not the rows here, which is how a newly added kind is
  // found. Exactly one row is required, so a kind entered twice is reported too.
  for (const RunFileKindRow &kind : kRunFileKindRows) {
    int count = 0;
    for (const Row &row : rows)
      count += strcmp(row.kind, kind.name) == 0 ? 1 : 0;
    EXPECT_EQ(count, 1) << kind.name << " has no row or more than one";
  }
  for (const Row &row : rows) {
    SCOPED_TRACE(row.kind);
    // A new installer and a new confinement for each row: what one child lends must not admit the
    // record of the next.
    uninstalltest::RecordingInstaller installer;
    dialogtest::parse(installer, std::string("<QuirnGroupInstallation><PostInstall>") + row.child +
                                     "</PostInstall></QuirnGroupInstallation>");
    ReplayConfinement confinement;
    confinement.variableExists = [](const char *) { return true; };
    confinement.collect(installer);
    EXPECT_EQ(confinement.refusal(row.record) == nullptr, row.admitted) << row.record;
    // The file lies in the folder QuirnKinds, where the children's paths are. It stays refused for
    // each kind, so naming a path must not open the folder around it.
    EXPECT_NE(confinement.refusal("FILE\tOVER\tC:\\QuirnKinds\\other.txt"), nullptr)
        << "a file that the child does not name";
  }
}

// Every record that the installation's steps write for a description with every kind of change is
// admitted by the confinement of its uninstallation, which plans the same description again
// when the conditions no longer hold and without the variable that only the installation had:
// only the records of the texts that name that variable are refused. A kind of planned change
// that the confinement is not fed with has its records refused here.
TEST(RecordKinds, EveryPlannedChangeIsAdmittedByTheUninstallationsConfinement) {
  ScratchFolder folder;
  const std::string app = folder.file("app");
  const std::string only = folder.file("QuirnInstallOnly");
  // The order matters: CreateDirectoryA makes one level only, so app must be there before
  // app\conf.
  for (const std::string &made : {app, app + "\\conf", only})
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr)) << made;
  ASSERT_TRUE(writeWholeFile(app + "\\conf\\app.ini", "[S]\r\nK=old\r\n"));
  // The same file in two places: one the uninstallation can still name, and one under the folder
  // that only the installation's variable leads to.
  for (const std::string &target : {app + "\\conf\\hosts.txt", only + "\\hosts.txt"})
    ASSERT_TRUE(writeWholeFile(target, "A\r\nB\r\n"));
  ASSERT_TRUE(writeWholeFile(app + "\\add.txt", "1\nB\n1\nX\n")); // after the line "B", the line "X"
  // The process id keeps the keys of one run apart from those of another.
  const std::string keyRoot = "Software\\QuirnTests\\Confined\\" + std::to_string(GetCurrentProcessId());
  const char *const kVariables[] = {"QUIRN_CONFINED_HOME", "QUIRN_CONFINED_LIST"};
  // A value left by an interrupted run would change what the plan finds, so the test starts
  // without the variables.
  for (const char *variable : kVariables)
    deleteSystemEnvironmentValue(variable);
  // Both sides read the same description and differ in two variables only. AT_INSTALL turns the
  // conditions over, and ONLY is not set for the uninstallation, so texts that use it no longer
  // lead to QuirnInstallOnly. This is what splits the records into admitted and refused ones.
  auto describe = [&](Installer &installer, bool installing) {
    dialogtest::parse(installer, testsupport::kConfinedProduct);
    installer.setVariable("ROOT", folder.path().c_str());
    installer.setVariable("APP", app.c_str());
    installer.setVariable("KEYS", keyRoot.c_str());
    installer.setVariable("AT_INSTALL", installing ? "1" : "0");
    if (installing)
      installer.setVariable("ONLY", "QuirnInstallOnly");
  };

  std::string logPath = folder.file("install.log");
  {
    // The block ends the installation's side: its writer is closed and its objects are gone before
    // the log is read and the second plan is made.
    Wini wini(0, 0, 0);
    enginetest::RecordingLog log;
    wini.setLogConsole(&log, 0);
    describe(wini, true);
    // Open returns an error value, so false means that the log is open.
    ASSERT_FALSE(wini.actionLogWriter.Open(logPath.c_str(), 0));
    // With no prefix the lines begin with the kind's name, which findRecordKind and refusal need
    // in order to read them.
    wini.actionLogWriter.prefixFlags = 0;
    Journal journal(wini.actionLogWriter);
    // Every part of the plan by name: a new part does not build here until its step runs, and
    // the product must plan changes of it.
    const auto [environment, iniFiles, textModifications, shortcuts, firewall] =
        planChanges(wini, PlanMode::kInstallation);
    // An empty part would let its step succeed without writing a record, and the comparison at the
    // end would then rest on fewer changes than intended.
    EXPECT_FALSE(environment.empty());
    EXPECT_FALSE(iniFiles.empty());
    EXPECT_FALSE(textModifications.empty());
    EXPECT_FALSE(shortcuts.empty());
    EXPECT_FALSE(firewall.changes.empty());
    EXPECT_EQ(Wini::applyEnvironment(wini, journal, environment, noFrontEnd()), 0);
    EXPECT_EQ(Wini::applyIniFiles(wini, journal, iniFiles, noFrontEnd()), 0);
    EXPECT_EQ(Wini::applyModifyFiles(wini, journal, textModifications, noFrontEnd()), 0);
    EXPECT_EQ(Wini::createShortcuts(wini, journal, shortcuts, noFrontEnd()), 0);
    (void)Wini::applyFirewall(wini, journal, firewall, noFrontEnd()); // recorded before it is tried
    // The registry step is not one of the plan's parts: it reads its element from the description
    // directly, and negative one is passed to FindTag as for the same step further down.
    EXPECT_EQ(wini.applyRegistryAction(noFrontEnd(), wini.getDescription().FindTag("Registry", -1)), 0);
    (void)wini.actionLogWriter.Close(); // always no error
  }
  // The log is all that is needed from the installation. The keys and variables are removed here,
  // ahead of the assertions below, which could end the test early.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuirnTests\\Confined");
  for (const char *variable : kVariables)
    deleteSystemEnvironmentValue(variable);

  uninstalltest::RecordingInstaller uninstaller;
  describe(uninstaller, false);
  ReplayConfinement confinement;
  // The variables were just deleted, so a real lookup could refuse their REPLACE records for a
  // reason this test is not about.
  confinement.variableExists = [](const char *) { return true; };
  confinement.collect(uninstaller);
  std::set<std::string> admitted, refused;
  std::string records = readWholeFile(logPath);
  ASSERT_FALSE(records.empty());
  // Splits the log at CR LF and steps over both characters. A last line without them ends at the
  // size of the text, and start then becomes size + 2, which ends the loop.
  for (size_t start = 0, end; start < records.size(); start = end + 2) {
    end = records.find("\r\n", start);
    if (end == std::string::npos)
      end = records.size();
    const std::string line = records.substr(start, end - start);
    const ActionLog::RecordKind *kind = ActionLog::findRecordKind(line.c_str());
    // Lines that are not records of a change are passed over.
    if (!kind)
      continue;
    SCOPED_TRACE(line);
    // The folder's name in the line shows that its text was built with the variable ONLY. This
    // alone decides what is expected, so a refused record without the name and an admitted one
    // with it both fail.
    const bool unresolved = line.find("QuirnInstallOnly") != std::string::npos;
    const char *why = confinement.refusal(line.c_str());
    EXPECT_EQ(why != nullptr, unresolved) << (why ? why : "admitted");
    (why ? refused : admitted).insert(kind->name);
  }
  // Each kind of change is there, on both sides; a firewall that cannot be reached is asked for
  // no exception, and none is recorded.
  FirewallOperations firewall;
  // open returns an error, so no error means that the firewall can be reached. Its records are
  // demanded only then.
  const bool firewallReached = !firewall.open();
  // Every kind, but the copy's kinds of files and folders, which these actions write only beside their own.
  const std::set<std::string> copyKinds = {ActionLog::kDirectory, ActionLog::kRemovedDirectory, ActionLog::kFile,
                                           ActionLog::kWorkingFile};
  int count = 0;
  const ActionLog::RecordKind *kinds = ActionLog::recordKinds(count);
  for (int i = 0; i < count; ++i) {
    const char *kind = kinds[i].name;
    // The copy's kinds are left out because these steps are not bound to produce them on both
    // sides; the firewall is left out when it is out of reach.
    if (copyKinds.count(kind) || (strcmp(kind, "FIREWALL") == 0 && !firewallReached))
      continue;
    // Guards against a hollow pass: the loop above says nothing about a kind of which the log has
    // no record.
    EXPECT_TRUE(admitted.count(kind)) << "no admitted record of " << kind;
    EXPECT_TRUE(refused.count(kind)) << "no refused record of " << kind;
  }
}

// The action log's writes fail from the moment it is armed: each change of the row must then be
// left unmade, since its undo record could not be written first.
using wintest::FailingLog;

// Runs four steps, one after another, with the log unable to take their records. Each step must
// report an error, and the machine must be as it was; the second half matters most, since a change
// made without its record could not be undone.
TEST(RecordKinds, ChangeWhoseRecordCannotBeWrittenIsNotMade) {
  ScratchFolder folder;
  std::string ini = folder.file("app.ini");
  std::string menu = folder.file("menu");
  // Neither menu nor menu\sub exists, so the step would have to make folders before the link, and
  // those too need a record first.
  std::string link = menu + "\\sub\\App.lnk";
  ASSERT_TRUE(writeWholeFile(ini, "[S]\r\nK=old\r\n"));
  const char kVariable[] = "QUIRN_RECORD_FIRST";
  deleteSystemEnvironmentValue(kVariable);
  std::string key = "Software\\QuirnTests\\RecordFirst\\" + std::to_string(GetCurrentProcessId());
  Wini wini(0, 0, 0);
  enginetest::RecordingLog log;
  wini.setLogConsole(&log, 0);
  dialogtest::parse(wini, "<QuirnGroupInstallation><Environment><Replace VarName=\"" + std::string(kVariable) +
                              "\">new</Replace></Environment><IniFiles><Add FileName=\"" + ini +
                              "\" Section=\"S\" Key=\"K\">new</Add></IniFiles><Shortcuts><Add Type=\"URL\" Dest=\"" +
                              menu +
                              "\\sub\" Target=\"https://example.com\">App.lnk</Add></Shortcuts>"
                              "<AdditionalInstall><Registry><AddValue Place=\"HKEY_CURRENT_USER\" Path=\"" +
                              key +
                              "\" Value=\"V\" ActionLog=\"1\">new</AddValue></Registry></AdditionalInstall>"
                              "</QuirnGroupInstallation>");
  std::string logPath = folder.file("install.log");
  // The log is opened before the hook is armed, so that only the writes of records fail and not
  // the opening.
  ASSERT_FALSE(wini.actionLogWriter.Open(logPath.c_str(), 0));
  wini.actionLogWriter.prefixFlags = 0;
  Journal journal(wini.actionLogWriter);
  // The hook is a plain function and finds its log through this static pointer. It points into the
  // local string logPath, which must stay unchanged while the hook is armed.
  FailingLog::logPath = logPath.c_str();
  // arm returns the hook that was set before, which is kept to be put back after the last step.
  FileFaults::Hook previous = FileFaults::arm(&FailingLog::hook);
  int environment = Wini::applyEnvironment(wini, journal, planEnvironmentChanges(wini), noFrontEnd());
  // Takes away the mark of the failed write. Otherwise the next step could stop at the failure of
  // this one, and its own write would not be tried.
  wini.actionLogWriter.ClearWriteFailed();
  int inis = Wini::applyIniFiles(wini, journal, planIniChanges(wini), noFrontEnd());
  wini.actionLogWriter.ClearWriteFailed();
  int links = Wini::createShortcuts(wini, journal, planShortcuts(wini), noFrontEnd());
  wini.actionLogWriter.ClearWriteFailed();
  int registry = wini.applyRegistryAction(noFrontEnd(), wini.getDescription().FindTag("Registry", -1));
  // Put back before the log is closed and the files are read, so the checks work without injected
  // failures.
  FileFaults::arm(previous);
  (void)wini.actionLogWriter.Close(); // always no error
  // Expectations, not assertions, from here on: the test has to reach the removal of the key and
  // the variable at its end even when a step did make its change.
  EXPECT_NE(environment, 0);
  EXPECT_NE(inis, 0);
  EXPECT_NE(links, 0);
  EXPECT_NE(registry, 0);
  EXPECT_FALSE(systemEnvironmentValueExists(kVariable)) << "the variable was made without its record";
  EXPECT_EQ(readWholeFile(ini), "[S]\r\nK=old\r\n") << "the INI file changed without its record";
  EXPECT_EQ(GetFileAttributesA(link.c_str()), INVALID_FILE_ATTRIBUTES) << "the link was made without its record";
  // The parent folder is checked apart from the link: a step that made its folders first and then
  // failed on the record would leave no link, but would leave this.
  EXPECT_EQ(GetFileAttributesA(menu.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the link's folder was made without its record";
  UniqueKey opened;
  // The key did not exist before, so being able to open it at all means that the step made it.
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, opened.put()), ERROR_SUCCESS)
      << "the registry key was made without its record";
  // Finds nothing to remove when the test passes; it clears up after a step that changed the
  // machine in spite of the failure.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuirnTests\\RecordFirst");
  deleteSystemEnvironmentValue(kVariable);
}

// At the moment each change reaches the machine its record is in the action log already.
struct LogAtChange {
  // Watches without interfering: it returns Fault::None, so the operation goes on, and it takes
  // its copy of the log before that. A change is a registry operation with a path, or the opening
  // of the file named by target; a null target leaves only the registry operations.
  static FileFaults::Fault hook(FileFaults::Operation operation, const char *path) {
    bool change = (operation == FileFaults::Operation::Registry && path) ||
                  (operation == FileFaults::Operation::Open && path && target && strcmp(path, target) == 0);
    // Reads the log back from the disk, so a record that is still waiting in the writer's buffer
    // does not count as written.
    if (change && logPath)
      seen.push_back(readWholeFile(logPath));
    return FileFaults::Fault::None;
  }
  // The state is static because the hook is armed as a bare function pointer with no object behind
  // it. The test sets both pointers and empties seen before arming.
  static const char *logPath;
  static const char *target;
  static std::vector<std::string> seen;
};
const char *LogAtChange::logPath = nullptr;
const char *LogAtChange::target = nullptr;
std::vector<std::string> LogAtChange::seen;

TEST(RecordKinds, RecordIsInTheLogBeforeTheChange) {
  ScratchFolder folder;
  std::string ini = folder.file("app.ini");
  ASSERT_TRUE(writeWholeFile(ini, "[S]\r\nK=old\r\n"));
  const char kVariable[] = "QUIRN_RECORD_BEFORE";
  deleteSystemEnvironmentValue(kVariable);
  Wini wini(0, 0, 0);
  enginetest::RecordingLog log;
  wini.setLogConsole(&log, 0);
  dialogtest::parse(wini, "<QuirnGroupInstallation><Environment><Replace VarName=\"" + std::string(kVariable) +
                              "\">new</Replace></Environment><IniFiles><Add FileName=\"" + ini +
                              "\" Section=\"S\" Key=\"K\">new</Add></IniFiles></QuirnGroupInstallation>");
  std::string logPath = folder.file("install.log");
  ASSERT_FALSE(wini.actionLogWriter.Open(logPath.c_str(), 0));
  wini.actionLogWriter.prefixFlags = 0;
  Journal journal(wini.actionLogWriter);
  LogAtChange::logPath = logPath.c_str();
  // The INI file is rewritten through a working file beside it, and this is the name expected for
  // it. Opening that file is the moment of the change, so the hook watches it and not app.ini.
  const std::string working = ini + ".~qi0";
  LogAtChange::target = working.c_str();
  // The vector outlives a test, so copies from an earlier one are dropped first.
  LogAtChange::seen.clear();
  FileFaults::Hook previous = FileFaults::arm(&LogAtChange::hook);
  EXPECT_EQ(Wini::applyEnvironment(wini, journal, planEnvironmentChanges(wini), noFrontEnd()), 0);
  // The copies are taken over and the vector is emptied between the steps, so that the records of
  // the variable and those of the INI file are judged separately.
  std::vector<std::string> atVariable = LogAtChange::seen;
  LogAtChange::seen.clear();
  EXPECT_EQ(Wini::applyIniFiles(wini, journal, planIniChanges(wini), noFrontEnd()), 0);
  std::vector<std::string> atIni = LogAtChange::seen;
  // Disarmed before the log is closed and the INI file is read back, so seen gains no further
  // copies.
  FileFaults::arm(previous);
  (void)wini.actionLogWriter.Close(); // always no error
  deleteSystemEnvironmentValue(kVariable);
  // front() on an empty vector is undefined, and an empty vector would also mean that the hook saw
  // no change.
  ASSERT_FALSE(atVariable.empty());
  // The first copy is the one that counts, as later ones could hold a record written too late. The
  // description says Replace, but the variable was deleted beforehand, so the record is CREATE.
  EXPECT_NE(atVariable.front().find(std::string("ENV\tCREATE\t") + kVariable), std::string::npos) << atVariable.front();
  // The INI change is written into its working file: the record, and the working file's, are there
  // when it is made.
  ASSERT_EQ(atIni.size(), 1u);
  // The two records must be neighbours in this order: the undo of the key, with the value "old"
  // read from the file, and then the working file that has to be removed after a kill.
  EXPECT_NE(atIni.back().find("INI\tREPLACE\t" + ini + "\tS\tK\told\r\nTEMPFILE\t" + working + "\r\n"),
            std::string::npos)
      << atIni.back();
  // Shows that the change really followed; a step that only wrote records would pass the checks
  // above.
  EXPECT_NE(readWholeFile(ini).find("K=new"), std::string::npos);
}

// A restore's working copy is named after its target: one that a killed restore left goes with
// the next restore of the same target.
TEST(KilledRun, RestoreRemovesTheWorkingCopyAKilledRestoreLeft) {
  // The leftover is planted by hand under the name the next restore will use, which spares the
  // test from killing a process.
  ScratchFolder folder;
  std::string target = folder.file("settings.ini");
  std::string backupPath = folder.file("backup.bin");
  ASSERT_TRUE(writeWholeFile(target, "original"));
  {
    BackupFile backup;
    ASSERT_EQ(backup.create(backupPath.c_str()), 0);
    ErrorRef error;
    // The length counts the closing NUL of the path. The checksum is that of the 9 bytes
    // "installed", the content the target is given below, so the restore meets the file the entry
    // describes.
    backup.addFile(error, target.c_str(), static_cast<int>(target.size() + 1),
                   BackupFile::computeChecksum("installed", 9), true);
    ASSERT_FALSE(error);
    ASSERT_EQ(backup.close(), 0);
  }
  ASSERT_TRUE(writeWholeFile(target, "installed"));
  // The name is asked for here and not spelled out, so the test follows the rule for it; the next
  // check requires that two calls agree.
  std::string left = FilePlacement::restoreName(target.c_str());
  EXPECT_EQ(left, FilePlacement::restoreName(target.c_str())) << "the same name in every run";
  // Its content differs from both "original" and "installed", so if it reached the target the
  // comparison below would show it.
  ASSERT_TRUE(writeWholeFile(left, "cut short"));
  BackupFile backup;
  ASSERT_EQ(backup.open(backupPath.c_str()), 0);
  EXPECT_EQ(backup.restoreFiles(nullptr, noFrontEnd()), 0);
  backup.close();
  EXPECT_EQ(readWholeFile(target), "original");
  EXPECT_EQ(GetFileAttributesA(left.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A backup cut at any byte of its last entry, as a kill while the entry was written leaves it: the
// working backup of a killed run restores the entries before it; a final backup so cut is damaged.
TEST(KilledRun, BackupCutInsideItsLastEntryRestoresTheEntriesBeforeIt) {
  // Builds one whole backup of two files and then opens a shortened copy for each cut. The same
  // bytes are read twice, as a final and as a working backup, and only acceptUnfinished differs.
  ScratchFolder folder;
  std::string first = folder.file("first.txt");
  std::string second = folder.file("second.txt");
  std::string whole = folder.file("whole.bin");
  ASSERT_TRUE(writeWholeFile(first, "first original"));
  ASSERT_TRUE(writeWholeFile(second, "second original"));
  {
    BackupFile backup;
    ASSERT_EQ(backup.create(whole.c_str()), 0);
    ErrorRef error;
    backup.addFile(error, first.c_str(), static_cast<int>(first.size() + 1), BackupFile::computeChecksum("new", 3),
                   true);
    ASSERT_FALSE(error);
    backup.addFile(error, second.c_str(), static_cast<int>(second.size() + 1), BackupFile::computeChecksum("new", 3),
                   true);
    ASSERT_FALSE(error);
    ASSERT_EQ(backup.close(), 0);
  }
  std::string bytes = readWholeFile(whole);
  // The second entry begins after the header (39 bytes) and the first entry (its name, the NUL
  // and the attributes behind it, size and checksum, bytes).
  size_t secondStart = 39 + 2 + first.size() + 1 + kBackupAttributesSize + 12 + strlen("first original");
  // With a start behind the end of the file the loop would not run once, and the test would pass
  // without a check.
  ASSERT_LT(secondStart, bytes.size());
  // The first cut falls exactly between the entries, with nothing of the second one left, and even
  // that must count as damaged in a final backup. The last cut leaves out 4 bytes: for a backup of
  // 200 bytes it is 196.
  for (size_t cut = secondStart; cut + 3 < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    std::string cutPath = folder.file("cut.bin");
    ASSERT_TRUE(writeWholeFile(cutPath, bytes.substr(0, cut)));
    // Brings the first file back to the content whose checksum the entry holds, since the cut
    // before this one restored it.
    ASSERT_TRUE(writeWholeFile(first, "new"));
    ASSERT_TRUE(writeWholeFile(second, "second original")); // its replacement had not begun
    for (bool working : {false, true}) {
      BackupFile backup;
      // Set ahead of open, so that the object has the setting from the first byte it reads.
      backup.acceptUnfinished = working;
      // Opening succeeds for the final backup as well; the missing end is reported only by
      // restoreFiles.
      ASSERT_EQ(backup.open(cutPath.c_str()), 0);
      int result = backup.restoreFiles(nullptr, noFrontEnd());
      backup.close();
      if (!working) {
        EXPECT_EQ(result, -1) << "a final backup cut short is damaged";
      } else {
        // A working backup that stops inside an entry is what a kill leaves, so it is no error,
        // and the entry before the cut must be restored in full.
        EXPECT_EQ(result, 0);
        EXPECT_EQ(readWholeFile(first), "first original");
      }
      // Checked for both ways of reading: part of an entry must not reach its file, neither as cut
      // content nor by removing it.
      EXPECT_EQ(readWholeFile(second), "second original");
    }
  }
}

} // namespace

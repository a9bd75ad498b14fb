// The journal that every change after the copy asks: its records are on the disk when it says
// the change may go, and a change it refuses has nothing in the log.
#include "windows/Journal.h"
#include "foundation/FileFaults.h"
#include "foundation/PConsole.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/JournalTestSupport.h"
#include "windows/RecordKinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;

using FullDisk = wintest::FailingLog;

enum class Sink { kOpen, kHeld, kNeverOpened, kFullDisk, kFailedBefore };

TEST(Journal, AChangeMayGoOnlyWhenItsRecordsAreOnTheDisk) {
  const ActionLog::IniRecord ini{"REPLACE", "C:\\App\\a.ini", "S", "K", "old"};
  const ActionLog::WorkingFileRecord working{"C:\\App\\a.ini.~qi0"};
  const ActionLog::FileRecord broken{false, "C:\\App\\a\tb.ini"};
  struct Row {
    const char *name;
    Sink sink;
    bool withBrokenRecord;
    bool admitted;
    const char *onDisk;
  } rows[] = {
      {"written", Sink::kOpen, false, true,
       "INI\tREPLACE\tC:\\App\\a.ini\tS\tK\told\r\nTEMPFILE\tC:\\App\\a.ini.~qi0\r\n"},
      // The copy holds the log's writes; a record lets them out before its change.
      {"held sink", Sink::kHeld, false, true,
       "DIR\t1\tC:\\App\\\r\nINI\tREPLACE\tC:\\App\\a.ini\tS\tK\told\r\nTEMPFILE\tC:\\App\\a.ini.~qi0\r\n"},
      {"one record of the entry would split its line", Sink::kOpen, true, false, ""},
      {"a log that was never opened", Sink::kNeverOpened, false, false, nullptr},
      {"the disk is full", Sink::kFullDisk, false, false, ""},
      {"an earlier write was lost", Sink::kFailedBefore, false, false, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    const std::string path = folder.file("install.log");
    PFileConsole sink;
    if (row.sink != Sink::kNeverOpened) {
      ASSERT_FALSE(sink.Open(path.c_str(), 0));
      sink.prefixFlags = 0;
    }
    FullDisk::logPath = path.c_str();
    FileFaults::Hook previous = FileFaults::arm(row.sink == Sink::kFullDisk ? &FullDisk::hook : nullptr);
    if (row.sink == Sink::kHeld) {
      sink.HoldWrites(true);
      sink.Print("%s", "DIR\t1\tC:\\App\\");
    }
    if (row.sink == Sink::kFailedBefore) {
      FileFaults::arm(&FullDisk::hook);
      sink.Print("%s", "FILE\tCREATE\tC:\\App\\lost.txt");
      FileFaults::arm(nullptr);
    }
    Journal journal(sink);
    bool admitted = row.withBrokenRecord ? journal.record<JournalPoint::kIni>(ini, broken, working)
                                         : journal.record<JournalPoint::kIni>(ini, working);
    FileFaults::arm(previous);
    EXPECT_EQ(admitted, row.admitted);
    EXPECT_EQ(journal.refusals(), row.admitted ? 0 : 1);
    if (row.onDisk) {
      EXPECT_EQ(readWholeFile(path), row.onDisk) << "what the log holds on the disk when the journal answers";
    }
    (void)sink.Close(); // always no error
  }
}

// The changes that the description keeps out of the action log go without writing anything;
// every other journal writes into a log.
TEST(Journal, UnloggedChangesWriteNothing) {
  Journal unlogged = Journal::unlogged();
  EXPECT_TRUE(unlogged.record<JournalPoint::kEnvironment>(ActionLog::EnvironmentRecord{"CREATE", "QUIRN", "", false}));
  EXPECT_EQ(unlogged.refusals(), 0);
}

// Every point is named after the kind of its change, and no two points share a name: the kill
// harness tells them apart by name.
TEST(Journal, EachPointIsNamedAfterItsKindAndOnlyOnce) {
  for (const JournalPointRow &row : kJournalPoints) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(std::string(row.name).find("-recorded"), std::string::npos);
    for (const JournalPointRow &other : kJournalPoints)
      if (&other != &row) {
        EXPECT_STRNE(other.name, row.name);
      }
  }
}

// Records reach a log only through a journal: outside the journal and the record kinds, the
// layer writes none but the log's head (the folders made for the working log and its backup and
// for a removal journal, written before any change), each a DIR record.
TEST(Journal, NothingButTheLogsHeadWritesRecordsAroundIt) {
  const char *const kWriters[] = {"writeTyped(",
                                  "writeLine(",
                                  "writeRecord(",
                                  "writeComposedRecord(",
                                  "writeFileRecord(",
                                  "writeWorkingFileRecord(",
                                  "writeRemovedDirectoryRecord("};
  const std::map<std::string, std::string> sources = wintest::windowsSources("*.cpp");
  std::map<std::string, int> heads;
  for (const auto &[name, text] : sources) {
    if (name == "ActionLog.cpp" || name == "RecordKinds.cpp" || name == "Journal.cpp")
      continue;
    auto count = [&text](const char *writer) {
      int n = 0;
      for (size_t at = text.find(writer); at != std::string::npos; at = text.find(writer, at + 1))
        ++n;
      return n;
    };
    for (const char *writer : kWriters)
      EXPECT_EQ(count(writer), 0) << name << " writes records by " << writer;
    if (int n = count("writeDirectoryRecord("))
      heads[name] = n;
  }
  EXPECT_GT(sources.size(), 20u);
  EXPECT_EQ(heads, (std::map<std::string, int>{{"InstallationProcedure.cpp", 3}, {"RemovalJournal.cpp", 1}}))
      << "a DIR record beside the log's head";
}

// Nor does a source compose a record's line itself: no literal outside the record kinds starts
// with a kind's name and its TAB.
TEST(Journal, NoSourceComposesARecordLineByHand) {
  std::map<std::string, std::string> sources = wintest::windowsSources("*.cpp");
  for (const auto &[name, text] : wintest::windowsSources("*.h"))
    sources[name] = text;
  ASSERT_GT(sources.size(), 40u);
  for (const auto &[name, text] : sources) {
    if (name == "RecordKinds.cpp" || name == "ActionLogLines.cpp")
      continue;
    for (int kind = 0; kind < static_cast<int>(ActionLog::Kind::kCount); ++kind) {
      const char *kindText = ActionLog::kindName(static_cast<ActionLog::Kind>(kind));
      EXPECT_EQ(text.find(std::string("\"") + kindText + "\\t"), std::string::npos)
          << name << " writes a " << kindText << " line by hand";
    }
  }
}

// The places that pass each point, by source and count: a new place that records takes a point
// of its own, with its row of the kill harness, rather than one of another place.
TEST(Journal, EachPointIsPassedAtItsOwnPlaces) {
  using Places = std::map<std::string, int>;
  const std::map<std::string, Places> expected = {
      {"kFolder", {{"InstallationProcedure.cpp", 1}}},
      {"kStagingFolder", {{"InstallationProcedure.cpp", 1}}},
      {"kFile", {{"InstallationProcedure.cpp", 1}}},
      {"kQueuedFile", {{"InstallationProcedure.cpp", 1}}},
      {"kNewFile", {{"InstallationProcedure.cpp", 1}}},
      {"kReplacedFile", {{"InstallationProcedure.cpp", 1}}},
      {"kEnvironment", {{"SystemEnvironment.cpp", 1}}},
      {"kIni", {{"IniValues.cpp", 3}}},
      {"kModificationSource", {{"InstallationActions.cpp", 1}}},
      {"kModification", {{"InstallationActions.cpp", 2}}},
      {"kShortcutFolder", {{"InstallationActions.cpp", 1}}},
      {"kShortcut", {{"Shortcuts.cpp", 1}}},
      {"kFirewall", {{"FirewallOperations.cpp", 2}}},
      {"kRegistryValue", {{"RegistryAction.cpp", 2}}},
      {"kRegistryKey", {{"RegistryAction.cpp", 1}}},
      {"kRunFile", {{"RunFiles.cpp", 3}}},
      {"kRunFolder", {{"RunFiles.cpp", 1}}},
      {"kSavedFile", {{"RemovalJournal.cpp", 1}}},
      {"kSavedRemovedFolder", {{"RemovalJournal.cpp", 1}}},
      {"kSavedMadeFolder", {{"RemovalJournal.cpp", 1}}},
      {"kSavedValue", {{"RemovalJournal.cpp", 1}}},
      {"kSavedFirewall", {{"RemovalJournal.cpp", 1}}},
      {"kSavedEntryCommand", {{"RemovalJournal.cpp", 1}}},
  };
  // The enumerators of JournalPoint, as the header declares them.
  const std::string header = wintest::windowsSources("Journal.h")["Journal.h"];
  const size_t begin = header.find("enum class JournalPoint");
  const size_t end = header.find("kCount", begin);
  ASSERT_NE(end, std::string::npos);
  std::vector<std::string> points;
  for (size_t at = header.find("\n  k", begin); at + 3 < end; at = header.find("\n  k", at + 1))
    points.push_back(header.substr(at + 3, header.find(',', at) - at - 3));
  ASSERT_EQ(points.size(), std::size(kJournalPoints));
  std::map<std::string, std::string> sources = wintest::windowsSources("*.cpp");
  for (const auto &[name, text] : wintest::windowsSources("*.h"))
    sources[name] = text;
  for (const std::string &point : points) {
    SCOPED_TRACE(point);
    const std::string pass = "JournalPoint::" + point + ">";
    Places places;
    for (const auto &[name, text] : sources)
      for (size_t at = text.find(pass); at != std::string::npos; at = text.find(pass, at + 1))
        ++places[name];
    auto row = expected.find(point);
    ASSERT_NE(row, expected.end()) << "a point without its places here";
    EXPECT_EQ(places, row->second) << "a place passes a point of another place's";
  }
}

} // namespace

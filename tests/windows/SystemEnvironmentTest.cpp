/*
 * Changes a machine environment variable through Wini, compares the undo record the change
 * returns, and feeds that record back to see the old text and type return. A record is split by
 * tabs into a word, the variable's name and a text; the word may carry "=" and the old type's
 * number. ScratchVariable reads and writes the registry directly, so results are not judged by the
 * code under test. It resolves the root at every access, so a Fixture must be built before the
 * variable and outlive it, or the variable would land in the machine's real key.
 */
#include "windows/SystemEnvironment.h"

#include "engine/InstallerUI.h"
#include "foundation/StringBuilder.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/JournalTestSupport.h"
#include "tests/windows/MappedMachineRoot.h"
#include "windows/Wini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ScratchFolder;

namespace {

// A system environment variable of the test's own, deleted before and after the test.
class ScratchVariable {
public:
  // The process ID keeps test processes running at the same time off each other's variables. The
  // removal clears what an aborted run with the same ID may have left.
  explicit ScratchVariable(const char *tag)
      : name_(std::string("QUIRN_TEST_") + tag + "_" + std::to_string(GetCurrentProcessId())) {
    remove();
  }
  ~ScratchVariable() { remove(); }
  const char *name() const { return name_.c_str(); }

  // Writes the value directly, bypassing the code under test.
  void set(const std::string &value, DWORD type) const {
    std::wstring data = wide(value);
    // The byte count includes the terminating null, as the registry expects for text types. A
    // failed ASSERT returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(RegSetKeyValueW(machine(), kSystemEnvironmentKeyPath, wide(name_).c_str(), type, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  bool exists() const { return query(nullptr, nullptr); }
  // A missing variable reads as "", just like an empty one, so tests that must tell them apart ask
  // exists().
  std::string value() const {
    std::string text;
    query(&text, nullptr);
    return text;
  }
  // Gives 0 for a missing variable, which is neither of the two text types.
  DWORD type() const {
    DWORD type = 0;
    query(nullptr, &type);
    return type;
  }

private:
  // The machine's key as the code under test sees it: the test's own while a fixture lives.
  static HKEY machine() { return WinRegistryOperations::mappedRoot(HKEY_LOCAL_MACHINE); }
  static std::wstring wide(const std::string &text) {
    // The returned string takes its copy while the holder still lives.
    WideNarrowString holder(text.c_str());
    return holder.wide();
  }
  // Either output may be null. When the key or value is missing, or the value is larger than the
  // buffer, the result is false and both outputs stay untouched.
  bool query(std::string *text, DWORD *type) const {
    UniqueKey key;
    if (RegOpenKeyExW(machine(), kSystemEnvironmentKeyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
      return false;
    wchar_t data[4096] = L"";
    // One character is held back from the size offered, so the terminator written below fits even
    // when the data fills the rest: at most 8190 bytes, thus index 4095 of 4096.
    DWORD bytes = sizeof data - sizeof(wchar_t), valueType = 0;
    LONG rc =
        RegQueryValueExW(key.get(), wide(name_).c_str(), nullptr, &valueType, reinterpret_cast<BYTE *>(data), &bytes);
    key.reset();
    if (rc != ERROR_SUCCESS)
      return false;
    // Registry text need not be stored with a terminator. "abc" stored with one gives 8 bytes and
    // index 4, without one 6 bytes and index 3; both read as "abc".
    data[bytes / sizeof(wchar_t)] = L'\0';
    if (text)
      *text = WideNarrowString(data).narrow();
    if (type)
      *type = valueType;
    return true;
  }
  // A missing key or value is ignored, since this runs before the first set and again after the
  // code under test may have deleted the variable.
  void remove() const {
    UniqueKey key;
    if (RegOpenKeyExW(machine(), kSystemEnvironmentKeyPath, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
      RegDeleteValueW(key.get(), wide(name_).c_str());
  }
  std::string name_;
};

// The machine's environment key is the test's own, so that the tests run beside others.
struct Fixture {
  // Declared first, so the key is mapped before the other members are built and stays mapped until
  // they are gone.
  installtest::MappedMachineRoot machine;
  Wini wini{0, 0, 0};
  // Must come before ui, which is built on it.
  dialogtest::Calls calls;
  dialogtest::RecordingUI ui{calls};
  wintest::ScratchJournal journal;

  std::vector<std::string> details() const { return dialogtest::detailsTexts(calls); }
  // Applies a change; the record text it left.
  std::string apply(const char *name, const std::string &value, int kind, int flags, bool expectOk = true) {
    StringBuilder record(1024);
    // A wrong result is recorded without leaving the helper, so the caller still gets the record
    // to compare.
    EXPECT_EQ(wini.applySystemEnvironmentVariable(journal.get(), name, value.c_str(), kind, &record, &ui, flags),
              expectOk);
    // A null text becomes "", because a std::string must not be built from null. The removal test
    // relies on this to see that no record was written.
    return record.c_str() ? record.c_str() : "";
  }
};

TEST(SystemEnvironment, ChangesRecordTheirUndoAndTheUndoRestoresTheValue) {
  struct Case {
    const char *name;
    const char *before; // null: the variable does not exist
    DWORD beforeType;
    int kind;
    const char *text;
    int flags;
    std::string record; // "%N" stands for the variable's name
    const char *after;
    DWORD afterType;
    const char *undone; // null: the undo deletes the variable
    std::vector<std::string> details;
  };
  // REG_SZ is 1 and REG_EXPAND_SZ is 2, so "REPLACE=1" says that the variable was plain before. In
  // these rows the number appears just where the change alters the type; a record without it
  // leaves the type alone on undo.
  const Case cases[] = {
      {"replace of an existing variable keeps its type",
       "old",
       REG_EXPAND_SZ,
       1,
       "new",
       0,
       "REPLACE\t%N\told",
       "new",
       REG_EXPAND_SZ,
       "old",
       {"Replace %N", "Restore %N"}},
      {"replace of a new variable creates it",
       nullptr,
       0,
       1,
       "plain",
       0,
       "CREATE\t%N",
       "plain",
       REG_SZ,
       nullptr,
       {"Create %N", "Remove %N"}},
      {"a new text with % is expandable",
       nullptr,
       0,
       1,
       "%SystemRoot%\\x",
       0,
       "CREATE\t%N",
       "%SystemRoot%\\x",
       REG_EXPAND_SZ,
       nullptr,
       {"Create %N", "Remove %N"}},
      {"flag 2 makes the value expandable, and the record keeps the old type",
       "old",
       REG_SZ,
       1,
       "new",
       2,
       "REPLACE=1\t%N\told",
       "new",
       REG_EXPAND_SZ,
       "old",
       {"Replace %N", "Restore %N"}},
      {"an expandable append over a plain variable keeps the old type for its undo",
       "C:\\a",
       REG_SZ,
       2,
       "C:\\b",
       2,
       "APPEND=1\t%N\t;C:\\b",
       "C:\\a;C:\\b",
       REG_EXPAND_SZ,
       "C:\\a",
       {"Add to %N", "Erase from %N"}},
      {"append adds after a single ';'",
       "C:\\a;",
       REG_SZ,
       2,
       "C:\\b",
       0,
       "APPEND\t%N\tC:\\b",
       "C:\\a;C:\\b",
       REG_SZ,
       "C:\\a;",
       {"Add to %N", "Erase from %N"}},
      {"insert adds in front and records the ';'",
       "C:\\a",
       REG_SZ,
       3,
       "C:\\b",
       0,
       "INSERT\t%N\tC:\\b;",
       "C:\\b;C:\\a",
       REG_SZ,
       "C:\\a",
       {"Add to %N", "Erase from %N"}},
      {"insert into a new variable records it as created, and its undo removes it",
       nullptr,
       0,
       3,
       "C:\\b",
       0,
       "CREATE\t%N",
       "C:\\b",
       REG_SZ,
       nullptr,
       {"Add to %N", "Remove %N"}},
      {"append records the ';' it adds, and its undo takes it away again",
       "C:\\bin;x",
       REG_SZ,
       2,
       "C:\\b",
       0,
       "APPEND\t%N\t;C:\\b",
       "C:\\bin;x;C:\\b",
       REG_SZ,
       "C:\\bin;x",
       {"Add to %N", "Erase from %N"}},
      {"append keeps the doubled separators of the value",
       "C:\\a;;D:\\x",
       REG_EXPAND_SZ,
       2,
       "C:\\b",
       0,
       "APPEND\t%N\t;C:\\b",
       "C:\\a;;D:\\x;C:\\b",
       REG_EXPAND_SZ,
       "C:\\a;;D:\\x",
       {"Add to %N", "Erase from %N"}},
      {"append of an entry the value holds already takes out the added one",
       "C:\\b;x",
       REG_SZ,
       2,
       "C:\\b",
       0,
       "APPEND\t%N\t;C:\\b",
       "C:\\b;x;C:\\b",
       REG_SZ,
       "C:\\b;x",
       {"Add to %N", "Erase from %N"}},
      {"insert of an entry the value holds already takes out the added one",
       "x;C:\\b",
       REG_SZ,
       3,
       "C:\\b",
       0,
       "INSERT\t%N\tC:\\b;",
       "C:\\b;x;C:\\b",
       REG_SZ,
       "x;C:\\b",
       {"Add to %N", "Erase from %N"}},
      {"insert into an empty variable adds no ';'",
       "",
       REG_SZ,
       3,
       "C:\\b",
       0,
       "INSERT\t%N\tC:\\b",
       "C:\\b",
       REG_SZ,
       "",
       {"Add to %N", "Erase from %N"}},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ScratchVariable variable("env");
    if (row.before)
      variable.set(row.before, row.beforeType);
    // Puts the real name in for each "%N". The loop ends because the name itself holds no "%".
    // Other percent texts, such as "%SystemRoot%", do not match.
    auto named = [&](std::string text) {
      for (size_t at; (at = text.find("%N")) != std::string::npos;)
        text.replace(at, 2, variable.name());
      return text;
    };
    std::string record = f.apply(variable.name(), row.text, row.kind, row.flags);
    // The recorded text includes the separator the change added. Appending "C:\b" to "C:\a"
    // records ";C:\b", while "C:\a;" already ends in one and records "C:\b". That is how the undo
    // can give back "C:\a" in one case and "C:\a;" in the other.
    EXPECT_EQ(record, named(row.record));
    EXPECT_EQ(variable.value(), row.after);
    EXPECT_EQ(variable.type(), row.afterType);

    // The undo gets the record that apply returned, not the expected text, so the two halves are
    // tested as a pair.
    EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(record.c_str(), &f.ui));
    // A null and an empty text differ here: null means the variable must be gone, "" that it must
    // still be there with an empty value and its old type.
    if (row.undone) {
      EXPECT_EQ(variable.value(), row.undone);
      EXPECT_EQ(variable.type(), row.beforeType) << "the undo gives the old type back";
    } else {
      EXPECT_FALSE(variable.exists());
    }
    std::vector<std::string> expected;
    for (const std::string &line : row.details)
      expected.push_back(named(line));
    // The same Fixture served both steps, so its list holds the line of the change followed by the
    // line of the undo, for instance "Replace" and then "Restore".
    EXPECT_EQ(f.details(), expected);
    // Failure lines go to this log, as the test of bad records shows, so it must be empty after
    // two successful steps.
    EXPECT_EQ(f.wini.getDetailsLog()->count(), 0);
  }
}

// The undo of an Append or Insert whose place was changed since takes out its own entry only;
// an ADD record of older logs erases the entry it names with one ';'.
TEST(SystemEnvironment, UndoAfterLaterChangesTakesOutOnlyTheAddedEntry) {
  struct Case {
    const char *name;
    const char *before;
    const char *record; // after "%N\t"
    const char *changed;
    const char *undone;
  };
  const Case cases[] = {
      {"an append followed by another", "C:\\a", "APPEND", "C:\\a;C:\\b;D:\\later", "C:\\a;D:\\later"},
      {"an insert preceded by another", "C:\\a", "INSERT", "E:\\first;C:\\b;C:\\a", "E:\\first;C:\\a"},
      {"an ADD of an appended entry", nullptr, "ADD\t%N\tC:\\b", "C:\\a;C:\\b", "C:\\a"},
      {"an ADD of an inserted entry", nullptr, "ADD\t%N\tC:\\b;", "C:\\b;C:\\a", "C:\\a"},
      {"an ADD of an entry that is gone", nullptr, "ADD\t%N\tC:\\b", "C:\\a;;C:\\c", "C:\\a;;C:\\c"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ScratchVariable variable("later");
    std::string record = row.record;
    if (row.before) {
      variable.set(row.before, REG_SZ);
      // With a starting value the row's word merely picks the kind, 2 for an append and 3 for an
      // insert, and the real record comes from the call. The ADD rows are written out by hand and
      // need just the name filled in.
      record = f.apply(variable.name(), "C:\\b", record == "APPEND" ? 2 : 3, 0);
    } else {
      record.replace(record.find("%N"), 2, variable.name());
    }
    // Stands in for a change made between the installation and its undo. With "C:\a;C:\b;D:\later"
    // the record ";C:\b" matches in the middle, and taking it out leaves "C:\a;D:\later".
    variable.set(row.changed, REG_SZ);
    EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(record.c_str(), &f.ui));
    // In the row whose entry is gone the undo still succeeds, and the doubled ';' of the value
    // stays as it is.
    EXPECT_EQ(variable.value(), row.undone);
    EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_SZ));
  }
}

// A change whose record the journal refuses is not made: the variable keeps its value and type,
// a type-only change (RETYPE) among them.
TEST(SystemEnvironment, ChangeWhoseRecordIsRefusedLeavesTheVariableAsItWas) {
  struct Row {
    const char *name;
    const char *before; // null: the variable is not there
    const char *value;
    int kind;
    int flags;
  } rows[] = {
      {"replace", "C:\\old", "C:\\new", 1, 0},       {"create", nullptr, "C:\\new", 1, 0},
      {"append", "C:\\old", "C:\\new", 2, 0},        {"insert", "C:\\old", "C:\\new", 3, 0},
      {"append creating", nullptr, "C:\\new", 2, 0}, {"retype", "C:\\old", "C:\\old", 2, 1 | 2},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    ScratchVariable variable("refused");
    if (row.before)
      variable.set(row.before, REG_SZ);
    PFileConsole closed; // never opened: every write is lost
    Journal refusing(closed);
    StringBuilder record(1024);
    // The call must report failure rather than leave a change behind that no record could undo.
    EXPECT_FALSE(f.wini.applySystemEnvironmentVariable(refusing, variable.name(), row.value, row.kind, &record, &f.ui,
                                                       row.flags));
    // One change asks for one record, so a single refusal is counted.
    EXPECT_EQ(refusing.refusals(), 1);
    // The rows without a starting value must not leave even an empty variable behind.
    EXPECT_EQ(variable.exists(), row.before != nullptr);
    if (row.before) {
      EXPECT_EQ(variable.value(), row.before);
      // Matters most for the "retype" row: flag 1 finds the text already listed and flag 2 asks
      // for an expandable value, so the type is all that could have changed.
      EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_SZ)) << "the type changed without its record";
    }
  }
}

// Appending nothing changes nothing.
TEST(SystemEnvironment, AppendOfAnEmptyTextChangesNothing) {
  Fixture f;
  ScratchVariable variable("empty");
  variable.set("C:\\a", REG_SZ);
  // A separator added for nothing would show as "C:\a;" on append or ";C:\a" on insert.
  EXPECT_EQ(f.apply(variable.name(), "", 2, 0), "NONE");
  EXPECT_EQ(f.apply(variable.name(), "", 3, 0), "NONE");
  EXPECT_EQ(variable.value(), "C:\\a");
}

TEST(SystemEnvironment, AppendOfAFolderAlreadyListedInAnotherFormChangesNothing) {
  ScratchFolder folder;
  Fixture f;
  ScratchVariable variable("folder");
  // The list holds the folder in quotes, while the call below names it in upper case with a
  // trailing backslash. Flag 1 must see both as the same folder.
  std::string list = "C:\\elsewhere;\"" + folder.path() + "\";D:\\x";
  variable.set(list, REG_SZ);
  std::string upper = folder.path();
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char &c : upper)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(f.apply(variable.name(), upper + "\\", 2, 1), "NONE");
  EXPECT_EQ(variable.value(), list);
  EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_SZ));
  // Nothing was changed, so nothing is reported to the user interface either.
  EXPECT_TRUE(f.details().empty());
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable("NONE", &f.ui)) << "a NONE record changed nothing, nor its undo";
  EXPECT_EQ(variable.value(), list);

  // With flag 2 only the type changes; the record keeps the old type and its undo restores it.
  std::string retype = f.apply(variable.name(), folder.path(), 3, 1 | 2);
  // The 1 is REG_SZ, the type before the change. No text follows the name, since the value itself
  // did not change.
  EXPECT_EQ(retype, std::string("RETYPE=1\t") + variable.name());
  EXPECT_EQ(variable.value(), list);
  EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(retype.c_str(), &f.ui));
  EXPECT_EQ(variable.value(), list);
  EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_SZ));
  variable.set(list, REG_EXPAND_SZ);

  // Without the folder test the same text is added.
  EXPECT_EQ(f.apply(variable.name(), "D:\\x", 2, 0), std::string("APPEND\t") + variable.name() + "\t;D:\\x");
  EXPECT_EQ(variable.value(), list + ";D:\\x");
}

TEST(SystemEnvironment, RemoveDeletesWithoutRecordAndOtherKindsRecordNone) {
  Fixture f;
  ScratchVariable variable("remove");
  variable.set("value", REG_SZ);
  // A removal leaves the record empty, which differs from "NONE", the record of a call that
  // changes nothing.
  EXPECT_EQ(f.apply(variable.name(), "", 4, 0), "");
  EXPECT_FALSE(variable.exists());
  EXPECT_EQ(f.apply(variable.name(), "", 4, 0), "") << "removing a missing variable succeeds";
  EXPECT_EQ(f.apply(variable.name(), "x", 7, 0), "NONE");
  EXPECT_FALSE(variable.exists());
  std::string name = variable.name();
  // Both removals are reported, the one of the missing variable too; the call with kind 7 adds no
  // line.
  EXPECT_EQ(f.details(), (std::vector<std::string>{"Removed " + name, "Removed " + name}));
  // A null name is refused. No record builder and no front end are passed in this call.
  EXPECT_FALSE(f.wini.applySystemEnvironmentVariable(f.journal.get(), nullptr, "x", 1, nullptr, noFrontEnd(), 0));
}

TEST(SystemEnvironment, UndoOfMissingVariablesAndBadRecords) {
  Fixture f;
  ScratchVariable variable("undo");
  std::string name = variable.name();
  // An ADD record needs an existing value to erase from, unlike the CREATE and REPLACE records
  // below, which succeed on a missing variable.
  EXPECT_FALSE(f.wini.undoSystemEnvironmentVariable(("ADD\t" + name + "\tC:\\b").c_str(), &f.ui))
      << "erasing from a variable that is gone fails";
  EXPECT_EQ(f.wini.getDetailsLog()->count(), 1);
  EXPECT_EQ(std::string(f.wini.getDetailsLog()->line(0)), "FAILED to erase from " + name);
  // The variable is already gone, which is the state this undo is meant to reach.
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(("CREATE\t" + name).c_str(), &f.ui));
  // The record carries no type number and there is no current value to take a type from, so the
  // "%" in the text decides for REG_EXPAND_SZ.
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(("REPLACE\t" + name + "\t%TEMP%\\old").c_str(), &f.ui));
  EXPECT_EQ(variable.value(), "%TEMP%\\old");
  EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_EXPAND_SZ)) << "a restored missing variable takes the % rule";
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable("REPLACE\t\tvalue", &f.ui)) << "an empty name does nothing";
  // A stored old type is one of the two text types, given as a number.
  for (const char *word : {"REPLACE=", "REPLACE=4", "REPLACE=x", "RETYPE", "NONE=1", "CREATE=1x"})
    EXPECT_FALSE(f.wini.undoSystemEnvironmentVariable((std::string(word) + "\t" + name + "\tv").c_str(), &f.ui))
        << word;
  // Had one of the refused records been applied, the value would now be "v" or gone. Among them, 4
  // is REG_DWORD and no text type, RETYPE lacks its number, NONE takes none, and "1x" is not
  // wholly a number.
  EXPECT_EQ(variable.value(), "%TEMP%\\old");
  // A valid number wins over the type the variable has now, which is still REG_EXPAND_SZ from the
  // step above.
  EXPECT_TRUE(f.wini.undoSystemEnvironmentVariable(("REPLACE=1\t" + name + "\tplain").c_str(), &f.ui));
  EXPECT_EQ(variable.value(), "plain");
  EXPECT_EQ(variable.type(), static_cast<DWORD>(REG_SZ));
  EXPECT_FALSE(f.wini.undoSystemEnvironmentVariable("", &f.ui));
  EXPECT_FALSE(f.wini.undoSystemEnvironmentVariable(nullptr, &f.ui));
}

} // namespace

/*
 * Creates and removes shortcuts through a Wini in scratch folders and compares the files with what
 * was asked for. The saved links are read back through the system's shell objects, and internet
 * shortcuts through the profile functions, so the checks do not depend on the code under test.
 * Creation and removal are tied together by the record: createShortcut fills it, and
 * removeShortcut takes it to find the file again. Journal, backup, recorded interface calls and
 * details log show what else a call left behind. Whether the run-as flag survives saving depends
 * on the system, so the tests for it probe that first and may skip.
 */
#include "windows/Wini.h"

#include "engine/InstallerUI.h"
#include "foundation/TextEncoding.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/engine/DialogTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/windows/JournalTestSupport.h"
#include "windows/BackupFile.h"

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

// The temporary converter lives until the end of the full expression, long enough for its text to
// be copied into the returned string.
std::wstring wide(const std::string &text) { return WideNarrowString(text.c_str()).wide(); }
std::string narrow(const wchar_t *text) { return WideNarrowString(text).narrow(); }

// What a saved shell link holds, read back through IShellLinkW.
struct LinkContents {
  // Tells a link that could not be opened from one whose fields are empty, so tests check it
  // before the other members.
  bool loaded = false;
  std::string path, description, arguments, directory, icon;
  // The links are expected to have index 0, so -1 shows that no icon location was read.
  int iconIndex = -1;
  DWORD dataFlags = 0;
};

// Every step runs only if the one before it succeeded, and a failure returns what has been
// gathered so far. Without COM, or with a file that does not load, that is the default contents.
LinkContents readLink(const std::string &file) {
  LinkContents out;
  // Declared before the interface pointers and therefore destroyed after them, so they are
  // released while COM is still initialised.
  ComScope com;
  if (!com.ok())
    return out;
  UniqueComPtr<IShellLinkW> link;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid()))) {
    UniqueComPtr<IPersistFile> persist;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.putVoid()))) {
      if (SUCCEEDED(persist->Load(wide(file).c_str(), STGM_READ))) {
        out.loaded = true;
        wchar_t text[1024] = L"";
        // SLGP_RAWPATH asks for the path as it is stored, with environment variables left
        // unexpanded.
        if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH)))
          out.path = narrow(text);
        // Emptied before each call, so that a getter which succeeds without writing cannot hand
        // the previous field on to the next one.
        text[0] = L'\0';
        if (SUCCEEDED(link->GetDescription(text, 1024)))
          out.description = narrow(text);
        text[0] = L'\0';
        if (SUCCEEDED(link->GetArguments(text, 1024)))
          out.arguments = narrow(text);
        text[0] = L'\0';
        if (SUCCEEDED(link->GetWorkingDirectory(text, 1024)))
          out.directory = narrow(text);
        text[0] = L'\0';
        int index = -1;
        if (SUCCEEDED(link->GetIconLocation(text, 1024, &index))) {
          out.icon = narrow(text);
          out.iconIndex = index;
        }
        // The flags are reached through a separate interface. If the link object does not offer
        // it, dataFlags stays 0 and reads as not elevated.
        UniqueComPtr<IShellLinkDataList> data;
        if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, data.putVoid())))
          data->GetFlags(&out.dataFlags);
      }
    }
  }
  return out;
}

// Holds for folders as well as files. Any error in reading the attributes counts as absent.
bool exists(const std::string &path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Whether a link saved with SLDF_RUNAS_USER set through the system's own objects reads back
// with it (Wine's shell link does not write the flag into the file).
bool systemKeepsRunAsFlag(const std::string &file) {
  {
    // The enclosing block ends the COM objects and their scope before readLink opens the saved
    // file with objects of its own, so the flag has to come from the file and not from memory.
    ComScope com;
    if (!com.ok())
      return false;
    UniqueComPtr<IShellLinkW> link;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid()))) {
      link->SetPath(L"C:\\windows\\notepad.exe");
      UniqueComPtr<IShellLinkDataList> data;
      UniqueComPtr<IPersistFile> persist;
      if (SUCCEEDED(link->QueryInterface(IID_IShellLinkDataList, data.putVoid())) &&
          SUCCEEDED(link->QueryInterface(IID_IPersistFile, persist.putVoid()))) {
        data->SetFlags(SLDF_RUNAS_USER);
        persist->Save(wide(file).c_str(), TRUE);
      }
    }
  }
  // If any step above failed and no file was written, readLink returns flags of 0 and the answer
  // is false.
  return (readLink(file).dataFlags & SLDF_RUNAS_USER) != 0;
}

// The members are built in this order: ui is given calls and so must follow it. The folder comes
// first and is destroyed last, after the objects that a test uses with files in it.
struct Fixture {
  ScratchFolder folder;
  Wini wini{0, 0, 0};
  dialogtest::Calls calls;
  dialogtest::RecordingUI ui{calls};
  wintest::ScratchJournal journal;

  std::vector<std::string> details() const { return dialogtest::detailsTexts(calls); }
};

TEST(Shortcuts, ShellLinkCarriesEveryPropertyAndIsRemovedByItsRecord) {
  Fixture f;
  std::string target = f.folder.file("program.exe");
  ASSERT_TRUE(writeWholeFile(target, "MZ"));
  std::string link = f.folder.file("Program.lnk");
  char record[4096] = "";
  // The second argument selects the kind of shortcut: in these tests 2 makes a shell link, 3 an
  // internet shortcut and 4 a link to the uninstallation. The number after the record's size holds
  // the flags, where 1 asks for elevation.
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 2, link.c_str(), target.c_str(), "Starts the program",
                                    "-a \"b c\"", f.folder.path().c_str(), target.c_str(), record, sizeof record, 0,
                                    &f.ui));
  // The word before the tab says what was done and the rest is the link's path. The same text is
  // handed to removeShortcut below.
  EXPECT_EQ(std::string(record), "CREATE\t" + link);
  LinkContents contents = readLink(link);
  ASSERT_TRUE(contents.loaded);
  EXPECT_EQ(contents.path, target);
  EXPECT_EQ(contents.description, "Starts the program");
  EXPECT_EQ(contents.arguments, "-a \"b c\"");
  EXPECT_EQ(contents.directory, f.folder.path());
  EXPECT_EQ(contents.icon, target);
  EXPECT_EQ(contents.iconIndex, 0);
  EXPECT_EQ(contents.dataFlags & SLDF_RUNAS_USER, 0u) << "no elevation without flag 1";

  EXPECT_TRUE(f.wini.removeShortcut(record, &f.ui));
  EXPECT_FALSE(exists(link));
  EXPECT_TRUE(exists(target));
  // The run again of an uninstallation that failed after it removed the link, or a link the user
  // deleted: gone is what the removal leaves.
  EXPECT_TRUE(f.wini.removeShortcut(record, &f.ui)) << "a link that is already gone is removed";
  // One line for the creation and one for each of the two removals: the second is announced as
  // well, although there was nothing left to delete.
  EXPECT_EQ(f.details(), (std::vector<std::string>{"Create shortcut " + link, "Remove shortcut " + link,
                                                   "Remove shortcut " + link}));
  EXPECT_EQ(f.wini.getDetailsLog()->count(), 0);
}

// A file of the user's at a link's name is saved into the backup that the journal carries, and only
// there, and the link is listed over it; a journal without a backup saves nothing and lists the
// link as created.
TEST(Shortcuts, FileAtTheLinksNameIsSavedIntoTheBackupItsJournalCarries) {
  const struct Row {
    const char *name;
    bool backup;
    const char *record;
  } rows[] = {
      {"the run's journal, with its backup", true, "OVER\t"},
      {"a journal without one", false, "CREATE\t"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    std::string link = f.folder.file("Mine.lnk");
    ASSERT_TRUE(writeWholeFile(link, "the user's own"));
    BackupFile backup;
    // The backup is created in both rows, so the second row shows that an open backup is not used
    // unless the journal was built with it.
    ASSERT_EQ(backup.create(f.folder.file("run.bak").c_str()), 0);
    Journal journal = row.backup ? Journal(f.journal.sink, backup) : Journal(f.journal.sink);
    char record[4096] = "";
    ASSERT_TRUE(f.wini.createShortcut(journal, 2, link.c_str(), "C:\\windows\\notepad.exe", nullptr, nullptr, nullptr,
                                      nullptr, record, sizeof record, 0, &f.ui));
    EXPECT_EQ(std::string(record), row.record + link);
    EXPECT_EQ(backup.holds(link.c_str()), row.backup);
    // The journal repeats the record behind a word of its own: for the first row SHORTCUT, a tab,
    // OVER, a tab and the link's path.
    EXPECT_NE(f.journal.text().find(std::string("SHORTCUT\t") + row.record + link), std::string::npos)
        << f.journal.text();
    EXPECT_EQ(backup.close(), 0);
  }
}

TEST(Shortcuts, LinkThatCannotBeDeletedFailsItsRemoval) {
  Fixture f;
  std::string link = f.folder.file("Held.lnk");
  char record[4096] = "";
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 2, link.c_str(), "C:\\windows\\notepad.exe", nullptr, nullptr,
                                    nullptr, nullptr, record, sizeof record, 0, &f.ui));
  {
    // The handle shares reading but not deletion, so Windows refuses to delete the file while it
    // is open. The end of the block closes the handle.
    UniqueFileHandle held(
        CreateFileW(wide(link).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(f.wini.removeShortcut(record, &f.ui));
    EXPECT_TRUE(exists(link));
  }
  ASSERT_EQ(f.wini.getDetailsLog()->count(), 1);
  EXPECT_EQ(std::string(f.wini.getDetailsLog()->line(0)), "FAILED to remove shortcut " + link);
  // A failed removal leaves the record usable: the same text removes the link once the file is
  // free.
  EXPECT_TRUE(f.wini.removeShortcut(record, &f.ui));
  EXPECT_FALSE(exists(link));
}

TEST(Shortcuts, ElevatedLinkAsksToRunAsAdministrator) {
  Fixture f;
  std::string link = f.folder.file("Elevated.lnk");
  char record[4096] = "";
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 2, link.c_str(), "C:\\windows\\notepad.exe", nullptr, nullptr,
                                    nullptr, nullptr, record, sizeof record, 1, noFrontEnd()));
  LinkContents contents = readLink(link);
  ASSERT_TRUE(contents.loaded);
  EXPECT_EQ(contents.path, "C:\\windows\\notepad.exe");
  // The probe is needed only when the flag is missing. If the system's own link keeps the flag,
  // the check below runs and fails; if it loses the flag too, the test is skipped because nothing
  // can be concluded.
  if (!(contents.dataFlags & SLDF_RUNAS_USER) && !systemKeepsRunAsFlag(f.folder.file("probe.lnk")))
    GTEST_SKIP() << "this shell link implementation (Wine) does not save the run-as flag";
  EXPECT_NE(contents.dataFlags & SLDF_RUNAS_USER, 0u);
}

TEST(Shortcuts, UnsupportedKindsAndEmptyPathsFailWithoutTrace) {
  struct Case {
    const char *name;
    int kind;
    const char *link;
  };
  const Case cases[] = {{"a Symlink is not supported", 1, "Link.lnk"},
                        {"kind 0", 0, "Link.lnk"},
                        {"an empty link path", 2, ""},
                        {"a null link path", 2, nullptr}};
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Fixture f;
    // An empty and a null link path both give an empty string here; the call below tells them
    // apart by passing a null pointer for the latter.
    std::string link = row.link && row.link[0] ? f.folder.file(row.link) : std::string();
    // Filled beforehand to show that a failed creation leaves the caller's buffer as it was.
    char record[64] = "untouched";
    EXPECT_FALSE(f.wini.createShortcut(f.journal.get(), row.kind, row.link ? link.c_str() : nullptr,
                                       "C:\\windows\\notepad.exe", "d", "", "", nullptr, record, sizeof record, 0,
                                       &f.ui));
    EXPECT_EQ(std::string(record), "untouched");
    EXPECT_TRUE(f.details().empty());
    // Without a path there is no file to look for.
    if (!link.empty()) {
      EXPECT_FALSE(exists(link));
    }
  }
  Fixture f;
  char record[64] = "untouched";
  // Kind 9 also fails and leaves the record alone, but unlike the cases above it reports the
  // failure to the interface.
  EXPECT_FALSE(f.wini.createShortcut(f.journal.get(), 9, f.folder.file("x.lnk").c_str(), "t", "d", "", "", nullptr,
                                     record, sizeof record, 0, &f.ui));
  EXPECT_EQ(std::string(record), "untouched");
  EXPECT_EQ(f.details(), std::vector<std::string>{"FAILED to create shortcut " + f.folder.file("x.lnk")});
}

TEST(Shortcuts, RemoveAcceptsRecordsOtherThanCreate) {
  Fixture f;
  std::string file = f.folder.file("keep.lnk");
  ASSERT_TRUE(writeWholeFile(file, "x"));
  // An empty record and one with an unknown leading word both count as success with nothing to do:
  // the named file stays and no line is shown.
  EXPECT_TRUE(f.wini.removeShortcut("", &f.ui));
  EXPECT_TRUE(f.wini.removeShortcut(("OTHER\t" + file).c_str(), &f.ui));
  EXPECT_TRUE(exists(file));
  EXPECT_TRUE(f.details().empty());
}

TEST(Shortcuts, InternetShortcutSavesItsAddress) {
  Fixture f;
  std::string link = f.folder.file("Site.url");
  char record[4096] = "";
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 3, link.c_str(), "http://example.com/page", "Site", "", "",
                                    nullptr, record, sizeof record, 0, &f.ui));
  EXPECT_EQ(std::string(record), "CREATE\t" + link);
  wchar_t url[512] = L"";
  // An internet shortcut is a text file in INI form, so its address can be read as the URL key of
  // its section. A missing file or key gives the empty default and fails the comparison.
  GetPrivateProfileStringW(L"InternetShortcut", L"URL", L"", url, 512, wide(link).c_str());
  EXPECT_EQ(narrow(url), "http://example.com/page");

  // Without a protocol the shell guesses one.
  std::string bare = f.folder.file("Bare.url");
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 3, bare.c_str(), "www.example.com", "Site", "", "", nullptr,
                                    record, sizeof record, 0, noFrontEnd()));
  GetPrivateProfileStringW(L"InternetShortcut", L"URL", L"", url, 512, wide(bare).c_str());
  std::string guessed = narrow(url);
  if (guessed == "www.example.com")
    GTEST_SKIP() << "Wine's InternetShortcut stores the address as given and guesses no protocol";
  // rfind with position 0 tests only the beginning, so anything the shell adds after the host,
  // such as a closing slash, is accepted.
  EXPECT_EQ(guessed.rfind("http://www.example.com", 0), 0u) << guessed;
}

TEST(Shortcuts, UninstallLinkStartsTheUninstallationElevated) {
  Fixture f;
  // The link's target and arguments come from this description: the command becomes the path,
  // while the log file and the full name become the arguments. The calls below therefore pass an
  // empty target.
  dialogtest::parse(f.wini, "<QuirnGroupInstallation><Desc><ProductDesc><Fullname>Quirn Demo</Fullname>"
                            "</ProductDesc></Desc><Installation><Uninstall><UninstallCmd>C:\\Demo\\setup.exe"
                            "</UninstallCmd><InstallLogFile>C:\\Demo\\install.log</InstallLogFile></Uninstall>"
                            "</Installation></QuirnGroupInstallation>");
  std::string link = f.folder.file("Uninstall.lnk");
  char record[4096] = "";
  // This fixture never parses a description and so has no uninstall command. It has its own folder
  // and journal, which keeps the failed attempt apart from the real one.
  Fixture bare;
  EXPECT_FALSE(bare.wini.createShortcut(bare.journal.get(), 4, bare.folder.file("U.lnk").c_str(), "", "d", "", "",
                                        nullptr, record, sizeof record, 0, noFrontEnd()))
      << "without an uninstall command there is no link";
  EXPECT_FALSE(exists(bare.folder.file("U.lnk")));
  ASSERT_TRUE(f.wini.createShortcut(f.journal.get(), 4, link.c_str(), "", "Remove Demo", "", "", nullptr, record,
                                    sizeof record, 0, &f.ui));
  EXPECT_EQ(std::string(record), "CREATE\t" + link);
  LinkContents contents = readLink(link);
  ASSERT_TRUE(contents.loaded);
  EXPECT_NE(contents.path.find("C:\\Demo\\setup.exe"), std::string::npos) << contents.path;
  // Both values stand in quotes, so the space in "Quirn Demo" does not split the name into two
  // arguments.
  EXPECT_EQ(contents.arguments, "-uninstall=\"C:\\Demo\\install.log\" -uninstallApp=\"Quirn Demo\"");
  EXPECT_EQ(contents.description, "Remove Demo");
  if (!(contents.dataFlags & SLDF_RUNAS_USER) && !systemKeepsRunAsFlag(f.folder.file("probe.lnk")))
    GTEST_SKIP() << "this shell link implementation (Wine) does not save the run-as flag";
  // The flags argument was 0 in the call above, so the elevation comes from the kind of link
  // alone.
  EXPECT_NE(contents.dataFlags & SLDF_RUNAS_USER, 0u) << "elevated even without ElevateUser";
}

} // namespace

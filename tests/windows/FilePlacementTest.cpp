#include "windows/FilePlacement.h"

#include "engine/payload/PayloadStream.h"

#include "foundation/PStream.h"
#include "foundation/UniqueResource.h"
#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/WideText.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The junction "junction" in `folder` that leads to `outside`, which then holds "target.txt";
// empty, with why in `whyNot`, where the file system makes no junctions.
std::string junctionToTarget(const ScratchFolder &folder, const ScratchFolder &outside, std::string &whyNot) {
  std::string junction = folder.file("junction");
  if (!testsupport::makeJunction(junction, outside.path())) {
    whyNot = "this file system makes no junctions (error " + std::to_string(GetLastError()) +
             "; Wine 8 answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED)";
    return std::string();
  }
  whyNot = "the target could not be written";
  return writeWholeFile(outside.file("target.txt"), "target") ? junction : std::string();
}

} // namespace

// The files kept for later are made new where they are named: never an existing file or a link
// planted at the name.
TEST(FilePlacement, CreateNewNeverOpensWhatIsAtTheName) {
  ScratchFolder folder;
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string target = outside.file("target.txt");
  ASSERT_TRUE(writeWholeFile(target, "target"));
  {
    SCOPED_TRACE("a new name");
    PFileStream stream;
    std::string path = folder.file("new.log");
    ErrorRef error = FilePlacement::createNew(stream, path.c_str(), 0);
    EXPECT_FALSE(error) << errorChainToString(error).c_str();
    (void)stream.Close(); // nothing was written
    EXPECT_TRUE(exists(path));
  }
  {
    SCOPED_TRACE("an existing file");
    std::string path = folder.file("existing.log");
    ASSERT_TRUE(writeWholeFile(path, "kept"));
    PFileStream stream;
    EXPECT_TRUE(FilePlacement::createNew(stream, path.c_str(), 0));
    EXPECT_EQ(readWholeFile(path), "kept");
  }
  SCOPED_TRACE("a hard link planted at the name");
  std::string path = folder.file("planted.log");
  ASSERT_TRUE(CreateHardLinkA(path.c_str(), target.c_str(), nullptr)) << GetLastError();
  PFileStream stream;
  EXPECT_TRUE(FilePlacement::createNew(stream, path.c_str(), 0));
  EXPECT_EQ(readWholeFile(target), "target");
}

// A junction in the folders that leads elsewhere: the file made through it is refused and gone.
TEST(FilePlacement, CreateNewRefusesAFileThatAJunctionLeadsElsewhere) {
  ScratchFolder folder;
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string whyNot;
  std::string junction = junctionToTarget(folder, outside, whyNot);
  if (junction.empty())
    GTEST_SKIP() << whyNot;
  ASSERT_TRUE(exists(junction + "\\target.txt")) << "the junction leads to the outside folder";
  PFileStream stream;
  ErrorRef error = FilePlacement::createNew(stream, (junction + "\\uninstall.log").c_str(), 0);
  ASSERT_TRUE(error);
  std::string text = errorChainToString(error).c_str();
  EXPECT_NE(text.find("was not created where it was named"), std::string::npos) << text;
  EXPECT_FALSE(exists(outside.file("uninstall.log"))) << "the file made through the junction is gone again";
  RemoveDirectoryA(junction.c_str());
}

namespace {

// The folder `name` in `folder`, with a subfolder "sub" and the file `file` of `content`, held by
// `in`.
std::string heldFolderWith(ScratchFolder &folder, const char *name, const std::string &file, const std::string &content,
                           FilePlacement::HeldFolder &in) {
  const std::string path = folder.file(name);
  EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  EXPECT_TRUE(CreateDirectoryA((path + "\\sub").c_str(), nullptr));
  EXPECT_TRUE(writeWholeFile(path + "\\" + file, content));
  EXPECT_TRUE(in.hold(path + "\\"));
  return path;
}

// A junction in `folder` to `outside`, which no held folder takes; empty, with why, where none can
// be made.
std::string refusedJunction(ScratchFolder &folder, ScratchFolder &outside, std::string &whyNot) {
  std::string junction = junctionToTarget(folder, outside, whyNot);
  FilePlacement::HeldFolder in;
  if (!junction.empty()) {
    EXPECT_FALSE(in.hold(junction));
  }
  return junction;
}

} // namespace

// Files made new in a held folder by their name: made there, with the stream's flags, never over
// what is at the name; a name that is not directly in it goes the way of its path. The folder can
// be neither renamed nor replaced until it is let go, and a junction is never held.
TEST(FilePlacement, HeldFolderMakesNewFilesOnlyByTheirNameInIt) {
  ScratchFolder folder;
  FilePlacement::HeldFolder in;
  EXPECT_FALSE(in.hold(folder.file("missing")));
  const std::string held = heldFolderWith(folder, "staging", "existing.txt", "kept", in);
  const struct {
    const char *name;
    bool made;
  } rows[] = {
      {"new.txt", true}, {"sub\\deeper.txt", true},      {"existing.txt", false}, {"EXISTING.TXT", false},
      {"sub", false},    {"missing\\deeper.txt", false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = held + "\\" + row.name;
    const bool before = exists(path);
    PFileStream stream;
    ErrorRef error = in.createNew(stream, path.c_str(), kStreamDeleteAccess);
    EXPECT_EQ(!error, row.made) << errorChainToString(error).c_str();
    if (!row.made) {
      EXPECT_EQ(exists(path), before);
      continue;
    }
    int written = 0;
    EXPECT_FALSE(stream.Write("content", 7, &written));
    const std::string moved = path + ".moved";
    const std::wstring target = testsupport::wide(moved);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto *rename = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    EXPECT_TRUE(SetFileInformationByHandle(static_cast<HANDLE>(stream.handle), FileRenameInfo, rename,
                                           static_cast<DWORD>(buffer.size())))
        << "the handle may rename its file: " << GetLastError();
    EXPECT_FALSE(stream.Close());
    EXPECT_EQ(readWholeFile(moved), "content");
  }
  EXPECT_EQ(readWholeFile(held + "\\existing.txt"), "kept");
  EXPECT_FALSE(MoveFileA(held.c_str(), folder.file("moved").c_str()));
  in.release();
  EXPECT_TRUE(MoveFileA(held.c_str(), folder.file("moved").c_str())) << GetLastError();

  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string whyNot;
  const std::string junction = refusedJunction(folder, outside, whyNot);
  if (junction.empty())
    GTEST_SKIP() << whyNot;
  RemoveDirectoryA(junction.c_str());
}

// A file written at its name is made new there, in its held folder or by its checked path: a name
// that is taken keeps what it holds, and a folder reached through a junction gets nothing.
TEST(FilePlacement, WriteNewMakesTheFileAtItsNameAndNeverOverAnotherOne) {
  ScratchFolder folder;
  FilePlacement::HeldFolder in;
  const std::string made = heldFolderWith(folder, "made", "users.txt", "the user's", in);
  const struct {
    const char *name;
    bool held;
    bool made;
  } rows[] = {
      {"new.txt", true, true},    {"other.txt", false, true},      {"sub\\deeper.txt", true, true},
      {"users.txt", true, false}, {"USERS.TXT", true, false},      {"users.txt", false, false},
      {"sub", true, false},       {"missing\\f.txt", true, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.held ? " in the held folder" : " by its path"));
    const std::string path = made + "\\" + row.name;
    const std::string content = std::string("content of ") + row.name;
    ErrorRef error = FilePlacement::writeNew(path.c_str(), content.data(), static_cast<int64_t>(content.size()),
                                             row.held ? &in : nullptr);
    EXPECT_EQ(!error, row.made) << errorChainToString(error).c_str();
    if (row.made) {
      EXPECT_EQ(readWholeFile(path), content);
    }
  }
  EXPECT_EQ(readWholeFile(made + "\\users.txt"), "the user's");
  EXPECT_TRUE(GetFileAttributesA((made + "\\sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(exists(made + "\\missing"));
  in.release();

  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string whyNot;
  const std::string junction = refusedJunction(folder, outside, whyNot);
  if (junction.empty())
    GTEST_SKIP() << whyNot;
  const std::string through = junction + "\\through.txt";
  EXPECT_TRUE(FilePlacement::writeNew(through.c_str(), "x", 1, nullptr));
  EXPECT_FALSE(exists(outside.file("through.txt")));
  RemoveDirectoryA(junction.c_str());
}

// A file is removed through the handle that checked it; one that handle cannot remove is left as
// it was for the caller's own way, and one reached through a link is refused and left.
TEST(FilePlacement, RemoveUnlessLinkedRemovesOnlyAFileItCanRemoveThroughItsOwnHandle) {
  ScratchFolder folder;
  const struct {
    const char *name;
    DWORD attributes;
    bool held;
    bool there;
    FilePlacement::Removal expected;
  } rows[] = {
      {"a plain file", FILE_ATTRIBUTE_NORMAL, false, true, FilePlacement::Removal::kRemoved},
      {"a read-only file", FILE_ATTRIBUTE_READONLY, false, true, FilePlacement::Removal::kNotDone},
      {"a file held without sharing its removal", FILE_ATTRIBUTE_NORMAL, true, true, FilePlacement::Removal::kNotDone},
      {"nothing at the name", FILE_ATTRIBUTE_NORMAL, false, false, FilePlacement::Removal::kNotDone},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file(std::string(row.name) + ".txt");
    if (row.there) {
      ASSERT_TRUE(writeWholeFile(path, "content"));
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), row.attributes));
    }
    UniqueFileHandle held(row.held ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr)
                                   : INVALID_HANDLE_VALUE);
    const char *why = "not set";
    EXPECT_EQ(FilePlacement::removeUnlessLinked(path.c_str(), &why), row.expected);
    EXPECT_EQ(why, nullptr);
    held.reset();
    EXPECT_EQ(exists(path), row.there && row.expected != FilePlacement::Removal::kRemoved);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string whyNot;
  std::string junction = junctionToTarget(folder, outside, whyNot);
  if (junction.empty())
    GTEST_SKIP() << whyNot;
  const char *why = nullptr;
  EXPECT_EQ(FilePlacement::removeUnlessLinked((junction + "\\target.txt").c_str(), &why),
            FilePlacement::Removal::kRefused);
  EXPECT_STREQ(why, "is reached through a link in its folders");
  EXPECT_EQ(readWholeFile(outside.file("target.txt")), "target");
  RemoveDirectoryA(junction.c_str());
}

// Files removed folder by folder: a file it can delete goes, anything else is left as it was for
// the caller's own way; the folder it holds can be neither renamed nor replaced until it lets go.
TEST(FilePlacement, FolderRemovalRemovesOnlyAFileItCanDeleteInsideItsHeldFolder) {
  ScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryA(folder.file("sub").c_str(), nullptr));
  ASSERT_TRUE(writeWholeFile(folder.file("sub\\stream.txt"), "content"));
  const struct {
    const char *name;
    const char *written; // null: nothing at the name
    DWORD attributes;
    bool held;
    FilePlacement::Removal expected;
  } rows[] = {
      {"plain.txt", "content", FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kRemoved},
      {"sub\\plain.txt", "content", FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kRemoved},
      {"read-only.txt", "content", FILE_ATTRIBUTE_READONLY, false, FilePlacement::Removal::kNotDone},
      {"held.txt", "content", FILE_ATTRIBUTE_NORMAL, true, FilePlacement::Removal::kNotDone},
      {"missing.txt", nullptr, FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
      {"missing\\deeper.txt", nullptr, FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
      {"sub", nullptr, FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
      {"sub\\stream.txt:extra", "stream", FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
      {"sub\\..", nullptr, FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
      {"dotted.", nullptr, FILE_ATTRIBUTE_NORMAL, false, FilePlacement::Removal::kNotDone},
  };
  FilePlacement::FolderRemoval removal;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.file(row.name);
    if (row.written) {
      ASSERT_TRUE(writeWholeFile(path, row.written));
      ASSERT_TRUE(SetFileAttributesA(path.c_str(), row.attributes));
    }
    UniqueFileHandle held(row.held ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr)
                                   : INVALID_HANDLE_VALUE);
    const bool before = exists(path);
    EXPECT_EQ(removal.remove(path.c_str()), row.expected);
    held.reset();
    EXPECT_EQ(exists(path), before && row.expected != FilePlacement::Removal::kRemoved);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(readWholeFile(folder.file("sub\\stream.txt")), "content");
  EXPECT_TRUE(exists(folder.file("sub")));

  // The folder it holds stays where it is; once let go it may move.
  ASSERT_TRUE(writeWholeFile(folder.file("sub\\next.txt"), "content"));
  EXPECT_EQ(removal.remove(folder.file("sub\\next.txt").c_str()), FilePlacement::Removal::kRemoved);
  EXPECT_FALSE(MoveFileA(folder.file("sub").c_str(), folder.file("moved").c_str()));
  EXPECT_TRUE(exists(folder.file("sub\\stream.txt")));
  removal.release();
  EXPECT_TRUE(MoveFileA(folder.file("sub").c_str(), folder.file("moved").c_str())) << GetLastError();

  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string whyNot;
  std::string junction = junctionToTarget(folder, outside, whyNot);
  if (junction.empty())
    GTEST_SKIP() << whyNot;
  EXPECT_EQ(removal.remove((junction + "\\target.txt").c_str()), FilePlacement::Removal::kNotDone);
  EXPECT_EQ(readWholeFile(outside.file("target.txt")), "target");
  removal.release();
  RemoveDirectoryA(junction.c_str());
}

// The files changed in place: a plain file, a name that is not there yet and a folder are no link;
// a hard link says its other name. The walk of the levels stops where the path is not there.
TEST(FilePlacement, FollowedLinkTellsAHardLinkAndNothingElse) {
  ScratchFolder folder;
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string plain = folder.file("plain.ini");
  ASSERT_TRUE(writeWholeFile(plain, "[a]\r\nb=c\r\n"));
  for (const std::string &path :
       {plain, folder.file("new.ini"), folder.file("missing\\deeper\\new.ini"), folder.path(), std::string("C:\\")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FilePlacement::followedLink(path.c_str()), "");
    FilePlacement::FolderLinks links;
    EXPECT_EQ(links.find(path.c_str()), "");
  }
  std::string target = outside.file("admin.ini");
  ASSERT_TRUE(writeWholeFile(target, "[secret]\r\n"));
  std::string linked = folder.file("linked.ini");
  ASSERT_TRUE(CreateHardLinkA(linked.c_str(), target.c_str(), nullptr)) << GetLastError();
  EXPECT_EQ(FilePlacement::followedLink(linked.c_str()), linked + " has another name (a hard link)");
}

// A junction in the folders is found at its level, whether the path below it is there or not, and
// a junction that the trust decision takes for the administrators' own is followed.
TEST(FilePlacement, FolderLinksFindAJunctionThatOrdinaryUsersCanChange) {
  ScratchFolder folder;
  ScratchFolder outside(ScratchFolder::Place::OutsideProfile);
  std::string junction = folder.file("junction");
  if (!testsupport::makeJunction(junction, outside.path()))
    GTEST_SKIP() << "this file system makes no junctions (error " << GetLastError()
                 << "; Wine 8 answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED)";
  ASSERT_TRUE(writeWholeFile(outside.file("settings.ini"), "[a]\r\n"));
  {
    testsupport::UnprotectedFile unprotected(junction);
    for (const std::string &path : {junction, junction + "\\settings.ini", junction + "\\missing\\new.ini"}) {
      SCOPED_TRACE(path);
      FilePlacement::FolderLinks links;
      EXPECT_EQ(links.find(path.c_str()), junction);
      EXPECT_EQ(FilePlacement::followedLink(path.c_str()), junction + " is a link that ordinary users can change");
    }
  }
  FilePlacement::FolderLinks links;
  EXPECT_EQ(links.find((junction + "\\settings.ini").c_str()), "");
  RemoveDirectoryA(junction.c_str());
}

// The folders that later runs trust, as the run finds them before its first change (the trust
// decision is the tests' own: Wine keeps no access lists): one that ordinary users can change in
// a place they cannot is taken over, or refused when that fails; one in their own place is used.
TEST(FilePlacement, AdmitFolderTakesOverOrRefusesAFolderThatOrdinaryUsersCanChange) {
  ScratchFolder place(ScratchFolder::Place::OutsideProfile);
  std::string folder = place.file("app");
  testsupport::AcceptingFileTrust &trust = testsupport::testFileTrust();
  FilePlacement::FolderStanding standing = FilePlacement::FolderStanding::Protected;
  EXPECT_EQ(FilePlacement::admitFolder(folder.c_str(), standing), "");
  EXPECT_EQ(standing, FilePlacement::FolderStanding::Missing);
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_EQ(FilePlacement::admitFolder((folder + "\\").c_str(), standing), "");
  EXPECT_EQ(standing, FilePlacement::FolderStanding::Protected);
  {
    SCOPED_TRACE("changeable, in a protected place");
    testsupport::UnprotectedFile unprotected(folder);
    EXPECT_EQ(FilePlacement::admitFolder(folder.c_str(), standing), "");
    EXPECT_EQ(standing, FilePlacement::FolderStanding::TakenOver);
    EXPECT_EQ(trust.takenOver.count(folder), 1u);
    trust.takenOver.clear();
  }
  {
    SCOPED_TRACE("changeable, and the take-over fails");
    testsupport::UnprotectedFile unprotected(folder);
    trust.stuck.insert(folder);
    EXPECT_EQ(FilePlacement::admitFolder(folder.c_str(), standing),
              "The folder " + folder +
                  " can be changed by ordinary users and could not be made the administrators' own; the installation "
                  "does not use it");
    trust.stuck.clear();
  }
  {
    SCOPED_TRACE("changeable, in a place that is changeable too");
    testsupport::UnprotectedFile unprotected(folder);
    // The system's place that users may change, as C:\ProgramData: not taken over itself.
    testsupport::UnprotectedFile above(place.path());
    trust.machineOwned.insert(place.path());
    EXPECT_EQ(FilePlacement::admitFolder(folder.c_str(), standing), "");
    EXPECT_EQ(standing, FilePlacement::FolderStanding::UsersPlace);
    EXPECT_TRUE(trust.takenOver.empty()) << "taking it over would protect nothing";
    trust.machineOwned.clear();
  }
  {
    SCOPED_TRACE("changeable, the system's or the administrators'");
    testsupport::UnprotectedFile unprotected(folder);
    trust.machineOwned.insert(folder);
    EXPECT_EQ(FilePlacement::admitFolder(folder.c_str(), standing), "");
    EXPECT_EQ(standing, FilePlacement::FolderStanding::Shared);
    EXPECT_TRUE(trust.takenOver.empty()) << "a folder the system lets users change is not re-permissioned";
    trust.machineOwned.clear();
  }
  {
    SCOPED_TRACE("changeable, in a folder above that an ordinary user owns, in a protected place");
    std::string inner = folder + "\\bin";
    ASSERT_TRUE(CreateDirectoryA(inner.c_str(), nullptr));
    testsupport::UnprotectedFile unprotected(inner);
    testsupport::UnprotectedFile above(folder);
    std::vector<std::string> takenAbove;
    EXPECT_EQ(FilePlacement::admitFolder(inner.c_str(), standing, nullptr, &takenAbove), "");
    EXPECT_EQ(standing, FilePlacement::FolderStanding::TakenOver);
    EXPECT_EQ(takenAbove, std::vector<std::string>{folder});
    EXPECT_EQ(trust.takenOver, (std::set<std::string>{folder, inner}));
    trust.takenOver.clear();
    RemoveDirectoryA(inner.c_str());
  }
  {
    SCOPED_TRACE("changeable, in the users' own place (the temporary folder) under a protected folder");
    ScratchFolder temporary;
    testsupport::UnprotectedFile unprotected(temporary.path());
    EXPECT_EQ(FilePlacement::admitFolder(temporary.path().c_str(), standing), "");
    EXPECT_EQ(standing, FilePlacement::FolderStanding::UsersPlace);
    EXPECT_TRUE(trust.takenOver.empty()) << "a folder in a profile or the temporary folder is the users'";
  }
  std::string junction = place.file("junction");
  if (!testsupport::makeJunction(junction, folder))
    GTEST_SKIP() << "this file system makes no junctions (error " << GetLastError()
                 << "; Wine 8 answers FSCTL_SET_REPARSE_POINT with ERROR_NOT_SUPPORTED)";
  testsupport::UnprotectedFile unprotected(junction);
  EXPECT_EQ(FilePlacement::admitFolder((junction + "\\sub").c_str(), standing), "");
  ASSERT_TRUE(CreateDirectoryA((folder + "\\sub").c_str(), nullptr));
  EXPECT_EQ(FilePlacement::admitFolder((junction + "\\sub").c_str(), standing),
            "The folder " + junction + "\\sub is reached through " + junction +
                ", a link that ordinary users can change; the installation does not use it");
  RemoveDirectoryA(junction.c_str());
}

// A staging folder lies one level inside its folder, the working names in it carry the file's
// name, and no two names of the process are the same: a staging folder and its working files are
// then inside the installation's folders, and a working file that moves out of it stays on the
// folder's volume.
TEST(FilePlacement, StagingFolderAndItsWorkingNamesLieOneLevelInsideTheFolder) {
  const std::string suffix = ".~qi" + std::to_string(GetCurrentProcessId()) + "-";
  for (const char *directory : {"C:\\App\\data\\", "C:\\App\\data"}) {
    SCOPED_TRACE(directory);
    std::string staging = FilePlacement::stagingFolder(directory);
    ASSERT_EQ(staging.rfind("C:\\App\\data\\" + suffix, 0), 0u) << staging;
    EXPECT_EQ(staging.find_first_not_of("0123456789", 12 + suffix.size()), std::string::npos) << staging;
    EXPECT_NE(FilePlacement::stagingFolder(directory), staging);
    std::string working = FilePlacement::workingName("C:\\App\\data\\f.txt", staging);
    EXPECT_EQ(working.rfind(staging + "\\f.txt" + suffix, 0), 0u) << working;
    EXPECT_NE(FilePlacement::workingName("C:\\App\\data\\f.txt", staging), working);
  }
}

namespace {

std::unique_ptr<FilePlacement::Queue::Job> newJob(const std::string &path, const std::string &content, int index) {
  auto job = std::make_unique<FilePlacement::Queue::Job>();
  job->path = path;
  job->working = FilePlacement::workingName(path.c_str());
  job->bytes.assign(content.begin(), content.end());
  job->index = index;
  return job;
}

} // namespace

TEST(FilePlacementQueue, JobsComeBackInTheirOrderWithTheirFilesInPlace) {
  ScratchFolder folder;
  const int kJobs = 40;
  FilePlacement::Queue queue(3, kJobs, size_t(1) << 20);
  for (int i = 0; i < kJobs; ++i) {
    // One job names a folder that is not there: it fails alone and leaves nothing.
    std::string path = i == 7 ? folder.file("missing\\f7.txt") : folder.file("f" + std::to_string(i) + ".txt");
    auto job = newJob(path, std::string(static_cast<size_t>(i) * 100, static_cast<char>('a' + i % 26)), i);
    // Every third is made at its name, without a working file.
    job->atName = i % 3 == 0;
    if (job->atName)
      job->working.clear();
    ASSERT_TRUE(queue.hasRoomFor(job->bytes.size()));
    ASSERT_TRUE(queue.give(job));
    EXPECT_EQ(job, nullptr);
  }
  EXPECT_EQ(queue.size(), static_cast<size_t>(kJobs));
  EXPECT_FALSE(queue.hasRoomFor(1)) << "the most jobs are on their way";
  FilePlacement::Queue::Jobs taken;
  while (taken.size() < static_cast<size_t>(kJobs)) {
    FilePlacement::Queue::Jobs more = queue.takeFinished(5);
    ASSERT_GE(more.size(), std::min<size_t>(5, kJobs - taken.size()));
    for (auto &job : more)
      taken.push_back(std::move(job));
  }
  EXPECT_EQ(queue.size(), 0u);
  for (int i = 0; i < kJobs; ++i) {
    const auto &job = taken[static_cast<size_t>(i)];
    EXPECT_EQ(job->index, i);
    EXPECT_TRUE(job->done);
    EXPECT_FALSE(exists(job->working)) << job->working;
    if (i == 7) {
      EXPECT_TRUE(job->error);
      EXPECT_FALSE(exists(job->path));
    } else {
      EXPECT_FALSE(job->error) << errorChainToString(job->error).c_str();
      EXPECT_EQ(readWholeFile(job->path), std::string(static_cast<size_t>(i) * 100, static_cast<char>('a' + i % 26)));
    }
  }
  EXPECT_TRUE(queue.takeFinished(1).empty());
}

TEST(FilePlacementQueue, ContentBeyondTheBoundHasNoRoomUntilJobsAreTakenBack) {
  ScratchFolder folder;
  FilePlacement::Queue queue(2, 10, 1000);
  auto first = newJob(folder.file("a.txt"), std::string(600, 'a'), 0);
  EXPECT_TRUE(queue.hasRoomFor(first->bytes.size())) << "a job always fits in an empty queue";
  ASSERT_TRUE(queue.give(first));
  EXPECT_FALSE(queue.hasRoomFor(600));
  EXPECT_TRUE(queue.hasRoomFor(400));
  FilePlacement::Queue::Jobs taken = queue.takeFinished(1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(queue.hasRoomFor(2000)) << "one job, however large, fits in an empty queue";
}

TEST(FilePlacementQueue, JobsNotTakenBackAreStillPlaced) {
  ScratchFolder folder;
  {
    FilePlacement::Queue queue(2, 5, size_t(1) << 20);
    for (int i = 0; i < 5; ++i) {
      auto job = newJob(folder.file("g" + std::to_string(i) + ".txt"), "content " + std::to_string(i), i);
      ASSERT_TRUE(queue.give(job));
    }
  }
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(readWholeFile(folder.file("g" + std::to_string(i) + ".txt")), "content " + std::to_string(i));
}

// The folders made for a working log are marked beside their topmost level until the log records
// them; the next run's removal of a mark takes only the marked levels that hold nothing.
TEST(MarkedFolders, TheMarkNamesTheNewLevelsAndTheirRemovalKeepsWhatHoldsFiles) {
  struct Case {
    const char *name;
    const char *userFile;    // a file put into the made folders before the removal, or null
    const char *plantedMark; // a mark's own text in place of the run's, or null
    const char *left;        // the deepest level that stays, or null for none
    const char *gone;        // a level that goes
  };
  const Case cases[] = {
      {"EmptyLevelsGo", nullptr, nullptr, nullptr, "a"},
      {"ALevelWithAFileStays", "a\\user.txt", nullptr, "a", "a\\b"},
      {"ADeepFileKeepsEveryLevel", "a\\b\\user.txt", nullptr, "a\\b", nullptr},
      {"AMarkNamingAFolderElsewhereRemovesNothing", nullptr, "C:\\windows\\temp", "a\\b", nullptr},
      {"AnEmptyMarkRemovesNothing", nullptr, "", "a\\b", nullptr},
  };
  for (const Case &row : cases) {
    ScratchFolder scratch;
    const std::string log = scratch.file("a\\b\\uninstall.log.pending");
    int levels = -1;
    std::string mark;
    ASSERT_FALSE(FilePlacement::makeMarkedFolders(log.c_str(), levels, mark)) << row.name;
    EXPECT_EQ(levels, 2) << row.name;
    EXPECT_EQ(mark, scratch.file("a.~qidir")) << row.name;
    EXPECT_EQ(readWholeFile(mark), scratch.file("a\\b")) << row.name;
    EXPECT_TRUE(exists(scratch.file("a\\b"))) << row.name;
    if (row.userFile) {
      ASSERT_TRUE(writeWholeFile(scratch.file(row.userFile), "the user's")) << row.name;
    }
    if (row.plantedMark) {
      ASSERT_TRUE(writeWholeFile(mark, row.plantedMark)) << row.name;
    }
    // Found from the working log's path, as the next run looks for it.
    std::string said;
    EXPECT_FALSE(FilePlacement::removeMarkedFolders(log.c_str(), said)) << row.name;
    EXPECT_NE(said.find(mark), std::string::npos) << row.name << ": " << said;
    EXPECT_FALSE(exists(mark)) << row.name;
    if (row.left) {
      EXPECT_TRUE(exists(scratch.file(row.left))) << row.name;
    }
    if (row.gone) {
      EXPECT_FALSE(exists(scratch.file(row.gone))) << row.name;
    }
    if (row.userFile) {
      EXPECT_EQ(readWholeFile(scratch.file(row.userFile)), "the user's") << row.name;
    }
    // Without a mark nothing is looked at again.
    EXPECT_FALSE(FilePlacement::removeMarkedFolders(log.c_str(), said)) << row.name;
    EXPECT_TRUE(said.empty()) << row.name;
  }
}

// Folders that are all there get no mark; a mark that cannot be made leaves no folder made.
TEST(MarkedFolders, NoMarkWithoutANewFolderAndNoFolderWithoutItsMark) {
  ScratchFolder scratch;
  int levels = -1;
  std::string mark = "x";
  ASSERT_FALSE(FilePlacement::makeMarkedFolders(scratch.file("uninstall.log.pending").c_str(), levels, mark));
  EXPECT_EQ(levels, 0);
  EXPECT_TRUE(mark.empty());
  // A folder in the mark's place: the mark cannot be made, and neither is the folder.
  ASSERT_TRUE(CreateDirectoryA(scratch.file("new.~qidir").c_str(), nullptr));
  EXPECT_TRUE(FilePlacement::makeMarkedFolders(scratch.file("new\\uninstall.log.pending").c_str(), levels, mark));
  EXPECT_EQ(levels, 0);
  EXPECT_TRUE(mark.empty());
  EXPECT_FALSE(exists(scratch.file("new")));
}

// A junction put in a made folder's place is not removed, nor is what it leads to.
TEST(MarkedFolders, AJunctionInAMadeFoldersPlaceStays) {
  ScratchFolder scratch;
  const std::string log = scratch.file("a\\b\\uninstall.log.pending");
  int levels = 0;
  std::string mark;
  ASSERT_FALSE(FilePlacement::makeMarkedFolders(log.c_str(), levels, mark));
  ASSERT_TRUE(RemoveDirectoryA(scratch.file("a\\b").c_str()));
  ASSERT_TRUE(CreateDirectoryA(scratch.file("elsewhere").c_str(), nullptr));
  if (!testsupport::makeJunction(scratch.file("a\\b"), scratch.file("elsewhere")))
    GTEST_SKIP() << "the file system makes no junctions";
  std::string said;
  EXPECT_FALSE(FilePlacement::removeMarkedFolders(log.c_str(), said));
  EXPECT_NE(said.find("is a link"), std::string::npos) << said;
  EXPECT_TRUE(exists(scratch.file("a\\b")));
  EXPECT_TRUE(exists(scratch.file("elsewhere")));
  EXPECT_FALSE(exists(mark));
}

namespace {

// Content in pieces of a few bytes, as a reader that inflates on the caller's thread hands it out.
// The text in pieces of four bytes, from its start or from its end, told to come in order or not.
class SmallPieces : public ContentReader {
public:
  explicit SmallPieces(std::string text, bool backwards = false, bool toldInOrder = false)
      : text(std::move(text)), backwards(backwards), toldInOrder(toldInOrder) {}
  bool next(ErrorRef &, ContentPiece &piece) override {
    if (done >= text.size())
      return false;
    const size_t size = std::min<size_t>(4, text.size() - done);
    const size_t at = backwards ? text.size() - done - size : done;
    piece.offset = static_cast<int64_t>(at);
    piece.data = reinterpret_cast<const uint8_t *>(text.data()) + at;
    piece.size = static_cast<int64_t>(size);
    done += size;
    return true;
  }
  bool handsOutInOrder() const override { return toldInOrder; }

private:
  std::string text;
  const bool backwards, toldInOrder;
  size_t done = 0;
};

} // namespace

// Pieces told to come in order are written one after the other, the others each at its place:
// the file is the same.
TEST(FilePlacement, StagingWritesPiecesInOrderOrAtTheirPlacesToTheSameFile) {
  ScratchFolder folder;
  const std::string text = "the content of a file in pieces of four bytes, and a few more";
  const struct {
    const char *name;
    bool backwards, toldInOrder;
  } rows[] = {
      {"in order, told so", false, true},
      {"in order, not told", false, false},
      {"from the end", true, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string working = folder.file(std::string(row.name) + ".~qin");
    SmallPieces reader(text, row.backwards, row.toldInOrder);
    int64_t length = 0;
    ErrorRef error = FilePlacement::stage(working, reader, &length, nullptr, nullptr, nullptr);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
    EXPECT_EQ(readWholeFile(working), text);
    EXPECT_EQ(length, static_cast<int64_t>(text.size()));
  }
}

// While a file is written its caller's own work runs between the pieces (the window answers); an
// error of that work (a cancel) stops the file, whose working file is then gone.
TEST(FilePlacement, StagingLetsTheCallerWorkBetweenThePiecesAndStopIt) {
  ScratchFolder folder;
  const std::string text = "the content of a file in pieces of four bytes";
  const std::string working = folder.file("whole.~qin");
  int calls = 0;
  SmallPieces reader(text);
  int64_t length = 0;
  ErrorRef error = FilePlacement::stage(working, reader, &length, nullptr, nullptr, [&] {
    ++calls;
    return ErrorRef();
  });
  ASSERT_FALSE(error) << errorChainToString(error).c_str();
  EXPECT_EQ(readWholeFile(working), text);
  EXPECT_EQ(calls, static_cast<int>((text.size() + 3) / 4)) << "once after each piece";

  const std::string stopped = folder.file("stopped.~qin");
  calls = 0;
  SmallPieces again(text);
  error = FilePlacement::stage(stopped, again, &length, nullptr, nullptr, [&] {
    return ++calls == 3 ? makeError("test", -1, "the installation was cancelled") : ErrorRef();
  });
  ASSERT_TRUE(error);
  const std::string told = errorChainToString(error).c_str();
  EXPECT_NE(told.find("the installation was cancelled"), std::string::npos) << told;
  EXPECT_EQ(calls, 3) << "no piece after the stop";
  EXPECT_FALSE(exists(stopped)) << "the cut working file is removed";
}

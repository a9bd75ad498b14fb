/*
 * Tests folders that ordinary users may read but not change, and new file names inside such a
 * folder. The first test makes two folders, checks their names, then walks the access control list
 * of one and sorts its entries by account. What it can expect depends on the system: under Wine
 * the later checks are skipped. The second test asks for two names and compares them with the one
 * folder that they share.
 */
#include "foundation/PrivateFiles.h"
#include "foundation/UniqueResource.h"

#include "foundation/Paths.h"
#include "foundation/TextEncoding.h"
#include "foundation/WinApi.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

bool isFolder(const std::string &path) {
  DWORD attributes = GetFileAttributesW(wideString(path.c_str()).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The known SID is built in a local buffer of the largest possible size and compared by value. If
// it cannot be built, the answer is false, and the entry is counted under another account.
bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Removes a folder made by the test once the scope ends.
struct Removed {
  std::string folder;
  ~Removed() {
    if (!folder.empty())
      RemoveDirectoryW(wideString(folder.c_str()).c_str());
  }
};

} // namespace

TEST(PrivateFiles, FolderIsNewAndOnlySystemAndAdministratorsMayChangeIt) {
  // Declared before anything can fail, so that the folders go even when an ASSERT or a skip leaves
  // the test early. RemoveDirectoryW deletes only empty folders, so nothing may be left inside.
  Removed first, second;
  ASSERT_TRUE(PrivateFiles::createFolder("quirntest_", first.folder));
  ASSERT_TRUE(PrivateFiles::createFolder("quirntest_", second.folder));
  EXPECT_NE(first.folder, second.folder) << "each call makes a folder of its own";
  std::string temp = getTempDirectory();
  for (const std::string &folder : {first.folder, second.folder}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(folder.rfind(temp + "quirntest_", 0), 0u);
    // Seven random characters and the closing backslash follow the prefix.
    EXPECT_EQ(folder.size(), temp.size() + strlen("quirntest_") + 7 + 1);
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_TRUE(isFolder(folder));
  }

  PACL dacl = nullptr;
  // The list that dacl points to lies inside this descriptor, so the descriptor has to live until
  // the loop is done.
  UniqueLocalMemory<> descriptor;
  std::wstring path = wideString(first.folder.c_str());
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, descriptor.put()),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor.get(), &control, &revision);
  if (!dacl) {
    GTEST_SKIP() << "this Wine keeps no access control list for the folder";
  }
  // Wine's ntdll exports this function and that of Windows does not.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) {
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from the temporary folder";
  }
  int system = 0, administrators = 0, everyone = 0, others = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER *header = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&header)));
    // Must come before the cast below: other entry types are laid out differently, and a deny
    // entry would make the counts misleading.
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
    PSID sid = &ace->SidStart;
    // Covers deleting and changing rights or owner as well as writing data, since each of them
    // would let a user replace what is in the folder.
    const ACCESS_MASK writes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                               FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
    if (isWellKnown(sid, WinLocalSystemSid)) {
      ++system;
      // All bits of full access must be present; the mask alone being nonzero would also pass for
      // read access.
      EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    } else if (isWellKnown(sid, WinBuiltinAdministratorsSid)) {
      ++administrators;
      EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    } else if (isWellKnown(sid, WinWorldSid)) {
      ++everyone;
      EXPECT_EQ(ace->Mask & writes, 0u) << "everyone may only read and run";
    } else {
      ++others;
    }
  }
  EXPECT_EQ(everyone, 1);
  // Wine keeps no descriptor given at creation: it shows one made from the folder's Unix mode
  // (SYSTEM and the owning user with full access, everyone reading), so only the last holds.
  if (wine)
    GTEST_SKIP() << "Wine shows a descriptor made from the Unix mode, not the one the folder was created with";
  EXPECT_EQ(system, 1);
  EXPECT_EQ(administrators, 1);
  // Any further account in the list fails the test, whatever rights it has.
  EXPECT_EQ(others, 0);
}

TEST(PrivateFiles, NamesAreNewNamesInOneFolder) {
  std::string one, two;
  ASSERT_TRUE(PrivateFiles::newFileName(one));
  ASSERT_TRUE(PrivateFiles::newFileName(two));
  const std::string &folder = PrivateFiles::folder();
  EXPECT_NE(one, two);
  EXPECT_EQ(one.rfind(folder, 0), 0u);
  EXPECT_EQ(two.rfind(folder, 0), 0u);
  EXPECT_EQ(folder.rfind(std::string(getTempDirectory()) + "ksprivate_", 0), 0u) << folder;
  EXPECT_TRUE(isFolder(folder));
  EXPECT_EQ(GetFileAttributesW(wideString(one.c_str()).c_str()), INVALID_FILE_ATTRIBUTES) << "no file is created";
}

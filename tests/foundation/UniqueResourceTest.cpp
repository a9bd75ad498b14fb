/*
 * Checks that each owner type closes what it holds exactly once, and only when it should. Whether
 * a handle was closed is read from outside: a named event vanishes, a locked file opens again, a
 * reference count falls or a handle value stops being valid. The tests take each owner through
 * leaving its scope, reset, release, put and move, since these are the points where ownership ends
 * or passes on. A last test applies the same idea to COM initialisation, where a scope must undo
 * only a call that succeeded.
 */
#include "foundation/UniqueResource.h"

#include <gtest/gtest.h>

#include <share.h>

#include <cstdio>
#include <string>
#include <thread>
#include <utility>

namespace {

// A named event exists while one handle to it is open: whether OpenEventW still finds it tells
// whether the owner closed its handle.
std::wstring eventName(const char *tag) {
  // The process id keeps two runs at the same time from sharing an event, and the tag does the
  // same for the tests of one run. Each character is widened by itself, which holds for plain
  // ASCII tags.
  return L"QuirnUniqueResource_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::wstring(tag, tag + strlen(tag));
}

// The caller owns the returned handle; null means failure.
HANDLE makeEvent(const std::wstring &name) { return CreateEventW(nullptr, TRUE, FALSE, name.c_str()); }

// The probe closes its own handle on return, so the check itself does not keep the event alive.
bool eventExists(const std::wstring &name) {
  UniqueHandle probe(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
  return probe.valid();
}

TEST(UniqueResource, ClosesItsHandleOnScopeExit) {
  std::wstring name = eventName("scope");
  {
    UniqueHandle owner(makeEvent(name));
    ASSERT_TRUE(owner.valid());
    EXPECT_TRUE(eventExists(name));
  }
  EXPECT_FALSE(eventExists(name));
}

TEST(UniqueResource, ResetClosesTheOldHandleAndKeepsTheNewOne) {
  std::wstring first = eventName("reset1"), second = eventName("reset2");
  UniqueHandle owner(makeEvent(first));
  HANDLE next = makeEvent(second);
  ASSERT_TRUE(owner.valid());
  ASSERT_NE(next, nullptr);
  // The owner closes the handle it held and takes over the new one without duplicating it, so the
  // test must not close `next` itself.
  owner.reset(next);
  EXPECT_FALSE(eventExists(first));
  EXPECT_TRUE(eventExists(second));
  EXPECT_EQ(owner.get(), next);
  owner.reset();
  EXPECT_FALSE(eventExists(second));
  EXPECT_EQ(owner.get(), nullptr);
  EXPECT_FALSE(owner);
}

TEST(UniqueResource, ReleaseHandsOverWithoutClosing) {
  std::wstring name = eventName("release");
  HANDLE released = nullptr;
  {
    UniqueHandle owner(makeEvent(name));
    released = owner.release();
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(owner.get(), nullptr);
  }
  // The event outlived its former owner, so release must have left the handle open; from here on
  // it has to be closed by someone else.
  EXPECT_TRUE(eventExists(name));
  UniqueHandle taker(released);
  taker.reset();
  EXPECT_FALSE(eventExists(name));
}

TEST(UniqueResource, PutClosesWhatIsHeldAndTakesTheOutParameter) {
  std::wstring first = eventName("put1"), second = eventName("put2");
  UniqueHandle owner(makeEvent(first));
  // put closes the held handle first, then gives out the address of the emptied slot. A value
  // written there belongs to the owner with no further call, which is how API out-parameters are
  // filled.
  HANDLE *slot = owner.put();
  EXPECT_FALSE(eventExists(first));
  ASSERT_EQ(*slot, nullptr);
  *slot = makeEvent(second);
  EXPECT_TRUE(owner.valid());
  owner.reset();
  EXPECT_FALSE(eventExists(second));
}

// A moved-from owner is empty, so its destructor has nothing to close. Otherwise the handle would
// be closed twice, perhaps after its value had been given to something else.
TEST(UniqueResource, MoveTransfersOwnershipOnce) {
  std::wstring first = eventName("move1"), second = eventName("move2");
  UniqueHandle source(makeEvent(first));
  UniqueHandle target(std::move(source));
  EXPECT_FALSE(source.valid());
  EXPECT_TRUE(target.valid());
  EXPECT_TRUE(eventExists(first));

  // Move assignment closes what the target held before.
  UniqueHandle other(makeEvent(second));
  target = std::move(other);
  EXPECT_FALSE(eventExists(first));
  EXPECT_TRUE(eventExists(second));
  EXPECT_FALSE(other.valid());
  { UniqueHandle last(std::move(target)); }
  EXPECT_FALSE(eventExists(second));
}

// What each owner holds when empty, and that the failure values of the APIs it takes are empty.
TEST(UniqueResource, EmptyValuesPerTrait) {
  EXPECT_EQ(UniqueHandle().get(), nullptr);
  // File and find handles use INVALID_HANDLE_VALUE as their empty value because CreateFileW and
  // FindFirstFileW return it on failure, where most other calls return null.
  EXPECT_EQ(UniqueFileHandle().get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(UniqueFindHandle().get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(UniqueKey().get(), nullptr);
  EXPECT_EQ(UniqueSid().get(), nullptr);
  EXPECT_EQ(UniqueModule().get(), nullptr);
  EXPECT_EQ(UniqueLocalMemory<wchar_t>().get(), nullptr);
  EXPECT_EQ(UniqueCoTaskMemory<wchar_t>().get(), nullptr);
  EXPECT_EQ(UniqueEnvironmentStrings().get(), nullptr);
  EXPECT_EQ(UniqueComPtr<IUnknown>().get(), nullptr);
  EXPECT_EQ(UniqueBstr().get(), nullptr);
  EXPECT_EQ(UniqueProcessInformation().process(), nullptr);

  // Neither null nor INVALID_HANDLE_VALUE (the current-process pseudo handle) counts as held.
  for (HANDLE value : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    EXPECT_FALSE(UniqueHandle(value).valid());
    EXPECT_FALSE(UniqueFileHandle(value).valid());
    EXPECT_FALSE(UniqueFindHandle(value).valid());
  }

  // The folder is missing, not just the file, so both the open and the search fail.
  std::wstring missing = L"C:\\quirn-missing-" + std::to_wstring(GetCurrentProcessId()) + L"\\none.txt";
  UniqueFileHandle file(
      CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(file.valid());
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(missing.c_str(), &found));
  EXPECT_FALSE(search.valid());
  UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, eventName("never-made").c_str()));
  EXPECT_FALSE(event.valid());
  UniqueKey key;
  // Registry calls report failure by their return code and not by a handle, so the owner has to
  // stay empty after its slot was given out.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QuirnTests\\NeverMade\\Missing", 0, KEY_READ, key.put()),
            ERROR_SUCCESS);
  EXPECT_FALSE(key.valid());
  UniqueModule module(LoadLibraryExW(L"quirn-missing-module.dll", nullptr, 0));
  EXPECT_FALSE(module.valid());
}

TEST(UniqueResource, FileHandleIsClosedSoThatTheFileCanBeDeleted) {
  wchar_t folder[MAX_PATH + 1] = L"";
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  std::wstring path = std::wstring(folder) + L"QuirnUniqueResource_" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  {
    // No sharing at all: while the owner holds it nobody else can open the file.
    UniqueFileHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    UniqueFileHandle second(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_FALSE(second.valid());
  }
  // This open succeeds only if the first handle is closed, since that one allowed no sharing.
  UniqueFileHandle reopened(
      CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reopened.valid());
  // Opened without delete sharing, so the file could not be deleted while this handle is open.
  reopened.reset();
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// A stream is closed when its owner goes: what it buffered is in the file then, and a file it held
// exclusively opens again.
TEST(UniqueResource, FileStreamIsClosedWithWhatItBufferedWritten) {
  wchar_t folder[MAX_PATH + 1] = L"";
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  std::wstring path = std::wstring(folder) + L"QuirnUniqueFile_" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  {
    UniqueFile file(_wfsopen(path.c_str(), L"wb", _SH_DENYRW));
    ASSERT_TRUE(file.valid());
    ASSERT_GE(fputs("buffered", file.get()), 0);
    // This open denies nothing to others, so its failure comes from the first stream's exclusive
    // hold.
    UniqueFile second(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
    EXPECT_FALSE(second.valid()) << "the owner holds the file alone";
  }
  UniqueFile reopened(_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
  ASSERT_TRUE(reopened.valid());
  // Zero-filled and read with one byte to spare, so the text is terminated when it is compared.
  char text[16] = "";
  EXPECT_EQ(fread(text, 1, sizeof text - 1, reopened.get()), 8u);
  EXPECT_STREQ(text, "buffered");
  // After release the owner will not close the stream, so it is closed by hand below, and before
  // the file is deleted.
  FILE *kept = reopened.release();
  EXPECT_FALSE(reopened.valid());
  EXPECT_EQ(fclose(kept), 0) << "release hands the open stream over";
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(UniqueResource, FindHandleAndKeyOwnRealHandles) {
  wchar_t folder[MAX_PATH + 1] = L"";
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((std::wstring(folder) + L"*").c_str(), &found));
  ASSERT_TRUE(search.valid());
  // The folder may hold no further entry; running out of files proves a working search handle just
  // as well as another result.
  EXPECT_TRUE(FindNextFileW(search.get(), &found) || GetLastError() == ERROR_NO_MORE_FILES);

  std::wstring path = L"Software\\QuirnTests\\UniqueResource" + std::to_wstring(GetCurrentProcessId());
  UniqueKey key;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
      ERROR_SUCCESS);
  EXPECT_TRUE(key.valid());
  DWORD value = 7;
  EXPECT_EQ(RegSetValueExW(key.get(), L"Seven", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value),
            ERROR_SUCCESS);
  UniqueKey moved(std::move(key));
  EXPECT_FALSE(key.valid());
  // Closed before the key is deleted, because a deleted key lingers until its last handle is
  // closed.
  moved.reset();
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
}

// Traces one reference count: 1 on creation, 2 after AddRef, 1 after the owner's reset and 0 after
// the final Release.
TEST(UniqueResource, ComPointerReleasesItsReferenceOnce) {
  UniqueComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
  // Two references: the owner's and this test's.
  ASSERT_EQ(stream->AddRef(), 2u);
  // A borrowed pointer, usable after the reset only because of the extra reference taken above.
  IStream *raw = stream.get();
  stream.reset();
  EXPECT_FALSE(stream);
  // The owner dropped exactly its own: this last Release frees the stream.
  EXPECT_EQ(raw->Release(), 0u);
}

TEST(UniqueResource, BstrKeepsACopyOfTheText) {
  UniqueBstr text("Grüße");
  ASSERT_TRUE(text.valid());
  // The expected text uses escapes, so the comparison does not rest on how wide characters in the
  // source are read.
  EXPECT_EQ(std::wstring(text.get()), L"Gr\u00fc\u00dfe");
  // Assigning null counts as success and leaves the owner empty.
  EXPECT_TRUE(text.assign(nullptr));
  EXPECT_FALSE(text.valid());
}

TEST(UniqueResource, SidAndLocalMemoryOwnersHoldWhatTheSystemAllocated) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  UniqueSid administrators;
  ASSERT_TRUE(AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                       0, 0, administrators.put()));
  EXPECT_TRUE(IsWellKnownSid(administrators.get(), WinBuiltinAdministratorsSid));

  UniqueLocalMemory<wchar_t> message;
  // With the allocate flag, FormatMessageW treats the buffer argument as the address of a pointer
  // and stores its own allocation there, hence the cast of the slot.
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t *>(message.put()), 0, nullptr);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(message.valid());
  wchar_t *released = message.release();
  EXPECT_FALSE(message.valid());
  // Takes the released memory over, so it is freed once, by this owner.
  UniqueLocalMemory<wchar_t> taker(released);
  EXPECT_EQ(taker.get(), released);
}

TEST(UniqueResource, ProcessInformationClosesBothHandles) {
  wchar_t system[MAX_PATH + 1] = L"";
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  // Exit code 3 cannot be mistaken for success or for the common failure code 1. The path is
  // quoted because the command line is split at spaces.
  std::wstring line = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 3";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  UniqueProcessInformation process;
  // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
  // constant one.
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                             process.put()));
  ASSERT_TRUE(process);
  ASSERT_EQ(WaitForSingleObject(process.process(), 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.process(), &code));
  EXPECT_EQ(code, 3u);

  // Plain copies of the values, kept so that they can be tested after the owner has closed the
  // handles.
  HANDLE processHandle = process.process(), threadHandle = process.thread();
  DWORD flags = 0;
  // Shows that the thread handle is open beforehand; without this the failures below could have
  // another cause.
  ASSERT_TRUE(GetHandleInformation(threadHandle, &flags));
  UniqueProcessInformation moved(std::move(process));
  EXPECT_FALSE(process);
  moved.reset();
  EXPECT_FALSE(moved);
  // Nothing opened a handle since: the values are not reused yet.
  EXPECT_FALSE(GetHandleInformation(processHandle, &flags));
  EXPECT_FALSE(GetHandleInformation(threadHandle, &flags));
}

// COM on a fresh thread, so that the test program's own apartment stays as it is.
template <typename Body> void onFreshThread(Body body) { std::thread(body).join(); }

// COM counts initialisations per thread: the first gives S_OK, a repeat in the same model S_FALSE,
// and each of these has to be undone once. A refused change of model counts for nothing.
TEST(UniqueResource, ComScopeUninitialisesOnlyWhatItInitialised) {
  onFreshThread([] {
    {
      ComScope outer;
      EXPECT_EQ(outer.result(), S_OK);
      {
        ComScope inner;
        EXPECT_EQ(inner.result(), S_FALSE); // counted: it uninitialises too
        EXPECT_TRUE(inner.ok());
      }
      // Another model on a thread already in an apartment is refused and not undone.
      ComScope other(COINIT_MULTITHREADED);
      // This scope ends first. If it uninitialised despite the refusal, it would take away the
      // count that belongs to the outer scope.
      EXPECT_EQ(other.result(), RPC_E_CHANGED_MODE);
      EXPECT_FALSE(other.ok());
    }
    // Both apartment-threaded initialisations were undone: the thread may choose again.
    ComScope multithreaded(COINIT_MULTITHREADED);
    // S_OK needs a thread without an apartment; had one initialisation been left over, this would
    // be another change of model and be refused.
    EXPECT_EQ(multithreaded.result(), S_OK);
  });
}

} // namespace

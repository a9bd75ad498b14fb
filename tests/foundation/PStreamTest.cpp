/*
 * Checks the byte streams: PFileStream over a Windows file handle, PBufStream over a block of
 * memory, the helpers both get from PStream, and copyStream between two of them. File tests work
 * in a scratch folder and compare the file's content afterwards. Memory tests attach a block with
 * SetBuffer and call Open, which puts the position back to 0. Failures come back as an ErrorRef,
 * which the tests judge by its code and by the text of its chain.
 */
#include "foundation/PStream.h"

#include "foundation/WinApi.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using testsupport::readWholeFile;
using testsupport::ScratchFolder;
using testsupport::writeWholeFile;

namespace {

std::string text(const ErrorRef &error) {
  // The string object is kept in a variable so that its characters live until they are copied. A
  // null result becomes an empty text, since std::string may not be built from null.
  SharedString s = errorChainToString(error);
  return s.c_str() ? s.c_str() : "";
}

// "[where] (code) ..." of a system failure.
void expectSystemError(const ErrorRef &error, const char *where, int code) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(error);
  EXPECT_EQ(getErrorCode(error), code);
  std::string expected = std::string("[") + where + "] (" + std::to_string(code) + ") ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test such
  // as "[PFileStream::Create] (80) ". The system's own wording after it is not compared.
  EXPECT_EQ(text(error).rfind(expected, 0), 0u) << text(error);
}

} // namespace

TEST(PFileStream, CreateFlags) {
  struct Row {
    const char *name;
    int flags;
    const char *before; // null: no file
    const char *after;
    int errorCode; // 0: success
  };
  // Without 0x10, flags 1 appends, while 0, 2 and 3 start with an empty file. 0x10 demands a new
  // file and fails with 80, the Windows code for an existing file. The bits 4 and 8 do not change
  // the content: 4 + 8 + 1 still appends "new" to "a".
  const Row rows[] = {
      {"flags 0 creates", 0, nullptr, "new", 0},
      {"flags 0 truncates", 0, "old content", "new", 0},
      {"flags 1 appends", 1, "old;", "old;new", 0},
      {"flags 1 creates a missing file", 1, nullptr, "new", 0},
      {"flags 2 truncates", 2, "old", "new", 0},
      {"flags 3 truncates", 3, "old", "new", 0},
      {"create-new on a missing file", 0x10, nullptr, "new", 0},
      {"create-new ignores the append mode", 0x11, nullptr, "new", 0},
      {"create-new on an existing file fails", 0x10, "old", "old", 80},
      {"sequential scan and write through", 0x4 | 0x8 | 1, "a", "anew", 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A folder per row makes sure that the file is missing where `before` is null.
    ScratchFolder folder;
    std::string path = folder.file("f.txt");
    if (row.before) {
      ASSERT_TRUE(writeWholeFile(path, row.before));
    }
    PFileStream stream;
    ErrorRef error = stream.Create(path.c_str(), row.flags);
    if (row.errorCode) {
      expectSystemError(error, "PFileStream::Create", row.errorCode);
      EXPECT_EQ(stream.handle, nullptr);
      EXPECT_EQ(stream.IsOpen(), 0);
    } else {
      ASSERT_FALSE(error) << text(error);
      EXPECT_EQ(stream.IsOpen(), 1);
      EXPECT_FALSE(stream.WriteBuffer("new"));
      EXPECT_FALSE(stream.Close());
      EXPECT_EQ(stream.IsOpen(), 0);
    }
    // Checked for the failing row too: the refused Create must leave "old" as it was.
    EXPECT_EQ(readWholeFile(path), row.after);
    // The name is kept after Close and even after a failed Create.
    EXPECT_STREQ(stream.fileName, path.c_str());
  }
}

TEST(PFileStream, OpenFlags) {
  struct Row {
    const char *name;
    int flags;
    bool exists;
    int errorCode;
    const char *after; // content after writing "N" at the start
  };
  // Mode 2 creates or keeps, 0 and 1 need an existing file, 3 empties it, and 0x10 needs a missing
  // one. Writing "N" at position 0 tells kept from emptied content: "old" becomes "Nld" in the
  // first case and "N" in the second.
  const Row rows[] = {
      {"default flags create a missing file", 2, false, 0, "N"},
      {"default flags keep the content and start at 0", 2, true, 0, "Nld"},
      {"flags 0 on a missing file: not found", 0, false, 2, nullptr},
      {"flags 1 on a missing file: not found", 1, false, 2, nullptr},
      {"flags 1 opens an existing file at 0", 1, true, 0, "Nld"},
      {"flags 3 truncates", 3, true, 0, "N"},
      {"create-new on an existing file", 0x10, true, 80, "old"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder folder;
    std::string path = folder.file("o.bin");
    if (row.exists) {
      ASSERT_TRUE(writeWholeFile(path, "old"));
    }
    PFileStream stream;
    ErrorRef error = stream.OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                     static_cast<StreamOpenMode>(row.flags));
    if (row.errorCode) {
      // OpenFile reports its failures under the name of Open.
      expectSystemError(error, "PFileStream::Open", row.errorCode);
      EXPECT_EQ(stream.openCounter, 0);
    } else {
      ASSERT_FALSE(error) << text(error);
      EXPECT_EQ(stream.Tell(), 0);
      int written = 0;
      EXPECT_FALSE(stream.Write("N", 1, &written));
      EXPECT_EQ(written, 1);
      EXPECT_FALSE(stream.Close());
    }
    // A null `after` marks the rows where no file may exist, so there is nothing to read.
    if (row.after) {
      EXPECT_EQ(readWholeFile(path), row.after);
    }
  }
}

TEST(PFileStream, DefaultsAndEmptyNames) {
  PFileStream stream;
  EXPECT_EQ(stream.access, static_cast<uint32_t>(GENERIC_READ | GENERIC_WRITE));
  EXPECT_EQ(stream.share, static_cast<uint32_t>(FILE_SHARE_READ));
  // The default mode is the 2 of the test above: create a missing file, keep the content of an
  // existing one.
  EXPECT_EQ(stream.openFlags, 2);
  EXPECT_EQ(stream.fileName, nullptr);

  // Open without arguments uses the stored name, which is still null here. That is refused with
  // the library's own code -1, before the system is asked.
  ErrorRef error = stream.Open();
  EXPECT_EQ(text(error), "[PFileStream::Open] Empty file name");
  EXPECT_EQ(getErrorCode(error), -1);
  error = stream.Create("", 0);
  EXPECT_EQ(text(error), "[PFileStream::Create] Empty file name");
  error = stream.Create(nullptr, 0);
  EXPECT_EQ(text(error), "[PFileStream::Create] Empty file name");
  error = stream.OpenFile("", GENERIC_READ, 0, StreamOpenMode::kExisting);
  EXPECT_EQ(text(error), "[PFileStream::Open] Empty file name");
  EXPECT_EQ(stream.openCounter, 0);

  error = stream.Close();
  // Closing a stream that has no handle is an error, code 6 (invalid handle), not a silent
  // success.
  expectSystemError(error, "PFileStream::Close", 6);
}

TEST(PFileStream, ReadSeekSizeAndTruncate) {
  ScratchFolder folder;
  std::string path = folder.file("data.bin");
  ASSERT_TRUE(writeWholeFile(path, "0123456789"));
  PFileStream stream;
  ASSERT_FALSE(stream.OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, StreamOpenMode::kExisting));
  EXPECT_EQ(stream.GetSize(), 10);
  // The size is asked by path on a stream that was never opened, while another stream holds the
  // file. A missing file gives -1.
  EXPECT_EQ(PFileStream().SizeOfFile(path.c_str()), 10);
  EXPECT_EQ(PFileStream().SizeOfFile(folder.file("missing").c_str()), -1);

  char buffer[16] = {};
  int got = -1;
  EXPECT_FALSE(stream.Seek(8));
  EXPECT_FALSE(stream.Read(buffer, 5, &got));
  // From position 8 of 10 only 2 of the 5 bytes exist. Read reports that in the count and not as
  // an error.
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_TRUE(stream.IsEOF());
  // At the end: no error, nothing read.
  EXPECT_FALSE(stream.Read(buffer, 5, &got));
  EXPECT_EQ(got, 0);

  // Offsets are signed and relative to their base: 10 - 4 gives 6, and SeekEnd(-1) gives 10 - 1 =
  // 9.
  EXPECT_FALSE(stream.SeekOff(-4));
  EXPECT_EQ(stream.Tell(), 6);
  EXPECT_FALSE(stream.SeekEnd(-1));
  EXPECT_EQ(stream.Tell(), 9);
  EXPECT_FALSE(stream.Seek(4));
  EXPECT_FALSE(stream.IsEOF());
  // 4 - 10 would lie before the start. The refused seek leaves the position at 4, and the Truncate
  // that follows depends on it: it cuts the file there.
  ErrorRef error = stream.SeekOff(-10);
  expectSystemError(error, "PFileStream::SeekOff", ERROR_NEGATIVE_SEEK);
  EXPECT_FALSE(stream.Truncate());
  EXPECT_EQ(stream.GetSize(), 4);
  EXPECT_FALSE(stream.Flush());

  ASSERT_FALSE(stream.Seek(1));
  EXPECT_FALSE(stream.ReadBuffer(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "123");
  // ReadBuffer wants the full length. The three bytes read before ended at the new size of 4, so
  // nothing is left and the short read becomes an error.
  error = stream.ReadBuffer(buffer, 5);
  EXPECT_EQ(text(error), "[PStream::ReadBuffer] Expected 5 bytes, got 0");
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(readWholeFile(path), "0123");
}

TEST(PFileStream, WriteOnAReadOnlyHandleReportsTheSystemError) {
  ScratchFolder folder;
  std::string path = folder.file("ro.bin");
  ASSERT_TRUE(writeWholeFile(path, "abc"));
  PFileStream stream;
  ASSERT_FALSE(stream.OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, StreamOpenMode::kExisting));
  int written = -1;
  ErrorRef error = stream.Write("xyz", 3, &written);
  expectSystemError(error, "PFileStream::Write", ERROR_ACCESS_DENIED);
  // `written` starts at -1, so the 0 shows that it is set on failure too.
  EXPECT_EQ(written, 0);
  error = stream.WriteBuffer("xyz");
  // WriteBuffer hands on the error of Write itself instead of reporting a short count.
  expectSystemError(error, "PFileStream::Write", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(stream.Close());
}

// Writes at their own offsets land there whatever the order and the thread, past the end too,
// and leave the bytes between them; a handle that may not write reports the system's error.
TEST(PFileStream, WritesAtPositionsLandThereFromAnyThread) {
  ScratchFolder folder;
  std::string path = folder.file("at.bin");
  PFileStream stream;
  ASSERT_FALSE(stream.Create(path.c_str(), kStreamCreateNew));
  // 64 blocks of 4096 bytes make a file of 262144 bytes. The letter changes from block to block,
  // so a block that lands beside its place shows.
  constexpr int kBlocks = 64, kBlock = 4096;
  std::vector<std::string> blocks;
  for (int i = 0; i < kBlocks; ++i)
    blocks.push_back(std::string(kBlock, static_cast<char>('A' + i % 26)));
  ASSERT_FALSE(stream.Write("start", 5, nullptr)); // the current position plays no part
  std::vector<std::thread> threads;
  // The threads only count their failures; the check itself runs once, after all of them have
  // ended.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Thread 0 takes blocks 63, 59 down to 3 and thread 3 takes 60 down to 0, so each block is
      // written once and no two threads share one. The first writes land far past the end of the
      // file.
      for (int i = kBlocks - 1 - t; i >= 0; i -= 4) { // from the end back, each thread every fourth block
        int written = 0;
        if (stream.WriteAt(int64_t(i) * kBlock, blocks[i].data(), kBlock, &written) || written != kBlock)
          ++failures;
      }
    });
  // The threads use `stream` and `blocks` by reference, so they must end before the file is closed
  // and read.
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_FALSE(stream.Close());
  std::string expected;
  for (const std::string &block : blocks)
    expected += block;
  // Compared as a truth value, which keeps a failure from printing the whole content. Block 0 has
  // replaced the five bytes of "start".
  EXPECT_TRUE(readWholeFile(path) == expected) << "a block is not where it was written";

  ASSERT_FALSE(stream.OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, StreamOpenMode::kExisting));
  int written = -1;
  // WriteAt reports under the name of Write and sets the count to 0 as well.
  expectSystemError(stream.WriteAt(10, "xyz", 3, &written), "PFileStream::Write", ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(stream.Close());
}

TEST(PFileStream, DestructorClosesTheHandle) {
  ScratchFolder folder;
  std::string path = folder.file("d.bin");
  {
    // The scope ends without a Close, so only the destructor can release the handle.
    PFileStream stream;
    ASSERT_FALSE(stream.Create(path.c_str(), 0));
    ASSERT_FALSE(stream.WriteBuffer("x"));
  }
  // Exclusive access succeeds only when no handle is left open.
  PFileStream again;
  EXPECT_FALSE(again.OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, StreamOpenMode::kExisting));
}

TEST(PFileStream, NonAsciiFileName) {
  ScratchFolder folder;
  // The name is given in UTF-8, with characters of two and three bytes. The stream and the helper
  // that reads the file must agree on it.
  std::string path = folder.file("\xC3\xA9t\xC3\xA9-\xE2\x82\xAC.txt");
  PFileStream stream;
  ASSERT_FALSE(stream.Create(path.c_str(), 0));
  ASSERT_FALSE(stream.WriteBuffer("utf"));
  ASSERT_FALSE(stream.Close());
  EXPECT_EQ(readWholeFile(path), "utf");
  EXPECT_EQ(stream.SizeOfFile(path.c_str()), 3);
}

namespace {

// A memory stream on ten known bytes, opened once and standing at 0. The stream works on `block`
// itself, so the tests can look there for what was written.
struct BufFixture {
  char block[10];
  PBufStream stream;
  BufFixture() {
    // Ten bytes leave out the literal's terminator, for which the block has no room.
    memcpy(block, "0123456789", 10);
    (void)stream.SetBuffer(block, 10); // a memory stream: cannot fail
    (void)stream.Open();               // a memory stream: cannot fail
  }
};

} // namespace

TEST(PBufStream, SeekBounds) {
  struct Row {
    const char *name;
    int64_t position;
    const char *error; // null: success
  };
  const Row rows[] = {
      {"end is allowed", 10, nullptr},
      {"start", 0, nullptr},
      {"past the end", 11, "[PBufStream::Seek] Seek position=11, buffer size=10"},
      {"negative", -1, "[PBufStream::Seek] Seek position=-1, buffer size=10"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    BufFixture f;
    // Starting at 3 makes it visible that a refused seek leaves the position alone.
    ASSERT_FALSE(f.stream.Seek(3));
    ErrorRef error = f.stream.Seek(row.position);
    if (row.error) {
      EXPECT_EQ(text(error), row.error);
      EXPECT_EQ(getErrorCode(error), -1);
      EXPECT_EQ(f.stream.Tell(), 3);
    } else {
      EXPECT_FALSE(error);
      EXPECT_EQ(f.stream.Tell(), row.position);
    }
  }
  BufFixture f;
  ASSERT_FALSE(f.stream.Seek(10));
  EXPECT_TRUE(f.stream.IsEOF());
  ASSERT_FALSE(f.stream.Seek(5));
  // 5 + 6 = 11 is past the size of 10. The relative seek reports under the name of Seek, and the
  // position stays 5, from which -5 leads to 0.
  EXPECT_EQ(text(f.stream.SeekOff(6)), "[PBufStream::Seek] Seek position=11, buffer size=10");
  EXPECT_FALSE(f.stream.SeekOff(-5));
  EXPECT_EQ(f.stream.Tell(), 0);
  // Here the offset counts back from the end, 10 - 2 = 8, whereas PFileStream takes a negative
  // offset for the same move. That is why 11 fails: it would lie before the start.
  EXPECT_FALSE(f.stream.SeekEnd(2));
  EXPECT_EQ(f.stream.Tell(), 8);
  EXPECT_TRUE(f.stream.SeekEnd(11));
}

TEST(PBufStream, ReadAndWriteStopAtTheEnd) {
  BufFixture f;
  char buffer[8] = {};
  int got = -1;
  ASSERT_FALSE(f.stream.Seek(8));
  EXPECT_FALSE(f.stream.Read(buffer, 4, &got));
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_FALSE(f.stream.Read(buffer, 4, &got));
  EXPECT_EQ(got, 0);

  ASSERT_FALSE(f.stream.Seek(6));
  int written = -1;
  EXPECT_FALSE(f.stream.Write("abcdefgh", 8, &written));
  // Only 4 bytes fit behind position 6. As with reading, the rest is reported by the count alone,
  // and at the very end the count is 0, still without an error.
  EXPECT_EQ(written, 4);
  EXPECT_EQ(std::string(f.block, 10), "012345abcd");
  EXPECT_FALSE(f.stream.Write("x", 1, &written));
  EXPECT_EQ(written, 0);

  ASSERT_FALSE(f.stream.Seek(6));
  // WriteBuffer turns the short count into an error, but the 4 bytes that fitted stay written. The
  // block now ends in "ABCD", of which the read from 7 below gets "BCD".
  EXPECT_EQ(text(f.stream.WriteBuffer("ABCDEFGH")), "[PStream::WriteBuffer] 4 of 8 bytes written");

  ASSERT_FALSE(f.stream.Seek(7));
  memset(buffer, 0, sizeof buffer);
  ErrorRef error = f.stream.ReadBuffer(buffer, 5);
  EXPECT_EQ(text(error), "[PStream::ReadBuffer] Expected 5 bytes, got 3");
  EXPECT_EQ(std::string(buffer, 3), "BCD");
}

TEST(PBufStream, OpenRewindsAndCountsAndTruncateIsNotImplemented) {
  BufFixture f;
  EXPECT_EQ(f.stream.IsOpen(), 1);
  ASSERT_FALSE(f.stream.Seek(4));
  EXPECT_FALSE(f.stream.Open());
  EXPECT_EQ(f.stream.Tell(), 0);
  // The memory stream counts its opens, so two Opens need two Closes. PFileStream stays at 1 when
  // it is opened again.
  EXPECT_EQ(f.stream.IsOpen(), 2);
  EXPECT_FALSE(f.stream.Close());
  EXPECT_FALSE(f.stream.Close());
  EXPECT_EQ(f.stream.IsOpen(), 0);
  // The block stays attached after the last Close.
  EXPECT_EQ(f.stream.GetSize(), 10);
  EXPECT_FALSE(f.stream.Flush());
  ErrorRef error = f.stream.Truncate();
  EXPECT_EQ(text(error), "[PStream::Truncate] Not implemented");
  EXPECT_EQ(getErrorCode(error), -1);
}

TEST(PBufStream, OwnedBlockIsFreedAndSetBufferKeepsThePosition) {
  PBufStream stream;
  EXPECT_TRUE(stream.ownsData);
  stream.data = static_cast<uint8_t *>(malloc(4));
  stream.size = 4;
  stream.position = 2;
  char block[3] = {'x', 'y', 'z'};
  EXPECT_FALSE(stream.SetBuffer(block, 3)); // frees the owned block
  // The caller's array must not be freed by the stream, so attaching it ends the ownership.
  EXPECT_FALSE(stream.ownsData);
  EXPECT_EQ(stream.Tell(), 2);
  EXPECT_EQ(stream.GetSize(), 3);
  char c = 0;
  int got = 0;
  EXPECT_FALSE(stream.Read(&c, 1, &got));
  // The kept position 2 selects the third byte. The read also works without an Open.
  EXPECT_EQ(c, 'z');
}

TEST(PStream, PascalStrings) {
  uint8_t block[16];
  // The filler is not zero, so the zeros expected below must come from the writes.
  memset(block, 0xEE, sizeof block);
  PBufStream stream;
  (void)stream.SetBuffer(block, sizeof block); // a memory stream: cannot fail
  (void)stream.Open();                         // a memory stream: cannot fail
  int count = -1;
  EXPECT_FALSE(stream.WritePascalStr("abc", 3, &count));
  // The count includes the two length bytes: 2 + 3 = 5, and 2 for an empty string. The length is
  // stored low byte first.
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(stream.WritePascalStr("", 0, &count));
  EXPECT_EQ(count, 2);
  const uint8_t expected[] = {0x03, 0x00, 'a', 'b', 'c', 0x00, 0x00};
  EXPECT_EQ(memcmp(block, expected, sizeof expected), 0);

  (void)stream.Open(); // a memory stream: cannot fail
  char text3[8];
  memset(text3, '#', sizeof text3);
  int length = -1;
  // The call takes no capacity, so the caller must have room for whatever length is stored and
  // must use `length`, as no terminator is added.
  EXPECT_FALSE(stream.ReadPascalStr(text3, &length, &count));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(text3, 4), "abc#"); // not terminated
  EXPECT_FALSE(stream.ReadPascalStr(text3, &length, &count));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(count, 2);
}

TEST(PStream, PascalStringFailures) {
  struct Row {
    const char *name;
    std::vector<uint8_t> bytes;
    int capacity;
    const char *error;
  };
  // ReadPascalStr1 takes the room in its second argument and needs one byte for the terminator, so
  // 3 characters do not go into 3 bytes. A missing length byte is reported by the method itself,
  // missing text by the ReadBuffer it uses.
  const Row rows[] = {
      {"capacity without room for the terminator",
       {3, 0, 'a', 'b', 'c'},
       3,
       "[PStream::ReadPascalStr1] Buffer length = 3 too short for 3 characters"},
      {"one length byte", {3}, 8, "[PStream::ReadPascalStr1] expected 2 bytes, got 1"},
      {"text shorter than its length", {5, 0, 'a', 'b'}, 8, "[PStream::ReadBuffer] Expected 5 bytes, got 2"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> block = row.bytes;
    PBufStream stream;
    (void)stream.SetBuffer(block.data(), static_cast<int>(block.size())); // a memory stream: cannot fail
    (void)stream.Open();                                                  // a memory stream: cannot fail
    char buffer[8];
    int capacity = row.capacity, count = -1;
    ErrorRef error = stream.ReadPascalStr1(buffer, &capacity, &count);
    EXPECT_EQ(text(error), row.error);
    EXPECT_EQ(getErrorCode(error), -1);
  }

  uint8_t block[] = {3, 0, 'a', 'b', 'c'};
  PBufStream stream;
  (void)stream.SetBuffer(block, sizeof block); // a memory stream: cannot fail
  (void)stream.Open();                         // a memory stream: cannot fail
  char buffer[4];
  int capacity = 4, count = 0;
  EXPECT_FALSE(stream.ReadPascalStr1(buffer, &capacity, &count));
  EXPECT_STREQ(buffer, "abc");
  // On success the capacity argument comes back as the text length: 4 goes in, 3 comes out.
  EXPECT_EQ(capacity, 3);
  EXPECT_EQ(count, 5);

  uint8_t one[1];
  PBufStream full;
  (void)full.SetBuffer(one, 1); // a memory stream: cannot fail
  (void)full.Open();            // a memory stream: cannot fail
  // The length goes first, so a stream of one byte fails there, before the text is tried.
  EXPECT_EQ(text(full.WritePascalStr("abc", 3, &count)), "[PStream::WritePascalStr] 1 of 2 bytes written");
  PBufStream shortRead;
  (void)shortRead.SetBuffer(one, 1); // a memory stream: cannot fail
  (void)shortRead.Open();            // a memory stream: cannot fail
  int length = 0;
  EXPECT_EQ(text(shortRead.ReadPascalStr(buffer, &length, &count)), "[PStream::ReadPascalStr] expected 2 bytes, got 1");
}

TEST(PStream, PascalStringThroughAFile) {
  ScratchFolder folder;
  std::string path = folder.file("p.bin");
  PFileStream stream;
  ASSERT_FALSE(stream.Create(path.c_str(), 0));
  int count = 0;
  ASSERT_FALSE(stream.WritePascalStr("abc", 3, &count));
  ASSERT_FALSE(stream.Close());
  // The size is given because the content holds a zero byte. The literal is split because "abc"
  // would otherwise be read as further hex digits of the escape.
  EXPECT_EQ(readWholeFile(path), std::string("\x03\x00"
                                             "abc",
                                             5));
}

namespace {

// Counts the sizes of the reads it is asked for.
class RecordingStream : public PBufStream {
public:
  ErrorRef Read(void *buffer, int length, int *read) override {
    // Notes what was asked for, not what the source could deliver.
    requests.push_back(length);
    return PBufStream::Read(buffer, length, read);
  }
  std::vector<int> requests;
};

} // namespace

TEST(CopyStream, ChunksTotalsAndEndOfSource) {
  struct Row {
    const char *name;
    int sourceSize;
    int64_t count;
    int chunk;
    std::vector<int> requests;
    int64_t total;
  };
  // Chunk 0 stands for 32768 bytes, and the last request shrinks to the rest: 100000 - 3 * 32768 =
  // 1696. When the source ends early, the second request yields 17232 bytes and the copy stops
  // there, without an error and without another read.
  const Row rows[] = {
      {"default chunk", 100000, 100000, 0, {32768, 32768, 32768, 1696}, 100000},
      {"source ends early", 50000, 100000, 0, {32768, 32768}, 50000},
      {"given chunk", 10, 10, 4, {4, 4, 2}, 10},
      {"count below the source", 10, 5, 0, {5}, 5},
      {"nothing to copy", 10, 0, 0, {}, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> source(static_cast<size_t>(row.sourceSize));
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = static_cast<uint8_t>(i * 31 + 7);
    // Larger than the biggest total, so no row runs into a short write.
    std::vector<uint8_t> target(200000, 0);
    RecordingStream from;
    (void)from.SetBuffer(source.data(), row.sourceSize); // a memory stream: cannot fail
    (void)from.Open();                                   // a memory stream: cannot fail
    PBufStream to;
    (void)to.SetBuffer(target.data(), static_cast<int>(target.size())); // a memory stream: cannot fail
    (void)to.Open();                                                    // a memory stream: cannot fail
    int64_t read = -1, written = -1;
    ErrorRef error = copyStream(&to, &from, row.count, &read, &written, row.chunk);
    EXPECT_FALSE(error) << text(error);
    EXPECT_EQ(from.requests, row.requests);
    EXPECT_EQ(read, row.total);
    EXPECT_EQ(written, row.total);
    EXPECT_EQ(memcmp(target.data(), source.data(), static_cast<size_t>(row.total)), 0);
  }
}

TEST(CopyStream, ShortWriteIsReportedNotLost) {
  uint8_t source[100];
  memset(source, 'S', sizeof source);
  uint8_t target[40];
  PBufStream from, to;
  (void)from.SetBuffer(source, sizeof source); // a memory stream: cannot fail
  (void)from.Open();                           // a memory stream: cannot fail
  (void)to.SetBuffer(target, sizeof target);   // a memory stream: cannot fail
  (void)to.Open();                             // a memory stream: cannot fail
  int64_t read = 0, written = 0;
  ErrorRef error = copyStream(&to, &from, 100, &read, &written, 32);
  // The first chunk of 32 fits into the 40 bytes, the second only with 8. Both chunks had been
  // read by then, so `read` is 64 and `written` 40.
  EXPECT_EQ(text(error), "[copyStream] 8 of 32 bytes written");
  EXPECT_EQ(getErrorCode(error), -1);
  EXPECT_EQ(read, 64);
  EXPECT_EQ(written, 40);
}

TEST(CopyStream, ReadErrorStopsTheCopy) {
  ScratchFolder folder;
  std::string path = folder.file("w.bin");
  ASSERT_TRUE(writeWholeFile(path, "data"));
  PFileStream from;
  // A write-only handle cannot be read.
  ASSERT_FALSE(from.OpenFile(path.c_str(), GENERIC_WRITE, 0, StreamOpenMode::kExisting));
  uint8_t target[8];
  PBufStream to;
  (void)to.SetBuffer(target, sizeof target); // a memory stream: cannot fail
  (void)to.Open();                           // a memory stream: cannot fail
  int64_t read = -1, written = -1;
  ErrorRef error = copyStream(&to, &from, 4, &read, &written, 0);
  // The source's error comes back as it was raised, with both totals set to 0.
  expectSystemError(error, "PFileStream::Read", ERROR_ACCESS_DENIED);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(written, 0);
}

TEST(PStream, PascalStringLongerThan65535IsRefused) {
  std::vector<uint8_t> block(70000, 0xEE);
  PBufStream stream;
  (void)stream.SetBuffer(block.data(), static_cast<int>(block.size())); // a memory stream: cannot fail
  (void)stream.Open();                                                  // a memory stream: cannot fail
  std::string longText(65536, 'p');
  int count = -1;
  // The length field has two bytes and ends at 65535. The check comes before the first write, so
  // the position stays 0. One byte less is accepted and counts 65535 + 2 = 65537.
  ErrorRef error = stream.WritePascalStr(longText.c_str(), 65536, &count);
  EXPECT_EQ(text(error), "[PStream::WritePascalStr] String of 65536 bytes is too long");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream.Tell(), 0); // nothing written
  EXPECT_FALSE(stream.WritePascalStr(longText.c_str(), 65535, &count));
  EXPECT_EQ(count, 65537);
  EXPECT_EQ(block[0], 0xFF);
  EXPECT_EQ(block[1], 0xFF);
}

TEST(PFileStream, ReopeningReleasesTheEarlierHandle) {
  ScratchFolder folder;
  std::string first = folder.file("first.bin");
  std::string second = folder.file("second.bin");
  PFileStream stream;
  ASSERT_FALSE(stream.Create(first.c_str(), 0));
  // Creating on an open stream gives up the first file, so the counter stays at 1 instead of
  // reaching 2.
  ASSERT_FALSE(stream.Create(second.c_str(), 0));
  EXPECT_EQ(stream.IsOpen(), 1);
  // The first file is no longer held: it opens without sharing.
  PFileStream exclusive;
  EXPECT_FALSE(exclusive.OpenFile(first.c_str(), GENERIC_READ | GENERIC_WRITE, 0, StreamOpenMode::kExisting));
  // A failing Create leaves no handle at all.
  ErrorRef error = stream.Create(second.c_str(), 0x10);
  expectSystemError(error, "PFileStream::Create", 80);
  EXPECT_EQ(stream.handle, nullptr);
  EXPECT_EQ(stream.IsOpen(), 0);
}

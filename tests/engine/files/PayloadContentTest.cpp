/*
 * Checks that the content of a payload file arrives complete, with the right length and digest,
 * whether it is streamed or has its variables expanded. A helper opens an alias, collects the
 * pieces that the reader hands out and puts them together by their offsets. The tests compare the
 * result with the fixture files on disk, with a substitution that only frames the text and counts
 * its calls. The whole suite runs once for each of two payload files, and one test reads from two
 * threads at once.
 */
#include "engine/files/PayloadContent.h"

#include "engine/payload/DecompressManager.h"
#include "engine/variables/TextSubstitution.h"
#include "foundation/Md5.h"
#include "foundation/SharedString.h"
#include "tests/engine/PayloadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace payloadtest;

namespace {

// Frames the text in "<" and ">", so that a test sees that it went through, and counts the calls.
class FramingSubstitution : public TextSubstitution {
public:
  // Returns the size of the full result with its terminator, even when snprintf had to cut it to
  // fit the buffer: "abc" becomes "<abc>" and gives 6.
  int substituteVariables(const char *text, char *buffer, int size, bool) override {
    ++calls;
    std::string framed = std::string("<") + text + ">";
    snprintf(buffer, static_cast<size_t>(size), "%s", framed.c_str());
    return static_cast<int>(framed.size()) + 1;
  }
  // A plain int is enough, because the test with two threads reads without expansion and so does
  // not get here.
  int calls = 0;
};

// What one read gave. The length stays -1 until open announces one, so a length of 0 means a file
// that was opened and is empty.
struct Read {
  ErrorRef error;
  Bytes bytes;
  uint8_t digest[16] = {};
  int64_t length = -1;
};

// The content of `alias` as the copy would write it; the test fails when a byte lies outside
// the length the content announced or comes twice.
Read readContent(const PayloadContent &content, const char *alias, bool expand, int64_t size) {
  Read read;
  std::unique_ptr<ContentReader> reader;
  read.error = content.open(alias, expand, size, reader, read.digest, read.length);
  if (read.error)
    return read;
  EXPECT_TRUE(reader) << alias;
  if (!reader)
    return read;
  // Each piece carries its own offset, so the buffer gets its full size first and the pieces are
  // copied into place rather than appended. A byte that no piece covers stays zero and shows when
  // a test compares the content.
  read.bytes.resize(static_cast<size_t>(read.length));
  std::vector<bool> seen(read.bytes.size());
  ContentPiece piece;
  while (reader->next(read.error, piece)) {
    // Tested before the piece is used, since its range indexes both the seen flags and the buffer.
    // The loop stops here, as going on would write outside them.
    if (piece.offset < 0 || piece.offset + piece.size > read.length) {
      ADD_FAILURE() << alias << ": a piece outside the announced length " << read.length;
      break;
    }
    for (int64_t i = piece.offset; i < piece.offset + piece.size; ++i) {
      EXPECT_FALSE(seen[static_cast<size_t>(i)]) << alias << ": byte " << i << " handed out twice";
      seen[static_cast<size_t>(i)] = true;
    }
    memcpy(read.bytes.data() + piece.offset, piece.data, static_cast<size_t>(piece.size));
  }
  return read;
}

// An error-free value gives an empty text, and a SharedString whose c_str() is null is turned into
// one too, so the result can go straight into a message.
std::string why(const ErrorRef &error) {
  SharedString text = error ? errorChainToString(error) : SharedString();
  return text.c_str() ? text.c_str() : "";
}

Bytes digestOf(const Bytes &bytes) {
  Bytes digest(16);
  md5Digest(bytes.data(), static_cast<uint32_t>(bytes.size()), digest.data());
  return digest;
}

// The digest that the content handed out, not one computed from the bytes read. The tests compare
// it with the overload above.
Bytes digestOf(const Read &read) { return Bytes(read.digest, read.digest + 16); }

Bytes textBytes(const std::string &text) { return Bytes(text.begin(), text.end()); }

class PayloadContentOf : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    // The limits are set before init, so they are in place when the payload is opened.
    payload.streamLimits = StreamLimits{2, 3, 64 << 10, 16 << 10};
    ErrorRef error;
    payload.init(error, payloadPath(GetParam()).c_str(), 0, 7);
    ASSERT_FALSE(error) << errorChainToString(error).c_str();
  }
  DecompressManager payload;
  FramingSubstitution variables;
  // Declared last because it is built from the two members above, and members are constructed in
  // the order of their declaration.
  PayloadContent content{payload, variables};
};

} // namespace

TEST_P(PayloadContentOf, ReadersOnTwoThreadsAtOnceGetTheirOwnBytes) {
  const Bytes big = readFile(payloadPath("big.bin"));
  const Bytes readme = readFile(fixturePath("readme.txt"));
  const Bytes config = readFile(fixturePath("data/config.ini"));
  // A fatal check must stand before the thread starts: leaving the test with a thread that is not
  // joined would call std::terminate.
  ASSERT_FALSE(big.empty());
  Read large;
  // Set after the large read has ended. The loop below runs at least 20 rounds and goes on for as
  // long as this is false, so the small reads cover the whole time of the large one.
  std::atomic<bool> done{false};
  std::thread other([&] {
    large = readContent(content, "big", false, static_cast<int64_t>(big.size()));
    done = true;
  });
  // The small files are read again and again while the large one streams on the other thread.
  for (int round = 0; round < 20 || !done; ++round) {
    Read first = readContent(content, "readme", false, static_cast<int64_t>(readme.size()));
    Read second = readContent(content, "config", false, static_cast<int64_t>(config.size()));
    // The other thread is joined before the test ends, so a wrong round ends the loop only.
    const bool same = !first.error && !second.error && first.bytes == readme && second.bytes == config &&
                      digestOf(first) == digestOf(readme);
    EXPECT_TRUE(same) << "round " << round << ": " << why(first.error) << why(second.error);
    if (!same)
      break;
  }
  // The other thread writes its result without a lock, so it may be looked at only after this
  // join.
  other.join();
  EXPECT_FALSE(large.error) << errorChainToString(large.error).c_str();
  EXPECT_TRUE(large.bytes == big);
  EXPECT_EQ(digestOf(large), digestOf(big));
  EXPECT_EQ(variables.calls, 0);
}

TEST_P(PayloadContentOf, ExpandedTextIsTheDescribedPartOfTheDataSubstitutedWithThePayloadsDigest) {
  const Bytes config = readFile(fixturePath("data/config.ini"));
  const std::string text(config.begin(), config.end());
  struct Row {
    int64_t size;
    std::string expected;
  };
  // The size says how much of the data is expanded: with 10 only the first ten characters are
  // framed, which gives 12 bytes.
  const Row kRows[] = {
      {static_cast<int64_t>(text.size()), "<" + text + ">"},
      {10, "<" + text.substr(0, 10) + ">"},
      {1000, "<" + text + ">"}, // a size beyond the data takes the data
  };
  for (const Row &row : kRows) {
    Read read = readContent(content, "config", true, row.size);
    ASSERT_FALSE(read.error) << errorChainToString(read.error).c_str();
    EXPECT_TRUE(read.bytes == textBytes(row.expected)) << "size " << row.size;
    // The digest stays the payload's: an installed file is compared with the data it came from.
    EXPECT_EQ(digestOf(read), digestOf(config)) << "size " << row.size;
  }
  EXPECT_EQ(variables.calls, 3);
  // A file too big to be expanded is streamed as it is.
  Read large = readContent(content, "config", true, 8192);
  ASSERT_FALSE(large.error) << errorChainToString(large.error).c_str();
  EXPECT_TRUE(large.bytes == config);
  // The count has not moved since the three rows. The same file was expanded with size 1000, so
  // the size passed in decides and not the length of the data.
  EXPECT_EQ(variables.calls, 3);
}

TEST_P(PayloadContentOf, EntriesWithoutDataAreWarningsUnlessTheFileIsEmpty) {
  struct Row {
    const char *alias;
    bool expand;
    int64_t size;
    int code; // 0: read, > 0 a warning, < 0 an error
  };
  // The alias is looked up before the size matters: "nowhere" fails with -7 even for size 0. An
  // entry without data is fine only when the size is 0 as well, and gives warning 2 for size 5.
  const Row kRows[] = {
      {"empty", false, 0, 0}, {"empty", true, 0, 0},     {"empty", false, 5, 2},    {"empty", true, 5, 2},
      {"", false, 0, 2},      {"nowhere", false, 0, -7}, {"nowhere", true, 40, -7},
  };
  for (const Row &row : kRows) {
    Read read = readContent(content, row.alias, row.expand, row.size);
    const std::string label =
        std::string("\"") + row.alias + "\" of size " + std::to_string(row.size) + (row.expand ? ", expanded" : "");
    EXPECT_EQ(getErrorCode(read.error, 0), row.code) << label;
    if (row.code == 0) {
      EXPECT_EQ(read.length, 0) << label;
      EXPECT_TRUE(read.bytes.empty()) << label;
      // An empty file still gets the MD5 of zero bytes, which differs from the zeros that the
      // array starts with.
      EXPECT_EQ(digestOf(read), digestOf(Bytes())) << label;
    }
  }
  EXPECT_EQ(variables.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Payloads, PayloadContentOf, ::testing::Values("plain.bin", "solid.bin"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Test names may not contain the dot of a file name, and they must
                           // differ. The first letter tells these two payloads apart, so a third
                           // one needs its own case here.
                           return std::string(info.param[0] == 'p' ? "Plain" : "Solid");
                         });

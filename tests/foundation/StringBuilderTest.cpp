/*
 * Exercises a growing text buffer from construction through appending to handing out its content.
 * Capacity is rounded up to a multiple of the granularity, optionally stretched by a growth
 * factor, and includes room for the terminator. No buffer exists until something needs one, and
 * that state is visible as a null text. The buffer may also belong to the caller, in which case
 * the builder uses it while it fits and moves to the heap afterwards. Several tests append text
 * that lies in the builder's own buffer, which must stay readable while it grows.
 */
#include "foundation/StringBuilder.h"

#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// A std::string cannot be built from a null pointer; the marker also keeps "no buffer" distinct
// from an empty text.
std::string content(const StringBuilder &builder) { return builder.c_str() ? builder.c_str() : "<null>"; }

} // namespace

// Granularity is held between 16 and 2^30 and need not be a power of two, as 1560 shows. A factor
// of 1 or less could never enlarge anything and is stored as 0, which turns it off; larger ones
// stop at 1024. The setters apply the same limits as the constructor.
TEST(StringBuilder, ConstructionClampsGranularityAndFactor) {
  struct Row {
    const char *name;
    int64_t granularity;
    float factor;
    int64_t expectedGranularity;
    float expectedFactor;
  };
  const Row rows[] = {
      {"granularity 1 becomes 16", 1, 0.0f, 16, 0.0f},
      {"negative granularity becomes 16", -5, 0.0f, 16, 0.0f},
      {"2^31 becomes 2^30", int64_t(1) << 31, 0.0f, int64_t(1) << 30, 0.0f},
      {"ordinary values are kept", 1560, 1.5f, 1560, 1.5f},
      {"factor 1.0 becomes 0", 128, 1.0f, 128, 0.0f},
      {"factor 5000 is capped at 1024", 128, 5000.0f, 128, 1024.0f},
      {"factor below 1 becomes 0", 128, 0.5f, 128, 0.0f},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder(row.granularity, row.factor);
    EXPECT_EQ(builder.getGranularity(), row.expectedGranularity);
    EXPECT_EQ(builder.getGrowthFactor(), row.expectedFactor);
    // Construction alone allocates nothing.
    EXPECT_EQ(builder.c_str(), nullptr);
    EXPECT_EQ(builder.capacity(), 0);
    builder.setGranularity(row.granularity);
    EXPECT_EQ(builder.getGranularity(), row.expectedGranularity);
    builder.setGrowthFactor(row.factor);
    EXPECT_EQ(builder.getGrowthFactor(), row.expectedFactor);
  }
}

// The granularity is the text's length rounded up to a power of two, with 16 as the minimum: 17
// gives 32 and 1025 gives 2048. The terminator is not counted, so 1024 stays 1024. An empty or
// null text gives the default of 1024 and no buffer.
TEST(StringBuilder, GranularityFromTheInitialText) {
  struct Row {
    const char *name;
    size_t length;
    int64_t expected;
  };
  const Row rows[] = {
      {"one character", 1, 16}, {"abc", 3, 16}, {"17 characters", 17, 32}, {"1024", 1024, 1024}, {"1025", 1025, 2048},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::string text(row.length, 'q');
    StringBuilder builder(text.c_str());
    EXPECT_EQ(builder.getGranularity(), row.expected);
    EXPECT_EQ(content(builder), text);
  }
  StringBuilder empty("");
  EXPECT_EQ(empty.getGranularity(), 1024);
  EXPECT_EQ(empty.c_str(), nullptr);
  StringBuilder fromNull(static_cast<const char *>(nullptr));
  EXPECT_EQ(fromNull.getGranularity(), 1024);
}

// The new capacity is the larger of two values: the needed bytes, terminator included, rounded up
// to the granularity, and the old capacity times the factor. From 16 with factor 1.5 the candidate
// is 24, but a need of 17 rounds to 32 and wins. From 64 with factor 2 the need of 65 rounds only
// to 80, so 128 wins.
TEST(StringBuilder, GrowthRule) {
  struct Row {
    const char *name;
    float factor;
    int firstLength; // characters appended first
    int64_t firstCapacity;
    int secondLength; // characters appended afterwards
    int64_t secondCapacity;
  };
  const Row rows[] = {
      {"no factor: need 17 gives 32", 0.0f, 15, 16, 1, 32},
      {"factor 1.5: candidate 24 loses to the rounded need 32", 1.5f, 15, 16, 1, 32},
      {"factor 1.5: capacity 32, need 33 gives 48", 1.5f, 31, 32, 1, 48},
      {"factor 2: capacity 64, need 65 gives 128", 2.0f, 63, 64, 1, 128},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder(16, row.factor);
    builder.appendRepeated('a', row.firstLength);
    EXPECT_EQ(builder.capacity(), row.firstCapacity);
    builder.appendRepeated('b', row.secondLength);
    EXPECT_EQ(builder.capacity(), row.secondCapacity);
    EXPECT_EQ(builder.length(), row.firstLength + row.secondLength);
    EXPECT_EQ(content(builder), std::string(row.firstLength, 'a') + std::string(row.secondLength, 'b'));
  }
}

// Formatting creates the buffer even when it produces nothing, so the result is an empty text.
// Appending "" leaves the builder without a buffer and the result null.
TEST(StringBuilder, EmptyFormatOutputStillMakesTheBuffer) {
  StringBuilder builder;
  builder.appendFormat("%s", "");
  SharedString result = builder.toSharedString();
  ASSERT_FALSE(result.isNull());
  EXPECT_STREQ(result.c_str(), "");
  StringBuilder plain;
  plain.append("");
  EXPECT_TRUE(plain.toSharedString().isNull());
}

TEST(StringBuilder, NullHandleUntilTheFirstAppendThenEmptyText) {
  StringBuilder builder;
  EXPECT_TRUE(builder.toSharedString().isNull());
  // Clearing an unused builder does not create a buffer.
  builder.clear();
  EXPECT_TRUE(builder.toSharedString().isNull());
  builder.append("x");
  builder.clear();
  SharedString emptied = builder.toSharedString();
  ASSERT_FALSE(emptied.isNull());
  EXPECT_STREQ(emptied.c_str(), "");
  // Clearing keeps the allocated memory for the next text; freeBuffer below gives it up but leaves
  // the granularity in place.
  EXPECT_EQ(builder.capacity(), 1024);
  builder.freeBuffer();
  EXPECT_EQ(builder.c_str(), nullptr);
  EXPECT_EQ(builder.capacity(), 0);
  EXPECT_EQ(builder.getGranularity(), 1024);
  builder.append("again");
  EXPECT_EQ(content(builder), "again");
}

TEST(StringBuilder, AttachedBufferMovesToTheHeapWhenOutgrown) {
  // The array is declared before the builder and so outlives it, which the builder relies on while
  // it writes there.
  char local[8];
  strcpy(local, "zzzzzzz");
  StringBuilder builder(16, 2.0f);
  // Without the flag for existing text, attaching cuts the buffer to an empty text. It also
  // replaces the 16 and 2.0 from the constructor with the defaults 1024 and 0.
  builder.attachBuffer(local, sizeof local, 0);
  EXPECT_STREQ(local, "");
  EXPECT_EQ(builder.getGranularity(), 1024);
  EXPECT_EQ(builder.getGrowthFactor(), 0.0f);
  EXPECT_EQ(builder.flags(), StringBuilder::kCallerBuffer);
  builder.append("abc");
  EXPECT_EQ(builder.c_str(), local);
  // With the terminator 11 bytes are needed, so the text moves to a heap block of one granularity
  // unit and the caller flag is dropped.
  builder.append("defghij"); // 10 characters: no longer fits 8 bytes
  EXPECT_NE(builder.c_str(), local);
  EXPECT_EQ(builder.capacity(), 1024);
  EXPECT_EQ(builder.flags(), 0u);
  EXPECT_EQ(content(builder), "abcdefghij");
  EXPECT_STREQ(local, "abc"); // the caller's buffer keeps what it held before the move
  builder.freeBuffer();
  EXPECT_STREQ(local, "abc");
}

TEST(StringBuilder, AttachedBufferWithTextContinuesIt) {
  char local[16] = "ab";
  StringBuilder builder;
  // The flag makes the builder measure the text already there, so its length starts at 2 and the
  // next append lands behind it.
  builder.attachBuffer(local, sizeof local, StringBuilder::kBufferHasText);
  EXPECT_EQ(builder.length(), 2);
  EXPECT_EQ(builder.flags(), StringBuilder::kCallerBuffer | StringBuilder::kBufferHasText);
  builder.append("c");
  EXPECT_STREQ(local, "abc");
  EXPECT_EQ(builder.c_str(), local);
  builder.freeBuffer(); // never frees the caller's buffer
  EXPECT_STREQ(local, "abc");
}

// Null sources, zero or negative counts and NUL characters are all ignored. Storing a NUL would
// let length() run past the point where the text ends for a C string reader.
TEST(StringBuilder, AppendsThatChangeNothing) {
  StringBuilder builder;
  builder.append("ab");
  builder.append(static_cast<const char *>(nullptr)).append("").append("xyz", 0).append("xyz", -3);
  builder.appendChar('\0').appendRepeated('x', 0).appendRepeated('\0', 5);
  builder.append(SharedString()).appendFormat("%s", "").appendFormatV(nullptr, nullptr);
  StringBuilder other;
  builder.append(other);
  EXPECT_EQ(content(builder), "ab");
  EXPECT_EQ(builder.length(), 2);
}

TEST(StringBuilder, AppendForms) {
  StringBuilder builder(16);
  // The count is an upper limit, so 10 characters from "xy" stop at the terminator.
  builder.append("abcdef", 3).append("xy", 10).appendChar('-').appendRepeated('=', 3);
  builder += "+";
  // INT_MIN has no positive counterpart in an int, and UINT64_MAX does not fit a signed 64 bit
  // number, so both test the edges of the digit conversion.
  builder.append(SharedString("s")).appendInt(INT_MIN).appendChar(' ').appendUInt64(UINT64_MAX);
  EXPECT_EQ(content(builder), "abcxy-===+s-2147483648 18446744073709551615");
  EXPECT_EQ(builder.length(), static_cast<int64_t>(strlen(builder.c_str())));
}

TEST(StringBuilder, AppendOfItselfDoubles) {
  StringBuilder builder(16);
  builder.append("0123456789");
  // Doubling needs 21 bytes and the first 10 characters fit in 16, so this call has to enlarge the
  // buffer it reads from.
  builder.append(builder); // grows while reading from its own buffer
  EXPECT_EQ(content(builder), "01234567890123456789");
  builder += builder;
  EXPECT_EQ(content(builder), "0123456789012345678901234567890123456789");
  // The pointer reaches into the current buffer, 10 characters before its end. The source must be
  // copied before an old block is released, and its length taken before the terminator is
  // overwritten.
  builder.append(builder.c_str() + 30); // a piece of its own text
  EXPECT_EQ(content(builder), "01234567890123456789012345678901234567890123456789");
}

TEST(StringBuilder, AppendFormatOfLongTextsAndOfItsOwnContent) {
  StringBuilder builder(16, 1.5f);
  std::string longText(5000, 'L');
  builder.appendFormat("<%s|%d>", longText.c_str(), 7);
  EXPECT_EQ(content(builder), "<" + longText + "|7>");
  // A long result grows the buffer far beyond one step, yet the capacity remains a multiple of the
  // granularity.
  EXPECT_EQ(builder.capacity() % 16, 0);

  StringBuilder self(16);
  self.append("abc");
  // The arguments point into the buffer being extended. The result has 25 characters and cannot
  // fit in the first 16 bytes, so the old text must stay intact until formatting is done.
  self.appendFormat("%s%s%s", self.c_str(), self.c_str(), "0123456789abcdef");
  EXPECT_EQ(content(self), "abcabcabc0123456789abcdef");

  char local[1024];
  StringBuilder onStack;
  onStack.attachBuffer(local, sizeof local, 0);
  onStack.appendFormat("%4i:  %s", 3, "line");
  // The 11 characters fit, so formatting writes straight into the caller's buffer.
  EXPECT_EQ(onStack.c_str(), local);
  EXPECT_STREQ(local, "   3:  line");
}

// A null item adds no text but keeps its separators, so "a", null and "c" give "a,,c". Each row
// runs through both the pointer array and the handle array, which must agree.
TEST(StringBuilder, Joins) {
  struct Row {
    const char *name;
    std::vector<const char *> items;
    const char *separator;
    const char *expected;
  };
  const Row rows[] = {
      {"null item counts as empty", {"a", nullptr, "c"}, ",", "a,,c"},
      {"no separator", {"a", "b"}, nullptr, "ab"},
      {"empty separator", {"a", "b"}, "", "ab"},
      {"one item", {"only"}, ", ", "only"},
      {"long separator", {"x", "y", "z"}, " | ", "x | y | z"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder;
    // Text already in the builder is not an item, so no separator may follow the bracket.
    builder.append("[");
    std::vector<char *> items;
    for (const char *item : row.items)
      items.push_back(const_cast<char *>(item));
    builder.appendJoined(items.data(), static_cast<int>(items.size()), row.separator);
    EXPECT_EQ(content(builder), std::string("[") + row.expected);

    DynArray<SharedString> handles;
    for (const char *item : row.items)
      handles.append(SharedString(item));
    StringBuilder fromHandles;
    fromHandles.appendJoined(handles, row.separator);
    EXPECT_EQ(content(fromHandles), row.expected);
  }
  StringBuilder none;
  // A null array is ignored even with a count of 3, and an array with a count of 0 likewise;
  // neither creates a buffer.
  none.appendJoined(static_cast<char **>(nullptr), 3, ",");
  char *one[] = {const_cast<char *>("a")};
  none.appendJoined(one, 0, ",");
  EXPECT_EQ(none.c_str(), nullptr);
}

TEST(StringBuilder, JoinOfMoreThan64ItemsMatchesItemByItem) {
  DynArray<SharedString> items;
  DynArray<char *> texts;
  std::string expected;
  std::vector<std::string> storage;
  for (int i = 0; i < 65; ++i)
    storage.push_back("item" + std::to_string(i));
  // The pointers are taken in a second loop, after the vector has its final size. A short
  // std::string may keep its characters inside the object, so a later reallocation of the vector
  // would leave earlier pointers dangling.
  for (int i = 0; i < 65; ++i) {
    items.append(SharedString(storage[i].c_str()));
    texts.append(const_cast<char *>(storage[i].c_str()));
    expected += (i ? ";" : "") + storage[i];
  }
  StringBuilder fromHandles, fromTexts;
  fromHandles.appendJoined(items, ";");
  fromTexts.appendJoined(texts, ";");
  EXPECT_EQ(content(fromHandles), expected);
  EXPECT_EQ(content(fromTexts), expected);
}

// The tab is outside the printable set and is replaced by the given character; a NUL as
// replacement means dropping it. Null and empty sources create no buffer.
TEST(StringBuilder, AppendFiltered) {
  StringBuilder replaced, dropped;
  replaced.appendFiltered("a\tb", CharSet::printable(), '?');
  dropped.appendFiltered("a\tb", CharSet::printable(), '\0');
  EXPECT_EQ(content(replaced), "a?b");
  EXPECT_EQ(content(dropped), "ab");
  StringBuilder untouched;
  untouched.appendFiltered(nullptr, CharSet::printable(), '?');
  untouched.appendFiltered("", CharSet::printable(), '?');
  EXPECT_EQ(untouched.c_str(), nullptr);
}

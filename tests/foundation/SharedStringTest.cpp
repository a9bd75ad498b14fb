/*
 * Exercises a reference counted string handle whose copies share one block until one of them is
 * changed. The changing calls detach the handle first, so the other holders keep their text. A
 * null handle and an empty text are separate states throughout, and several calls differ in which
 * of them they produce. Comparing c_str() pointers shows whether two handles share a block or
 * merely hold equal text.
 */
#include "foundation/SharedString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(SharedString, NullDiffersFromEmpty) {
  SharedString fromNull(nullptr);
  EXPECT_TRUE(fromNull.isNull());
  EXPECT_EQ(fromNull.c_str(), nullptr);

  SharedString empty("");
  ASSERT_FALSE(empty.isNull());
  EXPECT_STREQ(empty.c_str(), "");

  SharedString assigned("x");
  assigned.assign(nullptr);
  EXPECT_TRUE(assigned.isNull());
  assigned.assign("");
  ASSERT_FALSE(assigned.isNull());
  EXPECT_STREQ(assigned.c_str(), "");
}

// A count of 0 releases the text to null, unlike assign(""), which gives an empty text. The count
// is an upper limit: 10 characters from "abc" stop at its terminator.
TEST(SharedString, AssignNZeroGivesNullAndShortTextStopsAtNul) {
  SharedString s("old");
  s.assignN("abc", 0);
  EXPECT_TRUE(s.isNull());
  s.assignN("abc", 10);
  EXPECT_STREQ(s.c_str(), "abc");
  s.assignN("abcdef", 2);
  EXPECT_STREQ(s.c_str(), "ab");
}

TEST(SharedString, CopyOnWriteKeepsOtherHoldersText) {
  SharedString a("shared");
  SharedString b(a);
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.refCount(), 2);

  b.assign("changed");
  EXPECT_STREQ(a.c_str(), "shared");
  EXPECT_STREQ(b.c_str(), "changed");
  // By detaching, the changed handle also gave up its share, so the count falls from 2 back to 1.
  EXPECT_EQ(a.refCount(), 1);

  SharedString c(a);
  c.append("+more");
  EXPECT_STREQ(a.c_str(), "shared");
  EXPECT_STREQ(c.c_str(), "shared+more");

  SharedString d(a);
  // The reserved size also limits the text kept: 3 characters of "shared" survive in the handle's
  // own block.
  d.reserve(3, true);
  EXPECT_STREQ(d.c_str(), "sha");
  EXPECT_STREQ(a.c_str(), "shared");
}

// The pointer must stay the same. Releasing the old text before copying would destroy the source.
TEST(SharedString, AssignOwnTextIsNoChange) {
  SharedString s("self");
  const char *before = s.c_str();
  s.assign(s.c_str());
  EXPECT_EQ(s.c_str(), before);
  EXPECT_STREQ(s.c_str(), "self");
}

// Appending to a null handle creates the text, while appending null leaves the handle as it is.
TEST(SharedString, AppendRules) {
  SharedString s;
  s.append("first");
  EXPECT_STREQ(s.c_str(), "first");
  s.append(nullptr);
  EXPECT_STREQ(s.c_str(), "first");
  s.append(" second");
  EXPECT_STREQ(s.c_str(), "first second");
  SharedString empty("");
  empty.append("x");
  EXPECT_STREQ(empty.c_str(), "x");
}

TEST(SharedString, ReserveKeepsPrefixOfSharedText) {
  SharedString a("abcdefgh");
  SharedString b(a);
  b.reserve(5, true);
  EXPECT_EQ(b.refCount(), 1);
  EXPECT_STREQ(b.c_str(), "abcde");
  EXPECT_STREQ(a.c_str(), "abcdefgh");
}

TEST(SharedString, MoveAssign) {
  SharedString a("one");
  SharedString b(a);
  b.moveAssign(a); // same block: nothing changes
  EXPECT_EQ(a.refCount(), 2);
  EXPECT_FALSE(a.isNull());

  SharedString c("two");
  // The handle takes over the source's share instead of adding one. The count therefore stays 2,
  // one for this handle and one for b, which still holds the block.
  c.moveAssign(a);
  EXPECT_TRUE(a.isNull());
  EXPECT_STREQ(c.c_str(), "one");
  EXPECT_EQ(c.refCount(), 2);
}

// The two null cases differ: with a null right side the result shares the left block, with a null
// left side it gets a block of its own.
TEST(SharedString, PlusOperator) {
  SharedString left("left");
  SharedString nullRight;
  SharedString shared = left + nullRight;
  EXPECT_EQ(shared.c_str(), left.c_str());
  EXPECT_EQ(left.refCount(), 2);

  SharedString nullLeft;
  SharedString right("right");
  SharedString copy = nullLeft + right;
  EXPECT_STREQ(copy.c_str(), "right");
  EXPECT_NE(copy.c_str(), right.c_str());

  SharedString both = left + right;
  EXPECT_STREQ(both.c_str(), "leftright");
  EXPECT_STREQ(left.c_str(), "left");
  EXPECT_STREQ(right.c_str(), "right");
}

// The size includes the terminator, and so does the result: size 4 stores "abc" and returns 4,
// while size 10 stores all 6 characters and returns 7. Size 0 leaves no room even for a
// terminator, so nothing is written.
TEST(SharedString, CopyStringBounded) {
  struct Row {
    const char *name;
    int size;
    const char *expected;
    int result;
  } rows[] = {
      {"cut", 4, "abc", 4},
      {"only terminator", 1, "", 1},
      {"whole", 10, "abcdef", 7},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    char buffer[16];
    // Filling the buffer with a visible letter makes a missing terminator show up in the
    // comparison.
    memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(copyStringBounded(buffer, "abcdef", row.size), row.result);
    EXPECT_STREQ(buffer, row.expected);
  }
  char untouched[4] = {'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(copyStringBounded(untouched, "abc", 0), 0);
  EXPECT_EQ(untouched[0], 'Z');
}

TEST(SharedString, TextFromItsOwnStorage) {
  const std::string base(3000, 'a');
  const std::string tail = base + "0123456789";
  SharedString s(tail.c_str());
  s.append(s.c_str()); // the resize may move the storage before the copy
  EXPECT_EQ(std::string(s.c_str()), tail + tail);

  // Source and destination lie in the same storage here, so the bytes must survive being moved to
  // the front.
  s.assign(s.c_str() + 3000); // the second half of its own text
  EXPECT_EQ(std::string(s.c_str()), std::string("0123456789") + tail);

  s.assignN(s.c_str() + 2, 5);
  EXPECT_STREQ(s.c_str(), "23456");
  // The source is the start of its own text but the result is shorter, so treating this as no
  // change, as assign does, would be wrong.
  s.assignN(s.c_str(), 2);
  EXPECT_STREQ(s.c_str(), "23");
}

// Length 0 yields a null handle and not an empty text. Padding with NUL does not lengthen what
// c_str() shows: "ab" set to 6 still reads "ab".
TEST(SharedString, SetLengthPadsCutsAndReleases) {
  struct Row {
    const char *name;
    const char *start;
    int length;
    char fill;
    const char *expected; // null: the handle is released
  } rows[] = {
      {"pad with fill", "ab", 5, '.', "ab..."},      {"cut", "abcdef", 3, '.', "abc"},
      {"same length", "abc", 3, 'x', "abc"},         {"zero releases", "abc", 0, '.', nullptr},
      {"null handle padded", nullptr, 2, '-', "--"}, {"NUL fill keeps the text", "ab", 6, '\0', "ab"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    SharedString text(row.start);
    // Holding a second handle makes the block shared, so each row also tests detaching. For the
    // null start both sides of the last comparison are null.
    SharedString other(text);
    text.setLength(row.length, row.fill);
    if (row.expected)
      EXPECT_STREQ(text.c_str(), row.expected);
    else
      EXPECT_TRUE(text.isNull());
    EXPECT_STREQ(other.c_str(), row.start); // a sharing holder never sees the change
  }
}

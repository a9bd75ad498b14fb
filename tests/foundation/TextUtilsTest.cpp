/*
 * Checks the helpers that search, split, cut, edit and replace in NUL-terminated byte text, along
 * with the character set they can use. Tables of rows run through one loop per test, with the
 * row's name added to a failure. The splitters write into an array owned by the caller, so the
 * tests also fix what happens to elements already in it. Null and empty results mean different
 * things here, and small helpers keep them apart in comparisons.
 */
#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands for a null text in expected values, since building a std::string from a null pointer is
// undefined. It keeps null apart from "", which the splitters use for different outcomes.
const char *const kNull = "<null>";

std::vector<std::string> texts(const DynArray<SharedString> &array) {
  std::vector<std::string> out;
  for (int i = 0; i < array.count; ++i)
    out.push_back(array.items[i].c_str() ? array.items[i].c_str() : kNull);
  return out;
}

std::string orNull(const SharedString &s) { return s.c_str() ? s.c_str() : kNull; }

} // namespace

// The bounds are ordered as signed chars, so bytes from 128 up come before 0. For 100 and 200 the
// second bound is -56, and the set runs from -56 to 100: bytes 200 to 255 (56) and 0 to 100 (101),
// together 157.
TEST(CharSet, RangesInSignedOrder) {
  struct Row {
    const char *name;
    int first, last;
    std::vector<int> members, nonMembers;
    int size;
  };
  const Row rows[] = {
      {"plain ascii range", 'a', 'c', {'a', 'b', 'c'}, {'`', 'd'}, 3},
      {"ends swapped", 'c', 'a', {'a', 'c'}, {'d'}, 3},
      {"-128..127 is every byte", 128, 127, {0, 127, 128, 255}, {}, 256},
      {"100..200 crosses to the other side", 100, 200, {0, 100, 200, 255}, {101, 127, 128, 199}, 157},
      {"single byte", 'x', 'x', {'x'}, {'y'}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CharSet set(static_cast<char>(row.first), static_cast<char>(row.last));
    for (int c : row.members)
      EXPECT_TRUE(set.contains(static_cast<unsigned char>(c))) << c;
    for (int c : row.nonMembers)
      EXPECT_FALSE(set.contains(static_cast<unsigned char>(c))) << c;
    // Counting over all 256 bytes catches stray members that the row's short lists do not name.
    int size = 0;
    for (int c = 0; c < 256; ++c)
      size += set.contains(static_cast<unsigned char>(c));
    EXPECT_EQ(size, row.size);
  }
}

TEST(CharSet, ProcessWideSets) {
  // Bytes from 128 up count as printable, so the bytes of multi-byte UTF-8 characters pass; 127
  // does not.
  CharSet printable = CharSet::printable();
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(printable.contains(static_cast<unsigned char>(c)), (c >= 32 && c <= 126) || c >= 128) << c;
  CharSet white = CharSet::whitespace();
  // strchr also finds the terminator, so without the test for 0 the NUL byte would be expected in
  // the set.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(white.contains(static_cast<unsigned char>(c)), strchr(" \t\n\r\v\f", c) != nullptr && c != 0) << c;
  // Copies are independent of the shared set.
  printable.add('\t');
  EXPECT_FALSE(CharSet::printable().contains('\t'));
}

TEST(CharSet, MatchModes) {
  struct Row {
    const char *name;
    const char *text;
    const char *characters;
    int mode;
    bool expected;
  };
  // Mode 0 asks for a shared byte, 1 for every member of the set to occur in the text, 2 for no
  // shared byte and 3 for a text made only of members. An empty text therefore satisfies 2 and 3
  // but not 0. Another mode number gives false.
  const Row rows[] = {
      {"any: one shared byte", "hello", "xyz0l", 0, true},
      {"any: none shared", "hello", "xyz", 0, false},
      {"all of set: every member occurs", "hello", "leh", 1, true},
      {"all of set: one missing", "hello", "lehz", 1, false},
      {"none: nothing shared", "hello", "xyz", 2, true},
      {"none: one shared", "hello", "xyo", 2, false},
      {"only set: every byte allowed", "hello", "helo", 3, true},
      {"only set: one byte outside", "hello", "hel", 3, false},
      {"other mode", "hello", "h", 4, false},
      {"empty text, mode 2", "", "abc", 2, true},
      {"empty text, mode 3", "", "abc", 3, true},
      {"empty text, mode 0", "", "abc", 0, false},
      {"null characters, mode 1", "abc", nullptr, 1, false},
      {"null text, mode 2", nullptr, "abc", 2, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(matchCharacters(row.text, row.characters, row.mode), row.expected);
  }
  // An empty set has no member that could be missing, so mode 1 holds. This differs from null
  // characters in the table above, which give false in the same mode.
  EXPECT_TRUE(matchCharactersInSet("abc", CharSet(), 1));
  EXPECT_FALSE(matchCharactersInSet("abc", CharSet(), 0));
}

TEST(TextSearch, FindAnyOfAndFindChar) {
  DynArray<int> offsets;
  // The result is the length of the text, not the number of hits; the hits are counted by the
  // array.
  EXPECT_EQ(findAnyOf("a,b;c", ",;", offsets), 5);
  ASSERT_EQ(offsets.count, 2);
  EXPECT_EQ(offsets.items[0], 1);
  EXPECT_EQ(offsets.items[1], 3);
  EXPECT_EQ(findAnyOf("", ",", offsets), 0);
  // With no separators to look for, the result is 0 although the text has three bytes.
  EXPECT_EQ(findAnyOf("a,b", "", offsets), 0);
  EXPECT_EQ(offsets.count, 2); // appended to, never emptied

  DynArray<int> found;
  EXPECT_EQ(findChar("x.y.", '.', found), 4);
  ASSERT_EQ(found.count, 2);
  EXPECT_EQ(found.items[1], 3);

  DynArray<int> list;
  // When the byte sought is NUL, the text is a list that ends at two NULs in a row. The length is
  // 4 for "ab", NUL and "c"; the NUL at 2 is a hit, and the one at 4 belongs to the end mark.
  const char items[] = "ab\0c\0\0";
  EXPECT_EQ(findChar(items, '\0', list), 4);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.items[0], 2);
}

TEST(TextSplit, SplitStringFlags) {
  struct Row {
    const char *name;
    const char *text;
    char separator;
    uint32_t flags;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"empty pieces dropped", "a,,b", ',', 0, {"a", "b"}},
      {"empty pieces kept as null", "a,,b", ',', kSplitKeepEmpty, {"a", kNull, "b"}},
      {"empty pieces kept as text", "a,,b", ',', kSplitKeepEmpty | kSplitEmptyAsText, {"a", "", "b"}},
      {"bit 2 alone does nothing", "a,,b", ',', kSplitEmptyAsText, {"a", "b"}},
      {"leading and trailing separators", ",a,", ',', 0, {"a"}},
      {"leading and trailing kept", ",a,", ',', kSplitKeepEmpty, {kNull, "a", kNull}},
      {"no separator", "abc", ',', 0, {"abc"}},
      {"NUL-separated list", "a\0b\0\0", '\0', 0, {"a", "b"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    DynArray<SharedString> out;
    // Without the append flag this element has to be gone afterwards, so it appears in no expected
    // list.
    out.append(SharedString("old"));
    // The result counts the pieces of this call. It equals the array's count here only because
    // earlier elements are replaced.
    int added = splitString(row.text, row.separator, out, row.flags);
    EXPECT_EQ(added, static_cast<int>(row.expected.size()));
    EXPECT_EQ(texts(out), row.expected);
  }
}

TEST(TextSplit, AppendingAndTheEmptyTextRule) {
  DynArray<SharedString> out;
  out.append(SharedString("keep"));
  // An empty or null text returns before the array is touched, even without the append flag. A
  // caller that reuses an array must go by the result, or it will take old elements for new ones.
  EXPECT_EQ(splitString("", ',', out, 0), 0);
  EXPECT_EQ(splitString(nullptr, ',', out, 0), 0);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"keep"}));

  EXPECT_EQ(splitString("x,y", ',', out, kSplitAppend), 2);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"keep", "x", "y"}));

  // Bits 1 and 2 turn earlier null elements into "" too.
  out.append(SharedString());
  // "z," has the piece "z" and an empty one after the comma, hence 2, although the array grows
  // from four elements to six and the null one before them changes too.
  EXPECT_EQ(splitString("z,", ',', out, kSplitAppend | kSplitKeepEmpty | kSplitEmptyAsText), 2);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"keep", "x", "y", "", "z", ""}));

  DynArray<SharedString> any;
  EXPECT_EQ(splitStringAtAnyOf("a b\tc", " \t", any, 0), 3);
  EXPECT_EQ(texts(any), (std::vector<std::string>{"a", "b", "c"}));
  // No separators means no split at all: the text is not added as a single piece, and the array
  // keeps its three elements.
  EXPECT_EQ(splitStringAtAnyOf("a b", "", any, 0), 0);
  EXPECT_EQ(any.count, 3);
}

TEST(TextSplit, SplitAtPositionsReusesSlotsAndReportsLengths) {
  DynArray<SharedString> out;
  out.append(SharedString("one"));
  out.append(SharedString("two"));
  // A second reference to "one". When the slot is overwritten its reference has to be dropped,
  // which leaves this one alone with a count of 1.
  SharedString watched = out.items[0];
  DynArray<int> offsets;
  offsets.append(2);
  DynArray<int> lengths;
  // The offsets name the separators, which belong to no piece. With length 6 and a separator at 2,
  // the pieces cover 0 to 2 and 3 to 6, so the lengths are 2 and 3.
  EXPECT_EQ(splitAtPositions("ab,cde", 6, out, &lengths, offsets, 0), 2);
  EXPECT_EQ(texts(out), (std::vector<std::string>{"ab", "cde"}));
  EXPECT_EQ(watched.refCount(), 1); // the old text in the reused slot was released
  ASSERT_EQ(lengths.count, 2);
  EXPECT_EQ(lengths.items[0], 2);
  EXPECT_EQ(lengths.items[1], 3);
}

TEST(TextSplit, WithPositions) {
  DynArray<PositionedString> out;
  EXPECT_EQ(splitStringWithPositions("ab  c", ' ', out, kSplitKeepEmpty), 3);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(orNull(out.items[0].text), "ab");
  EXPECT_EQ(out.items[0].length, 2);
  EXPECT_TRUE(out.items[1].text.isNull());
  EXPECT_EQ(out.items[1].length, 0);
  EXPECT_EQ(orNull(out.items[2].text), "c");
  // The empty text leaves the three earlier elements in place, whereas the next call replaces them
  // and shrinks the array to one.
  EXPECT_EQ(splitStringWithPositions("", ' ', out, 0), 0);
  EXPECT_EQ(out.count, 3);
  EXPECT_EQ(splitStringWithPositions("xyz", ' ', out, 0), 1);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.items[0].length, 3);
}

// The two halves treat emptiness differently. Nothing before the separator gives a null first, but
// nothing after it gives "" as second, so a null second with a first present means that no
// separator was found: "x" against "x=". A NUL separator yields two nulls even for a text with
// content.
TEST(TextSplit, SplitAtFirst) {
  struct Row {
    const char *name;
    const char *text;
    char separator;
    std::string first, second;
  };
  const Row rows[] = {
      {"separator first", "=x", '=', kNull, "x"},   {"separator last", "x=", '=', "x", ""},
      {"no separator", "x", '=', "x", kNull},       {"only the first separator counts", "a=b=c", '=', "a", "b=c"},
      {"null text", nullptr, '=', kNull, kNull},    {"empty text", "", '=', kNull, kNull},
      {"NUL separator", "a=b", '\0', kNull, kNull},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    StringPair pair = splitAtFirst(row.text, row.separator);
    EXPECT_EQ(orNull(pair.first), row.first);
    EXPECT_EQ(orNull(pair.second), row.second);
  }
}

TEST(TextSplit, KeyValueList) {
  DynArray<StringPair> out;
  // The outer separators cut the list into entries, then each entry is split at its first '='.
  // This keeps "b=", with an empty value, apart from "c", with none.
  splitKeyValueList("a=1;b=;c", out, ";", '=', 0);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(orNull(out.items[0].first), "a");
  EXPECT_EQ(orNull(out.items[0].second), "1");
  EXPECT_EQ(orNull(out.items[1].first), "b");
  EXPECT_EQ(orNull(out.items[1].second), "");
  EXPECT_EQ(orNull(out.items[2].first), "c");
  EXPECT_EQ(orNull(out.items[2].second), kNull);

  splitKeyValueList("", out, ";", '=', 0);
  EXPECT_EQ(out.count, 3);
  splitKeyValueList("k=v", out, ";,", '=', 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(orNull(out.items[0].second), "v");
  // The doubled and trailing separators produce no entries, so two pairs join the one already
  // there.
  splitKeyValueList(";;x=1,y=2;", out, ";,", '=', kSplitAppend);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(orNull(out.items[2].first), "y");
}

TEST(TextSplit, MatchListEntries) {
  const char *keywords = "Controls;Fields;Tasks;Buttons";
  // Bit i stands for keyword i, counted from 0: Fields is 1 and Tasks is 2, so the mask is 2 + 4 =
  // 6. Case is ignored, and empty or unknown entries add no bit.
  EXPECT_EQ(matchListEntries("Fields;Tasks", keywords, ';'), 6u);
  EXPECT_EQ(matchListEntries("fields", keywords, ';'), 2u);
  EXPECT_EQ(matchListEntries(";;BUTTONS;;unknown", keywords, ';'), 8u);
  EXPECT_EQ(matchListEntries("", keywords, ';'), 0u);
  EXPECT_EQ(matchListEntries("Fields", nullptr, ';'), 0u);
  EXPECT_EQ(matchListEntries("Fields", keywords, '\0'), 0u);
  // Keyword 64 sets bit 0.
  std::string many;
  // The bit number wraps at 64, so a caller cannot tell k64 from k0 by the mask. Lists meant to be
  // told apart have to stay within 64 keywords.
  for (int i = 0; i < 65; ++i)
    many += "k" + std::to_string(i) + ";";
  EXPECT_EQ(matchListEntries("k64", many.c_str(), ';'), 1u);
  // The 1 is widened first because shifting a 32-bit int by 63 is undefined.
  EXPECT_EQ(matchListEntries("k63", many.c_str(), ';'), uint64_t(1) << 63);
}

TEST(TextExtract, SubstringBetween) {
  struct Row {
    const char *name;
    const char *text;
    char open, close;
    const char *expected;
    bool bufferOk;
  };
  // The cut runs from the first opening byte to the last closing one, so "a(b)c)d" gives "b)c". A
  // missing opening byte means the start of the text and a missing closing byte its end. Only a
  // last close before the first open fails, which the string form shows as "" and the buffer form
  // as false.
  const Row rows[] = {
      {"brackets", "[abc]", '[', ']', "abc", true}, {"close before open", "x]y[z", '[', ']', "", false},
      {"neither", "abc", '[', ']', "abc", true},    {"first open, last close", "a(b)c)d", '(', ')', "b)c", true},
      {"no close", "a[bc", '[', ']', "bc", true},   {"no open", "ab]c", '[', ']', "ab", true},
      {"empty inside", "[]", '[', ']', "", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orNull(substringBetween(row.text, row.open, row.close)), row.expected);
    // The preset text shows whether a refused call wrote into the buffer.
    char buffer[16] = "untouched";
    EXPECT_EQ(substringBetweenToBuffer(row.text, row.open, row.close, buffer, sizeof buffer), row.bufferOk);
    EXPECT_STREQ(buffer, row.bufferOk ? row.expected : "untouched");
  }
  // Null text gives "" here, while the buffer form below reports it as false.
  EXPECT_EQ(orNull(substringBetween(nullptr, '[', ']')), "");
  char small[3];
  // A result that does not fit is cut and terminated, and the call still returns true, so true
  // does not promise the whole text.
  EXPECT_TRUE(substringBetweenToBuffer("[abcdef]", '[', ']', small, sizeof small));
  EXPECT_STREQ(small, "ab");
  char none[4] = "xyz";
  EXPECT_FALSE(substringBetweenToBuffer("[a]", '[', ']', none, 0));
  EXPECT_FALSE(substringBetweenToBuffer(nullptr, '[', ']', none, 4));
  EXPECT_STREQ(none, "xyz");
}

TEST(TextEdit, InPlaceEditing) {
  struct Row {
    const char *name;
    std::string text;
    // Lambdas without captures convert to this plain function pointer, which lets a row fix the
    // extra arguments of its call.
    int (*edit)(char *);
    std::string expected;
    int result;
  };
  // The results count removed bytes: trimming "  a b \t" drops two at each end, 4 in all. For
  // removeChar the last argument limits the removals and -1 lifts the limit. In collapseAfterChar
  // a null set means repeats of the byte itself, and '\0' as that byte means runs of whatever byte
  // occurs.
  const Row rows[] = {
      {"trim both ends", "  a b \t", [](char *t) { return trimWhitespace(t); }, "a b", 4},
      {"trim all white", " \r\n\v\f", [](char *t) { return trimWhitespace(t); }, "", 5},
      {"trim nothing", "ab", [](char *t) { return trimWhitespace(t); }, "ab", 0},
      {"remove first", "a-b-c", [](char *t) { return removeChar(t, '-', 1); }, "ab-c", 1},
      {"remove all", "a-b-c", [](char *t) { return removeChar(t, '-', -1); }, "abc", 2},
      {"remove none", "a-b-c", [](char *t) { return removeChar(t, '-', 0); }, "a-b-c", 0},
      {"collapse backslashes", "a\\\\\\b", [](char *t) { return collapseAfterChar(t, '\\', nullptr); }, "a\\b", 2},
      {"collapse runs of one byte", "aabbbc", [](char *t) { return collapseAfterChar(t, '\0', nullptr); }, "abc", 3},
      {"collapse a set after c", "a/\\/b", [](char *t) { return collapseAfterChar(t, '/', "/\\"); }, "a/b", 2},
      {"collapse backwards drops the bytes before c", "ab  ;c",
       [](char *t) { return collapseAfterChar(t, ';', " ", true); }, "ab;c", 2},
      {"escapes", "a^;b^^c", [](char *t) { return removeEscapeChars(t, '^', ";^"); }, "a;b^c", 2},
      {"escape before a byte outside the set stays", "a^b", [](char *t) { return removeEscapeChars(t, '^', ";"); },
       "a^b", 0},
      {"escape at the end stays", "a^", [](char *t) { return removeEscapeChars(t, '^', ";^"); }, "a^", 0},
      {"doubled escape is not examined again", "^^;", [](char *t) { return removeEscapeChars(t, '^', ";^"); }, "^;", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The edits change the text where it lies, so they get a writable copy with its own
    // terminator.
    std::vector<char> buffer(row.text.begin(), row.text.end());
    buffer.push_back('\0');
    EXPECT_EQ(row.edit(buffer.data()), row.result);
    EXPECT_STREQ(buffer.data(), row.expected.c_str());
  }
  // Null text counts as nothing to trim and gives 0, while the other editors answer -1. For
  // collapseAfterChar an empty text is -1 as well, so a caller summing up removed bytes has to
  // check for it.
  EXPECT_EQ(trimWhitespace(nullptr), 0);
  EXPECT_EQ(removeChar(nullptr, 'a', -1), -1);
  char empty[1] = "";
  EXPECT_EQ(collapseAfterChar(empty, '\\', nullptr), -1);
  EXPECT_EQ(collapseAfterChar(nullptr, '\\', nullptr), -1);
  char text[4] = "a^b";
  EXPECT_EQ(removeEscapeChars(text, '^', nullptr), -1);
  EXPECT_EQ(removeEscapeChars(nullptr, '^', ";"), -1);
}

namespace {

// Keeps the order of the list and hands null entries on, so that rows can test pairs without a
// find or a replacement.
DynArray<StringPair> pairsOf(std::vector<std::pair<const char *, const char *>> list) {
  DynArray<StringPair> pairs;
  for (auto &p : list) {
    StringPair pair;
    pair.first = SharedString(p.first);
    pair.second = SharedString(p.second);
    pairs.append(pair);
  }
  return pairs;
}

} // namespace

TEST(TextReplace, ReplaceAllInOnePass) {
  struct Row {
    const char *name;
    const char *text;
    std::vector<std::pair<const char *, const char *>> pairs;
    const char *expected;
  };
  // Matches are found in the original text, so the '&' that "&lt;" brings in is not escaped again.
  // Matches of different pairs may overlap: in "abc" the first pair covers bytes 0 and 1 and the
  // second 1 and 2, and both replacements come out, giving "XY". Matches of one pair do not, so
  // "aaaa" has "aa" at 0 and 2 only.
  const Row rows[] = {
      {"escaping without replacing replacements",
       "a<b>&",
       {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}},
       "a&lt;b&gt;&amp;"},
      {"overlapping matches of two pairs", "abc", {{"ab", "X"}, {"bc", "Y"}}, "XY"},
      {"no match gives a copy", "abc", {{"x", "y"}}, "abc"},
      {"matches of one find do not overlap", "aaaa", {{"aa", "b"}}, "bb"},
      {"null replacement removes", "a-b-c", {{"-", nullptr}}, "abc"},
      {"null and empty finds take no part", "abc", {{nullptr, "x"}, {"", "y"}, {"b", "B"}}, "aBc"},
      {"growing replacement", "%%", {{"%", "percent"}}, "percentpercent"},
      {"whole text", "abc", {{"abc", ""}}, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orNull(replaceAll(row.text, pairsOf(row.pairs))), row.expected);
  }
  // Null stays null here, unlike in substringBetween, which turns it into "".
  EXPECT_TRUE(replaceAll(nullptr, pairsOf({{"a", "b"}})).isNull());
}

TEST(TextReplace, ManyMatchesComeOutInTextOrder) {
  // More than 10 matches from several pairs exercise the quicksort part.
  std::string text, expected;
  for (int i = 0; i < 200; ++i) {
    text += "x1y2z3";
    expected += "XoneYtwoZthree";
  }
  // The pairs are listed in another order than their finds occur in the text, so the output is
  // right only if the 1200 matches are put in order of position.
  auto pairs = pairsOf({{"z", "Z"}, {"3", "three"}, {"x", "X"}, {"2", "two"}, {"y", "Y"}, {"1", "one"}});
  EXPECT_EQ(orNull(replaceAll(text.c_str(), pairs)), expected);
}

TEST(TextReplace, AMatchAtEveryByteOfALongText) {
  // A mark-up text of 100000 quote signs escaped for HTML: one match per byte.
  std::string text(100000, '>'), expected;
  for (size_t i = 0; i < text.size(); ++i)
    expected += "&gt;";
  // Each byte grows to four, so the result has 400000 bytes. Work that rose with the square of the
  // match count would make this test very slow.
  EXPECT_EQ(orNull(replaceAll(text.c_str(), pairsOf({{">", "&gt;"}}))), expected);
}

TEST(TextReplace, SortMatchesByPosition) {
  // 10 and 11 lie on either side of the size from which quicksort takes part.
  for (int n : {1, 2, 10, 11, 50, 257}) {
    SCOPED_TRACE(n);
    std::vector<TextMatch> records;
    // 1009 is prime and does not divide 7919, so the positions differ for fewer than 1009 records.
    // The order of equal positions is therefore not tested.
    for (int i = 0; i < n; ++i)
      records.push_back(TextMatch{(i * 7919) % 1009, i});
    // The last argument is the index of the last record, not a count.
    sortMatchesByPosition(records.data(), 0, n - 1);
    EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                               [](const TextMatch &a, const TextMatch &b) { return a.position < b.position; }));
    // A sort that overwrote one record with another could still leave the positions ascending.
    // Finding each pair number from 0 to n - 1 once shows that no record was lost or doubled.
    std::vector<int> pairsSeen;
    for (auto &r : records)
      pairsSeen.push_back(r.pair);
    std::sort(pairsSeen.begin(), pairsSeen.end());
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(pairsSeen[i], i);
  }
}

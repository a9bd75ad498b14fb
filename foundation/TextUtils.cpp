/*
 * Byte-oriented text helpers: character sets, searching, splitting, extraction, in-place editing,
 * replacement and command-line quoting. Splitting runs in two stages: findChar or findAnyOf
 * collects separator offsets, and splitAtPositions cuts the text at them; the key/value and
 * keyword functions build on those splitters. CharSet serves wherever a byte is tested against
 * several others. The in-place editors write into the caller's buffer and do not make the text
 * longer.
 */
#include "foundation/TextUtils.h"

#include "foundation/StringBuilder.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// ---- CharSet ----

CharSet::CharSet(char first, char last) {
  // The ends are compared as signed values, so (char)128 .. (char)255 is -128 .. -1 and adds the
  // bytes 128 .. 255. A range from 'a' (97) to (char)200 (-56) runs from -56 to 97 and adds the
  // bytes 200 .. 255 and 0 .. 97. The int counter lets the loop end after 127.
  int low = static_cast<signed char>(first);
  int high = static_cast<signed char>(last);
  if (low > high) {
    int swap = low;
    low = high;
    high = swap;
  }
  for (int c = low; c <= high; ++c)
    add(static_cast<unsigned char>(static_cast<signed char>(c)));
}

void CharSet::addAll(const char *characters) {
  if (!characters)
    return;
  for (; *characters; ++characters)
    add(static_cast<unsigned char>(*characters));
}

CharSet &CharSet::operator|=(const CharSet &other) {
  for (int i = 0; i < 8; ++i)
    words[i] |= other.words[i];
  return *this;
}

bool CharSet::operator==(const CharSet &other) const {
  for (int i = 0; i < 8; ++i)
    if (words[i] != other.words[i])
      return false;
  return true;
}

namespace {

const CharSet &visibleAscii() {
  static const CharSet set(32, 126);
  return set;
}

} // namespace

// The set is built on the first call, and callers get a copy, so changing the result does not
// touch the shared one.
CharSet CharSet::printable() {
  static const CharSet set = [] {
    CharSet all = visibleAscii();
    all |= CharSet(static_cast<char>(128), static_cast<char>(255));
    return all;
  }();
  return set;
}

CharSet CharSet::whitespace() {
  static const CharSet set = [] {
    CharSet white;
    white.addAll(" \t\n\r\v\f");
    return white;
  }();
  return set;
}

// Reduces the text to the set of bytes it holds, then compares eight words instead of characters.
// NUL ends the text and so is not in `present`: kMatchAllOfSet fails for a set that contains NUL.
// A null text counts as an empty set.
bool matchCharactersInSet(const char *text, const CharSet &set, int mode) {
  CharSet present;
  if (text)
    present.addAll(text);
  switch (mode) {
  case kMatchAny:
    for (int i = 0; i < 8; ++i)
      if (present.words[i] & set.words[i])
        return true;
    return false;
  case kMatchAllOfSet:
    // A bit that is in the set but not in the text is a missing member.
    for (int i = 0; i < 8; ++i)
      if (set.words[i] & ~present.words[i])
        return false;
    return true;
  case kMatchNone:
    for (int i = 0; i < 8; ++i)
      if (present.words[i] & set.words[i])
        return false;
    return true;
  case kMatchOnlySet:
    for (int i = 0; i < 8; ++i)
      if (present.words[i] & ~set.words[i])
        return false;
    return true;
  default:
    return false;
  }
}

bool matchCharacters(const char *text, const char *characters, int mode) {
  // An empty list is settled here and does not reach the set comparison, which would answer false
  // for "abc" under kMatchOnlySet.
  if (!text || !*text || !characters || !*characters)
    return mode == kMatchNone || mode == kMatchOnlySet;
  CharSet set;
  set.addAll(characters);
  return matchCharactersInSet(text, set, mode);
}

// ---- search ----

int findAnyOf(const char *text, const char *characters, DynArray<int> &offsets) {
  if (!text || !*text || !characters || !*characters)
    return 0;
  // With the set, the cost for each byte of text does not depend on how many characters are
  // searched for. Offsets are added behind those already in the array.
  CharSet set;
  set.addAll(characters);
  int i = 0;
  for (; text[i]; ++i)
    if (set.contains(static_cast<unsigned char>(text[i])))
      offsets.append(i);
  return i;
}

int findChar(const char *text, char c, DynArray<int> &offsets) {
  if (!text || !*text)
    return 0;
  if (c != '\0') {
    int i = 0;
    for (; text[i]; ++i)
      if (text[i] == c)
        offsets.append(i);
    return i;
  }
  // A list of NUL-terminated items ended by an empty one.
  int i = 0;
  // For "a\0bc\0\0" this appends offset 1 and returns 4, which splitAtPositions cuts into [0,1)
  // and [2,4). The byte after an item's NUL is read, so the list must really end with a second
  // NUL.
  for (;;) {
    while (text[i])
      ++i;
    if (text[i + 1] == '\0')
      return i;
    offsets.append(i);
    ++i;
  }
}

// ---- splitting ----

namespace {

// Room for n + 1 pieces, as the splitters reserve it.
template <typename T> void prepareOutput(DynArray<T> &out, int n, uint32_t flags) {
  if (flags & kSplitAppend) {
    if (out.capacity - out.count < n)
      out.reserve(n + 1);
  } else {
    // Only the count is reset; the splitters assign each element after growing the array by one,
    // so an old value is replaced before it is read.
    out.count = 0;
    out.reserve(n + 1);
  }
}

// The piece [start, end) of text; the copy stops early at a NUL.
SharedString pieceOf(const char *text, int start, int end) {
  SharedString piece;
  int n = end - start;
  piece.reserve(n, false);
  char *data = piece.data();
  if (data) {
    int i = 0;
    for (; i < n && text[start + i]; ++i)
      data[i] = text[start + i];
    data[i] = '\0';
  }
  return piece;
}

// Covers the whole array, so with kSplitAppend it also changes null or empty elements that were
// there before the call.
void emptyAsText(DynArray<SharedString> &out) {
  for (int i = 0; i < out.count; ++i)
    if (!out.items[i].c_str() || !*out.items[i].c_str())
      out.items[i] = SharedString("");
}

} // namespace

// n separators bound n + 1 pieces. "a,,b" has offsets {1, 2} and length 4, giving [0,1), [2,2) and
// [3,4): three pieces with kSplitKeepEmpty, two without it. The offsets must be in ascending
// order, as the search functions deliver them.
int splitAtPositions(const char *text, int length, DynArray<SharedString> &out, DynArray<int> *lengths,
                     const DynArray<int> &separatorOffsets, uint32_t flags) {
  int n = separatorOffsets.count;
  prepareOutput(out, n, flags);
  if (lengths)
    prepareOutput(*lengths, n, flags);
  int added = 0;
  for (int i = 0; i <= n; ++i) {
    int start = i == 0 ? 0 : separatorOffsets.items[i - 1] + 1;
    int end = i == n ? length : separatorOffsets.items[i];
    int pieceLength = end > start ? end - start : 0;
    if (pieceLength == 0) {
      if (!(flags & kSplitKeepEmpty))
        continue;
      out.resize(out.count + 1);
      out.items[out.count - 1] = SharedString();
    } else {
      out.resize(out.count + 1);
      out.items[out.count - 1] = pieceOf(text, start, end);
    }
    // A skipped piece has jumped over this, so entry i of `lengths` belongs to the i-th piece
    // added.
    if (lengths)
      lengths->append(pieceLength);
    ++added;
  }
  if ((flags & kSplitKeepEmpty) && (flags & kSplitEmptyAsText))
    emptyAsText(out);
  return added;
}

int splitString(const char *text, char separator, DynArray<SharedString> &out, uint32_t flags) {
  if (!text || !*text)
    return 0;
  DynArray<int> offsets;
  offsets.step = 32;
  int length = findChar(text, separator, offsets);
  return splitAtPositions(text, length, out, nullptr, offsets, flags);
}

int splitStringAtAnyOf(const char *text, const char *separators, DynArray<SharedString> &out, uint32_t flags) {
  if (!text || !*text || !separators || !*separators)
    return 0;
  DynArray<int> offsets;
  offsets.step = 32;
  int length = findAnyOf(text, separators, offsets);
  return splitAtPositions(text, length, out, nullptr, offsets, flags);
}

// Splits into two temporary arrays that run in parallel, then joins them element by element in the
// output. Appending is handled here, and the inner call gets no kSplitAppend.
int splitStringWithPositions(const char *text, char separator, DynArray<PositionedString> &out, uint32_t flags) {
  if (!text || !*text)
    return 0;
  DynArray<int> offsets;
  offsets.step = 32;
  int length = findChar(text, separator, offsets);
  DynArray<SharedString> pieces;
  DynArray<int> lengths;
  // Empty pieces keep their null handles here; "" is applied below over the whole output.
  int added = splitAtPositions(text, length, pieces, &lengths, offsets, flags & kSplitKeepEmpty);
  if (!(flags & kSplitAppend))
    out.count = 0;
  for (int i = 0; i < added; ++i) {
    out.resize(out.count + 1);
    out.items[out.count - 1].text = pieces.items[i];
    out.items[out.count - 1].length = lengths.items[i];
  }
  if ((flags & kSplitKeepEmpty) && (flags & kSplitEmptyAsText))
    for (int i = 0; i < out.count; ++i)
      if (!out.items[i].text.c_str() || !*out.items[i].text.c_str())
        out.items[i].text = SharedString("");
  return added;
}

StringPair splitAtFirst(const char *text, char separator) {
  StringPair pair;
  // strchr finds the terminator when asked for NUL, and `at + 1` would then point past the end of
  // the text.
  if (!text || !*text || separator == '\0')
    return pair;
  // Later separators stay in the second part: "k=v=w" gives {k, v=w}.
  const char *at = strchr(text, separator);
  if (!at) {
    pair.first = SharedString(text);
    return pair;
  }
  if (at > text)
    pair.first = pieceOf(text, 0, static_cast<int>(at - text));
  pair.second = SharedString(at + 1);
  return pair;
}

void splitKeyValueList(const char *text, DynArray<StringPair> &out, const char *separators, char assignment,
                       uint32_t flags) {
  if (!text || !*text)
    return;
  // The output is emptied here because the splitter below fills a local array.
  if (!(flags & kSplitAppend))
    out.count = 0;
  DynArray<SharedString> pieces;
  // A text without separators is one item. When it is split, flags 0 drops empty items, so
  // "a=1;;b=2" gives two pairs.
  if (!separators || !*separators || !strpbrk(text, separators))
    pieces.append(SharedString(text));
  else
    splitStringAtAnyOf(text, separators, pieces, 0);
  for (int i = 0; i < pieces.count; ++i)
    out.append(splitAtFirst(pieces.items[i].c_str(), assignment));
}

// Keywords are numbered after empty ones are dropped. The list "GZIP,br" with keywords
// "br,deflate,gzip" sets bits 0 and 2, giving 5.
uint64_t matchListEntries(const char *list, const char *keywords, char separator) {
  if (!list || !*list || !keywords || !*keywords || separator == '\0')
    return 0;
  DynArray<SharedString> entries, words;
  splitString(list, separator, entries, 0);
  splitString(keywords, separator, words, 0);
  uint64_t mask = 0;
  for (int k = 0; k < words.count; ++k)
    for (int e = 0; e < entries.count; ++e)
      if (_stricmp(words.items[k].c_str(), entries.items[e].c_str()) == 0) {
        // The number wraps at 64, so keyword 64 shares bit 0 with keyword 0; a caller that must
        // tell them apart passes at most 64.
        mask |= uint64_t(1) << (k % 64);
        break;
      }
  return mask;
}

// ---- extraction ----

namespace {

// Start and end of the piece between the first open and the last close; false when the
// close lies before the open.
bool findBetween(const char *text, char open, char close, int *start, int *end) {
  int length = static_cast<int>(strlen(text));
  // A missing open means the start of the text, a missing close its end. "a(b)c)" gives start 2
  // and end 5, that is "b)c". For NUL both searches find the terminator, so the character is
  // tested as well and counts as not given. If open equals close and occurs once, start lies one
  // past end and the result is false.
  const char *first = strchr(text, open);
  const char *last = strrchr(text, close);
  *start = first && open ? static_cast<int>(first - text) + 1 : 0;
  *end = last && close ? static_cast<int>(last - text) : length;
  return *end >= *start;
}

} // namespace

SharedString substringBetween(const char *text, char open, char close) {
  if (!text)
    return SharedString("");
  int start = 0, end = 0;
  if (!findBetween(text, open, close, &start, &end))
    return SharedString("");
  if (end == start)
    return SharedString("");
  return pieceOf(text, start, end);
}

bool substringBetweenToBuffer(const char *text, char open, char close, char *buffer, int size) {
  if (!text || !buffer || size <= 0)
    return false;
  int start = 0, end = 0;
  if (!findBetween(text, open, close, &start, &end))
    return false;
  // A piece that does not fit is cut and the result is still true: "hello" with size 4 leaves
  // "hel" and the NUL.
  int n = end - start;
  if (n > size - 1)
    n = size - 1;
  memcpy(buffer, text + start, static_cast<size_t>(n));
  buffer[n] = '\0';
  return true;
}

// ---- in-place editing ----

int trimWhitespace(char *text) {
  if (!text)
    return 0;
  int length = static_cast<int>(strlen(text));
  int start = 0;
  // isspace is undefined for negative values other than EOF, hence the cast for bytes above 127.
  while (start < length && isspace(static_cast<unsigned char>(text[start])))
    ++start;
  int end = length;
  // In a blank text `start` has reached the end already; the bound stops `end` there, and the
  // result is "" with the full length returned.
  while (end > start && isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  // The two ranges may overlap, which memmove allows and memcpy does not.
  if (start > 0)
    memmove(text, text + start, static_cast<size_t>(end - start));
  text[end - start] = '\0';
  return length - (end - start);
}

int removeChar(char *text, char c, int maxCount) {
  if (!text)
    return -1;
  int removed = 0;
  // `out` does not overtake `in`, so each byte is read before its place is written. Once maxCount
  // bytes are gone, the rest is copied unchanged.
  char *out = text;
  for (char *in = text; *in; ++in) {
    if (*in == c && (maxCount < 0 || removed < maxCount)) {
      ++removed;
      continue;
    }
    *out++ = *in;
  }
  *out = '\0';
  return removed;
}

// With c = '/' and a null set, "a//b///c" becomes "a/b/c" and 3 is returned. With c = NUL and set
// "b", "aabbc" becomes "ac": the doubled 'a' starts a run, which then swallows the members of the
// set too. A single 'a' starts no run.
int collapseAfterChar(char *text, char c, const char *set, bool backwards) {
  if (!text || !*text)
    return -1;
  CharSet members;
  if (set)
    members.addAll(set);
  else if (c != '\0')
    members.add(static_cast<unsigned char>(c));
  int length = static_cast<int>(strlen(text));
  int dropped = 0;
  // Whether `next` is dropped after the kept byte `kept`; `runStarted` tells, for c = NUL,
  // that the byte after `kept` in reading order repeated it.
  auto drops = [&](char kept, bool runStarted, char next) {
    if (c != '\0')
      return kept == c && members.contains(static_cast<unsigned char>(next));
    return runStarted && (next == kept || members.contains(static_cast<unsigned char>(next)));
  };
  if (!backwards) {
    int out = 0;
    int i = 0;
    while (i < length) {
      char kept = text[i];
      text[out++] = kept;
      // Decided once for each kept byte, from its direct neighbour, before the dropping starts.
      bool runStarted = c == '\0' && i + 1 < length && text[i + 1] == kept;
      ++i;
      while (i < length && drops(kept, runStarted, text[i])) {
        ++i;
        ++dropped;
      }
    }
    text[out] = '\0';
  } else {
    // Works from the end and packs the kept bytes against the end of the buffer, so unread bytes
    // in front stay intact; the result is then moved to the start. With c = '=' and set " ", "a
    // =b" becomes "a=b".
    int out = length;
    int i = length - 1;
    while (i >= 0) {
      char kept = text[i];
      text[--out] = kept;
      bool runStarted = c == '\0' && i - 1 >= 0 && text[i - 1] == kept;
      --i;
      while (i >= 0 && drops(kept, runStarted, text[i])) {
        --i;
        ++dropped;
      }
    }
    memmove(text, text + out, static_cast<size_t>(length - out));
    text[length - out] = '\0';
  }
  return dropped;
}

int removeEscapeChars(char *text, char escape, const char *set) {
  if (!text || !set)
    return -1;
  int removed = 0;
  char *out = text;
  for (char *in = text; *in;) {
    // in[1] is tested first because strchr also finds the terminator of `set`, and a lone escape
    // at the end would be skipped together with the NUL. Both bytes are consumed at once, so "^^;"
    // gives "^;": the second '^' does not escape the ';'.
    if (*in == escape && in[1] && strchr(set, in[1])) {
      *out++ = in[1];
      in += 2;
      ++removed;
      continue;
    }
    *out++ = *in++;
  }
  *out = '\0';
  return removed;
}

// ---- replacement ----

void sortMatchesByPosition(TextMatch *records, int first, int last) {
  // Quicksort while the range holds at least 11 records. The middle record is the pivot, which
  // suits input that is already in order, such as the matches of a single pair. Records with equal
  // positions may change their relative order.
  while (last - first >= 10) {
    int middle = first + (last - first) / 2;
    TextMatch swap = records[middle];
    records[middle] = records[last];
    records[last] = swap;
    int64_t pivot = records[last].position;
    int store = first;
    for (int i = first; i < last; ++i)
      if (records[i].position < pivot) {
        swap = records[i];
        records[i] = records[store];
        records[store] = swap;
        ++store;
      }
    swap = records[store];
    records[store] = records[last];
    records[last] = swap;
    // Recursing into the smaller side and looping on the larger keeps the stack depth logarithmic
    // in the number of records.
    if (store - first < last - store) {
      sortMatchesByPosition(records, first, store - 1);
      first = store + 1;
    } else {
      sortMatchesByPosition(records, store + 1, last);
      last = store - 1;
    }
  }
  // Selection sort finishes the 10 or fewer records left; an empty or single-record range passes
  // through untouched.
  for (int i = first; i < last; ++i) {
    int smallest = i;
    for (int j = i + 1; j <= last; ++j)
      if (records[j].position < records[smallest].position)
        smallest = j;
    if (smallest != i) {
      TextMatch swap = records[i];
      records[i] = records[smallest];
      records[smallest] = swap;
    }
  }
}

// Finds the matches in the original text, sorts them by position and copies the gaps and
// replacements into a builder. Replacements are not searched again, so the pairs {a, b} and {b, a}
// turn "a-b" into "b-a".
SharedString replaceAll(const char *text, const DynArray<StringPair> &pairs) {
  if (!text)
    return SharedString();
  DynArray<TextMatch> matches;
  matches.step = 0; // doubling: a text may hold a match at every byte, and fixed steps grow in quadratic time
  DynArray<IntPair> lengths;
  lengths.resize(pairs.count, true);
  int64_t textLength = static_cast<int64_t>(strlen(text));
  int64_t expected = textLength;
  for (int p = 0; p < pairs.count; ++p) {
    const char *find = pairs.items[p].first.c_str();
    const char *replacement = pairs.items[p].second.c_str();
    lengths.items[p].first = find ? static_cast<int>(strlen(find)) : 0;
    lengths.items[p].second = replacement ? static_cast<int>(strlen(replacement)) : 0;
    // strstr finds an empty string everywhere, and the search below would not advance past it.
    if (lengths.items[p].first == 0)
      continue;
    for (const char *at = strstr(text, find); at; at = strstr(at + lengths.items[p].first, find)) {
      matches.append(TextMatch{at - text, p});
      // Tracks the size of the result for the builder: a 10-byte text with two matches of 3 bytes
      // replaced by 5 expects 14.
      expected += lengths.items[p].second - lengths.items[p].first;
    }
  }
  if (matches.count == 0)
    return SharedString(text);
  sortMatchesByPosition(matches.items, 0, matches.count - 1);
  StringBuilder builder(expected + 1, 0.0f);
  int64_t copyPosition = 0;
  for (int m = 0; m < matches.count; ++m) {
    const TextMatch &match = matches.items[m];
    if (match.position > copyPosition)
      builder.append(text + copyPosition, match.position - copyPosition);
    builder.append(pairs.items[match.pair].second);
    copyPosition = match.position + lengths.items[match.pair].first;
  }
  if (copyPosition < textLength)
    builder.append(text + copyPosition);
  SharedString result = builder.toSharedString();
  // A text that was removed completely yields "", so that a null result stands for a null text.
  return result.isNull() ? SharedString("") : result;
}

std::string escapedForQuotes(const char *text) {
  std::string out;
  size_t backslashes = 0;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next byte shows what they mean. Before a quote, n of
    // them become 2n + 1: a\"b turns into a\\\"b. Before other bytes they stay as they are.
    out.append(*p == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += *p;
  }
  out.append(backslashes * 2, '\\');
  return out;
}

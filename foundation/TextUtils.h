#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <cstdint>
#include <string>

// A set of bytes: byte c is a member when bit (c % 32) of word (c / 32) is set.
class CharSet {
public:
  CharSet() = default;
  // The range between the two ends in signed-char order, whichever end is given first.
  CharSet(char first, char last);

  bool contains(unsigned char c) const { return (words[c >> 5] >> (c & 31)) & 1u; }
  void add(unsigned char c) { words[c >> 5] |= 1u << (c & 31); }
  void remove(unsigned char c) { words[c >> 5] &= ~(1u << (c & 31)); }
  void addAll(const char *characters);
  CharSet &operator|=(const CharSet &other);
  bool operator==(const CharSet &other) const;

  // The bytes 32 .. 126 and 128 .. 255.
  static CharSet printable();
  // Space, TAB, LF, CR, VT, FF.
  static CharSet whitespace();

  uint32_t words[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// Modes of matchCharactersInSet and matchCharacters.
enum : int {
  kMatchAny = 0,      // some byte of the text is in the set
  kMatchAllOfSet = 1, // every member of the set occurs in the text
  kMatchNone = 2,     // no byte of the text is in the set
  kMatchOnlySet = 3,  // every byte of the text is in the set
};
bool matchCharactersInSet(const char *text, const CharSet &set, int mode);
// With a null or empty text or character list: true for modes 2 and 3, false otherwise.
bool matchCharacters(const char *text, const char *characters, int mode);

// Appends the offset of every byte of text that is one of `characters`; returns strlen(text).
int findAnyOf(const char *text, const char *characters, DynArray<int> &offsets);
// Offsets of every `c`; for c = NUL over a list of NUL-terminated items ended by an empty one,
// the NULs between items, returning the offset of the NUL before the final one.
int findChar(const char *text, char c, DynArray<int> &offsets);

// Split flags.
enum : uint32_t {
  kSplitAppend = 1,      // append to the output; otherwise it is emptied first
  kSplitKeepEmpty = 2,   // empty pieces stay, as null handles
  kSplitEmptyAsText = 4, // with kSplitKeepEmpty: every null or empty element becomes ""
};
// The pieces between the separator offsets; returns the number of pieces added.
int splitAtPositions(const char *text, int length, DynArray<SharedString> &out, DynArray<int> *lengths,
                     const DynArray<int> &separatorOffsets, uint32_t flags);
// A null or empty text returns 0 and leaves `out` untouched.
int splitString(const char *text, char separator, DynArray<SharedString> &out, uint32_t flags);
int splitStringAtAnyOf(const char *text, const char *separators, DynArray<SharedString> &out, uint32_t flags);
int splitStringWithPositions(const char *text, char separator, DynArray<PositionedString> &out, uint32_t flags);
// {before, after} the first separator: {null, null} for no text or a NUL separator, {text, null}
// without separator; `first` is null when the text starts with it, `second` "" when it ends with it.
StringPair splitAtFirst(const char *text, char separator);
// "a=1;b=;c" with ";" and '=' gives {a, 1}, {b, ""}, {c, null}.
void splitKeyValueList(const char *text, DynArray<StringPair> &out, const char *separators, char assignment,
                       uint32_t flags);
// Bit i set when keyword i equals (ASCII case ignored) an entry of `list`.
uint64_t matchListEntries(const char *list, const char *keywords, char separator);

// After the first `open` and before the last `close`; "" (not null) for a null text.
SharedString substringBetween(const char *text, char open, char close);
// The same piece into a buffer, cut and terminated; false (buffer untouched) on bad arguments or
// when the last close lies before the first open.
bool substringBetweenToBuffer(const char *text, char open, char close, char *buffer, int size);

// In place; each returns the number of bytes removed.
int trimWhitespace(char *text);
// maxCount < 0 removes all; -1 for a null text.
int removeChar(char *text, char c, int maxCount);
// Drops the bytes of `set` (null: {c}) that follow a `c`; c = NUL collapses runs of one byte.
// Backwards drops those before a `c`. -1 for a null or empty text.
int collapseAfterChar(char *text, char c, const char *set, bool backwards = false);
// "^;" becomes ";" and "^^" becomes "^" for escape '^' and set ";^"; -1 for null arguments.
int removeEscapeChars(char *text, char escape, const char *set);

// One pass: every occurrence of every pair's first replaced by its second. Null text: null.
SharedString replaceAll(const char *text, const DynArray<StringPair> &pairs);

// A match of replaceAll: position in the text and index of the pair.
struct TextMatch {
  int64_t position;
  int32_t pair;
};
// Sorts records first .. last (inclusive) by position, ascending.
void sortMatchesByPosition(TextMatch *records, int first, int last);

// The text as it goes between the double quotes of one command-line argument, so that
// CommandLineToArgvW and the C run-time give it back whole: each double quote escaped with a
// backslash, the backslashes before a double quote or before the closing one doubled.
std::string escapedForQuotes(const char *text);

/*
 * Builds text by appending to one contiguous buffer that is replaced by a larger heap block when
 * it runs out. The append methods first reserve room through ensure() or grow(), then write behind
 * length_ and put the terminator back. While a buffer exists, capacity_ therefore exceeds length_
 * by at least one byte. When memory cannot be had, the append is dropped and the earlier content
 * stays as it was. The flags record whether the buffer is the caller's, which decides if it may be
 * freed.
 */
#include "foundation/StringBuilder.h"

#include "foundation/Numbers.h"
#include "foundation/TextUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int64_t kMinGranularity = 16;
const int64_t kMaxGranularity = int64_t(1) << 30;

// Keeps the value at 16 or more, so grow() can divide by it, and low enough for its rounding sum
// to stay far from overflow at ordinary lengths.
int64_t clampGranularity(int64_t granularity) {
  if (granularity <= kMinGranularity)
    return kMinGranularity;
  if (granularity > kMaxGranularity)
    return kMaxGranularity;
  return granularity;
}

// The negated comparison also catches NaN; 0 switches proportional growth off.
float checkGrowthFactor(float factor) {
  if (!(factor > 1.0f))
    return 0.0f;
  return factor > 1024.0f ? 1024.0f : factor;
}

} // namespace

StringBuilder::StringBuilder(int64_t granularity, float growthFactor)
    : granularity_(clampGranularity(granularity)), growthFactor_(checkGrowthFactor(growthFactor)) {}

StringBuilder::StringBuilder(const char *text) : granularity_(1024) {
  if (!text || !*text)
    return;
  int64_t n = static_cast<int64_t>(strlen(text));
  int64_t power = 1;
  // For a text of 20 characters this stops at 32, which becomes the granularity; 5 characters give
  // 8, which the clamp lifts to 16.
  while (power < n)
    power <<= 1;
  granularity_ = clampGranularity(power);
  append(text, n);
}

StringBuilder::~StringBuilder() { freeBuffer(); }

// The capacity must be at least 1, because a terminator is written at once unless kBufferHasText
// is set; with that flag the buffer must already hold a terminated text.
void StringBuilder::attachBuffer(char *buffer, int64_t capacity, uint32_t flags) {
  // Has to run before flags_ changes, since the old flags tell whether the old buffer may be
  // freed.
  freeBuffer();
  granularity_ = 1024;
  growthFactor_ = 0.0f;
  flags_ = flags | kCallerBuffer;
  capacity_ = capacity;
  length_ = 0;
  buffer_ = buffer;
  if (flags & kBufferHasText)
    length_ = static_cast<int64_t>(strlen(buffer));
  else
    buffer[0] = '\0';
}

// Resetting the flags matters: a stale kCallerBuffer would keep the next heap block from being
// freed.
void StringBuilder::freeBuffer() {
  if (!(flags_ & kCallerBuffer))
    free(buffer_);
  buffer_ = nullptr;
  flags_ = 0;
  capacity_ = 0;
  length_ = 0;
}

void StringBuilder::clear() {
  if (buffer_) {
    buffer_[0] = '\0';
    length_ = 0;
  }
}

void StringBuilder::setGranularity(int64_t granularity) { granularity_ = clampGranularity(granularity); }

void StringBuilder::setGrowthFactor(float growthFactor) { growthFactor_ = checkGrowthFactor(growthFactor); }

SharedString StringBuilder::toSharedString() const { return buffer_ ? SharedString(buffer_) : SharedString(); }

bool StringBuilder::grow(int64_t need, char **oldBuffer) {
  // Rounds up to a multiple of the granularity: a need of 1025 with granularity 1024 gives 2048.
  int64_t cap = (need + granularity_ - 1) / granularity_ * granularity_;
  if (growthFactor_ > 1.0f) {
    // Growth is taken from the old capacity and used only when it exceeds the need: 2048 with
    // factor 1.5 proposes 3072.
    auto candidate = static_cast<int64_t>(static_cast<double>(capacity_) * static_cast<double>(growthFactor_));
    if (candidate > cap)
      cap = (candidate + granularity_ - 1) / granularity_ * granularity_;
  }
  char *fresh = static_cast<char *>(malloc(static_cast<size_t>(cap)));
  if (!fresh)
    return false; // the builder keeps its old content; the append is dropped
  if (buffer_) {
    // The extra byte carries the terminator along.
    memcpy(fresh, buffer_, static_cast<size_t>(length_) + 1);
    // A caller's buffer is simply left behind; from here on the builder owns heap memory and must
    // free it.
    if (flags_ & kCallerBuffer)
      flags_ &= ~(kCallerBuffer | kBufferHasText);
    else if (oldBuffer)
      *oldBuffer = buffer_;
    else
      free(buffer_);
  } else {
    fresh[0] = '\0';
    length_ = 0;
  }
  buffer_ = fresh;
  capacity_ = cap;
  return true;
}

// The added byte is for the terminator. A missing buffer leads to grow() even when extra is 0, so
// success means buffer_ is not null.
bool StringBuilder::ensure(int64_t extra) {
  if (buffer_ && capacity_ >= length_ + extra + 1)
    return true;
  return grow(length_ + extra + 1);
}

StringBuilder &StringBuilder::append(const char *text) {
  if (!text || !*text)
    return *this;
  return append(text, static_cast<int64_t>(strlen(text)));
}

StringBuilder &StringBuilder::append(const char *text, int64_t n) {
  if (!text || !*text || n <= 0)
    return *this;
  // The text may lie in this builder's buffer, which growing can move.
  bool inside = buffer_ && text >= buffer_ && text < buffer_ + capacity_;
  // An offset survives the move to a new block, where the pointer itself would dangle.
  int64_t offset = inside ? text - buffer_ : 0;
  if (!ensure(n))
    return *this;
  if (inside)
    text = buffer_ + offset;
  int64_t i = 0;
  char *end = buffer_ + length_;
  for (; i < n && text[i]; ++i)
    end[i] = text[i];
  length_ += i;
  buffer_[length_] = '\0';
  return *this;
}

StringBuilder &StringBuilder::append(const SharedString &text) { return append(text.c_str()); }

StringBuilder &StringBuilder::append(const StringBuilder &other) {
  if (!other.buffer_ || other.length_ == 0)
    return *this;
  // Saved first because other may be this builder, whose length_ changes below. Its buffer_ is
  // read after ensure() for the same reason: growing replaces it.
  int64_t n = other.length_;
  if (!ensure(n))
    return *this;
  memmove(buffer_ + length_, other.buffer_, static_cast<size_t>(n));
  length_ += n;
  buffer_[length_] = '\0';
  return *this;
}

// A NUL is refused because it would end the text early while length_ went on counting.
StringBuilder &StringBuilder::appendChar(char c) {
  if (c == '\0' || !ensure(1))
    return *this;
  buffer_[length_++] = c;
  buffer_[length_] = '\0';
  return *this;
}

StringBuilder &StringBuilder::appendRepeated(char c, uint32_t n) {
  if (c == '\0' || n == 0 || !ensure(n))
    return *this;
  memset(buffer_ + length_, c, n);
  length_ += n;
  buffer_[length_] = '\0';
  return *this;
}

StringBuilder &StringBuilder::appendInt(int32_t value) {
  char digits[34];
  return append(int64ToString(value, digits, 10, sizeof digits));
}

StringBuilder &StringBuilder::appendUInt64(uint64_t value) {
  char digits[65];
  return append(uint64ToString(value, digits, 10, sizeof digits));
}

namespace {

// Item lengths on the stack for up to 64 items, on the heap beyond.
class LengthTable {
public:
  // The pointer is null when the heap allocation fails, so get() has to be checked before use.
  explicit LengthTable(int count)
      : lengths_(count <= 64 ? local_ : static_cast<int64_t *>(malloc(sizeof(int64_t) * count))) {}
  ~LengthTable() {
    // Comparing with local_ tells the heap case apart without a separate flag.
    if (lengths_ != local_)
      free(lengths_);
  }
  int64_t *get() { return lengths_; }

private:
  int64_t local_[64];
  int64_t *lengths_;
};

} // namespace

StringBuilder &StringBuilder::appendJoined(char **items, int count, const char *separator) {
  if (!items || count <= 0)
    return *this;
  LengthTable table(count);
  int64_t *lengths = table.get();
  if (!lengths)
    return *this;
  int64_t separatorLength = separator ? static_cast<int64_t>(strlen(separator)) : 0;
  // Measuring everything first allows a single reservation: three items of 2 characters joined by
  // ", " need 2 * 2 + 6 = 10 bytes.
  int64_t total = separatorLength * (count - 1);
  for (int i = 0; i < count; ++i) {
    lengths[i] = items[i] ? static_cast<int64_t>(strlen(items[i])) : 0;
    total += lengths[i];
  }
  if (!ensure(total))
    return *this;
  char *out = buffer_ + length_;
  for (int i = 0; i < count; ++i) {
    if (i > 0 && separatorLength > 0) {
      memcpy(out, separator, static_cast<size_t>(separatorLength));
      out += separatorLength;
    }
    if (lengths[i] > 0) {
      memcpy(out, items[i], static_cast<size_t>(lengths[i]));
      out += lengths[i];
    }
  }
  length_ += total;
  buffer_[length_] = '\0';
  return *this;
}

StringBuilder &StringBuilder::appendJoined(const SharedString *items, int count, const char *separator) {
  if (!items || count <= 0)
    return *this;
  char *local[64];
  char **texts = count <= 64 ? local : static_cast<char **>(malloc(sizeof(char *) * count));
  if (!texts)
    return *this;
  // The handles keep ownership; the table just borrows their pointers for the call below. A null
  // handle yields a null pointer, which is joined as an empty item.
  for (int i = 0; i < count; ++i)
    texts[i] = const_cast<char *>(items[i].c_str());
  appendJoined(texts, count, separator);
  if (texts != local)
    free(texts);
  return *this;
}

StringBuilder &StringBuilder::appendJoined(const DynArray<char *> &items, const char *separator) {
  return appendJoined(items.items, items.count, separator);
}

StringBuilder &StringBuilder::appendJoined(const DynArray<SharedString> &items, const char *separator) {
  return appendJoined(items.items, items.count, separator);
}

StringBuilder &StringBuilder::appendFiltered(const char *text, const CharSet &allowed, char replacement) {
  if (!text || !*text)
    return *this;
  int64_t n = static_cast<int64_t>(strlen(text));
  // One input byte yields at most one output byte, so n is enough whatever gets replaced or
  // dropped.
  if (!ensure(n))
    return *this;
  for (int64_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (allowed.contains(c))
      buffer_[length_++] = text[i];
    else if (replacement != '\0')
      buffer_[length_++] = replacement;
  }
  buffer_[length_] = '\0';
  return *this;
}

StringBuilder &StringBuilder::appendFormat(const char *format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatV(format, args);
  va_end(args);
  return *this;
}

// Formats twice: a first pass measures the result, a second writes it into the reserved room.
StringBuilder &StringBuilder::appendFormatV(const char *format, va_list args) {
  if (!format || !*format)
    return *this;
  // vsnprintf consumes the argument list it is given, so both passes work on copies.
  va_list measure;
  va_copy(measure, args);
  int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0)
    return *this;
  // The arguments may point into this builder's buffer: an old one is freed only afterwards.
  char *oldBuffer = nullptr;
  // Calls grow() directly instead of ensure() to receive the old heap block, which must live until
  // the second pass has read the arguments.
  if ((!buffer_ || capacity_ < length_ + n + 1) && !grow(length_ + n + 1, &oldBuffer))
    return *this;
  va_list copy;
  va_copy(copy, args);
  int written = vsnprintf(buffer_ + length_, static_cast<size_t>(capacity_ - length_), format, copy);
  va_end(copy);
  // Null when nothing was replaced or the old buffer was the caller's; free() then does nothing.
  free(oldBuffer);
  if (written < 0) {
    // Cuts off partial output of the failed pass by ending the text at its former length.
    buffer_[length_] = '\0';
    return *this;
  }
  length_ += written < n ? written : n;
  buffer_[length_] = '\0';
  return *this;
}

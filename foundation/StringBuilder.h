#pragma once

#include "foundation/DynArray.h"
#include "foundation/SharedString.h"

#include <cstdarg>
#include <cstdint>

class CharSet;

// A growable, NUL-terminated text buffer. Capacities are multiples of the granularity
// (16 .. 2^30); an optional growth factor (above 1, at most 1024) makes long accumulations
// amortised. The builder can start over a caller's buffer and moves to the heap only when the
// text outgrows it. No operation reports a failure.
class StringBuilder {
public:
  enum : uint32_t {
    kCallerBuffer = 1,  // the buffer belongs to the caller and is never freed here
    kBufferHasText = 2, // attachBuffer: the caller's buffer already holds the initial text
  };

  explicit StringBuilder(int64_t granularity = 1024, float growthFactor = 0.0f);
  // Granularity = the smallest power of two not below strlen(text) (clamped), then the text.
  explicit StringBuilder(const char *text);
  StringBuilder(const StringBuilder &) = delete;
  StringBuilder &operator=(const StringBuilder &) = delete;
  ~StringBuilder();

  // Starts over the caller's buffer (never null); granularity 1024 and no growth factor.
  void attachBuffer(char *buffer, int64_t capacity, uint32_t flags);
  // Frees an owned buffer; the builder is empty and reusable (granularity and factor kept).
  void freeBuffer();
  // Empties the content; capacity and ownership are kept.
  void clear();

  int64_t getGranularity() const { return granularity_; }
  void setGranularity(int64_t granularity);
  float getGrowthFactor() const { return growthFactor_; }
  void setGrowthFactor(float growthFactor);

  int64_t length() const { return length_; }
  int64_t capacity() const { return capacity_; }
  uint32_t flags() const { return flags_; }
  // The content, valid until the next change; null before the first append of a heap builder.
  const char *c_str() const { return buffer_; }
  // A copy of the content; a null handle when there is no buffer, "" for an emptied builder.
  SharedString toSharedString() const;

  StringBuilder &append(const char *text);
  // Room for n characters is made even when the text is shorter; the copy stops at its NUL.
  StringBuilder &append(const char *text, int64_t n);
  StringBuilder &append(const SharedString &text);
  // A builder may append itself.
  StringBuilder &append(const StringBuilder &other);
  StringBuilder &operator+=(const char *text) { return append(text); }
  StringBuilder &operator+=(const StringBuilder &other) { return append(other); }
  StringBuilder &appendChar(char c);
  StringBuilder &appendRepeated(char c, uint32_t n);
  StringBuilder &appendInt(int32_t value);
  StringBuilder &appendUInt64(uint64_t value);
  // Null items count as empty; a null or empty separator joins without one.
  StringBuilder &appendJoined(char **items, int count, const char *separator);
  StringBuilder &appendJoined(const SharedString *items, int count, const char *separator);
  StringBuilder &appendJoined(const DynArray<char *> &items, const char *separator);
  StringBuilder &appendJoined(const DynArray<SharedString> &items, const char *separator);
  // Bytes outside `allowed` become `replacement`, or are dropped when it is NUL.
  StringBuilder &appendFiltered(const char *text, const CharSet &allowed, char replacement);
  StringBuilder &appendFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
  StringBuilder &appendFormatV(const char *format, va_list args);

private:
  // Makes room for `need` bytes (content, new characters and the terminator). With oldBuffer,
  // an owned old buffer is handed back to the caller instead of being freed.
  bool grow(int64_t need, char **oldBuffer = nullptr);
  bool ensure(int64_t extra);

  int64_t granularity_ = 16;
  float growthFactor_ = 0.0f;
  uint32_t flags_ = 0;
  int64_t capacity_ = 0;
  int64_t length_ = 0;
  char *buffer_ = nullptr;
};

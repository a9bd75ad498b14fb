#pragma once

#include <cstdint>

// Receives the text and the style changes of an RTF conversion.
class RichTextCallback {
public:
  virtual ~RichTextCallback() = default;
  // Text was produced: single characters and formatted pieces, as they are appended.
  virtual void addText(const char *text) = 0;
  // A paragraph ended ("\par").
  virtual void newParagraph() = 0;
  // kind 0 bold, 1 italic, 2 underline.
  virtual void setStyle(int kind, bool on) = 0;
  // 0 for the default size; not called by RtfTextConverter.
  virtual void setFontSize(int size) = 0;
  // 0 left, 1 centre, 2 right, 3 justified.
  virtual void setAlignment(int alignment) = 0;
  // End of every open style and of the alignment ("\pard" and the end of the text).
  virtual void resetStyle() = 0;
  // In tenths of a millimetre.
  virtual void setLeftIndent(int value) = 0;
  // The conversion is complete.
  virtual void finish() = 0;
};

// Turns an RTF document into plain text without a full RTF parser: keeps the text of the
// outermost group, maps a few control words to characters, line breaks or style changes and
// drops everything else.
class RtfTextConverter {
public:
  enum : int {
    kAnsiStyles = 0,    // styles become ANSI escape sequences in the text
    kCallbackStyles = 1 // any other mode: styles go to the callback only
  };

  RtfTextConverter() = default;
  RtfTextConverter(const RtfTextConverter &) = delete;
  RtfTextConverter &operator=(const RtfTextConverter &) = delete;
  ~RtfTextConverter();

  // Not owned; may be null.
  void setCallback(RichTextCallback *callback) { callback_ = callback; }

  // The converted text, owned by the converter and valid until the next conversion or its
  // destruction; null for a null input, unbalanced braces or exhausted memory. A wrap width
  // above 0 re-wraps and justifies every line to that width.
  const char *convert(const char *rtf, int mode, int wrapWidth);

private:
  bool appendChar(char c, bool quiet = false);
  bool appendPiece(const char *format, ...) __attribute__((format(printf, 2, 3)));
  bool ensureFree(int64_t bytes);
  bool controlWord(const char *word);
  bool wrapOutput(int width);
  bool wrapLine(const char *line, int length, int width);
  void dropOutput();

  int32_t inputLength_ = 0;
  int32_t outputLength_ = 0;
  int32_t outputCapacity_ = 0;
  int32_t depth_ = 0;
  char *output_ = nullptr;
  RichTextCallback *callback_ = nullptr;
  bool ansi_ = false;
};

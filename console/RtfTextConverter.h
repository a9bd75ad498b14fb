#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The line a page shows in place of a document that gives no text.
extern const char kDocumentNotShown[];

// Receives the text and the style changes of an RTF conversion.
class RichTextCallback {
public:
  virtual ~RichTextCallback() = default;
  // Text was produced (UTF-8), in runs of the same styles.
  virtual void addText(const char *text) = 0;
  // A paragraph ended ("\par", and the end of a table row).
  virtual void newParagraph() = 0;
  // A line break inside the paragraph ("\line").
  virtual void lineBreak() = 0;
  // kind 0 bold, 1 italic, 2 underline.
  virtual void setStyle(int kind, bool on) = 0;
  // 0 for the default size; not called by RtfTextConverter.
  virtual void setFontSize(int size) = 0;
  // 0 left, 1 centre, 2 right, 3 justified.
  virtual void setAlignment(int alignment) = 0;
  // End of every open style, of the alignment and of the indent.
  virtual void resetStyle() = 0;
  // In tenths of a millimetre.
  virtual void setLeftIndent(int value) = 0;
  // The conversion is complete.
  virtual void finish() = 0;
};

// Decodes one character of a code page that has no table here: one byte, or a double-byte
// code page's lead byte and its trail byte. The code point, or -1 when the page or the bytes
// give none.
using RtfCharacterDecoder = int32_t (*)(int codePage, const uint8_t *bytes, int count);

// Reads an RTF document as word processors write it and turns it into UTF-8 text: groups keep
// their own character state, destinations that hold no document text (font and colour tables,
// style sheets, pictures, headers and footers, "\*" groups) are skipped as wholes, "\uN" and
// "\'hh" characters are decoded (the latter through the document's code page), list markers are
// kept and table rows become tab-separated lines. The styles reach either the text (ANSI escape
// sequences) or the callback, reported before the text they apply to.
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
  // The decoder of the code pages the converter has no table of (the double-byte pages among
  // them); without one their characters are U+FFFD.
  void setDecoder(RtfCharacterDecoder decoder) { decoder_ = decoder; }

  // The converted text, owned by the converter and valid until the next conversion or its
  // destruction; null for a null input, unbalanced braces or exhausted memory. A wrap width
  // above 0 re-wraps and justifies every line to that width.
  const char *convert(const char *rtf, int mode, int wrapWidth);
  // The same over a document of `length` bytes, which may hold NULs (in "\bin" data); rtf[length]
  // must be NUL.
  const char *convert(const char *rtf, size_t length, int mode, int wrapWidth);

  // True when the last conversion gave at least one character other than blanks, tabs and line
  // feeds.
  bool producedText() const { return producedText_; }
  // What the last conversion found wrong, for the debug log: why it gave null or no text, or
  // what it could not decode; empty when nothing.
  const char *problem() const { return problem_.c_str(); }

private:
  struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool hidden = false;
    bool inTable = false;
    bool skip = false;          // a destination without document text
    bool marker = false;        // a list marker ("\listtext", "\pntext")
    bool fontTable = false;     // the font table: fonts are read, text is not
    bool starred = false;       // "\*" was just read
    bool skipNextGroup = false; // "\upr": the group of its ANSI text follows
    int8_t alignment = 0;
    int32_t leftIndent = 0; // twips
    int32_t font = -1;
    int32_t skipAfterUnicode = 1; // "\ucN"
  };
  struct Styles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int alignment = 0;
    int32_t leftIndent = 0;
  };
  struct Font {
    int32_t number;
    int32_t codePage; // 0: the document's
  };

  bool read(const char *rtf, const char *end);
  const char *controlWord(const char *p, GroupState &state);
  void handleWord(const char *word, bool hasParameter, int32_t parameter, GroupState &state);
  const char *controlSymbol(const char *p, GroupState &state);
  void decodeByte(uint8_t byte, GroupState &state);
  // A lead byte without its trail byte is one unknown character.
  void endDoubleByte(GroupState &state);
  void emitCodePoint(uint32_t codePoint, GroupState &state);
  void emitText(const char *text, size_t length, const GroupState &state);
  void emitParagraph(const GroupState &state);
  void emitLineBreak(const GroupState &state);
  // Ends the line of a paragraph or of a line break.
  void endLine(bool paragraph);
  void endRow(const GroupState &state);
  void endGroup();
  void syncStyles(const GroupState &state);
  int codePageOf(const GroupState &state);
  void note(const std::string &text);

  bool append(const char *data, size_t length, bool toCallback);
  void flushCallbackText();
  bool wrapOutput(int width);
  bool wrapLine(const char *line, int length, int width);
  void dropOutput();

  int32_t outputLength_ = 0;
  int32_t outputCapacity_ = 0;
  char *output_ = nullptr;
  RichTextCallback *callback_ = nullptr;
  RtfCharacterDecoder decoder_ = nullptr;
  const char *end_ = nullptr; // of the document being read
  bool ansi_ = false;
  bool failed_ = false;
  bool producedText_ = false;
  std::string problem_;
  std::string callbackText_;
  std::string marker_;
  std::vector<GroupState> groups_;
  int32_t deepGroups_ = 0; // groups past the depth limit, which share the innermost state
  std::vector<Font> fonts_;
  int32_t fontDefined_ = -1;
  int32_t defaultFont_ = -1;
  static const int32_t kNoFont = INT32_MIN;
  int32_t cachedFont_ = kNoFont; // the font whose code page is cached
  int32_t cachedCodePage_ = 0;
  int32_t documentCodePage_ = 1252;
  int32_t pendingSkip_ = 0;
  int32_t pendingCells_ = 0;
  bool cellBlank_ = false;
  int32_t leadByte_ = -1;      // a double-byte lead byte waiting for its trail byte
  int32_t leadCodePage_ = 0;   // the code page of that lead byte
  uint32_t highSurrogate_ = 0; // a "\uN" high surrogate waiting for its low half
  Styles reported_;
  bool anyAnsiStyle_ = false;
};

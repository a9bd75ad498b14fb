#pragma once

#include "console/RtfTextConverter.h"

#include <vector>

#include <wx/colour.h>
#include <wx/string.h>

class wxRichTextCtrl;

// Writes the text and styles of an RTF conversion into a rich text control. Text is collected
// and written in one piece at every style change, so each run carries the styles in force when
// it arrived. The styles begun are kept on a stack of their own: ending one ends exactly that
// style (the ones begun after it are ended and begun again), and ending a style that was never
// begun ends nothing.
class wxRTFCallback : public RichTextCallback {
public:
  // defaultFontSize is the point size of the control's font now; the control is not owned.
  explicit wxRTFCallback(wxRichTextCtrl *control);
  ~wxRTFCallback() override;

  void addText(const char *text) override;
  void newParagraph() override;
  void lineBreak() override;
  void setStyle(int kind, bool on) override;
  void setFontSize(int size) override;
  void setAlignment(int alignment) override;
  void resetStyle() override;
  void setLeftIndent(int value) override;
  void finish() override;
  // Begins the colour; a reset begins it again.
  virtual void setTextColour(const wxColour &colour);
  // For a document that gave no text: the control shows only the line that says so.
  void showDocumentNotShown();

  wxString pendingText;
  wxColour textColour;
  bool colourSet = false;
  bool alignmentOpen = false;
  // 1 bold, 2 italic, 4 underline.
  int openStyles = 0;
  int defaultFontSize = 0;
  int indentOpen = 0;
  int pendingParagraphs = 0;
  wxRichTextCtrl *control = nullptr;

private:
  enum Kind : int { kBold, kItalic, kUnderline, kAlignment, kIndent, kColour };
  struct Begun {
    Kind kind;
    int value;
    wxColour colour;
  };

  void flushText();
  void begin(const Begun &style);
  void beginOnControl(const Begun &style);
  // Ends the newest style of the kind; false when none is open.
  bool end(Kind kind);
  bool isOpen(Kind kind) const;

  std::vector<Begun> begun_;
};

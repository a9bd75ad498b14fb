#pragma once
// The building blocks that the window, its pages and its start-up use: images, owner-drawn
// buttons and progress bars, fonts and static texts, the HTML window, the rich-text sink and
// the splash screen. Where a block is not part of the build, the simplest toolkit control
// stands in for it behind the same names, so that the pages still work.

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/settings.h>
#include <wx/statbmp.h>

#include <cstdint>

#include "console/RtfTextConverter.h"
#include "gui/ScreenScale.h"

#if __has_include("gui/ImageLoader.h")
#include "gui/ImageLoader.h"
#else
// Stand-in: the toolkit's own decoders.
inline wxImage loadImage(const uint8_t *data, int size) {
  wxImage image;
  if (!data || size <= 0)
    return image;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
    wxInitAllImageHandlers();
  wxMemoryInputStream stream(data, static_cast<size_t>(size));
  image.LoadFile(stream, wxBITMAP_TYPE_ANY);
  return image;
}
#endif

#if __has_include("gui/ImageScaling.h")
#include "gui/ImageScaling.h"
#else
// Stand-ins: the toolkit's scaling and plain blending.
inline wxImage scaleImage(const wxImage &image, int width, int height) {
  if (!image.IsOk())
    return wxImage();
  int w = width > 0 ? width : static_cast<int>(image.GetWidth() * dpiScale);
  int h = height > 0 ? height : static_cast<int>(image.GetHeight() * dpiScale);
  if (w <= 0 || h <= 0)
    return wxImage();
  return image.Scale(w, h, wxIMAGE_QUALITY_HIGH);
}
inline void blendOverColour(wxImage &image, const wxColour &colour) {
  if (!image.IsOk() || !image.HasAlpha())
    return;
  unsigned char *rgb = image.GetData();
  unsigned char *alpha = image.GetAlpha();
  const unsigned char over[3] = {colour.Red(), colour.Green(), colour.Blue()};
  for (int p = 0, n = image.GetWidth() * image.GetHeight(); p < n; ++p) {
    for (int c = 0; c < 3; ++c)
      rgb[3 * p + c] = static_cast<unsigned char>((rgb[3 * p + c] * alpha[p] + over[c] * (255 - alpha[p])) / 255);
    alpha[p] = 255;
  }
}
inline void liftDialogGrey(wxImage &image) {
  if (!image.IsOk() || image.HasAlpha())
    return;
  unsigned char *rgb = image.GetData();
  for (int p = 0, n = image.GetWidth() * image.GetHeight(); p < n; ++p)
    if (rgb[3 * p] == 240 && rgb[3 * p + 1] == 240 && rgb[3 * p + 2] == 240)
      rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = 241;
}
inline void showAndFocus(wxWindow *window) {
  if (!window)
    return;
  window->Show(true);
  window->SetFocus();
}
#endif

#if __has_include("gui/controls/ProgressBars.h")
#include "gui/controls/ProgressBars.h"
#define QUIRN_OWNER_DRAWN_PROGRESS 1
#else
// The range and value of a page's progress bar, whatever draws it.
class ProgressBarInterface {
public:
  virtual ~ProgressBarInterface() = default;
  virtual int getRange() = 0;
  virtual void setRange(int range) = 0;
  virtual int getValue() = 0;
  virtual void setValue(int value) = 0;
};
#define QUIRN_OWNER_DRAWN_PROGRESS 0
#endif

#if __has_include("gui/controls/StaticText.h")
#include "gui/controls/StaticText.h"
#else
// Stand-in: the window's font (the default GUI font without one) at a pixel height scaled by
// dpiScale and with the weight code (0 keeps it, 1 normal, 2 light, 3 bold, others normal).
inline wxFont makeFont(int pixelSize, int weight, wxWindow *window) {
  wxFont font = window ? window->GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (pixelSize != -1)
    font.SetPixelSize(wxSize(0, static_cast<int>(pixelSize * dpiScale)));
  if (weight == 2)
    font.SetWeight(wxFONTWEIGHT_LIGHT);
  else if (weight == 3)
    font.SetWeight(wxFONTWEIGHT_BOLD);
  else if (weight != 0)
    font.SetWeight(wxFONTWEIGHT_NORMAL);
  return font;
}
// Stand-in: the toolkit's HTML window.
class wxCustomHtmlWindow : public wxHtmlWindow {
public:
  wxCustomHtmlWindow(wxWindow *parent, int id, const wxPoint &position, const wxSize &size, long style,
                     const wxString &name)
      : wxHtmlWindow(parent, id, position, size, style, name) {}
};
#endif

#if __has_include("gui/RichTextSink.h")
#include "gui/RichTextSink.h"
#else
// Stand-in: the converted text and its paragraphs, without character styles.
class wxRTFCallback : public RichTextCallback {
public:
  explicit wxRTFCallback(wxRichTextCtrl *target) : control(target) {}
  void addText(const char *text) override {
    while (pendingParagraphs > 0) {
      control->Newline();
      --pendingParagraphs;
    }
    control->WriteText(wxString::FromUTF8(text ? text : ""));
  }
  void newParagraph() override { pendingParagraphs = 1; }
  void setStyle(int, bool) override {}
  void setFontSize(int) override {}
  void setAlignment(int) override {}
  void resetStyle() override {}
  void setLeftIndent(int) override {}
  void finish() override {}
  void setTextColour(const wxColour &colour) { control->BeginTextColour(colour); }

  wxRichTextCtrl *control;
  int pendingParagraphs = 0;
};
#endif

#if __has_include("gui/SplashScreen.h")
#include "gui/SplashScreen.h"
#else
// Stand-in: a frame that shows the picture.
class SplashScreen : public wxFrame {
public:
  SplashScreen(const wxBitmap &bitmap, const wxSize &size, long style)
      : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, size, style, "frame") {
    new wxStaticBitmap(this, wxID_ANY, bitmap, wxPoint(0, 0), size);
    Centre(wxBOTH);
  }
};
#endif

#if __has_include("gui/controls/DialogButtons.h") && __has_include("gui/controls/TitleBarButtons.h")
#include "gui/controls/DialogButtons.h"
#include "gui/controls/TitleBarButtons.h"
#define QUIRN_OWNER_DRAWN_BUTTONS 1
#else
#define QUIRN_OWNER_DRAWN_BUTTONS 0
#endif

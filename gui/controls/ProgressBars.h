#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/gauge.h>
#include <wx/panel.h>

class wxDC;
class wxImage;

// What the front end asks of a progress bar, whatever draws it.
class ProgressBarInterface {
public:
  virtual ~ProgressBarInterface() = default;
  virtual int getRange() = 0;
  // A range of 0 is stored as 100.
  virtual void setRange(int range) = 0;
  virtual int getValue() = 0;
  virtual void setValue(int value) = 0;
};

// A rounded, shaded bar in the window's background (track) and foreground (fill) colours. The
// shading is rendered once per size and colour pair into a sprite (empty track above, full
// track below); a paint copies at most six pieces of it.
class wxCustomProgressBar : public wxPanel, public ProgressBarInterface {
public:
  enum Piece : int { kEmptyLeft, kEmptyMiddle, kEmptyRight, kFullLeft, kFullMiddle, kFullRight };

  wxCustomProgressBar(wxWindow *parent, int id, int range, const wxPoint &position, const wxSize &size, long style,
                      int capWidth);
  ~wxCustomProgressBar() override;

  int getRange() override { return range; }
  // Stores the range and repaints at once.
  void setRange(int newRange) override;
  int getValue() override { return value; }
  // A changed value, at most the range, is stored and painted at once; an equal one costs nothing.
  void setValue(int newValue) override;

  virtual void paint(wxDC &dc);

  // The fill length for the current value: value * (W - 4c + 2) / range, at most the full track
  // (the range may have been lowered below the value); below 2 the track shows empty.
  int fillLength(int width) const;

  wxRect sourceRects[6];
  std::unique_ptr<wxBitmap> sprite;
  wxSize spriteSize;
  wxColour parentBackground;
  wxColour background;
  wxColour foreground;
  int capWidth = 0;
  int range = 100;
  int value = 0;

protected:
  void paintNow();

private:
  void rebuildSprite();
  void renderTrack(wxImage &image);
  void renderFill(wxImage &image, int fillWidth);
};

// A flat bar of two colours from the description (progress-bar version 1).
class wxSpecialProgressBar : public wxCustomProgressBar {
public:
  // The colours are values (0xAABBGGRR) laid over the parent's background.
  wxSpecialProgressBar(wxWindow *parent, int id, int range, const wxPoint &position, const wxSize &size, long style,
                       int capWidth, int backgroundValue, int foregroundValue);
  void paint(wxDC &dc) override;
};

// The toolkit's gauge behind the same interface.
class NativeWxProgressBar : public wxGauge, public ProgressBarInterface {
public:
  NativeWxProgressBar(wxWindow *parent, int id, int range, const wxPoint &position, const wxSize &size, long style);
  int getRange() override { return GetRange(); }
  void setRange(int newRange) override { SetRange(newRange ? newRange : 100); }
  int getValue() override { return GetValue(); }
  // Passed to the gauge unchanged, also above its range.
  void setValue(int newValue) override { SetValue(newValue); }
};

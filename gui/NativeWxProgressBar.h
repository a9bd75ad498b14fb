#pragma once

#include "gui/FrontEndBlocks.h"

#include <wx/gauge.h>

// The toolkit's gauge behind the progress-bar interface; used when the description sets no
// colours. A range of 0 is taken as 100.
class NativeWxProgressBar : public wxGauge, public ProgressBarInterface {
public:
  NativeWxProgressBar(wxWindow *parent, int id, int range, const wxPoint &position, const wxSize &size, long style)
      : wxGauge(parent, id, range, position, size, style, wxDefaultValidator, "gauge") {}
  ~NativeWxProgressBar() override = default;

  int getRange() override { return GetRange(); }
  void setRange(int range) override { SetRange(range == 0 ? 100 : range); }
  int getValue() override { return GetValue(); }
  void setValue(int value) override { SetValue(value); }
};

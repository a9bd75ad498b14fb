#pragma once

#include <wx/checkbox.h>
#include <wx/radiobut.h>

class wxWindow;

// The on/off controls of the check-box and radio-button fields, whatever draws them.
class wxSettableControl {
public:
  virtual ~wxSettableControl() = default;
  virtual void setValue(bool on) = 0;
  virtual bool getValue() = 0;
  // The window the field moves, shows, enables and colours.
  virtual wxWindow *getWindow() = 0;
};

// The toolkit's own check box; its field creates it with Create.
class wxNativeCheckBox : public wxCheckBox, public wxSettableControl {
public:
  void setValue(bool on) override { SetValue(on); }
  bool getValue() override { return GetValue(); }
  wxWindow *getWindow() override { return this; }
};

// The toolkit's own radio button, whose SetValue also clears the others of its group.
class wxNativeRadioButton : public wxRadioButton, public wxSettableControl {
public:
  void setValue(bool on) override { SetValue(on); }
  bool getValue() override { return GetValue(); }
  wxWindow *getWindow() override { return this; }
};

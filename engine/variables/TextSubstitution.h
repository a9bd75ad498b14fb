#pragma once

// What a text with variable references needs of the variables: the text with their values in.
class TextSubstitution {
public:
  virtual ~TextSubstitution() = default;
  // `text` with its references replaced, cut to `size` - 1 characters, into `buffer`; the length
  // the whole text needs with its NUL, or 0 when a reference is undefined and `stopOnUndefined`
  // is set (the buffer is then empty).
  virtual int substituteVariables(const char *text, char *buffer, int size, bool stopOnUndefined) = 0;
};

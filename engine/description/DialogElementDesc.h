#pragma once

#include "engine/description/ItemLayout.h"

// What a page element shows, from its element name.
enum DialogElementKind : int {
  kElementText = 10,
  kElementImage = 11,
  kElementHLine = 12,
  kElementRichEditText = 13,
  kElementProgress = 14,
  kElementList = 15,
  kElementTaskLB = 16,
  kElementBorder = 17,
  kElementSlideShow = 18,
  kElementHtmlEditText = 19,
  kElementPlainEditText = 20,
};

// The kind of an element name (case ignored); 0 for a name that is no page element.
int parseDialogElementKind(const char *name);

// One page element: a text, an image, a line, a progress bar, a list or the task list. The
// record owns its heap text; copies get their own.
struct DialogElementDesc {
  DialogElementDesc() = default;
  DialogElementDesc(const DialogElementDesc &other);
  DialogElementDesc &operator=(const DialogElementDesc &other);
  ~DialogElementDesc();

  // Copies the fixed texts (cut to their fields) and takes a heap copy of `content`; null
  // texts give empty fields, a null content stays null.
  void setTexts(const char *elementName, const char *elementCondition, const char *elementDetails, const char *content);

  int kind = 0;
  char name[200] = "";
  char condition[512] = "";
  char details[512] = "";
  // The element's content, "\n" pairs turned into CR LF; null when it has none.
  char *text = nullptr;
  ItemLayout layout;
};

/*
 * Maps element names to kinds and manages the one heap text that an element record owns. Copying
 * goes through setTexts, which gives the target a duplicate of its own, so two records do not free
 * the same pointer.
 */
#include "engine/description/DialogElementDesc.h"

#include "foundation/SharedString.h"

#include <cstdlib>
#include <cstring>

int parseDialogElementKind(const char *elementName) {
  static const struct {
    const char *name;
    int kind;
  } kinds[] = {
      {"Text", kElementText},
      {"Image", kElementImage},
      {"HLine", kElementHLine},
      {"RichEditText", kElementRichEditText},
      {"Progress", kElementProgress},
      {"List", kElementList},
      {"TaskLB", kElementTaskLB},
      {"Border", kElementBorder},
      {"SlideShow", kElementSlideShow},
      {"HtmlEditText", kElementHtmlEditText},
      {"PlainEditText", kElementPlainEditText},
  };
  if (!elementName)
    return 0;
  for (const auto &entry : kinds)
    if (_stricmp(elementName, entry.name) == 0)
      return entry.kind;
  return 0;
}

// The member initialisers have already made text null, so the free() inside setTexts has nothing
// to release here.
DialogElementDesc::DialogElementDesc(const DialogElementDesc &other) { *this = other; }

DialogElementDesc &DialogElementDesc::operator=(const DialogElementDesc &other) {
  if (this == &other)
    return *this;
  kind = other.kind;
  layout = other.layout;
  setTexts(other.name, other.condition, other.details, other.text);
  return *this;
}

DialogElementDesc::~DialogElementDesc() {
  free(text);
  text = nullptr;
}

void DialogElementDesc::setTexts(const char *elementName, const char *elementCondition, const char *elementDetails,
                                 const char *content) {
  copyStringBounded(name, elementName ? elementName : "", sizeof name);
  copyStringBounded(condition, elementCondition ? elementCondition : "", sizeof condition);
  copyStringBounded(details, elementDetails ? elementDetails : "", sizeof details);
  // The duplicate is taken before the old text is freed, because content may be this record's own
  // text. A failed strdup leaves text null, like an element without content.
  char *copy = content ? strdup(content) : nullptr;
  free(text);
  text = copy;
}

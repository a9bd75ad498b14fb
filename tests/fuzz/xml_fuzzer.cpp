// The strict XML parser over a text and a stream, with the flags from the first byte; the queries
// over every parsed tag; and the writer: a document written out and parsed again is the same
// document.
#include "FuzzSupport.h"

#include "foundation/PStream.h"
#include "foundation/PXML.h"

#include <cstring>
#include <string>

namespace {

std::string textOf(const char *text) { return text ? text : ""; }

bool sameText(const char *a, const char *b) { return strcmp(a ? a : "", b ? b : "") == 0; }

// Name, parent, text and attributes of every tag agree; null and empty texts count as the same.
// On a difference the first differing tag is printed.
bool sameDocument(const PXML &a, const PXML &b) {
  if (a.tagCount() != b.tagCount()) {
    fprintf(stderr, "tag counts %d and %d\n", a.tagCount(), b.tagCount());
    return false;
  }
  for (int i = 0; i < a.tagCount(); ++i) {
    const XmlTag &x = a.tags[i];
    const XmlTag &y = b.tags[i];
    int xCount = x.attributes ? x.attributes->count() : 0;
    bool same = sameText(x.name, y.name) && x.parentIndex == y.parentIndex && sameText(x.text, y.text) &&
                xCount == (y.attributes ? y.attributes->count() : 0);
    for (int k = 0; same && k < xCount; ++k)
      same = sameText(x.attributes->items[k].name, y.attributes->items[k].name) &&
             sameText(x.attributes->items[k].value, y.attributes->items[k].value);
    if (!same) {
      fprintf(stderr, "tag %d differs: <%.200s> parent %d text '%.200s' / <%.200s> parent %d text '%.200s'\n", i,
              textOf(x.name).c_str(), x.parentIndex, textOf(x.text).c_str(), textOf(y.name).c_str(), y.parentIndex,
              textOf(y.text).c_str());
      return false;
    }
  }
  return true;
}

void query(const PXML &xml) {
  DynArray<int> children;
  FUZZ_CHECK(xml.GetChildren(-1, children) == 0);
  for (int i = 0; i < xml.tagCount(); ++i) {
    const XmlTag *tag = xml.tagAt(i);
    FUZZ_CHECK(tag && tag->index == i && tag->parentIndex >= -1 && tag->parentIndex < i);
    FUZZ_CHECK(!tag->text || static_cast<int>(strlen(tag->text)) <= tag->textLength || tag->textLength == 0);
    if (!tag->name)
      continue;
    int found = xml.FindTag(tag->name, -1);
    FUZZ_CHECK(found >= 0 && found <= i);
    int child = xml.FindChild(tag->parentIndex, tag->name, -1);
    FUZZ_CHECK(child >= 0 && child <= i);
    // The path from the top level down to this tag.
    if (!strchr(tag->name, '/')) {
      std::string path = tag->name;
      int parent = tag->parentIndex;
      bool plain = true;
      for (int up = parent; up >= 0; up = xml.tags[up].parentIndex) {
        const char *name = xml.tags[up].name;
        if (!name || !*name || strchr(name, '/')) {
          plain = false;
          break;
        }
        path = std::string(name) + "/" + path;
      }
      // Each step takes the first tag of its name, so the path may lead elsewhere or nowhere.
      if (plain && tag->name[0]) {
        int at = xml.FindPath(-1, path.c_str());
        FUZZ_CHECK(at == -1 || (at < xml.tagCount() && strcmp(textOf(xml.tags[at].name).c_str(), tag->name) == 0));
      }
    }
    children.clear();
    FUZZ_CHECK(xml.GetChildren(i, children) == 0);
    for (int c = 0; c < children.count; ++c)
      FUZZ_CHECK(xml.tags[children.items[c]].parentIndex == i);
    if (tag->attributes)
      for (int a = 0; a < tag->attributes->count(); ++a) {
        const XmlAttribute &attribute = tag->attributes->items[a];
        if (attribute.name)
          FUZZ_CHECK(xml.GetAttribute(i, attribute.name) != nullptr);
      }
  }
  (void)xml.FindNextPath("a/b", -1, nullptr);
}

// The whole document as the writer puts it out; false when the writer refused it.
bool write(const PXML &xml, std::string &text) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&buffer, &size);
  FUZZ_CHECK(out);
  bool written = xml.WriteDocument(out, nullptr) == 0;
  fclose(out);
  text.assign(buffer, size);
  free(buffer);
  return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  const int flags = input.byte() & kXmlStrictAll;
  std::string text = input.restText();

  PXML fromText;
  ErrorRef textError = fromText.ParseTextStrict(text.c_str(), -1, flags);

  // The stream reader hands the same bytes to the same parser (checked on inputs up to 1 MiB, so
  // that the 100 MiB inputs of the corpus stay quick).
  if (text.size() <= (1u << 20)) {
    PBufStream stream;
    // a memory stream: cannot fail
    (void)stream.SetBuffer(text.empty() ? nullptr : &text[0], static_cast<int>(text.size()));
    PXML fromStream;
    ErrorRef streamError = fromStream.ParseStreamStrict(&stream, flags);
    if (text.find('\0') == std::string::npos) {
      FUZZ_CHECK(!textError == !streamError);
      if (!textError)
        FUZZ_CHECK(sameDocument(fromText, fromStream));
    }
  }
  if (textError)
    return 0;

  query(fromText);
  // A document read with any check holds only what XML can carry, so the writer takes it; without
  // checks it may hold control characters or invalid UTF-8, which the writer refuses.
  std::string written;
  bool writable = write(fromText, written);
  if (flags != 0)
    FUZZ_CHECK(writable);
  if (!writable)
    return 0;
  // Without the name checks a name may itself be markup ("?x", "!x"), which the writer puts out as
  // it is; the round trip holds for documents whose names were checked.
  const int nameChecks = kXmlStrictTagNames | kXmlStrictAttributeNames;
  if ((flags & nameChecks) != nameChecks)
    return 0;
  PXML again;
  ErrorRef againError = again.ParseTextStrict(written.c_str(), -1, flags);
  if (againError) {
    fprintf(stderr, "written document does not parse: %s\n", errorChainToString(againError).c_str());
    FUZZ_CHECK(!againError);
  }
  FUZZ_CHECK(sameDocument(fromText, again));
  return 0;
}

#pragma once

#include <cstddef>
#include <string>

// The text a reader sees of an HTML document, for the console: the tags dropped, the contents of
// the head, scripts and style sheets left out, block elements on lines of their own (paragraphs
// and headings with a blank line after them), list items marked "- ", table cells apart by a tab,
// white space collapsed as a browser does (kept inside "pre"), and character references and the
// common named entities decoded. UTF-8 in, UTF-8 out; ends with one line feed unless empty.
std::string htmlDocumentText(const char *html, size_t length);

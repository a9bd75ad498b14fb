#!/usr/bin/env python3
"""Checks what the PXML writer made of each corpus fixture with expat (xml.dom.minidom):
the written file is well-formed UTF-8 with its declaration, and it holds the same document as
the original in the terms the installer keeps: element names, parents, attributes in order,
and the text of elements without child elements, white space at its ends dropped.

    xml_corpus_check.py FIXTURES_DIR WRITTEN_DIR
"""
import os
import sys
import xml.dom.minidom

WHITE = " \t\r\n"


def model(path):
    document = xml.dom.minidom.parse(path)
    rows = []

    def walk(element, parent):
        index = len(rows)
        children = [c for c in element.childNodes if c.nodeType == c.ELEMENT_NODE]
        text = None
        if not children:
            text = "".join(c.data for c in element.childNodes
                           if c.nodeType in (c.TEXT_NODE, c.CDATA_SECTION_NODE)).strip(WHITE)
        rows.append((element.tagName, parent, list(element.attributes.items()), text))
        for child in children:
            walk(child, index)

    walk(document.documentElement, -1)
    return rows


def main(fixtures, written):
    failures = []
    names = sorted(os.listdir(fixtures))
    for name in names:
        out = os.path.join(written, name + ".written.xml")
        try:
            with open(out, "rb") as f:
                data = f.read()
            data.decode("utf-8")
            if not data.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'):
                raise ValueError("no UTF-8 declaration at the start")
            original, copy = model(os.path.join(fixtures, name)), model(out)
        except Exception as error:  # a parse error of expat, a missing file, invalid UTF-8
            failures.append("%s: %s" % (name, error))
            continue
        if original != copy:
            first = next((i for i, (a, b) in enumerate(zip(original, copy)) if a != b), min(len(original), len(copy)))
            failures.append("%s: differs at element %d: %r / %r" % (
                name, first, original[first] if first < len(original) else None,
                copy[first] if first < len(copy) else None))
        else:
            print("%s: %d elements, same content" % (name, len(original)))
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures or not names else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

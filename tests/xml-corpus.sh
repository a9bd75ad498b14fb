#!/usr/bin/env bash
# The XML corpus through the installer's parser and writer and then through expat: the Wine test
# writes every fixture of tests/fixtures/xml back, and Python's minidom checks each written file
# against its original.
#   xml-corpus.sh BUILD_DIR SOURCE_DIR PYTHON
set -u
BUILD=$1
SOURCE=$2
PYTHON=$3
OUT=$(mktemp -d "$BUILD/xml-corpus.XXXXXX")
trap 'rm -rf "$OUT"' EXIT
QUIRN_XML_CORPUS_OUT="Z:${OUT//\//\\}" "$BUILD/wine-run.sh" "$BUILD/bin/foundation_tests.exe" \
  --gtest_filter='PXMLFiles.CorpusOfOtherWritersIsWrittenBackAsTheSameDocument' >"$OUT/wine.log" 2>&1 ||
  { cat "$OUT/wine.log"; echo "FAILED: the Wine test did not write the corpus back"; exit 1; }
grep -q "1 test.*PASSED\|\[  PASSED  \] 1 test" "$OUT/wine.log" ||
  { cat "$OUT/wine.log"; echo "FAILED: the Wine test did not run"; exit 1; }
"$PYTHON" "$SOURCE/tests/foundation/xml_corpus_check.py" "$SOURCE/tests/fixtures/xml" "$OUT"

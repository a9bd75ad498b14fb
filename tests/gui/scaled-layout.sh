#!/usr/bin/env bash
# The layout tests of the sample's and the themed product's pages on a screen of the given DPI, on a Wine server of their
# own (the DPI is read when a program starts, so the test run's shared server keeps 96).
#   scaled-layout.sh BUILD_DIR DPI
set -u
BUILD=$1
DPI=$2
QUIRN_EXPECTED_DPI=$DPI timeout 240 bash "$(dirname "$0")/private-prefix.sh" "$BUILD" --dpi "$DPI" -- \
  "$BUILD/bin/gui_tests.exe" --gtest_filter='ScaledLayout.*'

#!/usr/bin/env bash
# The layout tests of the sample's and the themed product's pages on a screen of the given DPI, on a Wine server of their
# own (the DPI is read when a program starts, so the test run's shared server keeps 96), on a display of their own (where
# no other test's window takes the keyboard focus), of the given size or 1280x1024.
#   scaled-layout.sh BUILD_DIR DPI [WIDTHxHEIGHT]
set -u
BUILD=$1
DPI=$2
SCREEN=${3:-}
DISPLAY_OPTION=(--own-display)
[ -n "$SCREEN" ] && export QUIRN_XVFB_SCREEN=$SCREEN
QUIRN_EXPECTED_DPI=$DPI timeout 240 bash "$(dirname "$0")/private-prefix.sh" "$BUILD" --dpi "$DPI" "${DISPLAY_OPTION[@]}" -- \
  "$BUILD/bin/gui_tests.exe" --gtest_filter='ScaledLayout.*:ThemedFocus.*'
status=$?
[ $status -eq 124 ] && echo "scaled-layout.sh: the layout tests at $DPI DPI did not end within 240 s" >&2
exit $status

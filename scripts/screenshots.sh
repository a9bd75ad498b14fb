#!/usr/bin/env bash
# Takes a picture of every page of the sample product's installer and uninstaller on a virtual
# display and writes them as PNG files into docs/screenshots/: NAME.png at 96 DPI and
# NAME-144dpi.png on a screen of 144 DPI. The window test walks the pages; this script answers
# each "NAME.ready" it writes with the picture "NAME.png".
#   screenshots.sh [--no-build]   (--no-build: take the build in BUILD_DIR as it is)
source "$(dirname "$0")/common.sh"
if [ "${1:-}" = --no-build ]; then
  [ -x "$BUILD_DIR/wine-run.sh" ] || { echo "no build in $BUILD_DIR" >&2; exit 1; }
else
  bootstrap_and_build
fi

OUT="$ROOT/docs/screenshots"
HANDSHAKE=$(mktemp -d)
trap 'rm -rf "$HANDSHAKE"; "$BUILD_DIR/wine-run.sh" --stop-server >/dev/null 2>&1; "$BUILD_DIR/xvfb.sh" --stop >/dev/null 2>&1' EXIT
mkdir -p "$OUT"
"$BUILD_DIR/xvfb.sh" --start >/dev/null
"$BUILD_DIR/wine-run.sh" --start-server >/dev/null

# Walks the pages at the DPI, each picture saved as NAME SUFFIX.png.
shoot() {
  local dpi=$1 suffix=$2 walker status=0
  local walk=("$BUILD_DIR/bin/gui_tests.exe" --gtest_filter=GraphicalRun.PageScreenshots)
  rm -f "$HANDSHAKE"/*
  if [ "$dpi" = 96 ]; then
    QUIRN_SCREENSHOT_DIR="Z:$HANDSHAKE" WINEDEBUG=-all "$BUILD_DIR/wine-run.sh" "${walk[@]}" >"$HANDSHAKE.log" 2>&1 &
  else
    # The DPI is read when Wine starts: a server of its own on a copy of the prefix.
    QUIRN_SCREENSHOT_DIR="Z:$HANDSHAKE" bash "$ROOT/tests/gui/private-prefix.sh" "$BUILD_DIR" --dpi "$dpi" -- \
      "${walk[@]}" >"$HANDSHAKE.log" 2>&1 &
  fi
  walker=$!
  while kill -0 "$walker" 2>/dev/null; do
    for ready in "$HANDSHAKE"/*.ready; do
      [ -e "$ready" ] || continue
      name=$(basename "$ready" .ready)
      "$BUILD_DIR/xvfb.sh" --screenshot "$HANDSHAKE/$name.full.png"
      # Only the window: the black screen around it is cropped away.
      pngtopnm "$HANDSHAKE/$name.full.png" | pnmcrop -black 2>/dev/null | pnmtopng >"$OUT/$name$suffix.png" 2>/dev/null ||
        cp "$HANDSHAKE/$name.full.png" "$OUT/$name$suffix.png"
      echo "  $OUT/$name$suffix.png"
      rm -f "$ready"
      cp "$OUT/$name$suffix.png" "$HANDSHAKE/$name.png"
    done
    sleep 0.2
  done
  wait "$walker" || status=$?
  grep -E '^\[ *(OK|FAILED|SKIPPED) *\]' "$HANDSHAKE.log" || true
  rm -f "$HANDSHAKE.log"
  return $status
}

phase_start "screenshots"
status=0
shoot 96 "" || status=$?
shoot 144 -144dpi || status=$?
phase_end
exit $status

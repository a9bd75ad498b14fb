#!/usr/bin/env bash
# Takes a picture of every page of the sample product's installer and uninstaller on a virtual
# display and writes them as PNG files into docs/screenshots/. The window test walks the pages;
# this script answers each "NAME.ready" it writes with the picture "NAME.png".
source "$(dirname "$0")/common.sh"
bootstrap_and_build

OUT="$ROOT/docs/screenshots"
HANDSHAKE=$(mktemp -d)
trap 'rm -rf "$HANDSHAKE"; "$BUILD_DIR/wine-run.sh" --stop-server >/dev/null 2>&1; "$BUILD_DIR/xvfb.sh" --stop >/dev/null 2>&1' EXIT
mkdir -p "$OUT"
"$BUILD_DIR/xvfb.sh" --start >/dev/null
"$BUILD_DIR/wine-run.sh" --start-server >/dev/null

phase_start "screenshots"
QUIRN_SCREENSHOT_DIR="Z:$HANDSHAKE" WINEDEBUG=-all \
  "$BUILD_DIR/wine-run.sh" "$BUILD_DIR/bin/gui_tests.exe" --gtest_filter=GraphicalRun.PageScreenshots \
  >"$HANDSHAKE.log" 2>&1 &
walker=$!
while kill -0 "$walker" 2>/dev/null; do
  for ready in "$HANDSHAKE"/*.ready; do
    [ -e "$ready" ] || continue
    name=$(basename "$ready" .ready)
    "$BUILD_DIR/xvfb.sh" --screenshot "$HANDSHAKE/$name.full.png"
    # Only the window: the black screen around it is cropped away.
    pngtopnm "$HANDSHAKE/$name.full.png" | pnmcrop -black 2>/dev/null | pnmtopng >"$OUT/$name.png" 2>/dev/null ||
      cp "$HANDSHAKE/$name.full.png" "$OUT/$name.png"
    echo "  $OUT/$name.png"
    rm -f "$ready"
    cp "$OUT/$name.png" "$HANDSHAKE/$name.png"
  done
  sleep 0.2
done
status=0
wait "$walker" || status=$?
phase_end
cat "$HANDSHAKE.log" | grep -E '^\[ *(OK|FAILED|SKIPPED) *\]' || true
rm -f "$HANDSHAKE.log"
exit $status

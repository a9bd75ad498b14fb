#!/usr/bin/env bash
# A double-clicked installer on a machine without a display ends -10 within 30 seconds, with its
# message on standard error and in its debug log, instead of waiting on windows that cannot be.
#   no-display.sh BUILD_DIR
set -u
BUILD=$1
WORK=$(mktemp -d "$BUILD/no-display.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
MESSAGE="ERROR: The graphical installer cannot show a window."
timeout 30 bash "$(dirname "$0")/private-prefix.sh" "$BUILD" --no-display --temp "$WORK" -- \
  "$BUILD/payloads/sample-setup.exe" -debug=1 >"$WORK/stdout" 2>"$WORK/stderr"
code=$?
fail() {
  echo "FAILED: $*"
  cat "$WORK/stdout" "$WORK/stderr" "$WORK"/installer_debug*.log 2>/dev/null | tail -n 40
  exit 1
}
[ $code -ne 124 ] || fail "the run did not end within 30 seconds"
[ $code -eq 246 ] || fail "the run ended $code, not -10"
grep -qF "$MESSAGE" "$WORK/stderr" || fail "standard error does not say why"
grep -qF "$MESSAGE" "$WORK"/installer_debug*.log || fail "the debug log does not say why"
echo "ended -10 with its message"

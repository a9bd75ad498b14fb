#!/usr/bin/env bash
# Builds everything and runs the installer under Wine.
source "$(dirname "$0")/common.sh"
bootstrap_and_build

phase_start "sample run"
run() {
  printf '\n$ installer.exe %s\n' "$*"
  set +e
  "$BUILD_DIR/wine-run.sh" "$BUILD_DIR/bin/installer.exe" "$@"
  local rc=$?
  set -e
  printf '[exit status %d]\n' "$rc"
}
run -testRun
run notAnOption
run -gui=0 -help
"$BUILD_DIR/wine-run.sh" --stop-server
phase_end

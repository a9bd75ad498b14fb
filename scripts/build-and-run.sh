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

# The sample product, packed at build time by the packer into a complete installer.
printf '\n$ sample-setup.exe -auto -debug=1\n'
set +e
"$BUILD_DIR/wine-run.sh" "$BUILD_DIR/payloads/sample-setup.exe" -auto -debug=1
rc=$?
set -e
printf '[exit status %d]\n--- debug log ---\n' "$rc"
cat "$BUILD_DIR/wineprefix/drive_c/users/$(whoami)/Temp/installer_debug.log" 2>/dev/null ||
  find "$BUILD_DIR/wineprefix/drive_c/users" -name installer_debug.log -exec cat {} \;
"$BUILD_DIR/wine-run.sh" --stop-server
phase_end

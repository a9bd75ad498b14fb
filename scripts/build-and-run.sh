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

# The sample product, packed at build time by the packer into a complete installer: install it,
# show what it put on the machine, uninstall it with the command of its Uninstall entry, show it gone.
WINE="$BUILD_DIR/wine-run.sh"
DRIVE_C="$BUILD_DIR/wineprefix/drive_c"
PRODUCT_DIR="Program Files/Quirn Sample Product"
MENU_DIR="ProgramData/Microsoft/Windows/Start Menu/Programs/Quirn Sample Product"
ENTRY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quirn Sample Product'
# Every run writes a debug log of its own, installer_debug*_<pid>.log, in the temporary folder.
debug_logs() { find "$DRIVE_C"/users/*/Temp -maxdepth 1 -name 'installer_debug*.log' 2>/dev/null; }
# The uninstaller child's log: the one that ran the uninstallation UI.
child_log() {
  local f
  for f in $(debug_logs); do grep -q 'Running uninstallation UI\.' "$f" && { echo "$f"; return 0; }; done
  return 0
}
show_product() {
  printf -- '--- installed files ---\n'
  (cd "$DRIVE_C" && find "$PRODUCT_DIR" "$MENU_DIR" 2>/dev/null) || echo '(none)'
  printf -- '--- Uninstall entry ---\n'
  if "$WINE" reg query "$ENTRY" >/dev/null 2>&1; then
    "$WINE" reg query "$ENTRY" | tr -d '\r' | grep .
  else
    echo '(none)'
  fi
}
debug_logs | xargs -r rm -f

printf '\n$ sample-setup.exe -auto -debug=1\n'
set +e
"$WINE" "$BUILD_DIR/payloads/sample-setup.exe" -auto -debug=1
install_rc=$?
set -e
printf '[exit status %d]\n' "$install_rc"
show_product
printf -- '--- debug log of the installation ---\n'
for log in $(debug_logs); do cat "$log"; rm -f "$log"; done

# The entry's UninstallString: "program" -uninstall="action log" -uninstallApp="name".
uninstall_ok=0
command=$("$WINE" reg query "$ENTRY" /v UninstallString 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *UninstallString *REG_SZ *//p')
pattern='^"([^"]*)" -uninstall="([^"]*)" -uninstallApp="([^"]*)"$'
if [[ $command =~ $pattern ]]; then
  printf '\n$ %s -auto -debug=1\n' "$command"
  set +e
  "$WINE" "${BASH_REMATCH[1]}" "-uninstall=${BASH_REMATCH[2]}" "-uninstallApp=${BASH_REMATCH[3]}" -auto -debug=1
  parent_rc=$?
  set -e
  printf '[exit status %d]\n' "$parent_rc"
  # The parent returns at once; its child from the temporary folder writes the same debug log.
  for _ in $(seq 1 120); do
    log=$(child_log)
    [ -n "$log" ] && sed -n '/Running uninstallation UI\./,$p' "$log" | grep -q 'Installation finished' && break
    sleep 1
  done
  sleep 1
  show_product
  printf -- '--- debug log of the uninstallation ---\n'
  for f in $(debug_logs); do cat "$f"; done
  log=$(child_log)
  [ "$parent_rc" -eq 0 ] && [ -n "$log" ] &&
    sed -n '/Running uninstallation UI\./,$p' "$log" | grep -q 'Installation finished (res=0)' && uninstall_ok=1
fi
"$WINE" --stop-server
phase_end

if [ "$install_rc" -ne 0 ] || [ "$uninstall_ok" -ne 1 ] || [ -e "$DRIVE_C/$PRODUCT_DIR" ] ||
  [ -e "$DRIVE_C/$MENU_DIR" ]; then
  echo "The sample product did not install and uninstall cleanly." >&2
  exit 1
fi

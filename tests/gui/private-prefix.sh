#!/usr/bin/env bash
# Runs a Windows program on a Wine server of its own, for what the test run's shared server cannot
# give: no display at all, another screen DPI, or a display of its own (where no other test's
# window takes the keyboard focus). The prefix is a copy of the build's: its system files
# are linked (Wine replaces what it changes instead of writing into it), the rest and its registry
# are copied.
#   private-prefix.sh BUILD_DIR [--dpi N] [--no-display | --own-display] [--temp DIR] -- PROGRAM ARGS...
# Ends with the program's exit code; its standard error goes to standard error.
set -u
BUILD=$1
shift
DPI=
DISPLAY_WANTED=1
TEMP_DIR=
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi) DPI=$2; shift 2 ;;
    --no-display) DISPLAY_WANTED=; shift ;;
    --own-display) DISPLAY_WANTED=own; shift ;;
    --temp) TEMP_DIR=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
WINE=$(sed -n 's/^WINE="\(.*\)"$/\1/p' "$BUILD/wine-run.sh")
[ -n "$WINE" ] || { echo "private-prefix.sh: $BUILD/wine-run.sh names no Wine command" >&2; exit 125; }
SERVER=$(sed -n 's/^ *"\([^"]*\)" -k .*/\1/p' "$BUILD/wine-run.sh")
PREFIX=$(mktemp -d "$BUILD/private-prefix.XXXXXX")
cleanup() {
  WINEPREFIX="$PREFIX" "$SERVER" -k >/dev/null 2>&1
  [ "$DISPLAY_WANTED" = own ] && QUIRN_XVFB_DIR="$PREFIX/xvfb" "$BUILD/xvfb.sh" --stop
  rm -rf "$PREFIX"
}
trap cleanup EXIT
# Only the system's files are linked: a file that a test of the shared prefix installs, saves or
# changes meanwhile (the product folders, the profiles and their temporary folders) would have a
# second name here, and the installer refuses a file with another name. The shared prefix's
# scratch folders are other tests' and are left out.
mkdir -p "$PREFIX/drive_c"
for entry in "$BUILD/wineprefix/drive_c/"*; do
  case "${entry##*/}" in
    windows) cp -al "$entry" "$PREFIX/drive_c/" ;;
    quirn-tests | quirn-journeys) ;;
    *) cp -a "$entry" "$PREFIX/drive_c/" 2>/dev/null ;;
  esac
done
cp -a "$BUILD/wineprefix/dosdevices" "$PREFIX/dosdevices"
cp -a "$BUILD/wineprefix/"*.reg "$BUILD/wineprefix/.update-timestamp" "$PREFIX/" 2>/dev/null
# Without address-space randomisation, as wine-run.sh runs Wine (a randomised heap of Wine's loader
# may take the page that Wine maps at 0x7ffe0000).
run_wine() { setarch -R "$WINE" "$@"; }
export WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ "$DISPLAY_WANTED" = own ]; then
  export QUIRN_XVFB_DIR="$PREFIX/xvfb"
  "$BUILD/xvfb.sh" --start >/dev/null || { echo "private-prefix.sh: the display of its own did not start" >&2; exit 125; }
  if ! DISPLAY=$("$BUILD/xvfb.sh" --display); then
    echo "private-prefix.sh: the display of its own ended as soon as it started; its log:" >&2
    cat "$QUIRN_XVFB_DIR/xvfb.log" >&2
    exit 125
  fi
  unset QUIRN_XVFB_DIR
  export DISPLAY
elif [ -n "$DISPLAY_WANTED" ]; then
  DISPLAY=$("$BUILD/xvfb.sh" --display) || { echo "no virtual display is running" >&2; exit 125; }
  export DISPLAY
else
  unset DISPLAY WAYLAND_DISPLAY
fi
if [ -n "$DPI" ]; then
  run_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
  run_wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
    /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
fi
if [ -n "$TEMP_DIR" ]; then
  for name in TEMP TMP; do
    run_wine reg add 'HKCU\Environment' /v $name /t REG_SZ /d "Z:${TEMP_DIR//\//\\}" /f >/dev/null 2>&1
  done
fi
run_wine "$@"
status=$?
# A failed run says how it ended, also when the program wrote nothing.
[ $status -eq 0 ] || echo "private-prefix.sh: ${1##*/} ended with exit code $status" >&2
exit $status

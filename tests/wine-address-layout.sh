#!/usr/bin/env bash
# A program run through the test wrappers (wine-run.sh on the shared server, private-prefix.sh on
# one of its own) runs in Wine processes without address-space randomisation; one run by Wine
# itself is randomised, which shows that the check sees the difference.
#   wine-address-layout.sh BUILD_DIR SOURCE_DIR
set -u
BUILD=$1
SOURCE=$2
CHILD=$BUILD/bin/test_child.exe
WINE=$(sed -n 's/^WINE="\(.*\)"$/\1/p' "$BUILD/wine-run.sh")
LOG=$(mktemp "$BUILD/wine-address-layout.XXXXXX")
trap 'rm -f "$LOG"' EXIT
fail() {
  echo "FAILED: $*"
  cat "$LOG"
  exit 1
}
[ -n "$WINE" ] || fail "$BUILD/wine-run.sh names no Wine command"

# The processes of Wine's loader (not the shells and setarch before it) whose command line holds
# MARKER.
loader_processes() {
  local process
  for process in /proc/[0-9]*; do
    case "$(readlink "$process/exe" 2>/dev/null)" in
      */wine*) ;;
      *) continue ;;
    esac
    tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -qF -- "$1" && echo "${process#/proc/}"
  done
}

# Runs the child program through COMMAND... until its own process is there, ends it and checks
# that every Wine process of the run has no randomisation (EXPECTED fixed) or has it (random).
check() {
  local label=$1 expected=$2
  shift 2
  local marker="--layout-check=$label-$$-$RANDOM"
  "$@" "$CHILD" --sleep=60000 "$marker" >>"$LOG" 2>&1 </dev/null &
  local run=$! pids= pid seen= tries=0
  while [ -z "$seen" ]; do
    [ $tries -lt 300 ] || fail "$label: the program's process was not seen in 30 s"
    if ! kill -0 $run 2>/dev/null; then
      [ "$expected" = random ] && return 3
      fail "$label: the run ended before its program was seen"
    fi
    tries=$((tries + 1))
    sleep 0.1
    pids=$(loader_processes "$marker")
    for pid in $pids; do
      tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF test_child.exe && seen=1
    done
  done
  local personality layout
  for pid in $pids; do
    personality=$(cat "/proc/$pid/personality" 2>/dev/null) || continue
    # ADDR_NO_RANDOMIZE
    if [ $((0x$personality & 0x0040000)) -ne 0 ]; then layout=fixed; else layout=random; fi
    echo "$label: process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" | sed 's/ *$//')) personality $personality"
    [ "$layout" = "$expected" ] || fail "$label: process $pid runs with a $layout address layout"
  done
  kill -KILL $pids 2>/dev/null
  wait $run
  return 0
}

check wine-run fixed "$BUILD/wine-run.sh"
check private-prefix fixed bash "$SOURCE/tests/gui/private-prefix.sh" "$BUILD" --no-display --
# A randomised start of Wine fails now and then, which is what the wrappers avoid: the plain run
# gets three tries.
for try in 1 2 3; do
  check wine random env WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE"
  [ $? -eq 3 ] || break
  [ $try -lt 3 ] || fail "wine: three plain runs ended before their program was seen"
done
echo "the wrappers run Wine without address-space randomisation"

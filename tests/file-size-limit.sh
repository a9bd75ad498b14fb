#!/usr/bin/env bash
# An installation under a real file-size limit (ulimit -f, with SIGXFSZ ignored so that a write
# past the limit fails rather than ending the process; the Wine server runs outside the limit).
# The user's 30 MB original cannot be saved into the backup, so it is left alone; the 50 MB
# product file cannot be written either. The run fails and is undone at once: the folder and the
# registry are as they were.
#   file-size-limit.sh BUILD_DIR
set -u
BUILD=$1
RUN="$BUILD/wine-run.sh"
KEY='Software\QuirnTests\FileSizeLimit'
WORK=$(mktemp -d "$BUILD/file-size-limit.XXXXXX")
cleanup() {
  rm -rf "$WORK"
  "$RUN" reg delete "HKLM\\$KEY" /f >/dev/null 2>&1
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*"
  for log in "$WORK"/*.out; do
    echo "--- $log"
    tail -n 40 "$log"
  done
  exit 1
}
windows() { local path=${1//\//\\}; echo "Z:$path"; }

APP=$WORK/app
mkdir -p "$APP"
head -c 31457280 /dev/urandom >"$APP/readme.txt"
echo "the user's notes" >"$APP/notes.txt"
cp -a "$APP" "$WORK/before"
"$RUN" reg add "HKLM\\$KEY" /v Setting /t REG_SZ /d old /f >/dev/null 2>&1 || fail "the registry value was not set up"

export QUIRN_INTERRUPTED_DIR QUIRN_INTERRUPTED_KEY QUIRN_INTERRUPTED_CHILD QUIRN_INTERRUPTED_CHILD_ARGUMENTS
QUIRN_INTERRUPTED_DIR=$(windows "$APP")
QUIRN_INTERRUPTED_KEY=$KEY
QUIRN_INTERRUPTED_CHILD=$(windows "$BUILD/bin/test_child.exe")
QUIRN_INTERRUPTED_CHILD_ARGUMENTS=--exit=0

# 20 MiB: the log and the small files fit, the saved original and the large file do not.
(
  trap '' XFSZ
  ulimit -f 20480
  exec "$RUN" "$BUILD/payloads/interrupted-setup.exe" -auto -gui=0
) >"$WORK/install.out" 2>&1
code=$?
# 1603 as the shell sees it.
[ "$code" -eq 67 ] || fail "the installation under the limit ended with $code, not 1603"
cmp -s "$APP/readme.txt" "$WORK/before/readme.txt" || fail "the original that could not be saved was overwritten"
[ ! -e "$APP/data/big.bin" ] || fail "the large file is there although it could not be written"
grep -q "Could not " "$WORK/install.out" || fail "the console does not say which file failed"
# The failed copy is undone at once: no log, no backup, no working file, the folder as before.
[ ! -e "$APP/uninstall.log" ] || fail "the failed run left its action log"
for kept in "$APP"/data/*.~qi* "$APP"/*.pending "$APP"/uninstall.bak; do
  [ -e "$kept" ] && fail "a working file stayed: $kept"
done
diff -r "$APP" "$WORK/before" >"$WORK/diff.out" 2>&1 || fail "the folder differs from before the installation"
"$RUN" reg query "HKLM\\$KEY" /v Setting 2>/dev/null | grep -q 'REG_SZ[[:space:]]*old' ||
  fail "the registry value was changed"
if "$RUN" reg query "HKLM\\$KEY" /v Added >/dev/null 2>&1; then
  fail "a registry value of the failed run stayed"
fi
echo "passed"

#!/usr/bin/env bash
# The installation and the uninstallation on a disk that is really full (a small tmpfs mounted
# for the test, reached through Wine's Z: drive): each fails, says at the default debug level which
# file and that there is not enough space on the disk, and the machine stays as it was; once there
# is space again the product installs and uninstalls.
#   full-disk.sh BUILD_DIR     (ends 77, a skip, where no file system can be mounted)
set -u
BUILD=$1
RUN="$BUILD/wine-run.sh"
# The system's text of ERROR_DISK_FULL: Windows' own, or Wine's.
FULL="(There is not enough space on the disk|disk full)"
WORK=$(mktemp -d "$BUILD/full-disk.XXXXXX")
DISK=$WORK/disk
mkdir -p "$DISK"
cleanup() {
  umount "$DISK" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=12m tmpfs "$DISK" >/dev/null 2>&1; then
  echo "skipped: no small file system can be mounted here (mount -t tmpfs needs root)"
  exit 77
fi
fail() {
  echo "FAILED: $*"
  for log in "$WORK"/*.out; do
    echo "--- $log"
    tail -n 40 "$log"
  done
  exit 1
}
windows() { local path=${1//\//\\}; echo "Z:$path"; }
# Fills the disk but for about the given KiB.
fill() {
  rm -f "$DISK/filler"
  local free
  free=$(df -k --output=avail "$DISK" | tail -1 | tr -d ' ')
  head -c $(((free - $1) * 1024)) /dev/zero >"$DISK/filler" 2>/dev/null
}

APP=$DISK/app
mkdir -p "$APP"
head -c 262144 /dev/urandom >"$APP/readme.txt"
cp -a "$APP" "$WORK/before"
export QUIRN_ONERUN_DIR QUIRN_ONERUN_KEY
QUIRN_ONERUN_DIR=$(windows "$APP")
QUIRN_ONERUN_KEY='Software\QuirnTests\FullDisk\Product'
"$RUN" reg add 'HKCU\Software\QuirnTests\FullDisk' /f >/dev/null 2>&1
# The product's uninstaller (the installer) needs several MiB: 1 MiB is too little.
fill 1024
"$RUN" "$BUILD/payloads/onerun-setup.exe" -auto >"$WORK/install-full.out" 2>&1
code=$?
[ "$code" -eq 67 ] || fail "the installation on the full disk ended with $code, not 1603"
grep -qiE "$FULL" "$WORK/install-full.out" || fail "the installation does not say that the disk is full"
grep -qF "$(windows "$APP")\\" "$WORK/install-full.out" || fail "the installation does not name the file"
grep -q "bytes written" "$WORK/install-full.out" && fail "the installation reports a count of bytes"
rm -f "$DISK/filler"
diff -r "$APP" "$WORK/before" >"$WORK/diff.out" 2>&1 || fail "the failed installation left the folder changed"

# Installed with room to spare; then the disk fills up and the restore of the readme has no room.
"$RUN" "$BUILD/payloads/onerun-setup.exe" -auto >"$WORK/install.out" 2>&1 || fail "the installation with room failed"
fill 64
# The uninstaller's copy on a copy of its log, as the entry's command hands over, from a folder
# outside the full disk.
uninstall() {
  cp "$APP/QuirnOneRunUninstall.exe" "$WORK/uninstaller.exe"
  cp "$APP/uninstall.log" "$WORK/uninstall.log"
  "$RUN" "$WORK/uninstaller.exe" "-uninstall=$(windows "$WORK/uninstall.log")" "-uninstallApp=Quirn One Run Test" \
    -child -auto >"$WORK/$1.out" 2>&1
}
uninstall uninstall-full
code=$?
[ "$code" -eq 67 ] || fail "the uninstallation on the full disk ended with $code, not 1603"
grep -qiE "FAILED to restore $(windows "$APP/readme.txt" | sed 's/[\\.]/\\&/g'): (\([0-9]+\) )?$FULL" "$WORK/uninstall-full.out" ||
  fail "the uninstallation does not say which file and that the disk is full"
"$RUN" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quirn One Run Test' >/dev/null 2>&1 ||
  fail "the failed uninstallation removed its entry"
rm -f "$DISK/filler"
uninstall uninstall || fail "the uninstallation with room failed"
diff -r "$APP" "$WORK/before" >"$WORK/diff.out" 2>&1 || fail "the folder differs from before the installation"
"$RUN" reg delete 'HKCU\Software\QuirnTests\FullDisk' /f >/dev/null 2>&1
echo "passed"

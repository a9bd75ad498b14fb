#!/usr/bin/env bash
# The disk-full rows of the failure causes on a disk that is really full: a small tmpfs mounted
# for them, reached through Wine's Z: drive and named to the tests in QUIRN_FULL_DISK_DIR, which
# fill it themselves.
#   full-disk-causes.sh BUILD_DIR     (ends 77, a skip, where no file system can be mounted)
set -u
BUILD=$1
WORK=$(mktemp -d "$BUILD/full-disk-causes.XXXXXX")
DISK=$WORK/disk
mkdir -p "$DISK"
cleanup() {
  umount "$DISK" >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=32m tmpfs "$DISK" >/dev/null 2>&1; then
  echo "skipped: no small file system can be mounted here (mount -t tmpfs needs root)"
  exit 77
fi
QUIRN_FULL_DISK_DIR="Z:${DISK//\//\\}" "$BUILD/wine-run.sh" "$BUILD/bin/gui_tests.exe" \
  '--gtest_filter=Rows/FailureCauses.*/DiskFull*'
